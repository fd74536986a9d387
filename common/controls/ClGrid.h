#pragma once
// TColorStringGrid: the text grid of both programs, with a per-cell colour hook.
//
// Cells are addressed column first, then row, both from 0; the fixed row and column are grid
// cells like any other (row 0 / column 0) and hold the header texts. Journal-sized content
// (100,000 rows x 32 columns) is meant to go in and out through the bulk calls (SetRows,
// SetGridRows, AppendRow, CellView, JoinRow) rather than cell by cell.

#include "ClGridModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTableView>

#include <functional>
#include <vector>

class QAbstractButton;
class QPainter;

// Grid options. Only the ones listed have an effect.
enum TGridOption : unsigned {
    goFixedVertLine = 0x001,      // vertical lines between fixed cells
    goFixedHorzLine = 0x002,      // horizontal lines between fixed cells
    goVertLine = 0x004,           // vertical lines between normal cells
    goHorzLine = 0x008,           // horizontal lines between normal cells
    goRangeSelect = 0x010,        // a rectangle of cells may be selected (mouse drag, Shift+keys)
    goDrawFocusSelected = 0x020,  // the focused cell is drawn in the highlight colour too
    goColSizing = 0x040,          // the user may drag column borders in the fixed row
    goEditing = 0x080,            // in-place editing (typing, F2, double click, click on the current cell)
    goTabs = 0x100,               // Tab moves between cells instead of leaving the grid
    goRowSelect = 0x200,          // whole rows are selected
};
Q_DECLARE_FLAGS(TGridOptions, TGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptions)

// State of a cell being drawn.
enum TGridDrawStateFlag : unsigned {
    gdSelected = 0x1,  // inside the selection
    gdFocused = 0x2,   // the current cell while the grid has the keyboard focus
    gdFixed = 0x4,     // a cell of the fixed row or column
};
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

// A rectangle of cells, all four bounds inclusive.
struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TGridRect&) const = default;
};

// The font a cell's text is drawn in: a QFont plus the text colour.
class TCellFont : public QFont {
public:
    TCellFont() = default;
    TCellFont(const QFont& font, const QColor& color) : QFont(font), Color(color) {}
    using QFont::operator=;
    QColor Color;
};

class TColorStringGrid;

// Colour hook: may change ABrush (the cell's background) and AFont (name, size, style and
// Color of the cell's text). Row before column, as the hook has always had it.
using TColorEvent = std::function<void(TColorStringGrid* Sender, int ARow, int ACol, TGridDrawState AState,
                                       QBrush& ABrush, TCellFont& AFont)>;
// Called before the current cell moves to (ACol, ARow); clearing CanSelect keeps it where it is.
using TSelectCellEvent = std::function<void(TColorStringGrid* Sender, int ACol, int ARow, bool& CanSelect)>;
// Called when the in-place editor starts on a cell; Value is the text it will start with.
using TGetEditEvent = std::function<void(TColorStringGrid* Sender, int ACol, int ARow, QString& Value)>;

class TColorStringGrid : public QTableView {
    Q_OBJECT
public:
    // Defaults: 5 x 5 cells, one fixed row and column, columns 64 wide, rows 24 high, options
    // goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect.
    explicit TColorStringGrid(QWidget* parent = nullptr);
    ~TColorStringGrid() override;

    // Hooks; leave empty when not wanted. Assigning OnGetCellColor repaints nothing by itself:
    // call viewport()->update() (or Invalidate()) if the grid is already on screen.
    TColorEvent OnGetCellColor;
    TSelectCellEvent OnSelectCell;
    TGetEditEvent OnGetEditText;

    // ---- cells
    QString Cells(int ACol, int ARow) const;
    void SetCells(int ACol, int ARow, const QString& Text);
    // The cell's text without a copy; valid until the grid's content changes.
    QStringView CellView(int ACol, int ARow) const;
    // The cells of one row, column 0 first.
    QStringList RowCells(int ARow) const;
    // Writes Cells into row ARow starting at column FirstCol; extra items are ignored.
    void SetRowCells(int ARow, const QStringList& Cells, int FirstCol = 0);
    // Replaces every row from FirstRow on by Rows (each starting at column 0); the row count
    // becomes FirstRow + Rows.size(). Rows is consumed.
    void SetRows(int FirstRow, std::vector<QStringList>&& Rows);
    // The same with rows already built, for a caller that prepares them before anything on
    // screen may change. A row made from one line of its cells joined by a separator
    // (TGridRow(line, Sep, ColCount())) costs no string per cell. Rows is consumed.
    void SetGridRows(int FirstRow, std::vector<TGridRow>&& Rows);
    // Adds one row at the end, filled from column 0 with Cells.
    void AppendRow(const QStringList& Cells = {});
    // Cells FirstCol..LastCol of row ARow joined by Sep.
    QString JoinRow(int ARow, int FirstCol, int LastCol, QStringView Sep) const;
    // Empties the cells of the rectangle (bounds inclusive, clipped to the grid).
    void ClearCells(const TGridRect& Rect);

    // ---- size and layout
    int RowCount() const;
    void SetRowCount(int Count);
    int ColCount() const;
    void SetColCount(int Count);
    // 0 or 1: the fixed row/column stays in place while the rest scrolls.
    int FixedRows() const;
    void SetFixedRows(int Count);
    int FixedCols() const;
    void SetFixedCols(int Count);
    int DefaultColWidth() const { return defaultColWidth_; }
    // Sets every column, hidden ones included, to the new width.
    void SetDefaultColWidth(int Width);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int Height);
    // Width of a column in pixels, grid line included; -1 means the column is hidden.
    int ColWidths(int ACol) const;
    void SetColWidths(int ACol, int Width);
    // Width of the area inside the frame that the columns can use.
    int ClientWidth() const;

    // ---- options and look
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions Options);
    bool Editing() const { return options_.testFlag(goEditing); }
    void SetEditing(bool On);
    // Columns are editable by default (when goEditing is on); fixed cells never are.
    bool ColEditable(int ACol) const;
    void SetColEditable(int ACol, bool On);
    // Whether the in-place editor is open; setting it true opens it on the current cell (when
    // that cell is editable), false ends the edit keeping what was typed.
    bool EditorMode() const;
    void SetEditorMode(bool On);
    QColor Color() const { return color_; }
    void SetColor(const QColor& Color);
    QColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(const QColor& Color);
    void Invalidate();

    // ---- current cell and selection
    int Row() const;
    void SetRow(int ARow);
    int Col() const;
    void SetCol(int ACol);
    // Moves the current cell (OnSelectCell is asked first), selects it and scrolls it into view.
    void SetCurrentCell(int ACol, int ARow);
    // The selected rectangle; the current cell alone when nothing else is selected.
    TGridRect Selection() const;
    void SetSelection(const TGridRect& Rect);
    // Rectangle of a cell in this widget's coordinates; empty when the cell is hidden or
    // scrolled out of sight.
    QRect CellRect(int ACol, int ARow) const;

    TStringGridModel* Model() const { return model_; }

signals:
    // The in-place editor wrote a changed text into a cell.
    void cellEdited(int ACol, int ARow);
    void currentCellChanged(int ACol, int ARow);
    void gridSelectionChanged();

protected:
    // Draws one cell. Canvas comes prepared as a plain grid draws the cell (the grid's font,
    // pen in the text colour, brush in the highlight, fixed or grid colour) and ARect already
    // filled with that brush. This implementation calls OnGetCellColor, then fills ARect with
    // the brush and draws the text 2 pixels in from the left and top, clipped to ARect.
    virtual void DrawCell(QPainter* Canvas, int ACol, int ARow, const QRect& ARect, TGridDrawState AState);

    bool eventFilter(QObject* watched, QEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TGridDelegate;
    friend class TGridHeader;
    friend class TGridSelectionModel;

    // Everything a cell paint needs: prepare, DrawCell, grid lines, focus frame.
    void paintCell(QPainter* painter, const QRect& sectionRect, int col, int row, TGridDrawState state);
    void applyFixed();
    void applyColWidth(int col);
    void applyOptions();
    void ensureCurrent();
    // Asks OnSelectCell about moving to idx; an approved move is not asked about again.
    bool askSelectCell(const QModelIndex& idx);
    void endEdit();
    void onSectionResized(int logical, int oldSize, int newSize);

    TStringGridModel* model_ = nullptr;
    QAbstractButton* corner_ = nullptr;
    TGridOptions options_;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 24;
    std::vector<int> colWidths_;  // per column, -1 hidden
    QColor color_;
    QColor fixedColor_;
    bool applying_ = false;  // our own header changes, not the user's
    QPersistentModelIndex approved_;
};
