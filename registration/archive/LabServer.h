#pragma once
// The lab's PostgreSQL server: where the stations send their archived rows, idempotently by the
// row key, so retries, crashes and several stations never double or lose a row. The password is
// never kept by the program: libpq takes it from ~/.pgpass or PGPASSWORD.

#include "StationArchive.h"

#include <QString>

#include <vector>

namespace archive {

struct ServerSettings {
    QString host;      // empty: no server configured
    int port = 5432;
    QString database;
    QString user;
    QString station;   // the station name rows are sent under; empty: the host name

    bool Configured() const { return !host.isEmpty(); }
};

// The station name for rows: the one from the settings, else the computer's host name.
QString StationName(const QString& configured);
QString HostName();

class LabServer {
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr int kBatchRows = 1000;

    explicit LabServer(ServerSettings settings);
    ~LabServer();
    LabServer(const LabServer&) = delete;
    LabServer& operator=(const LabServer&) = delete;

    // Connects and, the first time, creates or migrates the server's tables. False with a
    // Russian reason (the server away, the password refused, a right missing: which one).
    bool Connect(QString* error);
    void Disconnect();

    // Sends the rows in one transaction; a key the server has already changes nothing.
    bool Send(const std::vector<OutboxItem>& items, QString* error);
    std::vector<ArchiveRow> Query(const ArchiveFilter& filter, QString* error) const;
    // One page of a search and the count of its rows (ArchiveQuery.cpp); -1 when the count fails.
    bool Page(const PageRequest& request, ArchivePage* page, QString* error) const;
    qint64 Count(const ArchiveFilter& filter, QString* error) const;

private:
    bool ensureSchema(QString* error);
    QString reasonOf(const QString& text) const;

    ServerSettings settings_;
    QString connection_;
};

// Sends every row of the outbox in capture order, batch by batch, removing each batch once the
// server has committed it. `sent` counts the rows sent. Stops at the first failure, with a
// Russian reason; what was not sent stays in the outbox.
bool PushOutbox(StationArchive& archive, LabServer& server, int* sent, QString* error,
                int batchRows = LabServer::kBatchRows);

// The status line's words for rows waiting: "Не отправлено на сервер: N"; empty for none.
QString WaitingText(qint64 waiting);

}  // namespace archive
