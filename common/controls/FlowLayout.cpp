/*
 * Wraps a row of widgets into as many rows as the width needs, with one routine, arrange, both
 * measuring and placing. Qt asks heightForWidth what a width would take, and setGeometry later
 * hands over the real rectangle; since both go through arrange, the promised height and the placed
 * rows agree. The layout owns the items in items_ until takeAt gives one up. Items that report
 * themselves empty, such as hidden widgets, take neither room nor gap.
 */
#include "FlowLayout.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace appstart {

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {}

FlowLayout::~FlowLayout()
{
    // The items must go here: once the base destructor runs, the overridden takeAt can no longer
    // be reached. A null from the emptied list ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int FlowLayout::count() const
{
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize().expandedTo(item->sizeHint()));
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    const int gap = spacingOr(6);
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? gap : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::spacingOr(int fallback) const
{
    if (spacing() >= 0)
        return spacing();
    if (const QWidget* w = parentWidget())
        return w->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, w);
    return fallback;
}

int FlowLayout::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // A style may answer with a negative metric; unclamped, it would make neighbours overlap.
    const int gap = std::max(0, spacingOr(6));
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    // Items of one row share its height, each centred in it.
    QList<std::pair<QLayoutItem*, QRect>> row;
    // A row can be placed only once it is complete, because centring needs the height of its
    // tallest item.
    const auto endRow = [&] {
        if (place)
            for (auto& [item, r] : row)
                item->setGeometry(QRect(r.x(), r.y() + (rowHeight - r.height()) / 2, r.width(), r.height()));
        row.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
        // A row's first item never wraps, however wide. QRect::right() is x + width - 1, hence the
        // + 1: in an area 100 wide with gap 6, two items of 47 end at exactly 100 and share a row,
        // while two of 48 would end at 102 and wrap.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            endRow();
            x = area.x();
            y += rowHeight + gap;
            rowHeight = 0;
        }
        row.append({item, QRect(QPoint(x, y), hint)});
        x += hint.width() + gap;
        rowHeight = std::max(rowHeight, hint.height());
    }
    // The last row has no successor to trigger its placing.
    endRow();
    const QMargins m = contentsMargins();
    // The top margin is already in y, so only the bottom one is added.
    return y + rowHeight - rect.y() + m.bottom();
}

QWidget* ControlGroup(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* group = new QWidget(parent);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets)
        row->addWidget(w);
    return group;
}

}  // namespace appstart
