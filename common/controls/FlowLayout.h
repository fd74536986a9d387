#pragma once
// A row of controls that wraps: its items left to right, each at its preferred size, a new row
// begun where the width runs out. The tool rows of a window that must fit a small screen.

#include <QLayout>
#include <QList>

#include <initializer_list>

namespace appstart {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // The widest item: the layout can be as narrow as that, one item to a row.
    QSize minimumSize() const override;
    // Every item in one row.
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The height the items take in `rect`'s width; they are placed there when `place`.
    int arrange(const QRect& rect, bool place) const;
    int spacingOr(int fallback) const;

    QList<QLayoutItem*> items_;
};

// Controls that wrap as a whole (a caption and its box): a widget under `parent` holding them
// side by side, to be added to a FlowLayout.
QWidget* ControlGroup(QWidget* parent, std::initializer_list<QWidget*> widgets);

}  // namespace appstart
