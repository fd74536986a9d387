#pragma once
// One archived measurement and the pure rules that make it from journal cells: its key, the
// folded sample name the search uses, the capture time and the values with caption and unit.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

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
    // The row's identity, made once and kept: a captured row's from the analyser's record bytes
    // and the capture (CaptureKey), a row read from a journal from its content and its place
    // among the journal's rows of equal content (JournalRowKey).
    QString key;
    // What the measurement is, whatever its name and station: a hash of its journal cells but
    // the sample name (ContentHash). A journal row finds the captured row it came from by it.
    QString content;
    // Rows of equal content before this one in its journal (0 for the first): two measurements
    // alike in every cell stay two rows.
    int occurrence = 0;
    QString station;   // the station name from the settings, or the host name
    QString host;
    QString port;
    int device = -1;   // the analyser's device number; -1 when unknown (imported)
    // The station's wall-clock time as the journal shows it, carried as Qt::UTC so that no
    // time-zone rule (nor a look-up of one for every row) applies to it; invalid when the
    // journal's date cannot be read.
    QDateTime capturedAt;
    // The capture's instant (Qt::UTC) and the station's offset from UTC then, seconds east;
    // `offsetAssumed` when the offset was not seen at the capture but taken from the computer's
    // time zone for that wall-clock time (journal rows, rows older than the offset's column).
    QDateTime capturedUtc;
    std::optional<int> utcOffset;
    bool offsetAssumed = false;
    QString sample;
    QString calibration;
    std::vector<ArchiveValue> values;
    QStringList cells;  // journal cells 1..31 as they were kept
    QByteArray raw;     // the analyser's record bytes, when captured
    QString journal;    // the journal file the row went to
    // When the lab server took the row (a real instant, with its offset); invalid where it is
    // not known, as for the rows of the station archive.
    QDateTime receivedAt;
    // The station archive's own: entries in the row's history (-1: not known, as on the lab
    // server) and, for a row set aside, why (empty: valid).
    int changes = -1;
    QString voidReason;
};

// What of each row a search reads: all of it, or what the CSV exports write (the journal cells and
// the record bytes left empty: they are most of a row and no CSV column holds them).
enum class RowParts { Whole, Csv };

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
// The content of a row: a hash of the cells as the journal file holds them, so a captured row
// and the same row read back from its saved journal have the same content. The sample name is
// not part of a measured row's content (it is often typed later), nor is the station's name (a
// station or computer renamed measures the same rows); a row without a date (typed by hand) is
// known by all of its cells.
QString ContentHash(const QStringList& cells);
// The key of a row read from a journal: its content, how many rows of equal content come before
// it in the journal, and the station whose journal it is, so the same journal read again gives
// the same keys and two stations' rows alike in every cell stay two on the lab server. Made once,
// when the row first comes into an archive, and kept: a journal row finds its kept row by content
// and place (never by this key), so a station or computer renamed since doubles nothing.
QString JournalRowKey(const QString& station, const QString& content, int occurrence);
// The key of a captured row: the analyser's record bytes, the capture's instant and its number
// in the capture sequence, so that two measurements alike in every byte stay two rows.
QString CaptureKey(const QByteArray& raw, const QDateTime& instant, quint64 sequence);
// Numbers the rows of equal content in their order (occurrence) and keys them by it.
void NumberOccurrences(std::vector<ArchiveRow>* rows);
// The instant of a wall-clock time in a time zone, as assumed: the zone's offset at that time
// (in the repeated hour of autumn, the one the zone's rules give first). Sets capturedUtc,
// utcOffset and offsetAssumed; nothing for an invalid time.
void AssumeInstant(ArchiveRow* row, const QTimeZone& zone);
// The capture seen as it happened: its instant and the station's offset then.
void SetCaptureInstant(ArchiveRow* row, const QDateTime& instant);

// A row from journal cells 1..31 (fewer are padded), the column captions 0..31 of the settings
// and where it comes from. Empty value cells are left out. The content is computed and the key
// of the journal's first row of that content; the instant is assumed in the computer's zone.
ArchiveRow RowFromCells(const QStringList& cells, const QStringList& captions, const QString& station,
                        const QString& host, const QString& journal);

// Whether journal cells 1..31 hold a measurement worth archiving: a sample, a date or a value.
bool RowHasContent(const QStringList& cells);

}  // namespace archive
