#pragma once
// A search of the archive a page at a time, alike for the station's SQLite file and the lab's
// PostgreSQL server: rows in capture order, each page found from the key of the row beside it
// (keyset paging), so the page after a million rows costs what the first one does; and the count
// of what the search finds.
//
// Invariants of a plan: every part is ordered as an index reads it (the capture's UTC instant, then
// the row's tie-breaker; never the wall-clock time, which stations in other zones and the repeated
// autumn hour put out of order) and limited to rows + 1, the one more telling whether rows lie beyond (not limited when rows <= 0); rows without
// a capture time come after every dated row, in their own part, which exists only when no day
// bounds the search; the parts of First and Next are in page order, those of Previous in reverse
// (their rows come last first). Every value is a bound parameter, none is in the text.

#include "StationArchive.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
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

// Where a row stands in capture order: its capture instant in UTC as InstantText writes it (empty
// when it has none) and what orders rows of the same instant: the station's row number, the
// server's row key.
struct PageKey {
    QString instant;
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
// Every row the filter finds, in page order: the First page's plan without a limit (rows <= 0) or
// limited to `limit` rows. What `archive query` runs.
PagePlan WholeQuery(const ArchiveFilter& filter, ArchiveSource source);
// An instant as the station keeps it and both databases compare it: UTC, milliseconds, "Z".
QString InstantText(const QDateTime& instant);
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
// Runs a plan's parts in order on an open connection, each row given to `row` as it is read
// (nothing kept); stops after `limit` rows (0: none). False with the reason when a part fails.
// `parts`: what of each row is read where the rows come straight from the database (Qt SQL's
// path reads them whole).
bool ReadRows(const QSqlDatabase& db, const PagePlan& plan, ArchiveSource source, int limit,
              const std::function<void(ArchiveRow&&)>& row, QString* error, RowParts parts = RowParts::Whole);
// ReadRows of the server's rows straight from libpq's results of the driver's own connection
// (LabServerCopy.cpp), one row at a time: Qt's driver makes a QVariant of every value.
// `handled` false when the driver lends no connection or the build has no libpq: nothing read.
bool ReadServerRows(const QSqlDatabase& db, const PagePlan& plan, int limit, const std::function<void(ArchiveRow&&)>& row,
                    QString* error, bool* handled, RowParts parts = RowParts::Whole);
// The number of rows the filter finds; -1 with the reason when the count fails.
qint64 ReadCount(const QSqlDatabase& db, const ArchiveFilter& filter, ArchiveSource source, QString* error);

}  // namespace archive
