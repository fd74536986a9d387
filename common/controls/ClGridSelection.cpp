// TColorStringGrid: the current cell and the selection, and the owner asked (OnSelectCell)
// before a click or a key moves them.

#include "ClGrid.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

// With no current cell this gives the first row below the fixed ones, so callers do not get -1.
int TColorStringGrid::Row() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : FixedRows();
}

int TColorStringGrid::Col() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : FixedCols();
}

void TColorStringGrid::SetRow(int ARow)
{
    SetCurrentCell(Col(), ARow);
}

void TColorStringGrid::SetCol(int ACol)
{
    SetCurrentCell(ACol, Row());
}

// Moves the current cell and makes it, or its whole row under goRowSelect, the only selection.
// Fixed and out-of-range cells are ignored. OnSelectCell is not asked here, only for mouse and
// keys.
void TColorStringGrid::SetCurrentCell(int ACol, int ARow)
{
    if (ACol < FixedCols() || ARow < FixedRows())
        return;
    const QModelIndex idx = model_->index(ARow, ACol);
    if (!idx.isValid())
        return;
    QItemSelectionModel::SelectionFlags cmd = QItemSelectionModel::ClearAndSelect;
    if (options_.testFlag(goRowSelect))
        cmd |= QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(idx, cmd);
    // Code that reacts to the change may already have moved the current cell on. Scrolling to idx
    // would then show the wrong place.
    if (currentIndex() == idx)
        scrollTo(idx);
}

// Gives the smallest rectangle around all selected ranges, so it may take in cells that are not
// selected: columns 1-2 of rows 1-2 plus column 5 of rows 4-6 give {1, 1, 5, 6}. With nothing
// selected it is the current cell.
TGridRect TColorStringGrid::Selection() const
{
    const QItemSelection sel = selectionModel()->selection();
    TGridRect out{Col(), Row(), Col(), Row()};
    bool any = false;
    for (const QItemSelectionRange& range : sel) {
        if (!range.isValid())
            continue;
        if (!any) {
            out = {range.left(), range.top(), range.right(), range.bottom()};
            any = true;
        } else {
            out.Left = std::min(out.Left, range.left());
            out.Top = std::min(out.Top, range.top());
            out.Right = std::max(out.Right, range.right());
            out.Bottom = std::max(out.Bottom, range.bottom());
        }
    }
    // A select-all covers the hidden fixed cells too; they are not part of the selection.
    out.Left = std::max(out.Left, FixedCols());
    out.Top = std::max(out.Top, FixedRows());
    return out;
}

// Cuts the rectangle to the non-fixed cells: {0, 0, 99, 99} in a grid of 5 columns and 10 rows
// with one fixed of each becomes {1, 1, 4, 9}. A rectangle that is empty after this, or was given
// the wrong way round, changes nothing.
void TColorStringGrid::SetSelection(const TGridRect& Rect)
{
    const int left = std::max(Rect.Left, FixedCols()), top = std::max(Rect.Top, FixedRows());
    const int right = std::min(Rect.Right, ColCount() - 1), bottom = std::min(Rect.Bottom, RowCount() - 1);
    if (left > right || top > bottom)
        return;
    // NoUpdate moves only the current cell, to the top left. The selection is then replaced in one
    // step below.
    selectionModel()->setCurrentIndex(model_->index(top, left), QItemSelectionModel::NoUpdate);
    selectionModel()->select(QItemSelection(model_->index(top, left), model_->index(bottom, right)),
                             QItemSelectionModel::ClearAndSelect);
}

// The result is in the grid widget's own coordinates, not the viewport's. It is empty for a cell
// that does not exist or is scrolled out of view. Fixed cells are looked up in the headers,
// because the view's table part hides them.
QRect TColorStringGrid::CellRect(int ACol, int ARow) const
{
    if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount() || ColWidths(ACol) < 0)
        return {};
    const bool fixedRow = ARow < FixedRows(), fixedCol = ACol < FixedCols();
    if (fixedRow && fixedCol)
        return corner_ && corner_->isVisible() ? corner_->geometry() : QRect();
    QHeaderView* header = nullptr;
    QRect r;
    if (fixedRow) {
        header = horizontalHeader();
        r = QRect(header->sectionViewportPosition(ACol), 0, header->sectionSize(ACol), header->height());
    } else if (fixedCol) {
        header = verticalHeader();
        r = QRect(0, header->sectionViewportPosition(ARow), header->width(), header->sectionSize(ARow));
    }
    if (header) {
        if (!header->isVisible() || !r.intersects(header->viewport()->rect()))
            return {};
        return r.translated(header->viewport()->mapTo(this, QPoint(0, 0)));
    }
    r = visualRect(model_->index(ARow, ACol));
    if (!r.intersects(viewport()->rect()))
        return {};
    return r.translated(viewport()->mapTo(this, QPoint(0, 0)));
}

// A yes is kept in approved_, so the owner is not asked twice about one cell during the same click
// or key. A refusal clears it. With no handler every cell is allowed.
bool TColorStringGrid::askSelectCell(const QModelIndex& idx)
{
    if (!OnSelectCell || (approved_.isValid() && approved_ == idx))
        return true;
    bool canSelect = true;
    OnSelectCell(this, idx.column(), idx.row(), canSelect);
    approved_ = canSelect ? QPersistentModelIndex(idx) : QPersistentModelIndex();
    return canSelect;
}

// A refused cell must not take the selection either, so mouse and keys ask before Qt moves
// the selection and the current cell (which it does separately).
QModelIndex TColorStringGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex next = QTableView::moveCursor(cursorAction, modifiers);
    // Handing back the current index makes the base class see no movement, so neither the
    // selection nor the current cell changes.
    if (next.isValid() && next != currentIndex() && !askSelectCell(next))
        return currentIndex();
    return next;
}

void TColorStringGrid::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex idx = indexAt(event->position().toPoint());
    // Clicks on empty space or on the current cell go to the base without a question.
    if (idx.isValid() && idx != currentIndex() && !askSelectCell(idx)) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
    approved_ = QPersistentModelIndex();
}

void TColorStringGrid::keyPressEvent(QKeyEvent* event)
{
    QTableView::keyPressEvent(event);
    // The approval ends with the key, so the next attempt at the same cell asks again. It must
    // outlast the base call, in which moveCursor runs.
    approved_ = QPersistentModelIndex();
}
