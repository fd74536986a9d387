// TColorStringGrid: painting a cell as a plain grid would, then through DrawCell and the
// colour hook, with the grid lines and the focus frame.

#include "ClGrid.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {
const QColor kLineColor(192, 192, 192);       // lines between normal cells
const QColor kFixedLineColor(128, 128, 128);  // lines between fixed cells
}  // namespace

// Paints the corner button as grid cell (0, 0) in the fixed colours. Returning true ends the paint
// event here, so the button never draws its own face over the cell.
bool TColorStringGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == corner_ && event->type() == QEvent::Paint) {
        QPainter painter(corner_);
        paintCell(&painter, corner_->rect(), 0, 0, gdFixed);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

// The section's last pixel column and row are kept for the grid lines. With both lines on, an
// 80x20 section at (0, 0) gives a 79x19 cell, and the vertical line runs at x = 79. A section one
// pixel wide leaves no valid cell, so only its lines are drawn.
void TColorStringGrid::paintCell(QPainter* painter, const QRect& sectionRect, int col, int row, TGridDrawState state)
{
    const bool fixed = state.testFlag(gdFixed);
    const bool vline = options_.testFlag(fixed ? goFixedVertLine : goVertLine);
    const bool hline = options_.testFlag(fixed ? goFixedHorzLine : goHorzLine);
    const QRect cell = sectionRect.adjusted(0, 0, vline ? -1 : 0, hline ? -1 : 0);

    // Prepare the canvas the way a plain grid draws this cell.
    const QPalette& pal = palette();
    // The focused cell keeps the normal colours inside a selection, unless goDrawFocusSelected or
    // goRowSelect is on.
    QColor back = color_;
    QColor text = pal.color(QPalette::Active, QPalette::Text);
    if (fixed) {
        back = fixedColor_;
        text = pal.color(QPalette::Active, QPalette::ButtonText);
    } else if (state.testFlag(gdSelected)
               && (!state.testFlag(gdFocused) || (options_ & (goDrawFocusSelected | goRowSelect)))) {
        back = pal.color(QPalette::Active, QPalette::Highlight);
        text = pal.color(QPalette::Active, QPalette::HighlightedText);
    }
    // DrawCell and the colour hook may change pen, brush and font, so save and restore keep those
    // changes from the lines and from the next cell.
    painter->save();
    painter->setFont(font());
    painter->setPen(text);
    painter->setBrush(back);
    painter->fillRect(cell, back);
    if (cell.isValid())
        DrawCell(painter, col, row, cell, state);
    painter->restore();

    if (vline || hline) {
        painter->save();
        painter->setPen(fixed ? kFixedLineColor : kLineColor);
        if (vline)
            painter->drawLine(sectionRect.right(), sectionRect.top(), sectionRect.right(), sectionRect.bottom());
        if (hline)
            painter->drawLine(sectionRect.left(), sectionRect.bottom(), sectionRect.right(), sectionRect.bottom());
        painter->restore();
    }
    // Drawn last, so that the frame lies over the cell's fill and text. Row selection has no
    // single focused cell to frame.
    if (state.testFlag(gdFocused) && !options_.testFlag(goRowSelect) && cell.isValid()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = cell;
        focus.backgroundColor = back;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
}

// Starts from the font, pen and brush that paintCell has put on the canvas. The text colour
// travels in the font's Color.
void TColorStringGrid::DrawCell(QPainter* Canvas, int ACol, int ARow, const QRect& ARect, TGridDrawState AState)
{
    const QRect rect = ARect;
    QBrush brush = Canvas->brush();
    TCellFont font(Canvas->font(), Canvas->pen().color());
    if (OnGetCellColor) {
        // The hook takes the row before the column, unlike DrawCell and OnSelectCell.
        OnGetCellColor(this, ARow, ACol, AState, brush, font);
        Canvas->setBrush(brush);
        Canvas->setFont(font);
        Canvas->setPen(font.Color);
    }
    // Fills again, because the hook may have changed the brush. This comes before the empty-text
    // return, so empty cells get their colour too.
    Canvas->fillRect(rect, brush);
    const QStringView text = CellView(ACol, ARow);
    if (text.isEmpty())
        return;
    Canvas->save();
    // Intersecting keeps the clip already set and stops long text from running into the next cell.
    Canvas->setClipRect(rect, Qt::IntersectClip);
    Canvas->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text.toString());
    Canvas->restore();
}
