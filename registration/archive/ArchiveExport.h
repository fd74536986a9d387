#pragma once
// Archived rows in the forms other programs read: CSV for a LIMS or a spreadsheet, JSON for
// scripts, and the journal file format.

#include "ArchiveRow.h"

#include <QByteArray>
#include <vector>

namespace archive {

enum class CsvStyle {
    Russian,  // UTF-8 with BOM, ';' between fields, decimal comma: a Russian spreadsheet opens it as is
    C,        // UTF-8, ',' between fields, decimal point
};

// A header line, then one line per row: station, sample, capture date-time (ISO), calibration,
// then one column per value caption met in the rows, in journal column order. CR LF line ends;
// fields with a separator, a quote or a line end are quoted.
QByteArray FormatCsv(const std::vector<ArchiveRow>& rows, CsvStyle style);
// A JSON list of rows: key, sample, captured_at (ISO or null), station, host, port, device,
// calibration, journal, values (by caption; numbers as JSON numbers, other text as strings).
QByteArray FormatJson(const std::vector<ArchiveRow>& rows);
// The rows as a journal file holds them (code page 1251, TABs, CR LF).
QByteArray FormatJournalRows(const std::vector<ArchiveRow>& rows);

}  // namespace archive
