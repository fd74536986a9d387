#pragma once
// Whether the archived rows are still what was taken in: each row's content hash from its cells,
// its values from its value cells, and a journal row's key from its station, content and place.
// A row changed behind the program's back (a trigger dropped on the station, an UPDATE by the
// server's owner) no longer matches. A captured row's key also covers its place in the capture
// sequence, which is not kept: its content and values are checked, its key is not.

#include "ArchiveRow.h"

#include <QString>

#include <vector>

namespace archive {

struct VerifyFinding {
    ArchiveRow row;
    QString problem;  // Russian, what no longer matches
};

// The rows that no longer match, in the order given, one finding per problem. Rows without a
// content (taken before the server kept it) and rows without a date (their content covers the
// sample name, which may be renamed) are checked for their values only. Invariant: a
// row made by RowFromCells (and kept by its key rules) yields no finding.
std::vector<VerifyFinding> VerifyRows(const std::vector<ArchiveRow>& rows);

// "строка «K» (проба «S», время) не совпадает с принятой: …"
QString FindingText(const VerifyFinding& finding);

}  // namespace archive
