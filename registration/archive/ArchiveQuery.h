#pragma once
// A search of the archive a page at a time, alike for the station's SQLite file and the lab's
// PostgreSQL server: rows in capture order, each page found from the key of the row beside it
// (keyset paging), so the page after a million rows costs what the first one does; and the count
// of what the search finds.
//
// Invariants of a plan: every part is ordered as an index reads it (capture time, then the row's
// tie-breaker) and limited to rows + 1, the one more telling whether rows lie beyond; rows without
// a capture time come after every dated row, in their own part, which exists only when no day
// bounds the search; the parts of First and Next are in page order, those of Previous in reverse
// (their rows come last first). Every value is a bound parameter, none is in the text.

#include "StationArchive.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <vector>

class QSqlDatabase;

namespace archive {

enum class ArchiveSource {
    Station,  // the station's SQLite archive
    Server,   // the lab's PostgreSQL server
};

// The rows one page of the archive window holds.
constexpr int kPageRows = 200;

enum class PageDirection { First, Next, Previous };

// Where a row stands in capture order: its capture time as kept (ISO 8601, whole seconds; empty
// when it has none) and what orders rows of the same second: the station's row number, the
// server's row key.
struct PageKey {
    QString capturedAt;
    QVariant tie;
    bool operator==(const PageKey&) const = default;
};

struct PageRequest {
    ArchiveFilter filter;  // its limit is not used
    PageDirection direction = PageDirection::First;
    PageKey from;          // Next: the last row shown; Previous: the first row shown
    int rows = kPageRows;
};

struct SqlStatement {
    QString text;
    QVariantList binds;
    bool operator==(const SqlStatement&) const = default;
};

struct PagePlan {
    std::vector<SqlStatement> parts;  // run in order until rows + 1 rows are read
    bool backwards = false;           // Previous: the rows come last first
};

PagePlan PageQuery(const PageRequest& request, ArchiveSource source);
SqlStatement CountQuery(const ArchiveFilter& filter, ArchiveSource source);
// The columns of a row as RowFromRecord reads them; the station's are preceded by its row number.
QString RecordColumns(ArchiveSource source);

// One page found.
struct ArchivePage {
    std::vector<ArchiveRow> rows;  // in capture order
    PageKey first;                 // keys of the first and the last row (empty for no row)
    PageKey last;
    bool hasPrevious = false;      // rows lie before the first one
    bool hasNext = false;          // rows lie after the last one
};

// Runs a plan on an open connection. A Previous that meets the start with less than a page gives
// the first page instead, so a page is always full when the search has that many rows.
bool ReadPage(const QSqlDatabase& db, const PageRequest& request, ArchiveSource source, ArchivePage* page,
              QString* error);
// The number of rows the filter finds; -1 with the reason when the count fails.
qint64 ReadCount(const QSqlDatabase& db, const ArchiveFilter& filter, ArchiveSource source, QString* error);

}  // namespace archive
