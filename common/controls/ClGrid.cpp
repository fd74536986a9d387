/*
 * Shows a string model as a grid whose fixed row and column stay in place, by drawing them in the
 * table view's headers. Headers and delegate both hand their cells to the grid's paintCell, so
 * fixed and normal cells share one drawing path. Size changes go in three steps: the model first,
 * then applyFixed to match headers and hidden sections, then ensureCurrent to put the current cell
 * back among the normal ones. colWidths_ holds the column widths, and applying_ marks the grid's
 * own header changes so that they are not recorded as the user's.
 */
#include "ClGrid.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {
const char kEditStartedProperty[] = "ardvikEditStarted";
}  // namespace

// ---------------------------------------------------------------- helpers of the view

// Paints the fixed row (horizontal header) or the fixed column (vertical header) as grid cells.
class TGridHeader : public QHeaderView {
public:
    TGridHeader(Qt::Orientation orientation, TColorStringGrid* grid) : QHeaderView(orientation, grid), grid_(grid) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        const bool horizontal = orientation() == Qt::Horizontal;
        // The horizontal header's sections are columns of row 0, the vertical header's are rows of
        // column 0: section 3 is cell (3, 0) in one and (0, 3) in the other.
        grid_->paintCell(painter, rect, horizontal ? logicalIndex : 0, horizontal ? 0 : logicalIndex, gdFixed);
    }

private:
    TColorStringGrid* grid_;
};

// Paints normal cells and runs the in-place editor's hooks.
class TGridDelegate : public QStyledItemDelegate {
public:
    explicit TGridDelegate(TColorStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TGridDrawState state;
        if (option.state & QStyle::State_Selected)
            state |= gdSelected;
        if (option.state & QStyle::State_HasFocus)
            state |= gdFocused;
        grid_->paintCell(painter, option.rect, index.column(), index.row(), state);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        QString text = grid_->Cells(index.column(), index.row());
        // The owner hears about the start of an edit once per editor.
        if (!editor->property(kEditStartedProperty).toBool()) {
            // The view calls this again when the cell's data changes under an open editor. The
            // mark is set before the hook runs, so a change the hook makes to the cell cannot
            // bring it in a second time.
            editor->setProperty(kEditStartedProperty, true);
            if (grid_->OnGetEditText)
                grid_->OnGetEditText(grid_, index.column(), index.row(), text);
        }
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(text);
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        const QString text = line->text();
        // An edit that changes nothing leaves the model alone and sends no cellEdited.
        if (grid_->CellView(index.column(), index.row()) == text)
            return;
        model->setData(index, text, Qt::EditRole);
        emit grid_->cellEdited(index.column(), index.row());
    }

private:
    TColorStringGrid* grid_;
};

// Asks the owner (OnSelectCell) before the current cell moves.
class TGridSelectionModel : public QItemSelectionModel {
public:
    TGridSelectionModel(QAbstractItemModel* model, TColorStringGrid* grid)
        : QItemSelectionModel(model, grid), grid_(grid)
    {
    }

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        // A refusal returns before the base class runs, so both the current cell and the selection
        // stay as they were. Invalid indexes and moves to the cell that is already current are not
        // asked about.
        if (!silent_ && index.isValid() && index != currentIndex() && !grid_->askSelectCell(index))
            return;
        // The approval is used up by this move; a later move to the same cell asks again.
        grid_->approved_ = QPersistentModelIndex();
        QItemSelectionModel::setCurrentIndex(index, command);
    }

    void setCurrentSilently(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
    {
        silent_ = true;
        setCurrentIndex(index, command);
        silent_ = false;
    }

private:
    TColorStringGrid* grid_;
    bool silent_ = false;
};

// ---------------------------------------------------------------- TColorStringGrid

TColorStringGrid::TColorStringGrid(QWidget* parent) : QTableView(parent)
{
    model_ = new TStringGridModel(this);
    setHorizontalHeader(new TGridHeader(Qt::Horizontal, this));
    setVerticalHeader(new TGridHeader(Qt::Vertical, this));
    setModel(model_);
    // setModel gave the view a selection model of its own, and setSelectionModel does not delete
    // the one it replaces. The replacement comes before the connections below, which would
    // otherwise be tied to the deleted model.
    QItemSelectionModel* stock = selectionModel();
    setSelectionModel(new TGridSelectionModel(model_, this));
    delete stock;
    setItemDelegate(new TGridDelegate(this));

    setShowGrid(false);  // lines are drawn with the cells
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);

    for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
        h->setMinimumSectionSize(0);
        h->setSectionsClickable(false);
        h->setHighlightSections(false);
        h->setStretchLastSection(false);
        h->setSectionsMovable(false);
    }
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
    horizontalHeader()->setDefaultSectionSize(defaultColWidth_);

    // The corner cell (0, 0) is the view's corner button; it is painted as a fixed cell.
    corner_ = findChild<QAbstractButton*>();
    if (corner_)
        corner_->installEventFilter(this);

    color_ = palette().color(QPalette::Active, QPalette::Base);
    fixedColor_ = palette().color(QPalette::Active, QPalette::Button);

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &TColorStringGrid::onSectionResized);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            emit currentCellChanged(current.column(), current.row());
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit gridSelectionChanged(); });

    options_ = TGridOptions(goFixedVertLine) | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    model_->setCols(5);
    // applyFixed reads a width for each column, so the list must be filled before it runs.
    colWidths_.assign(5, defaultColWidth_);
    model_->setRows(5);
    model_->setFixed(1, 1);
    applyOptions();
    applyFixed();
    ensureCurrent();
}

TColorStringGrid::~TColorStringGrid() = default;

// ---- cells

QString TColorStringGrid::Cells(int ACol, int ARow) const
{
    return model_->cell(ACol, ARow).toString();
}

void TColorStringGrid::SetCells(int ACol, int ARow, const QString& Text)
{
    model_->setCell(ACol, ARow, Text);
}

QStringView TColorStringGrid::CellView(int ACol, int ARow) const
{
    return model_->cell(ACol, ARow);
}

QStringList TColorStringGrid::RowCells(int ARow) const
{
    return model_->rowCells(ARow);
}

void TColorStringGrid::SetRowCells(int ARow, const QStringList& Cells, int FirstCol)
{
    model_->setRowCells(ARow, Cells, FirstCol);
}

// Replacing from row 0 also replaces the fixed row, and its new section starts out visible, so
// applyFixed has to hide it again. Removing rows can take the current cell with it, so
// ensureCurrent comes last.
void TColorStringGrid::SetRows(int FirstRow, std::vector<QStringList>&& Rows)
{
    model_->replaceRows(FirstRow, std::move(Rows));
    applyFixed();
    ensureCurrent();
}

void TColorStringGrid::SetGridRows(int FirstRow, std::vector<TGridRow>&& Rows)
{
    model_->replaceGridRows(FirstRow, std::move(Rows));
    applyFixed();
    ensureCurrent();
}

void TColorStringGrid::AppendRow(const QStringList& Cells)
{
    model_->appendRow(Cells);
    // The first row may become the fixed row, which changes the headers. Later rows leave the
    // layout as it is, so appending many of them does not walk over the columns each time.
    if (RowCount() == 1)
        applyFixed();
    ensureCurrent();
}

QString TColorStringGrid::JoinRow(int ARow, int FirstCol, int LastCol, QStringView Sep) const
{
    return model_->joinRow(ARow, FirstCol, LastCol, Sep);
}

void TColorStringGrid::ClearCells(const TGridRect& Rect)
{
    model_->clearCells(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
}

// ---- size and layout

int TColorStringGrid::RowCount() const
{
    return model_->rows();
}

void TColorStringGrid::SetRowCount(int Count)
{
    model_->setRows(Count);
    applyFixed();
    ensureCurrent();
}

int TColorStringGrid::ColCount() const
{
    return model_->cols();
}

void TColorStringGrid::SetColCount(int Count)
{
    Count = std::max(Count, 0);
    model_->setCols(Count);
    // Kept in step with the model before applyFixed indexes it. Added columns get the default
    // width, and columns that stay keep theirs.
    colWidths_.resize(Count, defaultColWidth_);
    applyFixed();
    ensureCurrent();
}

int TColorStringGrid::FixedRows() const
{
    return model_->fixedRows();
}

void TColorStringGrid::SetFixedRows(int Count)
{
    model_->setFixed(model_->fixedCols(), std::clamp(Count, 0, 1));
    applyFixed();
    ensureCurrent();
}

int TColorStringGrid::FixedCols() const
{
    return model_->fixedCols();
}

void TColorStringGrid::SetFixedCols(int Count)
{
    model_->setFixed(std::clamp(Count, 0, 1), model_->fixedRows());
    applyFixed();
    ensureCurrent();
}

void TColorStringGrid::SetDefaultColWidth(int Width)
{
    Width = std::max(Width, 0);
    defaultColWidth_ = Width;
    // Changing the default size resizes sections, and the flag keeps onSectionResized from
    // recording that. It is dropped before applyFixed, which sets and clears it itself.
    applying_ = true;
    horizontalHeader()->setDefaultSectionSize(Width);
    applying_ = false;
    colWidths_.assign(colWidths_.size(), Width);
    applyFixed();
}

void TColorStringGrid::SetDefaultRowHeight(int Height)
{
    Height = std::max(Height, 0);
    defaultRowHeight_ = Height;
    verticalHeader()->setDefaultSectionSize(Height);
    applyFixed();
}

int TColorStringGrid::ColWidths(int ACol) const
{
    if (ACol < 0 || std::size_t(ACol) >= colWidths_.size())
        return 0;
    return colWidths_[ACol];
}

void TColorStringGrid::SetColWidths(int ACol, int Width)
{
    if (ACol < 0 || std::size_t(ACol) >= colWidths_.size())
        return;
    // Any negative width is stored as -1, the one mark for a hidden column.
    colWidths_[ACol] = Width < 0 ? -1 : Width;
    applying_ = true;
    applyColWidth(ACol);
    applying_ = false;
}

int TColorStringGrid::ClientWidth() const
{
    // The viewport does not include the vertical header, which shows the fixed column. With a
    // viewport of 300 and a header of 64 the result is 364; with the header hidden it is 300.
    return viewport()->width() + (verticalHeader()->isVisible() ? verticalHeader()->width() : 0);
}

// Brings one column on screen into line with colWidths_. col must be a valid index, and the
// callers keep applying_ set meanwhile, or the resizing would come back through onSectionResized.
void TColorStringGrid::applyColWidth(int col)
{
    const int w = colWidths_[col];
    if (col == 0 && FixedCols() > 0) {
        // Column 0 is shown by the vertical header.
        setColumnHidden(0, true);
        verticalHeader()->setVisible(w >= 0);
        if (w >= 0)
            verticalHeader()->setFixedWidth(w);
        return;
    }
    if (w < 0) {
        setColumnHidden(col, true);
    } else {
        setColumnHidden(col, false);
        horizontalHeader()->resizeSection(col, w);
    }
}

// Rebuilds the split between headers and table from the model's counts: row 0 is hidden in the
// table exactly when the horizontal header shows it. The model and colWidths_ must agree on the
// column count before this is called.
void TColorStringGrid::applyFixed()
{
    applying_ = true;
    const bool fixedRow = FixedRows() > 0 && RowCount() > 0;
    horizontalHeader()->setVisible(fixedRow);
    horizontalHeader()->setFixedHeight(defaultRowHeight_);
    if (RowCount() > 0)
        setRowHidden(0, fixedRow);
    if (FixedCols() == 0 || ColCount() == 0)
        verticalHeader()->setVisible(false);
    for (int c = 0; c < ColCount(); ++c)
        applyColWidth(c);
    applying_ = false;
}

void TColorStringGrid::onSectionResized(int logical, int, int newSize)
{
    // Only the user's dragging needs recording; our own changes are in colWidths_ already.
    if (applying_ || logical < 0 || std::size_t(logical) >= colWidths_.size())
        return;
    // A hidden section can report size 0, which would overwrite the -1 or the width of the fixed
    // column.
    if (horizontalHeader()->isSectionHidden(logical) || (logical == 0 && FixedCols() > 0))
        return;
    colWidths_[logical] = newSize;
}

// ---- options and look

void TColorStringGrid::SetOptions(TGridOptions Options)
{
    options_ = Options;
    applyOptions();
}

void TColorStringGrid::SetEditing(bool On)
{
    SetOptions(On ? (options_ | goEditing) : (options_ & ~TGridOptions(goEditing)));
}

bool TColorStringGrid::ColEditable(int ACol) const
{
    return model_->colEditable(ACol);
}

void TColorStringGrid::SetColEditable(int ACol, bool On)
{
    model_->setColEditable(ACol, On);
}

bool TColorStringGrid::EditorMode() const
{
    return state() == QAbstractItemView::EditingState;
}

void TColorStringGrid::SetEditorMode(bool On)
{
    if (On == EditorMode())
        return;
    if (On)
        edit(currentIndex());
    else
        endEdit();
}

void TColorStringGrid::endEdit()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    // commitData must come first: closing alone would drop what was typed. NoHint keeps the view
    // from opening another editor.
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TColorStringGrid::applyOptions()
{
    const bool editing = options_.testFlag(goEditing);
    // The model's flags go first, so no new edit can start while the rest is changed. Ending an
    // edit under way still stores its text, because the model's setData does not look at the
    // flags.
    model_->setEditing(editing);
    setEditTriggers(editing ? (QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                               | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed)
                            : QAbstractItemView::NoEditTriggers);
    if (!editing)
        endEdit();  // an edit under way ends, keeping what was typed
    setSelectionMode(options_.testFlag(goRangeSelect) ? QAbstractItemView::ContiguousSelection
                                                      : QAbstractItemView::SingleSelection);
    setSelectionBehavior(options_.testFlag(goRowSelect) ? QAbstractItemView::SelectRows
                                                        : QAbstractItemView::SelectItems);
    horizontalHeader()->setSectionResizeMode(options_.testFlag(goColSizing) ? QHeaderView::Interactive
                                                                            : QHeaderView::Fixed);
    setTabKeyNavigation(options_.testFlag(goTabs));
    Invalidate();
}

void TColorStringGrid::SetColor(const QColor& Color)
{
    color_ = Color;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Color);
    viewport()->setPalette(pal);
    Invalidate();
}

void TColorStringGrid::SetFixedColor(const QColor& Color)
{
    fixedColor_ = Color;
    Invalidate();
}

void TColorStringGrid::Invalidate()
{
    // The fixed cells and the corner are drawn on widgets of their own and are not repainted with
    // the viewport.
    viewport()->update();
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
    if (corner_)
        corner_->update();
}

// Content and size changes keep a current cell among the normal cells, without asking the owner.
void TColorStringGrid::ensureCurrent()
{
    const int fr = FixedRows(), fc = FixedCols();
    // No normal cell exists, so there is nowhere to go. This check also keeps the upper bounds
    // below from falling under the lower ones, which std::clamp does not allow.
    if (RowCount() <= fr || ColCount() <= fc)
        return;
    const QModelIndex cur = currentIndex();
    // With one fixed row and 5 rows, a current row of 9 becomes 4 and a current row of 0 becomes
    // 1; with no current cell the first normal row is taken.
    const int r = std::clamp(cur.isValid() ? cur.row() : fr, fr, RowCount() - 1);
    const int c = std::clamp(cur.isValid() ? cur.column() : fc, fc, ColCount() - 1);
    if (cur.isValid() && cur.row() == r && cur.column() == c)
        return;
    // The cast relies on the constructor having installed a TGridSelectionModel; setting another
    // selection model on the grid would break it.
    static_cast<TGridSelectionModel*>(selectionModel())
        ->setCurrentSilently(model_->index(r, c), QItemSelectionModel::ClearAndSelect);
}
