#pragma once
// Printing the journal: the page layout is worked out as plain data (texts with their pages
// and positions in device units) and the painter only draws that list, so the layout can be
// checked without a printer.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPagedPaintDevice;
class QPaintDevice;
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
    int room = 0;         // how wide a column's text may be (see ColumnRoom)
    int rowsPerPage = 0;  // journal rows a page holds
    int pageCount = 0;
    std::vector<int> columns;       // the printed grid columns, in order
    std::vector<TPrintText> texts;  // page by page, top to bottom, left to right
};

// x of the page line.
inline constexpr int kPageLineX = 800;

// "Стр. <n>" followed by 20 blanks and the file name without its folder.
QString PrintPageLine(int pageNumber, const QString& fileName);

// A text made to fit `room` device units in the print font: the text itself when it fits,
// otherwise cut and ended with "…".
using TFitText = std::function<QString(const QString& text, int room)>;

// The grid columns that are printed: those wider than 0, in order.
std::vector<int> PrintedColumns(const TJournalPrintSource& source);

// How wide a printed column's text may be: its pitch less half a text height, so the texts of
// neighbouring columns never touch and a reader (or a text extractor) sees them apart.
int ColumnRoom(int pitch, int textHeight);

// The whole job on a printable area of pageWidth x pageHeight device units with the print
// font's text height textHeight. Every page gets the page line on line 1 and the headers on
// line 3; the journal rows follow from line 4, L - 4 of them a page. A source without rows gives
// one page with the page line and the headers. With `fit`, every text is fitted to the room it
// has (a column's text to ColumnRoom, the page line to the page's right edge); the positions
// are the same with or without it.
TPrintLayout LayoutJournal(int pageWidth, int pageHeight, int textHeight, const TJournalPrintSource& source,
                           const TFitText& fit = {});

// Rows 1 to lastRow of the grid (lastRow kept within the grid; 0 or less: no rows), its headers
// and its column widths. The window passes the row before its entry row: the empty row waiting
// for the next sample is not part of the printed journal.
TJournalPrintSource JournalPrintSource(const TColorStringGrid& grid, int lastRow, const QString& fileName);

// The grid's font for the printer: same family, style and weight, sized by points so the text
// has the same size on paper as on screen.
QFont PrintFont(const QFont& gridFont);

// The smallest size the print font is reduced to so that headers fit their columns.
inline constexpr double kMinPrintPointSize = 6.0;

// The font the job is printed in on `device` (pageWidth its printable width): `font` itself
// when every printed header fits its column's room, otherwise the largest size in half points
// down to kMinPrintPointSize at which they all do, or that smallest size (the headers that
// still do not fit are then cut like any text). Headers are the same on every page, so the
// whole job keeps one font and one line height.
QFont FitPrintFont(const QFont& font, QPaintDevice& device, int pageWidth, const TJournalPrintSource& source);

// Draws the laid-out texts in the painter's font, each with its top left corner at its point,
// calling newPage whenever the text's page changes.
void PaintJournalLayout(QPainter& painter, const TPrintLayout& layout, const std::function<void()>& newPage);
// The same on a paged device (a printer) on which the painter is active.
void PaintJournalLayout(QPainter& painter, QPagedPaintDevice& device, const TPrintLayout& layout);

// Prints the source on an already set-up device (a printer, a PDF writer) in the given font,
// reduced as FitPrintFont says, and text colour; every text fitted to its room. The layout
// that was printed, or nothing when the job could not be started or, at its end, was not
// accepted (*submitFailed then set).
std::optional<TPrintLayout> PrintJournalOn(QPagedPaintDevice& device, const QFont& font,
                                           const TJournalPrintSource& source, const QColor& color = Qt::black,
                                           bool* submitFailed = nullptr);

// The same pages as a PDF document (A4 upright), made in memory; empty when it could not be
// made.
QByteArray JournalPdf(const QFont& font, const TJournalPrintSource& source, const QString& title);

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

// The same pages in a print preview, where a printer can be chosen and the job printed; the
// preview starts on `printer` (a default one when null). True when it was printed from there.
bool PreviewJournal(const TColorStringGrid& grid, int lastRow, const QString& fileName, TDialogs& dialogs,
                    QWidget* parent, QPrinter* printer);

// Asks where to save the journal as PDF (starting beside the journal, its name with .pdf) and
// writes the same pages there through the safe save; a name without ".pdf" gets it added (and
// a question before a file of that name is replaced). A file that cannot be written gets an
// error box with the name and the reason, and an existing file of that name stays as it was.
// True when the PDF was saved; false also when the user cancelled.
bool SaveJournalAsPdf(const TColorStringGrid& grid, int lastRow, const QString& fileName, TDialogs& dialogs,
                      QWidget* parent, const QString& journalPath);

}  // namespace tarvo
