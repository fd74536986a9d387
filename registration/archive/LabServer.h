#pragma once
// The lab's PostgreSQL server: where the stations send their archived rows, idempotently by the
// row key, so retries, crashes and several stations never double or lose a row. The password is
// never kept by the program: libpq takes it from ~/.pgpass (on Windows
// %APPDATA%\postgresql\pgpass.conf) or PGPASSWORD. The connection is
// TLS with the server's certificate checked against the lab's CA unless the settings say less.

#include "StationArchive.h"

#include <QString>

#include <functional>
#include <map>
#include <vector>

class QSqlError;

namespace archive {

struct ServerSettings {
    QString host;      // empty: no server configured
    int port = 5432;
    QString database;
    QString user;
    QString station;   // the station name rows are sent under; empty: the host name
    QString sslMode = QStringLiteral("verify-full");  // verify-full, require or disable
    QString sslRootCert;  // the CA's certificate; empty: libpq's ~/.postgresql/root.crt (Windows: %APPDATA%)

    bool Configured() const { return !host.isEmpty(); }
};

// Why the SslMode cannot be used (Russian), empty when it can: verify-full, require, disable.
QString SslModeError(const QString& mode);
// The warning shown wherever the connection is plaintext (SslMode=disable); empty otherwise.
QString SslWarning(const ServerSettings& settings);
// libpq reads no password file that others may read: the Russian reason naming such a file
// (PGPASSFILE, else ~/.pgpass), empty when there is none or its mode is fine.
QString PasswordFileProblem();

// The station name for rows: the one from the settings, else the computer's host name.
QString StationName(const QString& configured);
QString HostName();

// Whether this build sends rows by COPY (it has libpq); otherwise as bound arrays.
bool PushesByCopy();

class LabServer {
public:
    static constexpr int kSchemaVersion = 3;
    // Rows a push reads and sends at once: large enough that the server's round trips and
    // transactions are a small part of a push by COPY.
    static constexpr int kBatchRows = 5000;

    explicit LabServer(ServerSettings settings);
    ~LabServer();
    LabServer(const LabServer&) = delete;
    LabServer& operator=(const LabServer&) = delete;

    // Connects and, the first time, creates or migrates the server's tables. False with a
    // Russian reason (the server away, its certificate not confirmed, a database not in UTF8,
    // the password refused, a right missing: which one).
    bool Connect(QString* error);
    void Disconnect();

    // Sends the rows; a key the server has already changes only what a station may change.
    // A row the server refuses (a value it cannot keep) is left out, its index and the server's
    // reason in `refused`, and the others go; false only when the batch as a whole failed
    // (connection, rights), with a Russian reason.
    bool Send(const std::vector<OutboxItem>& items, std::vector<std::pair<std::size_t, QString>>* refused,
              QString* error);
    // Sends history entries; an entry the server has (a retried push) is not added again.
    // False with a Russian reason.
    bool SendHistory(const std::vector<HistoryOutboxItem>& items, QString* error);
    std::vector<ArchiveRow> Query(const ArchiveFilter& filter, QString* error) const;
    // The rows of Query, each given to `row` as it is read and none kept; false with a Russian
    // reason when the read fails.
    bool Stream(const ArchiveFilter& filter, const std::function<void(ArchiveRow&&)>& row, QString* error,
                RowParts parts = RowParts::Whole) const;
    // One page of a search and the count of its rows (ArchiveQuery.cpp); -1 when the count fails.
    bool Page(const PageRequest& request, ArchivePage* page, QString* error) const;
    qint64 Count(const ArchiveFilter& filter, QString* error) const;

private:
    bool ensureSchema(QString* error);
    bool checkEncoding(QString* error);
    // BatchRefused: not sent, for a reason a row's values may give (or no COPY here); the bound
    // path then finds which rows, if any, the server refuses.
    enum class Outcome { Sent, RowsRefused, BatchRefused, Failed };
    // The batch by COPY through a staging table (LabServerCopy.cpp).
    Outcome copyRows(const std::vector<const OutboxItem*>& items, QString* error);
    // Failed with the Russian reason when the error is the connection's or the rights', else
    // BatchRefused.
    Outcome batchFailed(const QSqlError& e, QString* error) const;
    Outcome sendRange(const std::vector<const OutboxItem*>& items, std::size_t first, std::size_t count,
                      std::vector<std::pair<std::size_t, QString>>* refused, const std::vector<std::size_t>& index,
                      QString* error);
    QString reasonOf(const QString& text) const;
    // Binds the station to this login at its first push; Refused (with the reason) when the name
    // is another login's or this login sends for another station.
    enum class Binding { Bound, Refused, Failed };
    Binding bindStation(const QString& station, QString* error);

    ServerSettings settings_;
    QString connection_;
    bool owner_ = false;  // connected as the tables' owner, not as a station
    bool staged_ = false;  // this session's staging table for COPY is made
    QString bound_;       // the station this login is bound to, once seen
    std::map<QString, QString> refusedStations_;  // names this login may not send, and why
};

// Sends every row of the outbox in capture order, batch by batch, removing each batch once the
// server has committed it; a row the server refuses is set aside in the outbox with its reason.
// Then the history entries the server has not had, each once.
// `sent` counts the rows sent. Stops at the first failure, with a Russian reason; what was not
// sent stays in the outbox.
bool PushOutbox(StationArchive& archive, LabServer& server, int* sent, QString* error,
                int batchRows = LabServer::kBatchRows);

// The status line's words for rows waiting: "Не отправлено на сервер: N"; empty for none.
QString WaitingText(qint64 waiting);
// The archive status: rows waiting, rows the server refused ("Отклонено сервером: N"), and the
// plaintext warning, joined by "; "; empty when all is well.
QString ServerStatusText(qint64 waiting, qint64 refused, const ServerSettings& settings);
// A refused row as the CLI lists it: "сервер отклонил строку «key» (проба «…», время): reason".
QString RefusedText(const RefusedRow& row);

}  // namespace archive
