/*
 * Prints the journal in three steps: JournalPrintSource copies what is needed out of the grid,
 * LayoutJournal turns it into positioned texts, and PaintJournalLayout draws them page by page.
 * PrintJournalOn joins the last two, and has to start the painter and set its font first, because
 * the layout depends on the text height measured on the printer. PrintJournal wraps it all,
 * chooses the printer and turns a failure into an error box.
 */
#include "PrintLayout.h"

#include "ClGrid.h"
#include "Dialogs.h"

#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace tarvo {

// pageNumber counts from 1, while TPrintText::page counts from 0.
QString PrintPageLine(int pageNumber, const QString& fileName)
{
    return QStringLiteral("Стр. ") + QString::number(pageNumber) + QString(20, QLatin1Char(' '))
        + QFileInfo(fileName).fileName();
}

TPrintLayout LayoutJournal(int pageWidth, int pageHeight, int textHeight, const TJournalPrintSource& source)
{
    TPrintLayout layout;
    // A font taller than the page, or a page too short for the page line and the headers,
    // must not stop the job nor divide by zero: each page then holds at least one row.
    const int height = std::max(1, pageHeight);
    // Rounding down makes a line at least as high as the text whenever the text fits the page:
    // height 3000 and text 70 give 42 lines of 3000 / 42 = 71 units.
    layout.lineCount = std::max(1, height / std::max(1, textHeight));
    layout.lineHeight = height / layout.lineCount;
    layout.rowsPerPage = std::max(1, layout.lineCount - 4);

    // Keeps the grid's own column numbers, since addRowTexts uses them to pick cells; widths of 0,
    // 50 and 60 leave columns 1 and 2.
    for (int col = 0; col < int(source.colWidths.size()); ++col) {
        if (source.colWidths[col] > 0)
            layout.columns.push_back(col);
    }
    // Columns are evenly spaced whatever their grid widths, with one pitch as left margin: width
    // 3000 and 4 columns give x = 600, 1200, 1800 and 2400. The extra 1 also avoids dividing by
    // zero when no column is visible.
    layout.pitch = std::max(0, pageWidth) / (int(layout.columns.size()) + 1);

    const int h = layout.lineHeight;
    const int p = layout.pitch;
    const QString pageLineName = QFileInfo(source.fileName).fileName();
    // QStringList::value gives an empty string for a missing index, so short rows and kEmptyRow
    // need no special case.
    auto addRowTexts = [&](int page, int y, const QStringList& cells) {
        for (int k = 0; k < int(layout.columns.size()); ++k)
            layout.texts.push_back({page, (k + 1) * p, y, cells.value(layout.columns[k])});
    };

    static const QStringList kEmptyRow;
    const int rowCount = std::max<int>(1, int(source.rows.size()));
    layout.texts.reserve(size_t(rowCount + 2) * (layout.columns.size() + 1));
    int page = 0;
    int onPage = 0;
    for (int r = 0; r < rowCount; ++r) {
        // onPage is 0 only before a page's first row, so its headings enter the list ahead of its
        // rows.
        if (onPage == 0) {
            layout.texts.push_back({page, kPageLineX, h, PrintPageLine(page + 1, pageLineName)});
            addRowTexts(page, 3 * h, source.headers);
        }
        ++onPage;
        addRowTexts(page, (3 + onPage) * h, r < int(source.rows.size()) ? source.rows[r] : kEmptyRow);
        // A new page is begun only if rows remain: 76 rows at 38 a page give 2 pages, not a third
        // with headings alone.
        if (onPage == layout.rowsPerPage && r + 1 < rowCount) {
            ++page;
            onPage = 0;
        }
    }
    layout.pageCount = page + 1;
    return layout;
}

TJournalPrintSource JournalPrintSource(const TColorStringGrid& grid, int lastRow, const QString& fileName)
{
    TJournalPrintSource source;
    source.fileName = fileName;
    source.colWidths.reserve(grid.ColCount());
    for (int col = 0; col < grid.ColCount(); ++col)
        source.colWidths.push_back(grid.ColWidths(col));
    source.headers = grid.RowCells(0);
    // The inner max keeps the upper bound from falling below 1, which std::clamp requires. In a
    // grid of 10 rows, lastRow 0 becomes 1 and 50 becomes 9. With a header row alone, last is 1
    // but the loop adds nothing.
    const int last = std::clamp(lastRow, 1, std::max(1, grid.RowCount() - 1));
    source.rows.reserve(last);
    for (int row = 1; row <= last && row < grid.RowCount(); ++row)
        source.rows.push_back(grid.RowCells(row));
    return source;
}

// pointSizeF is not positive for a font set in pixels; QFontInfo then gives the size in points. At
// 96 dots per inch 16 pixels are 12 points, which take 100 pixels on a 600 dpi printer.
QFont PrintFont(const QFont& gridFont)
{
    QFont font(gridFont);
    // A font sized in pixels would come out at the printer's pixels, far too small on paper.
    if (gridFont.pointSizeF() <= 0)
        font.setPointSizeF(QFontInfo(gridFont).pointSizeF());
    return font;
}

void PaintJournalLayout(QPainter& painter, QPagedPaintDevice& device, const TPrintLayout& layout)
{
    PaintJournalLayout(painter, layout, [&device] { device.newPage(); });
}

// The texts must be in page order, as pages only go forward. Page 0 is already open when the
// painter starts, so newPage is called only between pages.
void PaintJournalLayout(QPainter& painter, const TPrintLayout& layout, const std::function<void()>& newPage)
{
    const int ascent = painter.fontMetrics().ascent();
    int page = 0;
    for (const TPrintText& t : layout.texts) {
        while (page < t.page) {
            newPage();
            ++page;
        }
        // Tested after the page change, so an empty text still brings out its page.
        if (!t.text.isEmpty())
            painter.drawText(QPoint(t.x, t.y + ascent), t.text);  // drawText takes the baseline
    }
}

std::optional<TPrintLayout> PrintJournalOn(QPrinter& printer, const QFont& font, const TJournalPrintSource& source,
                                           const QColor& color, bool* submitFailed)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return std::nullopt;
    // Must come before the layout, which measures this font through the painter.
    painter.setFont(font);
    painter.setPen(color);
    const TPrintLayout layout =
        LayoutJournal(printer.width(), printer.height(), painter.fontMetrics().height(), source);
    PaintJournalLayout(painter, printer, layout);
    // The job is handed to the printing system only here, and can still be refused.
    if (!painter.end()) {
        if (submitFailed)
            *submitFailed = true;
        return std::nullopt;
    }
    return layout;
}

std::unique_ptr<QPrinter> CurrentPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

bool PrintJournal(const TColorStringGrid& grid, int lastRow, const QString& fileName, TDialogs& dialogs,
                  QWidget* parent)
{
    // Owned here until the job is over; the other overload only borrows it and deals with null.
    const std::unique_ptr<QPrinter> printer = CurrentPrinter();
    return PrintJournal(grid, lastRow, fileName, dialogs, parent, printer.get());
}

bool PrintJournal(const TColorStringGrid& grid, int lastRow, const QString& fileName, TDialogs& dialogs,
                  QWidget* parent, QPrinter* printer)
{
    if (!printer) {
        dialogs.ShowError(parent, QStringLiteral("Принтер по умолчанию не выбран. Журнал не напечатан."));
        return false;
    }
    // Set before the painter begins, as that starts the job under this name.
    printer->setDocName(QFileInfo(fileName).fileName());
    bool submitFailed = false;
    // An invalid printer is not tried at all; submitFailed then stays false and the message says
    // that printing could not be started.
    if (!printer->isValid()
        || !PrintJournalOn(*printer, PrintFont(grid.font()), JournalPrintSource(grid, lastRow, fileName),
                           grid.palette().color(QPalette::Text), &submitFailed)) {
        // Output to a file is named by its path, a real printer by its name.
        const QString where = printer->outputFileName().isEmpty() ? printer->printerName() : printer->outputFileName();
        if (submitFailed) {
            dialogs.ShowError(
                parent, QStringLiteral("Задание печати не принято принтером \"%1\". Журнал не напечатан.").arg(where));
            return false;
        }
        dialogs.ShowError(parent,
                          QStringLiteral("Не удалось начать печать на \"%1\". Журнал не напечатан.").arg(where));
        return false;
    }
    return true;
}

}  // namespace tarvo
