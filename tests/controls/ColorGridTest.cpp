/*
 * Drives TColorStringGrid through its own calls and through real key and mouse events, then checks
 * cells, column widths, selection, editing and painted pixels. The fixture shows a small grid
 * whose texts name their own column and row, so a misplaced cell is recognised by its content. The
 * painting tests set OnGetCellColor, invalidate, render to an image, and then compare pixels or
 * look at what the hook was given. Argument order matters throughout: cell calls take the column
 * first, while OnGetCellColor and the model's index() take the row first. The closing test builds
 * its own grid and repeats the main operations on a hundred thousand rows.
 */
#include "ClGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace {

// A shown grid of 4 columns x 5 rows with one fixed row and column, like the tables of both
// programs, and texts in every cell.
class ColorGridTest : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so no change carries over. Column 2 of row 3
    // holds "2:3" and the header above it "H2".
    void SetUp() override
    {
        grid = std::make_unique<TColorStringGrid>();
        grid->setObjectName("MainGrid");
        grid->SetColCount(4);
        grid->SetRowCount(5);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 4; ++c)
                grid->SetCells(c, r, r == 0 ? QStringLiteral("H%1").arg(c) : QStringLiteral("%1:%2").arg(c).arg(r));
        grid->resize(400, 250);
        grid->show();
        // Pixels and key presses need a window that is really on screen. A fatal failure here
        // keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    // A pixel near the bottom right of the cell, away from its text and its grid lines.
    QColor cellColor(const QImage& img, int col, int row) const
    {
        // CellRect counts from the grid widget's corner, as does the image grabbed from the whole
        // widget, so its coordinates index the image directly. A hidden cell has an empty
        // rectangle and no pixel to read.
        const QRect r = grid->CellRect(col, row);
        EXPECT_FALSE(r.isEmpty()) << col << "," << row;
        return img.pixelColor(r.right() - 3, r.bottom() - 3);
    }

    // One fixed pixel format without alpha lets whole images be compared with ==.
    QImage render() { return grid->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<TColorStringGrid> grid;
};

// Uses a grid of its own, since the fixture's has already been changed. The current cell starts at
// 1,1, the first one outside the fixed row and column.
TEST_F(ColorGridTest, DefaultsOfAPlainGrid)
{
    TColorStringGrid plain;
    EXPECT_EQ(plain.ColCount(), 5);
    EXPECT_EQ(plain.RowCount(), 5);
    EXPECT_EQ(plain.FixedCols(), 1);
    EXPECT_EQ(plain.FixedRows(), 1);
    EXPECT_EQ(plain.DefaultColWidth(), 64);
    EXPECT_EQ(plain.DefaultRowHeight(), 24);
    EXPECT_EQ(plain.ColWidths(3), 64);
    EXPECT_FALSE(plain.Editing());
    EXPECT_TRUE(plain.Options().testFlag(goRangeSelect));
    EXPECT_EQ(plain.Row(), 1);
    EXPECT_EQ(plain.Col(), 1);
}

TEST_F(ColorGridTest, CellsColumnFirstAndFixedCellsInHeaders)
{
    EXPECT_EQ(grid->Cells(2, 3), "2:3");
    EXPECT_EQ(grid->CellView(2, 3), u"2:3");
    EXPECT_EQ(grid->Cells(9, 9), "");  // outside: empty
    grid->SetCells(9, 9, "x");         // and ignored
    // Texts of the fixed row and column are served as header data: horizontal section 2 is cell
    // (2, 0) and vertical section 3 is cell (0, 3).
    EXPECT_EQ(grid->Model()->headerData(2, Qt::Horizontal).toString(), "H2");
    EXPECT_EQ(grid->Model()->headerData(3, Qt::Vertical).toString(), "0:3");
    grid->SetCells(0, 3, "");
    EXPECT_EQ(grid->Cells(0, 3), "");
    EXPECT_EQ(grid->Cells(1, 3), "1:3");
}

TEST_F(ColorGridTest, ColumnWidthsAndHiding)
{
    grid->SetColWidths(2, 100);
    EXPECT_EQ(grid->ColWidths(2), 100);
    EXPECT_EQ(grid->columnWidth(2), 100);
    // A width of -1 hides the column and is reported back as -1. Its cells then have an empty
    // rectangle, and setting a normal width shows the column again.
    grid->SetColWidths(2, -1);
    EXPECT_EQ(grid->ColWidths(2), -1);
    EXPECT_TRUE(grid->isColumnHidden(2));
    EXPECT_TRUE(grid->CellRect(2, 1).isEmpty());
    grid->SetColWidths(2, 64);
    EXPECT_FALSE(grid->isColumnHidden(2));
    EXPECT_EQ(grid->columnWidth(2), 64);

    // Column 0 is the fixed column: its width is the row-number strip's.
    grid->SetColWidths(0, 44);
    EXPECT_EQ(grid->ColWidths(0), 44);
    EXPECT_EQ(grid->CellRect(0, 1).width(), 44);
    grid->SetColWidths(0, -1);
    EXPECT_TRUE(grid->CellRect(0, 1).isEmpty());

    // A new default width applies to every column, hidden ones included.
    grid->SetColWidths(3, -1);
    grid->SetDefaultColWidth(50);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(grid->ColWidths(c), 50) << c;
    EXPECT_FALSE(grid->isColumnHidden(3));

    // The user's dragging is what ColWidths reports afterwards.
    grid->SetOptions(grid->Options() | goColSizing);
    // Resizes the header section directly, as a drag would, without going through SetColWidths.
    // The grid must still report the new width.
    grid->horizontalHeader()->resizeSection(1, 77);
    EXPECT_EQ(grid->ColWidths(1), 77);
}

// QRect's right() and bottom() name the last pixel inside, so the neighbour begins one further.
// These checks make sure that headers, row numbers and cells meet without a gap or an overlap.
TEST_F(ColorGridTest, CellRectsLineUpWithTheGrid)
{
    grid->SetDefaultColWidth(60);
    const QRect fixedCell = grid->CellRect(2, 0), cell = grid->CellRect(2, 1), rowNumber = grid->CellRect(0, 1);
    EXPECT_EQ(fixedCell.left(), cell.left());
    EXPECT_EQ(fixedCell.width(), 60);
    EXPECT_EQ(fixedCell.bottom() + 1, cell.top());
    EXPECT_EQ(cell.height(), 24);
    EXPECT_EQ(rowNumber.top(), cell.top());
    // Column 1, 60 pixels wide, lies between the row numbers and column 2.
    EXPECT_EQ(rowNumber.right() + 1 + 60, cell.left());
    EXPECT_EQ(grid->CellRect(0, 0).bottom() + 1, rowNumber.top());
}

// Setting a hook must not alter the painting by itself. The call count shows that the hook really
// ran; without it, equal images would prove nothing.
TEST_F(ColorGridTest, HandlerThatChangesNothingLeavesTheLook)
{
    const QImage plain = render();
    int calls = 0;
    grid->OnGetCellColor = [&](TColorStringGrid*, int, int, TGridDrawState, QBrush&, TCellFont&) { ++calls; };
    grid->Invalidate();
    const QImage hooked = render();
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(plain == hooked);
}

TEST_F(ColorGridTest, HandlerPaintsOneRowFixedCellIncluded)
{
    const QImage before = render();
    // The brush arrives by reference, already holding the cell's normal colour, so the rows the
    // handler leaves alone must look exactly as they did before.
    grid->OnGetCellColor = [](TColorStringGrid*, int ARow, int, TGridDrawState, QBrush& ABrush, TCellFont&) {
        if (ARow == 2)
            ABrush = QBrush(QColor(255, 0, 0));
    };
    grid->Invalidate();
    const QImage after = render();
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(cellColor(after, c, 2), QColor(255, 0, 0)) << "column " << c;
        for (int r : {0, 1, 3, 4})
            EXPECT_EQ(cellColor(after, c, r), cellColor(before, c, r)) << c << "," << r;
    }
    EXPECT_NE(cellColor(before, 0, 2), cellColor(before, 1, 2));  // fixed and normal differ unhooked
}

TEST_F(ColorGridTest, HandlerSeesStateAndPreparedCanvas)
{
    grid->SetCurrentCell(2, 3);
    const QColor fixedColor = grid->FixedColor(), color = grid->Color();
    const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);
    // Keyed by column and row, the reverse of the order in which the hook receives them. If a cell
    // is painted more than once, the last call is kept.
    std::map<std::pair<int, int>, std::pair<TGridDrawState, QColor>> seen;
    grid->OnGetCellColor = [&](TColorStringGrid* sender, int ARow, int ACol, TGridDrawState AState, QBrush& ABrush,
                               TCellFont& AFont) {
        EXPECT_EQ(sender, grid.get());
        EXPECT_EQ(AFont.family(), grid->font().family());
        seen[{ACol, ARow}] = {AState, ABrush.color()};
    };
    // This replaces the selection made by SetCurrentCell above and moves the current cell to 1,1.
    grid->SetSelection({1, 1, 2, 2});
    grid->Invalidate();
    render();
    auto key = [](int c, int r) { return std::make_pair(c, r); };
    ASSERT_EQ(seen.count(key(0, 0)), 1u);  // the corner cell too
    EXPECT_EQ(seen.at(key(0, 0)).first, TGridDrawState(gdFixed));
    EXPECT_EQ(seen.at(key(2, 0)).first, TGridDrawState(gdFixed));
    EXPECT_EQ(seen.at(key(2, 0)).second, fixedColor);
    EXPECT_EQ(seen.at(key(0, 3)).second, fixedColor);
    // Cell (1, 2) is selected without being the current cell, so its state holds exactly
    // gdSelected and no flag that belongs to the focus.
    EXPECT_EQ(seen.at(key(1, 2)).first, TGridDrawState(gdSelected));
    EXPECT_EQ(seen.at(key(1, 2)).second, highlight);
    EXPECT_EQ(seen.at(key(3, 4)).first, TGridDrawState());
    EXPECT_EQ(seen.at(key(3, 4)).second, color);
}

TEST_F(ColorGridTest, FontColourFromHandlerColoursTheText)
{
    // A row of wide letters, set bold below, gives enough fully covered pixels to find pure blue
    // ones despite smoothed edges.
    grid->SetCells(2, 2, "MMMMMMMM");
    grid->OnGetCellColor = [](TColorStringGrid*, int ARow, int ACol, TGridDrawState, QBrush& ABrush, TCellFont& AFont) {
        if (ARow == 2 && ACol == 2) {
            ABrush = QBrush(Qt::white);
            AFont.Color = QColor(0, 0, 255);
            AFont.setBold(true);
        }
    };
    grid->Invalidate();
    const QImage img = render();
    const QRect r = grid->CellRect(2, 2);
    int blue = 0, other = 0;
    // Stopping before bottom() and right() leaves out the last pixel row and column of the cell,
    // where the grid lines run.
    for (int y = r.top(); y < r.bottom(); ++y)
        for (int x = r.left(); x < r.right(); ++x) {
            const QColor px = img.pixelColor(x, y);
            // Blue blended into white keeps blue at 255 while red and green fall together: a
            // half-covered edge is about (128, 128, 255) and passes. Black text would give (128,
            // 128, 128) and count as `other`.
            if (px == QColor(0, 0, 255))
                ++blue;
            else if (px.blue() < 245 || std::abs(px.red() - px.green()) > 10)
                ++other;  // neither white background nor blue text blended into it
        }
    EXPECT_GT(blue, 0);
    EXPECT_EQ(other, 0);
}

// The hook must not be called for a hidden column, its header cell included. The separate set of
// fixed cells shows that headers and row numbers of the visible columns still reach it.
TEST_F(ColorGridTest, HiddenColumnsAreNotPaintedNorHooked)
{
    grid->SetColWidths(2, -1);
    std::set<int> cols;
    std::set<std::pair<int, int>> fixedCells;
    grid->OnGetCellColor = [&](TColorStringGrid*, int ARow, int ACol, TGridDrawState AState, QBrush&, TCellFont&) {
        cols.insert(ACol);
        if (AState.testFlag(gdFixed))
            fixedCells.insert({ACol, ARow});
    };
    grid->Invalidate();
    render();
    EXPECT_EQ(cols, (std::set<int>{0, 1, 3}));
    EXPECT_TRUE(fixedCells.count({1, 0}) && fixedCells.count({0, 4}));

    // The same for the fixed column.
    cols.clear();
    grid->SetColWidths(0, -1);
    grid->Invalidate();
    render();
    EXPECT_EQ(cols, (std::set<int>{1, 3}));
}

TEST_F(ColorGridTest, EditingSwitchedPerColumnLikeTheJournal)
{
    // The journal's way: editing is switched on when a cell of column 1 is selected.
    int started = 0;
    // Asked for each cell about to become current, so editing is already set for the new column
    // when a key arrives. Here column 2 turns it off and column 1 turns it on.
    grid->OnSelectCell = [](TColorStringGrid* g, int ACol, int, bool&) { g->SetEditing(ACol == 1); };
    // Called when an editor opens, with the cell's present text. It must happen once for the whole
    // edit, not once per typed letter.
    grid->OnGetEditText = [&](TColorStringGrid*, int ACol, int ARow, QString& Value) {
        ++started;
        EXPECT_EQ(ACol, 1);
        EXPECT_EQ(ARow, 2);
        EXPECT_EQ(Value, "1:2");
    };
    QSignalSpy edited(grid.get(), &TColorStringGrid::cellEdited);
    grid->setFocus();

    grid->SetCurrentCell(2, 2);
    EXPECT_FALSE(grid->Editing());
    QTest::keyClick(grid.get(), 'z');
    EXPECT_EQ(grid->EditorMode(), false);
    EXPECT_EQ(grid->Cells(2, 2), "2:2");

    grid->SetCurrentCell(1, 2);
    EXPECT_TRUE(grid->Editing());
    // This key both opens the editor and becomes its first character in place of the old text,
    // which is why typing "bc" afterwards gives "abc".
    QTest::keyClick(grid.get(), 'a');
    ASSERT_TRUE(grid->EditorMode());
    // The model's index takes the row first, so (2, 1) is the cell at column 1, row 2.
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->Model()->index(2, 1)));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "bc");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the delegate commits through a queued call
    EXPECT_EQ(grid->Cells(1, 2), "abc");
    EXPECT_EQ(started, 1);
    ASSERT_EQ(edited.count(), 1);
    // The signal carries the column and then the row.
    EXPECT_EQ(edited.at(0).at(0).toInt(), 1);
    EXPECT_EQ(edited.at(0).at(1).toInt(), 2);
}

// A cell is editable when three things hold together: editing is on, its column is not read-only,
// and it lies outside the fixed row and column. Each of them is broken in turn here.
TEST_F(ColorGridTest, ReadOnlyColumnAndFixedCellsAreNotEditable)
{
    grid->SetEditing(true);
    grid->SetColEditable(3, false);
    auto editable = [&](int c, int r) {
        return bool(grid->Model()->flags(grid->Model()->index(r, c)) & Qt::ItemIsEditable);
    };
    EXPECT_TRUE(editable(1, 1));
    EXPECT_FALSE(editable(3, 1));
    EXPECT_FALSE(editable(1, 0));
    EXPECT_FALSE(editable(0, 1));
    grid->SetEditing(false);
    EXPECT_FALSE(editable(1, 1));
}

TEST_F(ColorGridTest, SwitchingEditingOffEndsTheEditKeepingTheText)
{
    grid->SetEditing(true);
    grid->setFocus();
    grid->SetCurrentCell(2, 1);
    QTest::keyClick(grid.get(), 'q');
    ASSERT_TRUE(grid->EditorMode());
    // Ends the edit by committing it, not by dropping it. No events are processed before the
    // checks, so the text must be in the cell when the call returns.
    grid->SetEditing(false);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Cells(2, 1), "q");
}

TEST_F(ColorGridTest, SelectionRangeAndCurrentCell)
{
    QSignalSpy selectionChanged(grid.get(), &TColorStringGrid::gridSelectionChanged);
    // The rectangle is left, top, right, bottom: columns 1 to 3 and rows 2 to 4. Its top left cell
    // becomes the current one.
    grid->SetSelection({1, 2, 3, 4});
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 2, 3, 4}));
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_GT(selectionChanged.count(), 0);

    // Shift+arrows extend the range from the current cell.
    grid->SetCurrentCell(1, 1);
    grid->setFocus();
    QTest::keyClick(grid.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 1, 2, 2}));

    // Without range selection only the current cell is selected.
    grid->SetOptions(grid->Options() & ~TGridOptions(goRangeSelect));
    // The range ended at (2, 2), which is where the cursor stands. With range selection off,
    // Shift+Down simply moves it to (2, 3).
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->Selection(), (TGridRect{2, 3, 2, 3}));

    // Select-all leaves the fixed cells out.
    grid->SetOptions(grid->Options() | goRangeSelect);
    grid->selectAll();
    // Columns 1 to 3 and rows 1 to 4, the whole grid of 4 by 5 without its fixed part.
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 1, 3, 4}));
}

TEST_F(ColorGridTest, SelectCellAskedOnceAndCanRefuse)
{
    grid->SetCurrentCell(1, 1);
    std::vector<std::pair<int, int>> asked;
    grid->OnSelectCell = [&](TColorStringGrid*, int ACol, int ARow, bool& CanSelect) {
        asked.push_back({ACol, ARow});
        // The answer goes back through the reference. Column 3 is refused, and a refused call
        // leaves the current cell where it was.
        CanSelect = ACol != 3;
    };
    grid->SetCurrentCell(3, 2);
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(grid->Row(), 1);
    grid->SetCurrentCell(2, 2);
    EXPECT_EQ(grid->Col(), 2);
    // One question for each attempt, the refused one included.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{3, 2}, {2, 2}}));

    // Mouse and keys: a refused cell takes neither the cursor nor the selection.
    asked.clear();
    grid->setFocus();
    // CellRect is relative to the grid, while mouse events are sent to the viewport inside it, so
    // the point has to be converted.
    const QPoint inCell32 = grid->viewport()->mapFrom(grid.get(), grid->CellRect(3, 2).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, inCell32);
    // From (2, 2) this aims at (3, 2), the cell the click was refused for, so the list below holds
    // that cell twice.
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->Selection(), (TGridRect{2, 2, 2, 2}));
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(grid->Selection(), (TGridRect{2, 3, 2, 3}));
    const QPoint inCell14 = grid->viewport()->mapFrom(grid.get(), grid->CellRect(1, 4).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, inCell14);
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 4, 1, 4}));
    // Four attempts give four questions: a mouse press with its release asks once, just like a
    // key.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{3, 2}, {3, 2}, {2, 3}, {1, 4}}));
}

TEST_F(ColorGridTest, RowAndColumnCountChanges)
{
    grid->SetCurrentCell(3, 4);
    // Row 4 no longer exists, so the current cell moves to the last remaining row, 2.
    grid->SetRowCount(3);
    EXPECT_EQ(grid->Row(), 2);  // moved into the grid
    EXPECT_EQ(grid->Cells(1, 2), "1:2");
    grid->SetRowCount(6);
    EXPECT_EQ(grid->Cells(1, 5), "");
    EXPECT_TRUE(grid->isRowHidden(0));  // still the fixed row

    // Columns 2 and 3 are dropped and created anew: they come back empty and with the default
    // width, while column 1 keeps its texts.
    grid->SetColCount(2);
    grid->SetColCount(4);
    EXPECT_EQ(grid->Cells(3, 1), "");  // columns that went away took their cells
    EXPECT_EQ(grid->Cells(1, 1), "1:1");
    EXPECT_EQ(grid->ColWidths(3), 64);
    // The rectangle starts at 1,1, so the row numbers and the headers stay.
    grid->ClearCells({1, 1, 3, 5});
    EXPECT_EQ(grid->Cells(1, 1), "");
    EXPECT_EQ(grid->Cells(0, 1), "0:1");
    EXPECT_EQ(grid->Cells(1, 0), "H1");
}

TEST_F(ColorGridTest, RowCellsRoundTrip)
{
    // The last argument is the first column to write, so column 0 keeps "0:3".
    grid->SetRowCells(3, {"a", "", "c"}, 1);
    EXPECT_EQ(grid->RowCells(3), (QStringList{"0:3", "a", "", "c"}));
    EXPECT_EQ(grid->JoinRow(3, 1, 3, u"\t"), "a\t\tc");
    grid->AppendRow({"5", "x"});
    EXPECT_EQ(grid->RowCount(), 6);
    // The appended list has two texts; the remaining columns of the row read as empty.
    EXPECT_EQ(grid->RowCells(5), (QStringList{"5", "x", "", ""}));
    // Writes past the texts the row was given. The columns skipped in between must read as empty
    // and not shift.
    grid->SetCells(3, 5, "long text in the last column");
    grid->SetCells(1, 5, "");
    EXPECT_EQ(grid->RowCells(5), (QStringList{"5", "", "", "long text in the last column"}));
    grid->SetCells(3, 5, "");
    // Empty cells at the end still get their separators: four columns make three of them.
    EXPECT_EQ(grid->JoinRow(5, 0, 3, u";"), "5;;;");
}

TEST_F(ColorGridTest, RowLinesSplitAtTheSeparator)
{
    // Each row object gets the whole line, the separator and the column limit, here 4.
    const auto rows = [this](std::initializer_list<const char*> lines) {
        std::vector<TGridRow> out;
        for (const char* line : lines)
            out.emplace_back(QString::fromUtf8(line), u'\t', grid->ColCount());
        return out;
    };
    // Five lines from row 1 on replace the old rows and make the count 1 + 5 = 6. They cover empty
    // cells in the middle, a line that is too short, an empty one, one that is too long and one
    // with separators at its end.
    grid->SetGridRows(1, rows({"1\ta\t\tc", "2", "", "3\tx\ty\tz\textra\tmore", "4\t\t\t"}));
    ASSERT_EQ(grid->RowCount(), 6);
    EXPECT_EQ(grid->RowCells(0), (QStringList{"H0", "H1", "H2", "H3"}));  // the header row stays
    EXPECT_EQ(grid->RowCells(1), (QStringList{"1", "a", "", "c"}));
    EXPECT_EQ(grid->RowCells(2), (QStringList{"2", "", "", ""}));
    EXPECT_EQ(grid->RowCells(3), (QStringList{"", "", "", ""}));
    EXPECT_EQ(grid->RowCells(4), (QStringList{"3", "x", "y", "z"}));  // cells past the last column go
    EXPECT_EQ(grid->RowCells(5), (QStringList{"4", "", "", ""}));

    // From the row count on, a later batch appends; the rows stay editable cell by cell.
    grid->SetGridRows(6, rows({"5\tq"}));
    ASSERT_EQ(grid->RowCount(), 7);
    EXPECT_EQ(grid->RowCells(6), (QStringList{"5", "q", "", ""}));
    // Changing one cell of a row that came from a line must leave the other cells of that row as
    // they were split.
    grid->SetCells(2, 4, "changed");
    EXPECT_EQ(grid->RowCells(4), (QStringList{"3", "x", "changed", "z"}));
    EXPECT_EQ(grid->JoinRow(1, 0, 3, u";"), "1;a;;c");
}

// The bulk path at the size of a large journal: load in one call, append, paint the end and read
// everything back. It checks contents and layout, not the time taken.
TEST(ColorGridBulk, JournalOfHundredThousandRows)
{
    constexpr int kRows = 100000, kCols = 32;
    TColorStringGrid grid;
    grid.SetColCount(kCols);
    grid.SetDefaultRowHeight(24);
    grid.resize(800, 500);
    grid.SetRowCount(2);
    for (int c = 0; c < kCols; ++c)
        grid.SetCells(c, 0, QStringLiteral("Col%1").arg(c));
    // Hides columns 10, 13, 16 and so on up to 31. Hidden columns still hold data, so column 31
    // can be read below.
    for (int c = 10; c < kCols; c += 3)
        grid.SetColWidths(c, -1);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    std::vector<QStringList> rows;
    rows.reserve(kRows);
    // The sample number equals the grid row, because row 0 is the header; expected texts can
    // therefore be computed from the row.
    for (int r = 1; r <= kRows; ++r) {
        QStringList cells;
        cells.reserve(kCols);
        cells << QString::number(r) << QStringLiteral("Sample %1").arg(r) << "01.02.2024"
              << "12:34:56"
              << "3";
        // Row 77 in column 31 gets 77 + 0.31, that is "77.31".
        for (int c = 5; c < kCols; ++c)
            cells << QString::number(r % 1000 + c / 100.0, 'f', 2);
        rows.push_back(std::move(cells));
    }
    // The rows are moved in, so `rows` is not to be used after this call. Starting at row 1 spares
    // the header and makes the count kRows + 1.
    grid.SetRows(1, std::move(rows));
    ASSERT_EQ(grid.RowCount(), kRows + 1);
    EXPECT_EQ(grid.Cells(1, kRows), QStringLiteral("Sample %1").arg(kRows));
    EXPECT_EQ(grid.Cells(31, 77), QString::number(77 + 0.31, 'f', 2));
    EXPECT_EQ(grid.Cells(4, 0), "Col4");  // header row kept
    EXPECT_TRUE(grid.isRowHidden(0));
    EXPECT_EQ(grid.ColWidths(13), -1);  // layout kept

    grid.AppendRow({QString::number(kRows + 1)});
    EXPECT_EQ(grid.RowCount(), kRows + 2);

    // Paint the end of the journal and read it all back the way a save does.
    grid.scrollToBottom();
    // grab() paints what is in view, so the end of the table has to be scrolled in before the hook
    // can be called for the last rows.
    grid.SetCurrentCell(1, kRows + 1);
    int painted = 0;
    grid.OnGetCellColor = [&](TColorStringGrid*, int ARow, int, TGridDrawState, QBrush&, TCellFont&) {
        if (ARow > kRows - 50)
            ++painted;
    };
    grid.grab();
    EXPECT_GT(painted, 0);
    qsizetype total = 0;
    for (int r = 1; r < grid.RowCount(); ++r)
        total += grid.JoinRow(r, 1, kCols - 1, u"\t").size();
    // Columns 1 to 31 are 31 cells joined by 30 separators, so each row gives at least 30
    // characters even before its texts are counted.
    EXPECT_GT(total, qsizetype(kRows) * 30);
    // The appended row has a text in column 0 alone, so joining from column 1 leaves nothing but
    // the separators.
    EXPECT_EQ(grid.JoinRow(kRows + 1, 1, kCols - 1, u"\t"), QString(30, QLatin1Char('\t')));
}

}  // namespace
