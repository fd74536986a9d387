// The printed journal read back from the PDF it makes, as a reader of the paper would see it:
// the words and their boxes from pdftotext, the page as a picture from pdftoppm.
#include "PrintedPdf.h"
#include "PrintLayout.h"

#include "ClGrid.h"
#include "Dialogs.h"

#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

// Failures show the texts, not their bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join(u'|').toStdString() << '}'; }

using namespace tarvo;
using printcheck::PdfWord;

namespace {

// The journal's columns as the settings name them, blanks and all.
const QStringList kHeaders = {
    QStringLiteral("№ с"),           QStringLiteral("Проба"),         QStringLiteral("Дата"),
    QStringLiteral("Время"),         QStringLiteral("Градуировка"),   QStringLiteral("Темпер.,°С "),
    QStringLiteral("Спирт,%    "),   QStringLiteral("Экстракт,% "),   QStringLiteral("Экстр.сахар,%"),
    QStringLiteral("Плотность"),     QStringLiteral("Пл.спирт,г/мл"), QStringLiteral("Пл.экстр,г/мл"),
    QStringLiteral("Пл.относит. "),  QStringLiteral("Спирт,об%  "),   QStringLiteral("Экстракт,г/кг"),
    QStringLiteral("Экстракт,г/л "), QStringLiteral("Сахар,%      "), QStringLiteral("Сахар, г/л  "),
    QStringLiteral("ЭНС        "),   QStringLiteral("Дейст.ст.сбраж. "), QStringLiteral("Вид.ст.сбраж. "),
    QStringLiteral("Видимый экст. "), QStringLiteral("ВС, спирт"),    QStringLiteral("Доп.пок.2  "),
    QStringLiteral("Доп.пок.3  "),   QStringLiteral("Доп.пок.4  "),   QStringLiteral("Кол-во ккал."),
    QStringLiteral("ВС, имитатор"),  QStringLiteral("Экстр. вина,%"), QStringLiteral("ТК, г/л        "),
    QStringLiteral("Доп.пок.5  "),   QStringLiteral("Доп.пок.6  ")};

const QString kLongSample = QStringLiteral("Пиво светлое нефильтрованное «Жигулёвское» партия 12");

// A journal of `rows` measurements and the entry row after them, as the window holds it.
void fillJournal(TColorStringGrid& grid, int rows, const std::vector<int>& shown)
{
    grid.SetColCount(int(kHeaders.size()));
    grid.SetRowCount(1);
    grid.SetRowCells(0, kHeaders);
    for (int r = 1; r <= rows; ++r) {
        QStringList cells(kHeaders.size());
        cells[0] = QString::number(r);
        cells[1] = r == 2 ? kLongSample : QStringLiteral("Квас");
        cells[2] = QStringLiteral("02.01.2027");
        cells[3] = QStringLiteral("10:%1:05").arg(r, 2, 10, QLatin1Char('0'));
        cells[4] = QStringLiteral("Пиво");
        for (int col = 5; col < cells.size(); ++col)
            cells[col] = QStringLiteral("%1,%2").arg(col).arg(r * 37 % 1000, 3, 10, QLatin1Char('0'));
        grid.AppendRow(cells);
    }
    QStringList entry(kHeaders.size());
    entry[0] = QString::number(rows + 1);
    grid.AppendRow(entry);
    for (int col = 0; col < grid.ColCount(); ++col)
        grid.SetColWidths(col, std::find(shown.begin(), shown.end(), col) != shown.end() ? 64 : -1);
}

std::vector<int> defaultShown() { return {0, 1, 2, 3, 4, 5, 6, 7, 9}; }

std::vector<int> everyColumn()
{
    std::vector<int> all(kHeaders.size());
    for (int c = 0; c < int(all.size()); ++c)
        all[c] = c;
    return all;
}

}  // namespace

// Texts of neighbouring columns must stay apart on paper: each word within its own column,
// no two words on top of each other, the headers whole where they can be, a long sample name
// cut with "…", and only the measurements printed.
TEST(PrintedJournal, EveryTextStaysInItsColumn)
{
    ASSERT_TRUE(printcheck::HaveTools()) << "pdftotext and pdftoppm are needed: bash scripts/deps.sh";
    struct Case {
        const char* what;
        std::vector<int> shown;
        QPageLayout::Orientation orientation;
        bool headersWhole;  // every header readable in full
    };
    const Case cases[] = {
        {"default columns, upright", defaultShown(), QPageLayout::Portrait, true},
        {"default columns, across", defaultShown(), QPageLayout::Landscape, true},
        {"twelve columns, across", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, QPageLayout::Landscape, true},
        {"every column", everyColumn(), QPageLayout::Portrait, false},
    };
    constexpr int kRows = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TColorStringGrid grid;
        fillJournal(grid, kRows, c.shown);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("journal.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(c.orientation);
        // The window's rows: every measurement, not the entry row after them.
        const auto layout = PrintJournalOn(printer, PrintFont(grid.font()),
                                           JournalPrintSource(grid, grid.RowCount() - 2, QStringLiteral("Пиво.txt")));
        ASSERT_TRUE(layout);
        ASSERT_EQ(layout->pageCount, 1);

        const printcheck::PdfGeometry geometry{printer.pageLayout().paintRectPoints().topLeft(),
                                               printer.resolution(), *layout};
        const std::vector<PdfWord> words = printcheck::ReadWords(pdf);
        ASSERT_FALSE(words.empty());

        for (size_t i = 0; i < words.size(); ++i)
            for (size_t j = i + 1; j < words.size(); ++j)
                EXPECT_FALSE(words[i].overlaps(words[j]))
                    << words[i].text.toStdString() << " / " << words[j].text.toStdString();

        std::map<int, std::map<int, QStringList>> lines;  // line -> printed column -> words
        for (const PdfWord& w : words) {
            const int line = geometry.lineOf(w);
            if (line == 1)
                continue;  // the page line
            const int column = geometry.columnOf(w);
            EXPECT_GE(column, 0) << "word across a column's edge: " << w.text.toStdString();
            lines[line][column] << w.text;
        }

        // The header line: each printed column's header, whole or cut with "…".
        for (int k = 0; k < int(layout->columns.size()); ++k) {
            const QString header = kHeaders[layout->columns[k]].trimmed();
            const QString printed = lines[3][k].join(u' ');
            if (c.headersWhole)
                EXPECT_EQ(printed, header) << "column " << k;
            else
                EXPECT_TRUE(printed == header || (printed.endsWith(u'…') && header.startsWith(printed.chopped(1))))
                    << printed.toStdString() << " for " << header.toStdString();
        }
        // The rows: the measurements only, the entry row's number nowhere.
        for (int r = 1; r <= kRows; ++r)
            EXPECT_EQ(lines[3 + r][0], QStringList{QString::number(r)}) << "row " << r;
        EXPECT_EQ(lines.count(4 + kRows), 0u) << "the entry row is not printed";
        EXPECT_EQ(int(lines.size()), 1 + kRows) << "headers and the rows, nothing else";

        // The long sample name is cut at its column, with "…"; the short ones are whole.
        const QString longName = lines[5][1].join(u' ');
        EXPECT_TRUE(longName.endsWith(u'…')) << longName.toStdString();
        EXPECT_TRUE(kLongSample.startsWith(longName.chopped(1))) << longName.toStdString();
        EXPECT_GE(longName.size(), 2) << "a letter at least, then …";
        if (c.headersWhole) {
            EXPECT_EQ(lines[4][1].join(u' '), QStringLiteral("Квас"));
            EXPECT_EQ(lines[4][2].join(u' '), QStringLiteral("02.01.2027"));
        }

        // On the picture of the page, no ink in the gap before each column on the text lines.
        constexpr int kDpi = 150;
        const QImage page = printcheck::RenderPage(pdf, kDpi);
        ASSERT_FALSE(page.isNull());
        const double gap = layout->pitch - layout->room;
        auto pixel = [&](double device, double originPoints) {
            return int(std::lround((originPoints + geometry.toPoints(device)) * kDpi / 72.0));
        };
        int inked = 0;
        for (int line = 3; line <= 3 + kRows; ++line) {
            const int top = pixel(line * layout->lineHeight, geometry.origin.y());
            const int bottom = pixel((line + 1) * layout->lineHeight, geometry.origin.y());
            for (int k = 1; k < int(layout->columns.size()); ++k) {
                const double edge = (k + 1) * layout->pitch;
                for (int x = pixel(edge - gap * 0.8, geometry.origin.x()); x < pixel(edge - gap * 0.2, geometry.origin.x());
                     ++x)
                    for (int y = top; y < bottom; ++y)
                        inked += qGray(page.pixel(x, y)) < 160;
            }
        }
        EXPECT_EQ(inked, 0) << "dark pixels between columns";
    }
}

// The layout as text: columns do not run together, as they did ("Пиво светло02.01.2027").
TEST(PrintedJournal, TextLayoutKeepsNeighbouringColumnsApart)
{
    ASSERT_TRUE(printcheck::HaveTools()) << "pdftotext and pdftoppm are needed: bash scripts/deps.sh";
    TColorStringGrid grid;
    fillJournal(grid, 3, defaultShown());
    const QByteArray bytes =
        JournalPdf(PrintFont(grid.font()), JournalPrintSource(grid, grid.RowCount() - 2, QStringLiteral("Пиво.txt")),
                   QStringLiteral("Пиво.txt"));
    ASSERT_FALSE(bytes.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("journal.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    const QString text = printcheck::ReadLayoutText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Градуировка")));
    EXPECT_TRUE(text.contains(QStringLiteral("Темпер.,°С")));
    EXPECT_FALSE(text.contains(QStringLiteral("ГрадуировкаТемпер")));
    EXPECT_FALSE(text.contains(QStringLiteral("светлое02.01")));
    EXPECT_FALSE(text.contains(QStringLiteral("светло02.01")));
    EXPECT_TRUE(text.contains(QStringLiteral("Стр. 1")));
    EXPECT_FALSE(text.contains(kLongSample));
    // Nothing but the measurements: no line holding a row number alone.
    for (const QString& line : text.split(u'\n'))
        EXPECT_FALSE(QRegularExpression(QStringLiteral("^\\s*\\d+\\s*$")).match(line).hasMatch()) << line.toStdString();
}
