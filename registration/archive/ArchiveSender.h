#pragma once
// Sends the station archive's outbox to the lab server from a thread of its own, so a server
// that is slow or away never holds up capture or the window: now and then, and soon after each
// new row. Says after each attempt how many rows still wait.

#include "LabServer.h"

#include <QObject>
#include <QThread>

namespace archive {

class ArchiveSender : public QObject {
    Q_OBJECT
public:
    ArchiveSender(QString archivePath, ServerSettings settings, int retryMs = 30000, QObject* parent = nullptr);
    ~ArchiveSender() override;

    void Start();
    // Asks for a push as soon as the thread is free; any thread may call it.
    void SendSoon();
    // Ends the thread after the push under way, if any.
    void WaitForStop();

signals:
    // After each attempt: rows still waiting, rows the server refused, and why the last attempt
    // failed (Russian; empty after a success).
    void Waiting(qint64 count, qint64 refused, const QString& error);
    // Before Waiting, after an attempt that the server took rows from: how many, and how many
    // still wait.
    void Sent(int rows, qint64 waiting);

private:
    class Worker;
    QThread thread_;
    Worker* worker_ = nullptr;
};

}  // namespace archive
