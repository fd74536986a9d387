#pragma once
// Printing the journal: the page layout is worked out as plain data (texts with their pages
// and positions in device units) and the painter only draws that list, so the layout can be
// checked without a printer.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QWidget;
class TColorStringGrid;

namespace tarvo {

class TDialogs;

// What gets printed, taken from the journal grid.
struct TJournalPrintSource {
    std::vector<int> colWidths;     // one per grid column; a width of 0 or less is a hidden column
    QStringList headers;            // row 0, column 0 first
    std::vector<QStringList> rows;  // the journal rows to print, column 0 first
    QString fileName;               // the current journal file name (its folder is not printed)
};

// One text to draw: its page (from 0) and its top left corner.
struct TPrintText {
    int page = 0;
    int x = 0;
    int y = 0;
    QString text;
    bool operator==(const TPrintText&) const = default;
};

struct TPrintLayout {
    int lineCount = 0;    // L: lines a page holds
    int lineHeight = 0;   // h
    int pitch = 0;        // p: distance between printed columns
    int rowsPerPage = 0;  // journal rows a page holds
    int pageCount = 0;
    std::vector<int> columns;       // the printed grid columns, in order
    std::vector<TPrintText> texts;  // page by page, top to bottom, left to right
};

// x of the page line.
inline constexpr int kPageLineX = 800;

// "Стр. <n>" followed by 20 blanks and the file name without its folder.
QString PrintPageLine(int pageNumber, const QString& fileName);

// The whole job on a printable area of pageWidth x pageHeight device units with the print
// font's text height textHeight. Every page gets the page line on line 1 and the headers on
// line 3; the journal rows follow from line 4, L - 4 of them a page. At least one row line is
// printed, so an empty source still gives one page with an empty row line.
TPrintLayout LayoutJournal(int pageWidth, int pageHeight, int textHeight, const TJournalPrintSource& source);

// Rows 1 to lastRow of the grid (lastRow is kept within the journal rows, at least 1), its
// headers and its column widths.
TJournalPrintSource JournalPrintSource(const TColorStringGrid& grid, int lastRow, const QString& fileName);

// The grid's font for the printer: same family, style and weight, sized by points so the text
// has the same size on paper as on screen.
QFont PrintFont(const QFont& gridFont);

// Draws the laid-out texts in the painter's font, each with its top left corner at its point,
// calling newPage whenever the text's page changes.
void PaintJournalLayout(QPainter& painter, const TPrintLayout& layout, const std::function<void()>& newPage);
// The same on a paged device (a printer) on which the painter is active.
void PaintJournalLayout(QPainter& painter, QPagedPaintDevice& device, const TPrintLayout& layout);

// Prints the source on an already set-up printer (a real one or a PDF file) in the given
// font and text colour. The layout that was printed, or nothing when the print job could not
// be started or, at its end, was not accepted (*submitFailed then set).
std::optional<TPrintLayout> PrintJournalOn(QPrinter& printer, const QFont& font, const TJournalPrintSource& source,
                                           const QColor& color = Qt::black, bool* submitFailed = nullptr);

// The system's current printer, set up for printing in its own resolution; null when no
// printer is installed or none is the default.
std::unique_ptr<QPrinter> CurrentPrinter();

// Prints grid rows 1 to lastRow on the printer (the system's current one when none is given)
// at once, without a dialog. With no printer (null), or when the job cannot be started, an
// error box tells why and nothing is printed. True when the job was printed.
bool PrintJournal(const TColorStringGrid& grid, int lastRow, const QString& fileName, TDialogs& dialogs,
                  QWidget* parent);
bool PrintJournal(const TColorStringGrid& grid, int lastRow, const QString& fileName, TDialogs& dialogs,
                  QWidget* parent, QPrinter* printer);

}  // namespace tarvo
