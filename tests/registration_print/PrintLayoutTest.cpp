/*
 * Checks the printing of the journal from the page arithmetic up to finished PDF files. Most tests
 * feed made-up rows and column widths to the layout, which yields texts with a page and a position
 * in device units, and look these up by page and line. The painter tests draw such layouts on
 * images, and the font tests check the size chosen for the headers. The last tests run the whole
 * path from a grid through a PDF printer, counting pages in the file and reading failures from
 * recorded dialogs.
 */
#include "PrintLayout.h"

#include "ClGrid.h"
#include "Dialogs.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace tarvo;

namespace {

constexpr int kColumns = 32;

// Column widths of the journal with the default column choice: 0 to 7 and 9 shown.
std::vector<int> defaultWidths()
{
    std::vector<int> widths(kColumns, -1);
    // Nine columns are shown, so the pitch on a 4800 wide page is 4800 / (9 + 1) = 480.
    for (int col : {0, 1, 2, 3, 4, 5, 6, 7, 9})
        widths[col] = 64;
    return widths;
}

QStringList headers()
{
    QStringList h;
    for (int col = 0; col < kColumns; ++col)
        h << QStringLiteral("H%1").arg(col);
    return h;
}

// Journal rows 1..count; the last one is the empty entry row with only its number.
std::vector<QStringList> journalRows(int count)
{
    // The count includes the entry row, so journalRows(1) is the entry row alone. Columns 3 and 4
    // stay empty in every row, which lets the tests see that empty cells keep their places.
    std::vector<QStringList> rows;
    for (int r = 1; r <= count; ++r) {
        QStringList cells(kColumns);
        cells[0] = QString::number(r);
        if (r < count) {
            cells[1] = QStringLiteral("Проба %1").arg(r);
            cells[2] = QStringLiteral("15.12.2026");
            for (int col = 5; col < kColumns; ++col)
                cells[col] = QStringLiteral("%1,%2").arg(r).arg(col);
        }
        rows.push_back(cells);
    }
    return rows;
}

TJournalPrintSource source(int rowCount, const QString& fileName = QStringLiteral("/data/журналы/Новый1.txt"))
{
    return {defaultWidths(), headers(), journalRows(rowCount), fileName};
}

// Finds the texts of one line by its exact y and keeps the layout's order, so an index into the
// result is the position among the shown columns, not the column number: index 8 is column 9 by
// default.
std::vector<TPrintText> textsAt(const TPrintLayout& layout, int page, int y)
{
    std::vector<TPrintText> out;
    std::copy_if(layout.texts.begin(), layout.texts.end(), std::back_inserter(out),
                 [&](const TPrintText& t) { return t.page == page && t.y == y; });
    return out;
}

const QString kBlanks(20, QLatin1Char(' '));

}  // namespace

TEST(PrintLayout, SixtySixHundredHighPageHoldsSixtyTwoRowsAndTheSixtyThirdStartsPageTwo)
{
    // 6600 / 100 gives 66 lines, and 4 of them are not for rows, which leaves 62. Line n has y = n
    // * 100: the page line is at 100, the headers at 300 and the first row at 400.
    const TPrintLayout layout = LayoutJournal(4800, 6600, 100, source(63));
    EXPECT_EQ(layout.lineCount, 66);
    EXPECT_EQ(layout.lineHeight, 100);
    EXPECT_EQ(layout.rowsPerPage, 62);
    ASSERT_EQ(layout.pageCount, 2);

    for (int page : {0, 1}) {
        const auto pageLine = textsAt(layout, page, 100);
        ASSERT_EQ(pageLine.size(), 1u) << "page " << page;
        // The page line starts at a fixed x, not at a multiple of the column pitch of 480.
        EXPECT_EQ(pageLine[0].x, 800);
        EXPECT_EQ(pageLine[0].text, QStringLiteral("Стр. %1").arg(page + 1) + kBlanks + QStringLiteral("Новый1.txt"));
        EXPECT_TRUE(textsAt(layout, page, 200).empty()) << "line 2 stays empty";
        const auto heads = textsAt(layout, page, 300);
        ASSERT_EQ(heads.size(), 9u);
        EXPECT_EQ(heads[0].text, QStringLiteral("H0"));
        EXPECT_EQ(heads[8].text, QStringLiteral("H9"));
    }
    // Rows 1..62 on lines 4..65 of page 1, the row number first.
    for (int r = 1; r <= 62; ++r) {
        const auto line = textsAt(layout, 0, (3 + r) * 100);
        ASSERT_EQ(line.size(), 9u) << "row " << r;
        EXPECT_EQ(line[0].text, QString::number(r));
    }
    // Texts are drawn downwards from their y, so one at 6600 would lie wholly below the page.
    EXPECT_TRUE(textsAt(layout, 0, 6600).empty());
    const auto row63 = textsAt(layout, 1, 400);
    // Row 63 is the entry row: its empty cells still yield texts, nine in all, only the first of
    // them not empty.
    ASSERT_EQ(row63.size(), 9u);
    EXPECT_EQ(row63[0].text, QStringLiteral("63"));
    EXPECT_TRUE(textsAt(layout, 1, 500).empty());
}

TEST(PrintLayout, ExactlyFullPageStartsNoEmptySecondPage)
{
    // The page count is the rows divided by 62, rounded up: 62 rows fill one page, 124 fill two,
    // and the 125th opens a third.
    EXPECT_EQ(LayoutJournal(4800, 6600, 100, source(62)).pageCount, 1);
    EXPECT_EQ(LayoutJournal(4800, 6600, 100, source(124)).pageCount, 2);
    EXPECT_EQ(LayoutJournal(4800, 6600, 100, source(125)).pageCount, 3);
}

TEST(PrintLayout, LineHeightFillsThePage)
{
    // 6650 / 100 = 66 lines of 100 units; 6650 / 95 = 70 lines of 95.
    EXPECT_EQ(LayoutJournal(4800, 6650, 100, source(2)).lineHeight, 100);
    const TPrintLayout layout = LayoutJournal(4800, 6650, 95, source(2));
    EXPECT_EQ(layout.lineCount, 70);
    EXPECT_EQ(layout.lineHeight, 95);
    // 70 lines less the 4 that hold no rows.
    EXPECT_EQ(layout.rowsPerPage, 66);
}

TEST(PrintLayout, DefaultColumnsOnA4800WidePagePrintAtMultiplesOf480)
{
    const TPrintLayout layout = LayoutJournal(4800, 6600, 100, source(2));
    EXPECT_EQ(layout.pitch, 480);
    EXPECT_EQ(layout.columns, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 9}));
    const auto row1 = textsAt(layout, 0, 400);
    ASSERT_EQ(row1.size(), 9u);
    // The shown column at position k, counted from 1, prints at k * 480. One pitch stays free on
    // the left, and the ninth column starts at 4320 and ends at the page's edge.
    EXPECT_EQ(row1[0].x, 480);
    EXPECT_EQ(row1[0].text, QStringLiteral("1"));
    EXPECT_EQ(row1[1].x, 960);
    EXPECT_EQ(row1[1].text, QStringLiteral("Проба 1"));
    EXPECT_EQ(row1[8].x, 4320);
    EXPECT_EQ(row1[8].text, QStringLiteral("1,9"));
    // Column 8 is hidden: its text is nowhere.
    for (const TPrintText& t : layout.texts)
        EXPECT_NE(t.text, QStringLiteral("1,8"));
}

TEST(PrintLayout, ShownColumnsSetThePitch)
{
    // The pitch is the page width divided by the shown columns plus one, rounded down. With one
    // column hidden, 8 are left: 4800 / 9 = 533, and the last header is at 8 * 533 = 4264.
    struct Case {
        const char* what;
        std::vector<int> hide;
        std::vector<int> show;
        std::vector<int> zeroWidth;
        int pitch;
        std::vector<int> columns;
    };
    const Case cases[] = {
        {"one hidden", {6}, {}, {}, 4800 / 9, {0, 1, 2, 3, 4, 5, 7, 9}},
        {"two hidden", {5, 9}, {}, {}, 4800 / 8, {0, 1, 2, 3, 4, 6, 7}},
        {"one more shown", {}, {8}, {}, 4800 / 11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"zero width counts as hidden", {}, {12}, {12}, 480, {0, 1, 2, 3, 4, 5, 6, 7, 9}},
    };
    for (const Case& c : cases) {
        TJournalPrintSource src = source(3);
        for (int col : c.hide)
            src.colWidths[col] = -1;
        for (int col : c.show)
            src.colWidths[col] = 64;
        // Has to run after the loop for shown columns: column 12 is in both lists, and its 64 must
        // end up as 0 for the case to test a zero width.
        for (int col : c.zeroWidth)
            src.colWidths[col] = 0;
        const TPrintLayout layout = LayoutJournal(4800, 6600, 100, src);
        EXPECT_EQ(layout.pitch, c.pitch) << c.what;
        EXPECT_EQ(layout.columns, c.columns) << c.what;
        const auto heads = textsAt(layout, 0, 300);
        ASSERT_EQ(heads.size(), c.columns.size()) << c.what;
        EXPECT_EQ(heads.back().x, int(c.columns.size()) * c.pitch) << c.what;
    }
}

TEST(PrintLayout, AJournalWithoutRowsPrintsOnePageWithThePageLineAndTheHeadersOnly)
{
    TJournalPrintSource src = source(1);
    // source(1) still holds the entry row, so the rows are cleared to get a journal with none at
    // all.
    src.rows.clear();
    const TPrintLayout layout = LayoutJournal(4800, 6600, 100, src);
    EXPECT_EQ(layout.pageCount, 1);
    ASSERT_EQ(layout.texts.size(), 1u + 9u);
    EXPECT_EQ(textsAt(layout, 0, 100).size(), 1u);
    EXPECT_EQ(textsAt(layout, 0, 300).size(), 9u);
    EXPECT_TRUE(textsAt(layout, 0, 400).empty()) << "no row line, not even an empty one";
}

// Fitting changes what is printed, never where: each text is cut to the room it has.
TEST(PrintLayout, FittedTextsKeepTheirPlacesAndTheirRoom)
{
    // A font whose every character is 100 units wide.
    const TFitText fit = [](const QString& text, int room) {
        // A text that is too wide loses one more character than the room would hold, to make place
        // for the ellipsis: a room of 430 gives 430 / 100 - 1 = 3 characters and the ellipsis, 400
        // units. The max keeps a room below 100 from asking for a negative length.
        return text.size() * 100 <= room ? text : text.left(std::max(0, room / 100 - 1)) + u'…';
    };
    TJournalPrintSource src = source(3, QStringLiteral("/data/Очень длинное имя журнала за март.txt"));
    src.rows[1][1] = QStringLiteral("Пиво светлое нефильтрованное");
    const TPrintLayout plain = LayoutJournal(4800, 6600, 100, src);
    const TPrintLayout fitted = LayoutJournal(4800, 6600, 100, src, fit);
    // 480 - 100 / 2 = 430; the part held back keeps neighbouring columns apart.
    EXPECT_EQ(fitted.room, 430) << "the pitch less half a text height";
    ASSERT_EQ(fitted.texts.size(), plain.texts.size());
    // Both layouts come from the same source, so the texts at one index belong to the same cell
    // and may differ in their wording only.
    for (size_t i = 0; i < plain.texts.size(); ++i) {
        const TPrintText& a = plain.texts[i];
        const TPrintText& b = fitted.texts[i];
        EXPECT_EQ(std::tie(a.page, a.x, a.y), std::tie(b.page, b.x, b.y)) << i;
        // The page line has no neighbour to its right and may run to the page's edge: 4800 - 800 =
        // 4000 units, or 40 characters. A cell has only its column's 430.
        const int room = a.x == kPageLineX && a.y == 100 ? 4800 - kPageLineX : 430;
        EXPECT_LE(b.text.size() * 100, room) << b.text.toStdString();
        EXPECT_EQ(b.text, fit(a.text, room));
    }
    const auto row2 = textsAt(fitted, 0, 500);
    EXPECT_EQ(row2[1].text, QStringLiteral("Пив…"));
    EXPECT_EQ(textsAt(fitted, 0, 100)[0].text.size(), 40);
}

// Headers decide the job's font: kept when they fit, made smaller until they do, and no smaller
// than the least size (the headers are then cut).
TEST(PrintFont, HeadersThatDoNotFitMakeTheFontSmaller)
{
    // The image only lends its resolution to the font metrics. Its 10 by 10 pixels don't matter,
    // since the page width is passed separately.
    QImage device(10, 10, QImage::Format_RGB32);
    device.setDotsPerMeterX(11811);  // 300 dpi
    device.setDotsPerMeterY(11811);
    const int pageWidth = 2400;  // 8 inches
    struct Case {
        const char* what;
        QString header;
        int shown;
        bool same;
        bool least;
    };
    const Case cases[] = {
        {"short headers keep the font", QStringLiteral("Дата"), 9, true, false},
        {"long headers, few columns", QStringLiteral("Экстракт,г/кг"), 9, false, false},
        {"long headers, every column", QStringLiteral("Экстракт,г/кг и ещё"), 32, false, true},
    };
    for (const Case& c : cases) {
        TJournalPrintSource src = source(2);
        for (int col = 0; col < kColumns; ++col) {
            // The expectations below measure the header without this padding, so trailing blanks
            // must not make the font smaller.
            src.headers[col] = c.header + QStringLiteral("   ");  // settings pad names with blanks
            src.colWidths[col] = col < c.shown ? 64 : -1;
        }
        const QFont font(QStringLiteral("DejaVu Sans"), 10);
        const QFont used = FitPrintFont(font, device, pageWidth, src);
        EXPECT_EQ(used.pointSizeF() == font.pointSizeF(), c.same) << c.what;
        EXPECT_EQ(used.pointSizeF() == kMinPrintPointSize, c.least) << c.what;
        EXPECT_EQ(used.family(), font.family());
        const QFontMetrics metrics(used, &device);
        // Worked out as the layout does it, from the pitch and the height of the font actually
        // chosen. Nine columns get a pitch of 2400 / 10 = 240, all 32 only 2400 / 33 = 72.
        const int room = ColumnRoom(pageWidth / (c.shown + 1), metrics.height());
        EXPECT_EQ(metrics.horizontalAdvance(c.header) <= room, !c.least) << c.what;
        // Only a font that was made smaller but stayed above the least size can be tested for
        // being the largest that fits. Half a point more widens the header and, through the taller
        // text, narrows the room.
        if (!c.same && !c.least) {
            QFont larger(used);
            larger.setPointSizeF(used.pointSizeF() + 0.5);
            const QFontMetrics m(larger, &device);
            EXPECT_GT(m.horizontalAdvance(c.header), ColumnRoom(pageWidth / (c.shown + 1), m.height()))
                << c.what << ": the largest size that fits";
        }
    }
}

TEST(PrintLayout, PageLineNamesTheFileWithoutItsFolder)
{
    // The number of blanks is fixed: a page number of two digits moves the file name to the right
    // rather than eating into the gap.
    EXPECT_EQ(PrintPageLine(12, QStringLiteral("/home/лаборатория/Пиво март.txt")),
              QStringLiteral("Стр. 12") + kBlanks + QStringLiteral("Пиво март.txt"));
    EXPECT_EQ(PrintPageLine(1, QStringLiteral("Новый.txt")),
              QStringLiteral("Стр. 1") + kBlanks + QStringLiteral("Новый.txt"));
}

TEST(PrintLayout, PagesTooShortOrFontsTooTallStillPrintEveryRow)
{
    struct Case {
        int height;
        int textHeight;
        int rows;
        int pages;
    };
    const Case cases[] = {
        {300, 100, 3, 3},  // 3 lines: no room for L - 4 rows, one row a page
        {50, 100, 2, 2},   // font taller than the page
        {6600, 0, 2, 1},   // a font without height
        {0, 100, 1, 1},    // no printable area
    };
    for (const Case& c : cases) {
        // In the first case 3 lines less 4 would be -1 rows a page, which has to become 1, so 3
        // rows take 3 pages. A text height of 0 must not be divided by, and a page of height 0
        // still takes its one row.
        const TPrintLayout layout = LayoutJournal(4800, c.height, c.textHeight, source(c.rows));
        EXPECT_EQ(layout.pageCount, c.pages) << c.height << "/" << c.textHeight;
        EXPECT_GE(layout.rowsPerPage, 1);
        EXPECT_GE(layout.lineHeight, 0);
    }
}

TEST(PrintLayout, SourceFromTheGridTakesRowsUpToTheLastAndTheColumnWidths)
{
    TColorStringGrid grid;
    grid.SetColCount(kColumns);
    grid.SetRowCount(4);
    grid.SetRowCells(0, headers());
    // Grid row 0 holds the headers, so grid row r takes element r - 1 of the journal rows.
    grid.SetRowCells(1, journalRows(3)[0]);
    grid.SetRowCells(2, journalRows(3)[1]);
    grid.SetRowCells(3, journalRows(3)[2]);
    grid.SetColWidths(8, -1);
    grid.SetColWidths(20, -1);

    // The second argument is the last grid row to take, itself included; the header row is not
    // counted among the rows.
    const TJournalPrintSource all = JournalPrintSource(grid, 3, QStringLiteral("a/b.txt"));
    ASSERT_EQ(all.rows.size(), 3u);
    EXPECT_EQ(all.rows[1][1], QStringLiteral("Проба 2"));
    EXPECT_EQ(all.headers.value(31), QStringLiteral("H31"));
    ASSERT_EQ(all.colWidths.size(), size_t(kColumns));
    EXPECT_LE(all.colWidths[8], 0);
    EXPECT_LE(all.colWidths[20], 0);
    EXPECT_GT(all.colWidths[9], 0);
    // The grid's own widths go into the layout, where the two columns set to -1 drop out: 30 of 32
    // remain.
    EXPECT_EQ(LayoutJournal(4800, 6600, 100, all).columns.size(), size_t(kColumns - 2));

    EXPECT_EQ(JournalPrintSource(grid, 2, {}).rows.size(), 2u);
    EXPECT_TRUE(JournalPrintSource(grid, 0, {}).rows.empty()) << "the window's entry row alone: nothing to print";
    // A last row beyond the grid is cut down to the rows there are.
    EXPECT_EQ(JournalPrintSource(grid, 99, {}).rows.size(), 3u);
}

TEST(PrintPainter, DrawsEachTextBelowAndRightOfItsPoint)
{
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::black);
    TPrintLayout layout;
    // One text on page 0 with its point at (50, 80). That point is the top left corner of the
    // text, not the start of its baseline as in QPainter's drawText with a point.
    layout.texts = {{0, 50, 80, QStringLiteral("ШX")}};
    int pages = 0;
    PaintJournalLayout(painter, layout, [&] { ++pages; });
    // Read while the painter is active, since its font metrics are those of the device being drawn
    // on.
    const int lineHeight = painter.fontMetrics().height();
    painter.end();

    // The extremes start inverted, so an image without dark pixels leaves bottom at -1, which the
    // assertion below catches before the other checks.
    int top = image.height(), bottom = -1, left = image.width();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
            }
    ASSERT_GE(bottom, 0) << "nothing drawn";
    EXPECT_GE(top, 80);
    EXPECT_LT(bottom, 80 + lineHeight);
    EXPECT_GE(left, 50);
    // The callback is for the change to a next page; the first page needs none, as a printer
    // starts on it.
    EXPECT_EQ(pages, 0);
}

TEST(PrintPainter, StartsANewPageForEachPageOfTheLayout)
{
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    int pages = 0;
    // Three pages need two changes. Nearly all the texts fall outside the tiny image, which
    // doesn't matter, as only the calls are counted.
    PaintJournalLayout(painter, LayoutJournal(480, 6600, 100, source(130)), [&] { ++pages; });
    EXPECT_EQ(pages, 2);  // 62 + 62 + 6 rows
}

TEST(PrintFont, PixelSizedGridFontGetsItsPointSize)
{
    // A QFont set by pixel size reports a point size of -1, so the print font has to take the size
    // QFontInfo resolves. The other properties, here the family and bold, must survive the change.
    QFont grid(QStringLiteral("MS Sans Serif"));
    grid.setPixelSize(11);
    grid.setBold(true);
    const QFont print = PrintFont(grid);
    EXPECT_GT(print.pointSizeF(), 0);
    EXPECT_DOUBLE_EQ(print.pointSizeF(), QFontInfo(grid).pointSizeF());
    EXPECT_EQ(print.family(), grid.family());
    EXPECT_TRUE(print.bold());

    QFont pointed(QStringLiteral("Serif"), 10);
    pointed.setItalic(true);
    // A font that already has a point size comes back unchanged.
    EXPECT_EQ(PrintFont(pointed), pointed);
}

namespace {

// Counts the page objects in the raw PDF. The lookahead keeps out the page tree node, whose type
// is /Pages, and Latin-1 turns each byte into one character, so binary streams can't upset the
// decoding. An unreadable file gives -1, which matches no real count.
int pdfPageCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"))));
}

// The printer is destroyed on return, before a caller counts the pages of the file. The result is
// empty when printing could not start.
std::optional<TPrintLayout> printToPdf(const QString& path, const TJournalPrintSource& src)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QFont font(QStringLiteral("Sans"));
    font.setPointSize(10);
    return PrintJournalOn(printer, font, src);
}

}  // namespace

TEST(PrintToPdf, PageCountFollowsTheLayout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString one = dir.filePath(QStringLiteral("entry.pdf"));
    const auto entryOnly = printToPdf(one, source(1));
    ASSERT_TRUE(entryOnly);
    EXPECT_EQ(entryOnly->pageCount, 1);
    EXPECT_EQ(pdfPageCount(one), 1);

    const QString many = dir.filePath(QStringLiteral("many.pdf"));
    const auto layout = printToPdf(many, source(150));
    ASSERT_TRUE(layout);
    // 10-point text on A4 at 1200 dpi: some 60 to 90 lines a page.
    EXPECT_GT(layout->lineCount, 40);
    EXPECT_LT(layout->lineCount, 120);
    // Division rounded up, with the rows a page taken from the layout itself, because they depend
    // on the fonts of the machine. With 66 rows a page, (150 + 65) / 66 = 3 pages.
    const int expected = (150 + layout->rowsPerPage - 1) / layout->rowsPerPage;
    EXPECT_GE(expected, 2);
    EXPECT_EQ(layout->pageCount, expected);
    EXPECT_EQ(pdfPageCount(many), expected);
}

TEST(PrintToPdf, UnwritableOutputGivesNoLayout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Qt creates no folders for the output file, so the print job can't begin and no layout comes
    // back.
    EXPECT_FALSE(printToPdf(dir.filePath(QStringLiteral("missing/folder/x.pdf")), source(2)));
}

namespace {

using RecordingDialogs = TUnattendedDialogs;

}  // namespace

TEST(PrintJournal, WithoutAPrinterShowsAnErrorAndPrintsNothing)
{
    TColorStringGrid grid;
    grid.SetColCount(kColumns);
    // One row below the headers, so that the refusal is due to the printer and not to an empty
    // journal.
    grid.SetRowCount(2);
    RecordingDialogs dialogs;
    EXPECT_FALSE(PrintJournal(grid, 1, QStringLiteral("Новый.txt"), dialogs, nullptr, nullptr));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("Принтер по умолчанию не выбран")));
}

TEST(PrintJournal, GridRowsUpToTheGivenRowGoToThePrinter)
{
    TColorStringGrid grid;
    grid.SetColCount(kColumns);
    // Starts with the header row alone; the journal rows are appended below it.
    grid.SetRowCount(1);
    grid.SetRowCells(0, headers());
    for (const QStringList& row : journalRows(200))
        grid.AppendRow(row);
    QFont font(QStringLiteral("Sans"));
    // Set in pixels, so these prints also depend on the conversion to a point size.
    font.setPixelSize(12);
    grid.setFont(font);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogs dialogs;
    auto pagesFor = [&](int lastRow) {
        const QString path = dir.filePath(QStringLiteral("rows%1.pdf").arg(lastRow));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(QPageSize(QPageSize::A4));
        EXPECT_TRUE(PrintJournal(grid, lastRow, QStringLiteral("/tmp/Журнал.txt"), dialogs, nullptr, &printer));
        // Counted while the printer object still exists, so PrintJournal itself must have finished
        // the file before it returned. A second call with the same last row overwrites the same
        // file, which does no harm once its pages are counted.
        return pdfPageCount(path);
    };
    // The default column choice, whose headers fit their columns at the grid's font.
    for (int col = 10; col < kColumns; ++col)
        grid.SetColWidths(col, -1);
    // With column 8 hidden as well, columns 0 to 7 and 9 remain, the same choice as in
    // defaultWidths().
    grid.SetColWidths(8, -1);
    const int one = pagesFor(1);
    const int all = pagesFor(200);
    EXPECT_EQ(one, 1);
    EXPECT_GE(all, 2);
    // Unlike a null printer, a last row of 0 is no error: the job still runs.
    EXPECT_EQ(pagesFor(0), 1) << "no rows: the page with the headers";
    EXPECT_TRUE(dialogs.errors.isEmpty());

    // Hiding more columns changes nothing about the number of rows a page while the font stays.
    for (int col = 5; col < kColumns; ++col)
        grid.SetColWidths(col, -1);
    // Five columns remain, so the pitch grows from a tenth to a sixth of the page width. The
    // headers have more room than before and give no cause for a smaller font, and the rows a page
    // follow from the text height alone.
    EXPECT_EQ(pagesFor(200), all);
}

TEST(PrintJournal, PrinterThatCannotStartShowsAnError)
{
    TColorStringGrid grid;
    grid.SetColCount(kColumns);
    grid.SetRowCount(2);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QStringLiteral("/nonexistent-folder/x.pdf"));
    RecordingDialogs dialogs;
    // Here a printer is given, but its folder does not exist, so the failure comes only when the
    // job starts. It has to be reported once, with the path, and returned as false.
    EXPECT_FALSE(PrintJournal(grid, 1, QStringLiteral("Новый.txt"), dialogs, nullptr, &printer));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("/nonexistent-folder/x.pdf")));
}
