#pragma once
// Archived rows in the forms other programs read: CSV for a spreadsheet or a LIMS (one line per
// measurement, or one line per value), JSON for scripts, and the journal file format.
//
// What a reader can rely on:
// - The columns of the wide CSV are fixed: the same set in the same order whatever rows were
//   found and whichever station measured them (ExportColumns). A value goes to the column of its
//   own caption and unit as its station named them when it was measured, never by its journal
//   column number; a value whose caption and unit are not among them goes, with its caption, to
//   the column "Прочие показатели", so nothing is lost.
// - Every export carries the row key (the same measurement has the same key on every export,
//   from the station and from the lab server) and the time the lab server received the row,
//   empty where it is not known (rows of the station archive).
// - Numbers are numbers: a value that reads as a number is written as one (decimal comma in the
//   Russian style, point elsewhere, the shown digits kept, a minus as a minus), never as text.
// - Text cannot turn into something else in a spreadsheet (CsvText):
//   * a text field that starts with '=', '+', '-', '@', TAB or CR is written with a "'" before
//     it in every CSV, so that no spreadsheet takes it for a formula;
//   * in the Russian style, which is made for a spreadsheet, any other text field that a
//     spreadsheet could read as a number, a date, a time, a percentage, a sum of money or a
//     truth value (any text with a digit in it, and ИСТИНА, ЛОЖЬ, TRUE, FALSE) is written as
//     the formula ="…" of that text alone, its quotes doubled: the cell shows the text as it is
//     ("0012" stays 0012, "1 янв" is no date) and computes nothing. The C style and the long
//     CSV, made for programs, keep such text as it is.
// - Times: the Russian style writes ДД.ММ.ГГГГ ЧЧ:ММ:СС, which a Russian spreadsheet reads as
//   a date and time; the C style, the long CSV and JSON write ISO 8601 with the offset from UTC
//   ("2027-01-02T22:22:17+03:00"). The capture time is the station's wall clock with the offset
//   the station had at the capture, where the row saw it (a capture); else (a journal's row, a
//   row older than the offsets) the offset the given time zone (the computer's own by default)
//   had at that time.
// - The current sample name is exported, with the count of changes in the row's history
//   ("Изменений", `changes`); empty (null) where not known (rows of the lab server).

#include "ArchiveRow.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <vector>

namespace archive {

enum class CsvStyle {
    Russian,  // UTF-8 with BOM, ';' between fields, decimal comma: a Russian spreadsheet opens it as is
    C,        // UTF-8, ',' between fields, decimal point: for programs and other locales
};

// One fixed value column of the wide CSV: its caption in the header, and the parameter name and
// unit a value's caption must have to be written there (compared without regard to case and
// spaces).
struct ExportColumn {
    QString caption;
    QString parameter;
    QString unit;
};
// The 27 value columns of the wide CSV in their order: the parameters of Tarvo2's built-in
// settings.
const std::vector<ExportColumn>& ExportColumns();

// A caption's parameter name: the caption without its unit ("Сахар, г/л" → "Сахар"; a caption
// whose part after the comma is no unit stays whole: "ВС, спирт").
QString ParameterOfCaption(const QString& caption);

// A text field as the style writes it before CSV quoting: with the "'" before a leading '=',
// '+', '-', '@', TAB or CR; in the Russian style text a spreadsheet could read as anything but
// text as ="…" (see above).
QString CsvText(const QString& text, CsvStyle style);
// A wall-clock time in ISO 8601 with the offset `zone` had then: "2027-01-02T22:22:17+03:00".
QString IsoInstant(const QDateTime& wallClock, const QTimeZone& zone);
// A row's capture in ISO 8601 with the station's offset at the capture where the row saw it,
// else (an assumed offset, or none) as IsoInstant in `zone`.
QString CapturedIso(const ArchiveRow& row, const QTimeZone& zone);

// The wide CSV: a header line, then one line per row, CR LF line ends; fields with the
// separator, a quote or a line end are quoted, quotes doubled. Columns:
//   Ключ, Станция, Прибор (the analyser's device number), Проба, Дата и время, Градуировка,
//   the 27 ExportColumns, Прочие показатели ("caption: value" joined by "; "),
//   Получено сервером, Изменений.
QByteArray FormatCsv(const std::vector<ArchiveRow>& rows, CsvStyle style,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());
// The same CSV a row at a time, for a search too large to hold: the bytes go to `sink` in
// pieces of whole lines (the BOM and header with the first piece), alike to FormatCsv's bytes
// of the same rows once finish() has run; nothing goes before the first row or finish().
class CsvStream {
public:
    using Sink = std::function<void(const QByteArray&)>;
    CsvStream(CsvStyle style, Sink sink, const QTimeZone& zone = QTimeZone::systemTimeZone());
    ~CsvStream();
    CsvStream(const CsvStream&) = delete;
    CsvStream& operator=(const CsvStream&) = delete;
    void add(const ArchiveRow& row);
    // Writes what is left (the header alone when no row came).
    void finish();

private:
    struct State;
    std::unique_ptr<State> d_;
};
// The long CSV for LIMS importers, in the C style: one line per value, with the header
//   key,station,device,sample,captured_at,received_at,parameter,unit,value,changes
// value is the number with a decimal point as shown, or the text when it is no number.
QByteArray FormatCsvLong(const std::vector<ArchiveRow>& rows, const QTimeZone& zone = QTimeZone::systemTimeZone());
// A JSON list of rows (keys listed in the README): key, station, host, port, device (null when
// unknown), sample, calibration, journal, captured_at and received_at (ISO 8601 with offset, or
// null), changes (null when unknown), values (caption → number, or text when it is no number) and parameters (a list in
// journal order of {caption, parameter, unit, value: number or null, shown: the text as the
// journal shows it, its digits kept}).
QByteArray FormatJson(const std::vector<ArchiveRow>& rows, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The rows as a journal file holds them (code page 1251, TABs, CR LF).
QByteArray FormatJournalRows(const std::vector<ArchiveRow>& rows);

}  // namespace archive
