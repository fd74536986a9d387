/*
 * Turns the journal into a flat list of positioned texts and draws that list on a printer, in a
 * preview or into a PDF. JournalPrintSource copies headers, column widths and rows out of the
 * grid, so the later steps work without it. The paths meet in PrintJournalOn, which picks the
 * font, lets LayoutJournal compute pages and positions from that font's metrics, and paints the
 * result. A device must have its resolution and page set-up before that call, because its width
 * and height are read there. The functions at the end add dialogs and error boxes.
 */
#include "PrintLayout.h"

#include "ClGrid.h"
#include "Dialogs.h"
#include "SafeSave.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

// A PDF of the journal looks as a print on an office printer would: A4 at its resolution, with
// the margins such a printer cannot print into.
constexpr int kPdfResolution = 1200;
const QMarginsF kPdfMargins(10, 10, 10, 10);

// The width is split into one share more than there are columns, because the first text starts one
// pitch in from the left. A width of 4800 with 5 columns gives 800: texts start at 800 to 4000.
// The extra share also keeps the divisor at 1 when no column is printed.
int pitchFor(int pageWidth, int columnCount)
{
    return std::max(0, pageWidth) / (columnCount + 1);
}

}  // namespace

QString PrintPageLine(int pageNumber, const QString& fileName)
{
    return QStringLiteral("Стр. ") + QString::number(pageNumber) + QString(20, QLatin1Char(' '))
        + QFileInfo(fileName).fileName();
}

std::vector<int> PrintedColumns(const TJournalPrintSource& source)
{
    std::vector<int> columns;
    // The result holds grid column indexes, not positions on paper: widths 50, 0, 70 give 0 and 2,
    // and grid column 2 is then printed second.
    for (int col = 0; col < int(source.colWidths.size()); ++col) {
        if (source.colWidths[col] > 0)
            columns.push_back(col);
    }
    return columns;
}

int ColumnRoom(int pitch, int textHeight)
{
    return std::max(0, pitch - std::max(1, textHeight / 2));
}

TPrintLayout LayoutJournal(int pageWidth, int pageHeight, int textHeight, const TJournalPrintSource& source,
                           const TFitText& fit)
{
    TPrintLayout layout;
    // A font taller than the page, or a page too short for the page line and the headers,
    // must not stop the job nor divide by zero: each page then holds at least one row.
    const int height = std::max(1, pageHeight);
    // The division rounds down, and the next line spreads the rest over the lines: a height of
    // 6600 with text 130 high gives 50 lines of 132 units.
    layout.lineCount = std::max(1, height / std::max(1, textHeight));
    layout.lineHeight = height / layout.lineCount;
    layout.rowsPerPage = std::max(1, layout.lineCount - 4);
    layout.columns = PrintedColumns(source);
    layout.pitch = pitchFor(pageWidth, int(layout.columns.size()));
    layout.room = ColumnRoom(layout.pitch, textHeight);

    const int h = layout.lineHeight;
    const int p = layout.pitch;
    auto fitted = [&](const QString& text, int room) { return fit && !text.isEmpty() ? fit(text, room) : text; };
    const QString pageLineName = QFileInfo(source.fileName).fileName();
    const int pageLineRoom = std::max(0, pageWidth - kPageLineX);
    // The cells are looked up by grid column, while x follows the position k among the printed
    // ones. A row with too few cells gives empty texts through value().
    auto addRowTexts = [&](int page, int y, const QStringList& cells) {
        for (int k = 0; k < int(layout.columns.size()); ++k)
            layout.texts.push_back({page, (k + 1) * p, y, fitted(cells.value(layout.columns[k]), layout.room)});
    };
    auto startPage = [&](int page) {
        layout.texts.push_back({page, kPageLineX, h, fitted(PrintPageLine(page + 1, pageLineName), pageLineRoom)});
        addRowTexts(page, 3 * h, source.headers);
    };

    const int rowCount = int(source.rows.size());
    layout.texts.reserve(size_t(rowCount + 2) * (layout.columns.size() + 1));
    int page = 0;
    int onPage = 0;
    // The loop below starts a page only when it has a row to put there, so a journal without rows
    // gets its page here.
    if (rowCount == 0)
        startPage(0);
    for (int r = 0; r < rowCount; ++r) {
        if (onPage == 0)
            startPage(page);
        ++onPage;
        addRowTexts(page, (3 + onPage) * h, source.rows[r]);
        // Turning the page waits for a further row: with 46 rows a page, 46 rows make one page and
        // 47 make two. Without the second condition a full last page would be followed by an empty
        // one in the page count.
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
    // The inner max keeps the upper bound from becoming -1 on a grid without rows, since
    // std::clamp needs its bounds in order.
    const int last = std::clamp(lastRow, 0, std::max(0, grid.RowCount() - 1));
    source.rows.reserve(last);
    for (int row = 1; row <= last && row < grid.RowCount(); ++row)
        source.rows.push_back(grid.RowCells(row));
    return source;
}

QFont PrintFont(const QFont& gridFont)
{
    QFont font(gridFont);
    // A font sized in pixels would come out at the printer's pixels, far too small on paper.
    if (gridFont.pointSizeF() <= 0)
        font.setPointSizeF(QFontInfo(gridFont).pointSizeF());
    return font;
}

// Each candidate is measured on the target device, whose units differ from those of the screen. A
// smaller font gains twice: its headers are narrower, and its lower height leaves more room in the
// column.
QFont FitPrintFont(const QFont& font, QPaintDevice& device, int pageWidth, const TJournalPrintSource& source)
{
    const std::vector<int> columns = PrintedColumns(source);
    const int pitch = pitchFor(pageWidth, int(columns.size()));
    auto headersFit = [&](const QFont& f) {
        const QFontMetrics metrics(f, &device);
        const int room = ColumnRoom(pitch, metrics.height());
        return std::all_of(columns.begin(), columns.end(), [&](int col) {
            return metrics.horizontalAdvance(source.headers.value(col).trimmed()) <= room;
        });
    };
    if (headersFit(font))
        return font;
    QFont smaller(font);
    const double start = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    // Sizes go down in half points: from 10.3 the first try is 10, from 10 it is 9.5, as the size
    // already tried is skipped.
    for (double size = std::floor(start * 2) / 2; size >= kMinPrintPointSize; size -= 0.5) {
        if (size >= start)
            continue;
        smaller.setPointSizeF(size);
        if (headersFit(smaller))
            return smaller;
    }
    // A font that was below the minimum to begin with keeps its size and is not enlarged.
    smaller.setPointSizeF(std::min(start, kMinPrintPointSize));
    return smaller;
}

void PaintJournalLayout(QPainter& painter, QPagedPaintDevice& device, const TPrintLayout& layout)
{
    PaintJournalLayout(painter, layout, [&device] { device.newPage(); });
}

void PaintJournalLayout(QPainter& painter, const TPrintLayout& layout, const std::function<void()>& newPage)
{
    const int ascent = painter.fontMetrics().ascent();
    int page = 0;
    for (const TPrintText& t : layout.texts) {
        // The device starts on page 0, so newPage is called only on the way to later pages. The
        // list must be sorted by page, as this counter never goes back.
        while (page < t.page) {
            newPage();
            ++page;
        }
        if (!t.text.isEmpty())
            painter.drawText(QPoint(t.x, t.y + ascent), t.text);  // drawText takes the baseline
    }
}

std::optional<TPrintLayout> PrintJournalOn(QPagedPaintDevice& device, const QFont& font,
                                           const TJournalPrintSource& source, const QColor& color, bool* submitFailed)
{
    QPainter painter;
    // submitFailed stays untouched here, and that is how a caller tells a job that did not start
    // from one refused at the end.
    if (!painter.begin(&device))
        return std::nullopt;
    // The font must be set before the metrics are taken: line height, column room and the cutting
    // of texts all rest on them, and the painter draws in this same font.
    painter.setFont(FitPrintFont(font, device, device.width(), source));
    painter.setPen(color);
    const QFontMetrics metrics = painter.fontMetrics();
    const TPrintLayout layout =
        LayoutJournal(device.width(), device.height(), metrics.height(), source,
                      [&metrics](const QString& text, int room) {
                          // Headers are padded with blanks in the settings: the blanks need no room.
                          return metrics.elidedText(text.trimmed(), Qt::ElideRight, room);
                      });
    PaintJournalLayout(painter, device, layout);
    // The job is handed to the printing system only here, and can still be refused.
    if (!painter.end()) {
        if (submitFailed)
            *submitFailed = true;
        return std::nullopt;
    }
    return layout;
}

QByteArray JournalPdf(const QFont& font, const TJournalPrintSource& source, const QString& title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QPdfWriter pdf(&buffer);
    pdf.setResolution(kPdfResolution);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, kPdfMargins, QPageLayout::Millimeter));
    pdf.setTitle(title);
    pdf.setCreator(QStringLiteral("Тарво-2"));
    const bool ok = PrintJournalOn(pdf, font, source).has_value();
    buffer.close();
    return ok ? bytes : QByteArray();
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
    printer->setDocName(QFileInfo(fileName).fileName());
    bool submitFailed = false;
    // An invalid printer ends the condition before a job is begun, so submitFailed stays false and
    // the box says that printing could not start.
    if (!printer->isValid()
        || !PrintJournalOn(*printer, PrintFont(grid.font()), JournalPrintSource(grid, lastRow, fileName),
                           grid.palette().color(QPalette::Text), &submitFailed)) {
        const QString where = printer->outputFileName().isEmpty() ? printer->printerName() : printer->outputFileName();
        if (submitFailed) {
            dialogs.ShowError(
                parent, QStringLiteral("Задание печати не принято принтером «%1». Журнал не напечатан.").arg(where));
            return false;
        }
        dialogs.ShowError(parent,
                          QStringLiteral("Не удалось начать печать на «%1». Журнал не напечатан.").arg(where));
        return false;
    }
    return true;
}

bool PreviewJournal(const TColorStringGrid& grid, int lastRow, const QString& fileName, TDialogs& dialogs,
                    QWidget* parent, QPrinter* printer)
{
    QPrinter fallback(QPrinter::HighResolution);
    QPrinter& target = printer ? *printer : fallback;
    target.setDocName(QFileInfo(fileName).fileName());
    // Taken once, before the dialog opens, so each redraw uses this copy and not the grid. The
    // callback holds these locals by reference and may run only until this function returns.
    const TJournalPrintSource source = JournalPrintSource(grid, lastRow, fileName);
    const QFont font = PrintFont(grid.font());
    const QColor color = grid.palette().color(QPalette::Text);
    // The preview draws the pages again for every change of printer or page set-up.
    return dialogs.PreviewPrint(parent, target, [&](QPrinter& p) { PrintJournalOn(p, font, source, color); });
}

bool SaveJournalAsPdf(const TColorStringGrid& grid, int lastRow, const QString& fileName, TDialogs& dialogs,
                      QWidget* parent, const QString& journalPath)
{
    const QFileInfo journal(journalPath);
    const QString start = journal.dir().filePath(journal.completeBaseName() + QStringLiteral(".pdf"));
    QString path = dialogs.SavePdfFileName(parent, start);
    if (path.isEmpty())
        return false;
    // A PDF never goes under another file's name (a journal "Март.txt" typed by mistake stays a
    // journal); the name it then gets was not asked about in the dialog, so it is asked here.
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) {
        path += QStringLiteral(".pdf");
        if (QFileInfo::exists(path)
            && dialogs.AskYesNoDefaultNo(parent, QStringLiteral("Сохранить журнал в PDF"),
                                         QStringLiteral("Файл «%1» уже существует.\nЗаменить его?")
                                             .arg(QDir::toNativeSeparators(path)))
                   != TDialogs::Answer::Yes)
            return false;
    }
    // Made whole in memory first: a job that fails halfway never reaches the file.
    const QByteArray pdf = JournalPdf(PrintFont(grid.font()), JournalPrintSource(grid, lastRow, fileName),
                                      QFileInfo(fileName).fileName());
    QString error;
    // An empty result means the PDF could not be made; the save is then not tried, and the message
    // carries no reason.
    if (pdf.isEmpty() || !ardvik::SaveFileSafely(path, pdf, &error)) {
        QString text = QStringLiteral("Не удалось сохранить журнал в файл\n%1").arg(QDir::toNativeSeparators(path));
        if (!error.isEmpty())
            text += u'\n' + error;
        dialogs.ShowError(parent, text);
        return false;
    }
    return true;
}

}  // namespace tarvo
