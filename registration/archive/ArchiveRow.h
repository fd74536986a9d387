#pragma once
// One archived measurement and the pure rules that make it from journal cells: its key, the
// folded sample name the search uses, the capture time and the values with caption and unit.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace archive {

// Journal columns 1..31 as the journal file and the grid number them.
constexpr int kCellCount = 31;

struct ArchiveValue {
    int column = 0;               // journal column, 5..31
    QString caption;              // the column's caption (trimmed)
    QString unit;                 // from the caption when it names one, else empty
    QString text;                 // as the journal shows it
    std::optional<double> number; // the text read as a number, when it is one
};

struct ArchiveRow {
    QString key;       // from the content: the same measurement of one station has one key
    QString station;   // the station name from the settings, or the host name
    QString host;
    QString port;
    int device = -1;   // the analyser's device number; -1 when unknown (imported)
    // The station's wall-clock time as the journal shows it, carried as Qt::UTC so that no
    // time-zone rule (nor a look-up of one for every row) applies to it; invalid when the
    // journal's date cannot be read.
    QDateTime capturedAt;
    QString sample;
    QString calibration;
    std::vector<ArchiveValue> values;
    QStringList cells;  // journal cells 1..31 as they were kept
    QByteArray raw;     // the analyser's record bytes, when captured
    QString journal;    // the journal file the row went to
    // When the lab server took the row (a real instant, with its offset); invalid where it is
    // not known, as for the rows of the station archive.
    QDateTime receivedAt;
};

// The sample name as the search compares it: trimmed and case-folded (Cyrillic included).
QString FoldSample(const QString& sample);
// The unit a column caption names after its last comma ("Спирт,%" → "%", "Сахар, г/л" →
// "г/л"); empty when the part after the comma is a word, not a unit ("ВС, спирт").
QString UnitOfCaption(const QString& caption);
// A journal value read as a number: an optional sign, digits, a decimal comma or point with
// digits after it, an optional exponent, spaces around; none otherwise (no "inf", "nan", hex or
// digit groups), so that what is exported as a number is one in every reader.
std::optional<double> ValueNumber(const QString& text);
// The capture time from the journal's date and time cells in any of the formats a journal
// may hold (the Russian short date, ISO, the C locale's); invalid when none fits.
QDateTime CaptureTime(const QString& date, const QString& time);
// The row key: a hash of the station and of the cells as the journal file holds them, so a
// captured row and the same row read back from its saved journal get the same key. The sample
// name is not part of a measured row's key: naming the sample later changes the row, not its key.
QString RowKey(const QString& station, const QStringList& cells);

// A row from journal cells 1..31 (fewer are padded), the column captions 0..31 of the settings
// and where it comes from. Empty value cells are left out. The key is computed.
ArchiveRow RowFromCells(const QStringList& cells, const QStringList& captions, const QString& station,
                        const QString& host, const QString& journal);

// Whether journal cells 1..31 hold a measurement worth archiving: a sample, a date or a value.
bool RowHasContent(const QStringList& cells);

}  // namespace archive
