#pragma once
// The station's archive: every measurement kept in a SQLite file in the per-user data folder,
// written durably (WAL, synchronous=FULL, one transaction per row), searchable by sample, date
// and station, with an outbox of the rows the lab server has not yet confirmed.

#include "ArchiveHistory.h"
#include "ArchiveRow.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <vector>

class QSqlDatabase;

namespace archive {

struct PageRequest;
struct ArchivePage;

// What a search asks for; empty parts do not filter.
struct ArchiveFilter {
    QString sample;       // prefix of the sample name, case-insensitive
    bool exact = false;   // the whole sample name instead of a prefix
    QDate from;           // first day, inclusive
    QDate to;             // last day, inclusive
    QString station;
    int device = -1;      // the analyser's device number; -1: any
    int limit = 0;        // 0: no limit
    bool withVoid = false;  // also the rows set aside as invalid (the station archive's)
};

// How a database spells a search: timeCast follows a bound time where it needs one; a sample-name
// prefix is either a LIKE pattern with its wildcards escaped or a range the name index answers.
struct SearchDialect {
    QString timeCast;
    bool prefixAsRange = false;
    bool voidColumn = false;  // rows can be set aside (NULL: valid)
};
// The conditions of a search on the sample name, the capture days, the station and the analyser,
// with their bound values, for both databases.
void AddSearchConditions(const ArchiveFilter& f, const SearchDialect& dialect, QStringList* where, QVariantList* binds);
// What follows the table of a search: its conditions, its order and its limit.
QString SearchTail(const QStringList& where, const QString& order, int limit);

// Rows waiting for the lab server, in capture order, with their outbox numbers. `version` grows
// with each change of the row: a push removes an entry only at the version it sent, so a change
// made while the push is under way is sent again.
struct OutboxItem {
    qint64 id = 0;
    qint64 version = 0;
    ArchiveRow row;      // its values left empty: they are in valuesJson
    QString valuesJson;  // the row's values as the station keeps them (ValuesJson), sent as they are
};

// A row the lab server refused, kept aside in the outbox with the server's reason until the row
// changes (then it is tried again).
// An entry of a row's history waiting for the lab server: its number in the station's history
// (the server keeps each once by it) and the row's station.
struct HistoryOutboxItem {
    qint64 id = 0;
    QString station;
    HistoryEntry entry;
};

struct RefusedRow {
    ArchiveRow row;
    QString reason;
};

struct ImportResult {
    int rows = 0;   // measurements in the journal
    int added = 0;  // of them, new to the archive
    std::vector<HistoryEntry> changes;  // what the journal changed in rows already kept
    QStringList notes;  // the lines left out and why, in Russian (see JournalImport.h)
};

// The archive file Tarvo2 and ardvik-cli use by default: "archive.sqlite" in Tarvo2's per-user
// data folder.
QString DefaultArchivePath();

class StationArchive {
public:
    static constexpr int kSchemaVersion = 3;

    explicit StationArchive(QString path);
    ~StationArchive();
    StationArchive(const StationArchive&) = delete;
    StationArchive& operator=(const StationArchive&) = delete;

    QString Path() const { return path_; }
    // Opens (creating the file and its folder when missing) and brings the schema up to date.
    // False with a Russian reason. `upTo` stops the migration early (tests of the migrations).
    // The folder is made 0700 and the files (the database, its -wal and -shm) 0600 where this
    // user owns them.
    bool Open(QString* error, int upTo = kSchemaVersion);
    // Opens for reading only: nothing is written, no migration is made (a file of an older schema
    // is refused with a Russian reason), and a write-protected copy is read as it is.
    bool OpenReadOnly(QString* error);
    bool IsOpen() const;
    int SchemaVersion() const;

    // Keeps one row durably; `added` says whether it was new. A row is known by its key when it
    // carries record bytes (a capture), else by its content and occurrence (a journal's row,
    // which finds the captured row it came from). A known row keeps what it was captured with;
    // a sample name typed since (NewSampleName) and, in a window's save, the journal it was
    // saved into are entries of its history, made by `actor`.
    bool Insert(const ArchiveRow& row, bool* added, QString* error);
    // Keeps many rows in one transaction: all or none. `changes` gets the entries made.
    bool InsertAll(const std::vector<ArchiveRow>& rows, int* added, QString* error,
                   const Actor& actor = ThisActor(ChangeSource::Window), std::vector<HistoryEntry>* changes = nullptr);
    // Insert from another thread than the one that opened the archive (the polling worker, so
    // that the sync does not hold the window): a connection belongs to its thread, so the row
    // goes in on one of that thread's own, open until the thread ends.
    bool InsertFromWorker(const ArchiveRow& row, bool* added, QString* error);
    // The same for many rows in one transaction: all or none.
    bool InsertAllFromWorker(const std::vector<ArchiveRow>& rows, int* added, QString* error);
    // The measurements of a journal file (JournalImport.h says which lines are): all of them or,
    // when the file is no journal, is damaged or cannot be read, none with a Russian reason.
    bool ImportJournal(const QString& journalPath, const QStringList& captions, const QString& station,
                       const QString& host, ImportResult* result, QString* error);

    std::vector<ArchiveRow> Query(const ArchiveFilter& filter, QString* error) const;
    // The rows of Query, each given to `row` as it is read and none kept: a search of a million
    // rows needs the memory of one. False with the reason when the read fails (rows given before
    // it stay given).
    bool Stream(const ArchiveFilter& filter, const std::function<void(ArchiveRow&&)>& row, QString* error,
                RowParts parts = RowParts::Whole) const;
    // The row with this key, voided or not; false when there is none (error empty) or the read
    // failed (error set).
    bool Row(const QString& key, ArchiveRow* row, QString* error) const;
    // The entries of a row's history in the order they were made.
    std::vector<HistoryEntry> History(const QString& key, QString* error) const;
    // Sets a row aside as invalid, with the reason, as an entry of its history; the row stays.
    // False with a Russian reason (no such row, already voided, no reason).
    bool Void(const QString& key, const QString& reason, const Actor& actor, QString* error);
    // The station names of the kept rows.
    QStringList Stations(QString* error) const;
    // One page of a search and the count of its rows (ArchiveQuery.cpp); -1 when the count fails.
    bool Page(const PageRequest& request, ArchivePage* page, QString* error) const;
    qint64 Count(const ArchiveFilter& filter, QString* error) const;
    qint64 RowCount() const;

    // The rows waiting for the server (not those it refused).
    qint64 OutboxCount() const;
    std::vector<OutboxItem> OutboxBatch(int count, QString* error) const;
    // Removes the entries the server has taken, each only at the version sent; and sets aside
    // those it refused, with their reasons. One transaction.
    bool SettleOutbox(const std::vector<OutboxItem>& sent, const std::vector<std::pair<OutboxItem, QString>>& refused,
                      QString* error);
    qint64 RefusedCount() const;
    std::vector<RefusedRow> RefusedRows(QString* error) const;
    // The history entries the server has not yet taken, in the order they were made: those after
    // the last one it took (entries are never changed, so the number says which were sent).
    std::vector<HistoryOutboxItem> HistoryOutboxBatch(int count, QString* error) const;
    // The server has taken the entries up to this number.
    bool SettleHistoryOutbox(qint64 lastId, QString* error);

private:
    bool exec(const QString& sql, QString* error) const;
    bool ensureOutboxColumns(QString* error);
    struct Statements;
    bool insertOne(Statements& statements, const ArchiveRow& row, const Actor& actor, const QDateTime& now,
                   bool* added, std::vector<HistoryEntry>* changes, QString* error);
    bool insertAll(QSqlDatabase& db, const std::vector<ArchiveRow>& rows, int* added, QString* error,
                   const Actor& actor, std::vector<HistoryEntry>* changes);
    bool migrate(QSqlDatabase& db, int upTo, QString* error);

    QString path_;
    QString connection_;
};

}  // namespace archive
