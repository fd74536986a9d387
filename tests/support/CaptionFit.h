#pragma once
// Walks the visible widgets of a window and lists every text that its widget cuts: labels,
// buttons, check boxes, group titles, read-only fields, the items of drop-down lists, tab
// captions and the header cells of grids and tables. And every control a person can reach
// that has no accessible name. Header-only: each window test executable takes what it needs.

#include "ClGrid.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace captionfit {

// One finding. For a label reported with "height" the two numbers are vertical pixels, otherwise
// horizontal. A tab that runs past the end of its bar is reported even when need is not above
// have.
struct Cut {
    QString where;  // object name (or class) of the widget, with the part: "cmbExtInd1 item 3"
    QString text;
    int need = 0;   // pixels the text needs
    int have = 0;   // pixels the widget gives it
};

// An unnamed widget is told apart by its parent: a header view inside a table named "tblPorts"
// becomes "tblPorts/QHeaderView".
inline QString nameOf(const QWidget* w)
{
    QString n = w->objectName();
    if (n.isEmpty())
        n = QString::fromLatin1(w->metaObject()->className());
    if (const QWidget* p = w->parentWidget(); p && !p->objectName().isEmpty() && w->objectName().isEmpty())
        n = p->objectName() + u'/' + n;
    return n;
}

// Width of the widest line. TextShowMnemonic leaves out the ampersand that marks a shortcut, so
// "&Open" measures as "Open"; horizontalAdvance would count it.
inline int textWidth(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, fm.size(Qt::TextShowMnemonic, line).width());
    return widest;
}

// The cell text of a grid's header row must fit its column: drawn 2 pixels in, and a
// grid line at the right.
inline void checkGrid(const TColorStringGrid* g, std::vector<Cut>& cuts)
{
    // Row 0 holds captions only when it is a fixed row; otherwise it is data and is not judged.
    if (g->FixedRows() < 1)
        return;
    const QFontMetrics fm(g->font());
    for (int c = 0; c < g->ColCount(); ++c) {
        const int have = g->ColWidths(c);
        if (have <= 0)
            continue;
        const QString text = g->Cells(c, 0).trimmed();
        // The 3 is the 2 pixels of inset plus 1 for the grid line: a 40 pixel caption needs 43, so
        // a column of 42 is reported.
        const int need = fm.horizontalAdvance(text) + 3;
        if (!text.isEmpty() && need > have)
            cuts.push_back({nameOf(g) + QStringLiteral(" header ") + QString::number(c), text, need, have});
    }
}

inline void checkHeader(const QHeaderView* h, std::vector<Cut>& cuts)
{
    // Row headers are left out, since their section size is a height and not a width.
    if (!h->isVisible() || !h->model() || h->orientation() != Qt::Horizontal)
        return;
    const QFontMetrics fm(h->font());
    // The style's header margin applies on both sides of the text, hence twice.
    const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    for (int i = 0; i < h->count(); ++i) {
        if (h->isSectionHidden(i) || h->sectionSize(i) <= 0)
            continue;
        const QString text = h->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        const int need = fm.horizontalAdvance(text) + margin;
        const int have = h->sectionSize(i);
        if (!text.isEmpty() && need > have)
            cuts.push_back({nameOf(h) + QStringLiteral(" section ") + QString::number(i), text, need, have});
    }
}

// Items of a drop-down list: each fits the closed box, or its list is wide enough and the
// item carries its full name as a tooltip.
inline void checkCombo(const QComboBox* c, std::vector<Cut>& cuts)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    // The style works out the text area without the arrow and frame, so this is narrower than the
    // widget itself.
    const int have = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
    const QFontMetrics fm(c->font());
    // The open list is taken to be as wide as the box or as its view's minimum width, whichever is
    // larger, less 12 pixels.
    const int list = std::max(c->width(), c->view() ? c->view()->minimumWidth() : 0) - 12;
    for (int i = 0; i < c->count(); ++i) {
        const QString text = c->itemText(i);
        const int need = fm.horizontalAdvance(text);
        if (need <= have)
            continue;
        // The tooltip must equal the item text exactly. With a field of 80 and a list of 188, an
        // item of 120 passes with its tooltip; without it the item is reported as needing 120 and
        // having 80.
        const bool tip = c->itemData(i, Qt::ToolTipRole).toString() == text;
        if (!tip || need > list)
            cuts.push_back({nameOf(c) + QStringLiteral(" item ") + QString::number(i), text, need, tip ? list : have});
    }
}

inline void checkWidget(const QWidget* w, std::vector<Cut>& cuts)
{
    QStyle* style = w->style();
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || l->pixmap().toImage().width() > 0)
            return;
        const QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        if (l->wordWrap() || Qt::mightBeRichText(l->text())) {
            const int need = l->heightForWidth(l->width());
            if (need > l->height() && need > 0)
                cuts.push_back({nameOf(l) + QStringLiteral(" height"), l->text(), need, l->height()});
            if (!l->wordWrap() && l->minimumSizeHint().width() > l->width())
                cuts.push_back({nameOf(l), l->text(), l->minimumSizeHint().width(), l->width()});
            return;
        }
        const int need = textWidth(l->fontMetrics(), l->text()) + std::max(0, l->indent());
        if (need > r.width())
            cuts.push_back({nameOf(l), l->text(), need, r.width()});
        return;
    }
    if (auto* b = qobject_cast<const QPushButton*>(w)) {
        if (b->text().isEmpty())
            return;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const int have = style->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
        int need = textWidth(b->fontMetrics(), b->text());
        if (!b->icon().isNull())
            need += b->iconSize().width() + 4;
        if (need > have)
            cuts.push_back({nameOf(b), b->text(), need, have});
        return;
    }
    if (auto* b = qobject_cast<const QCheckBox*>(w); b || qobject_cast<const QRadioButton*>(w)) {
        auto* ab = static_cast<const QAbstractButton*>(w);
        QStyleOptionButton opt;
        opt.initFrom(ab);
        opt.text = ab->text();
        const int have = style->subElementRect(b ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &opt, ab).width();
        const int need = textWidth(ab->fontMetrics(), ab->text());
        if (!ab->text().isEmpty() && need > have)
            cuts.push_back({nameOf(ab), ab->text(), need, have});
        return;
    }
    if (auto* t = qobject_cast<const QToolButton*>(w)) {
        if (t->text().isEmpty() || t->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        if (t->sizeHint().width() > t->width())
            cuts.push_back({nameOf(t), t->text(), t->sizeHint().width(), t->width()});
        return;
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (!g->title().isEmpty() && g->minimumSizeHint().width() > g->width())
            cuts.push_back({nameOf(g), g->title(), g->minimumSizeHint().width(), g->width()});
        return;
    }
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        if (!e->isReadOnly() || e->text().isEmpty())
            return;
        const int frame = e->hasFrame() ? 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
        const QMargins m = e->textMargins();
        const int have = e->width() - frame - m.left() - m.right() - 4;
        const int need = e->fontMetrics().horizontalAdvance(e->text());
        if (need > have)
            cuts.push_back({nameOf(e), e->text(), need, have});
        return;
    }
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) {
        if (s->minimumSizeHint().width() > s->width()) {
            cuts.push_back({nameOf(s), s->text(), s->minimumSizeHint().width(), s->width()});
            return;
        }
        // The text as its edit field draws it: 2 pixels in on either side, within its margins,
        // and the cursor after its last character.
        if (const auto* e = s->findChild<QLineEdit*>(); e && !s->text().isEmpty()) {
            const QMargins m = e->textMargins();
            const int have = e->width() - m.left() - m.right() - 4;
            const int need = e->fontMetrics().horizontalAdvance(s->text()) + 1;
            if (need > have)
                cuts.push_back({nameOf(s), s->text(), need, have});
        }
        return;
    }
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        checkCombo(c, cuts);
        return;
    }
    if (auto* t = qobject_cast<const QTabBar*>(w)) {
        const int space = style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, t);
        for (int i = 0; i < t->count(); ++i) {
            if (!t->isTabVisible(i))
                continue;
            const QRect r = t->tabRect(i);
            const int need = textWidth(t->fontMetrics(), t->tabText(i)) + space;
            if (need > r.width() || r.right() >= t->width() + 1)
                cuts.push_back({nameOf(t) + QStringLiteral(" tab ") + QString::number(i), t->tabText(i), need,
                                std::min(r.width(), t->width() - r.left())});
        }
        return;
    }
    if (auto* g = qobject_cast<const TColorStringGrid*>(w)) {
        checkGrid(g, cuts);
        return;
    }
    if (auto* h = qobject_cast<const QHeaderView*>(w)) {
        if (!qobject_cast<const TColorStringGrid*>(h->parentWidget()))
            checkHeader(h, cuts);
        return;
    }
}

// Every visible widget of root (root included) whose text is cut.
inline std::vector<Cut> CutCaptions(const QWidget* root)
{
    std::vector<Cut> cuts;
    QList<const QWidget*> all{root};
    for (const QWidget* w : root->findChildren<QWidget*>())
        all << w;
    // isVisible is also false when a parent is hidden, so pages behind the current tab are checked
    // only once they are brought to the front.
    for (const QWidget* w : all)
        if (w->isVisible())
            checkWidget(w, cuts);
    return cuts;
}

// One line for each cut; an empty list gives an empty string.
inline std::string Describe(const std::vector<Cut>& cuts)
{
    QString out;
    for (const Cut& c : cuts)
        out += QStringLiteral("  %1: \"%2\" needs %3 px, has %4\n").arg(c.where, c.text).arg(c.need).arg(c.have);
    return out.toStdString();
}

// Controls a person can reach (by Tab or by a click) that a screen reader would have to
// announce without a name.
inline QStringList Unnamed(const QWidget* root)
{
    // Unlike CutCaptions, this looks at the children only and not at root itself.
    QStringList out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus)
            continue;
        // Parts of compound controls are named by their owner.
        if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        // A scroll area's viewport is an inner part; the area itself is the control that needs the
        // name.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w)
            continue;
        // Qt keeps and owns the returned interface, so it is not deleted here. A control without
        // one counts as unnamed.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            out << nameOf(w);
    }
    return out;
}

// The cells below a grid's header row, drawn as its header cells are: each must fit its column.
inline std::vector<Cut> CutCells(const TColorStringGrid* g)
{
    std::vector<Cut> cuts;
    const QFontMetrics fm(g->font());
    for (int r = g->FixedRows(); r < g->RowCount(); ++r)
        for (int c = 0; c < g->ColCount(); ++c) {
            const int have = g->ColWidths(c);
            const QString text = g->Cells(c, r).trimmed();
            const int need = fm.horizontalAdvance(text) + 3;
            if (have > 0 && !text.isEmpty() && need > have)
                cuts.push_back({nameOf(g) + QStringLiteral(" row %1 column %2").arg(r).arg(c), text, need, have});
        }
    return cuts;
}

inline void ExpectCellsWhole(const TColorStringGrid& g, const char* what)
{
    const auto cuts = CutCells(&g);
    EXPECT_TRUE(cuts.empty()) << what << " at scale " << qgetenv("QT_SCALE_FACTOR").constData() << ":\n"
                              << Describe(cuts);
}

// Every text of `w` whole and every control named, or a failure saying what and at which scale.
inline void ExpectWhole(const QWidget& w, const char* what)
{
    // Both checks use EXPECT, so cut texts do not hide missing names. The scale in the message is
    // blank when QT_SCALE_FACTOR is not set.
    const auto cuts = CutCaptions(&w);
    EXPECT_TRUE(cuts.empty()) << what << " at scale " << qgetenv("QT_SCALE_FACTOR").constData() << ":\n"
                              << Describe(cuts);
    const QStringList unnamed = Unnamed(&w);
    EXPECT_TRUE(unnamed.isEmpty()) << what << " controls without an accessible name: "
                                   << unnamed.join(QStringLiteral(", ")).toStdString();
}

// The smallest screens beside an analyser, in logical pixels: a 1024×600 tablet or netbook, and
// 1366×768 at 150 %. A window's default size must fit the first; a window brought down to its
// minimum must fit the second, so that scrolling reaches what does not show.
inline constexpr QSize kSmallScreen{1024, 600};
inline constexpr QSize kSmallestScreen{911, 512};

// The smallest the user (or the window manager) can make w.
inline QSize MinimumOf(const QWidget& w)
{
    return w.minimumSize().expandedTo(w.minimumSizeHint());
}

// w, as it was just shown at its default size, fits the small screen, and brought down to its
// minimum it fits the smallest one.
inline void ExpectFits(const QWidget& w, const char* what)
{
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    const QSize size = w.frameGeometry().size().expandedTo(w.size());
    EXPECT_TRUE(size.width() <= kSmallScreen.width() && size.height() <= kSmallScreen.height())
        << what << " at scale " << scale.constData() << " opens at " << size.width() << "×" << size.height()
        << ", larger than " << kSmallScreen.width() << "×" << kSmallScreen.height();
    const QSize minimum = MinimumOf(w);
    EXPECT_TRUE(minimum.width() <= kSmallestScreen.width() && minimum.height() <= kSmallestScreen.height())
        << what << " at scale " << scale.constData() << " cannot be made smaller than " << minimum.width() << "×"
        << minimum.height() << ", larger than " << kSmallestScreen.width() << "×" << kSmallestScreen.height();
}

// The controls of `window` a person works with (buttons, boxes, fields) that lie, wholly or in
// part, outside it: what a window that cannot shrink further leaves off the screen. Controls
// inside a scrolling area are reached by scrolling, parts of compound controls with their owner.
inline QStringList OutOfView(const QWidget& window)
{
    QStringList out;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != &window)
            continue;
        if (!qobject_cast<const QAbstractButton*>(w) && !qobject_cast<const QComboBox*>(w)
            && !qobject_cast<const QAbstractSpinBox*>(w) && !qobject_cast<const QLineEdit*>(w))
            continue;
        bool scrolled = false;
        for (const QWidget* p = w->parentWidget(); p && p != &window && !scrolled; p = p->parentWidget())
            scrolled = qobject_cast<const QAbstractScrollArea*>(p) || qobject_cast<const QAbstractSpinBox*>(p)
                || qobject_cast<const QComboBox*>(p);
        if (scrolled)
            continue;
        const QRect at(w->mapTo(&window, QPoint(0, 0)), w->size());
        if (!window.rect().contains(at))
            out << QStringLiteral("%1 at %2,%3 %4×%5").arg(nameOf(w)).arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
    }
    return out;
}

// Every text of w whole, every control named, and w on the small screens.
inline void ExpectWholeAndFitting(const QWidget& w, const char* what)
{
    ExpectWhole(w, what);
    ExpectFits(w, what);
}

// Runs `open`, which shows a modal dialog of the toolkit and waits for it to end, and checks the
// dialog while it is up: its texts whole and its size on the small screens (the toolkit's own
// controls are named by the toolkit, so names are not asked); then closes it. False when no
// dialog came up.
template <class Open>
bool ExpectModalFits(Open open, const char* what)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        seen = true;
        const auto cuts = CutCaptions(dialog);
        EXPECT_TRUE(cuts.empty()) << what << " at scale " << qgetenv("QT_SCALE_FACTOR").constData() << ":\n"
                                  << Describe(cuts);
        ExpectFits(*dialog, what);
        dialog->done(QDialog::Rejected);
    });
    poll.start();
    open();
    return seen;
}

}  // namespace captionfit
