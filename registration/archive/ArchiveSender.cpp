/*
 * Pushes the station archive's outbox to the lab server from a worker thread. Start runs the
 * thread and queues begin, which sends at once and then at each timer tick; SendSoon queues
 * further sends in between. These run one after another in the thread's event loop, so the two
 * connections need no lock.
 */
#include "ArchiveSender.h"

#include <QTimer>

#include <memory>

namespace archive {

class ArchiveSender::Worker : public QObject {
public:
    Worker(QString path, ServerSettings settings, int retryMs, ArchiveSender* owner)
        : path_(std::move(path)), settings_(std::move(settings)), retryMs_(retryMs), owner_(owner)
    {
    }

    // In the thread: the database connections belong to the thread that made them.
    void begin()
    {
        // A QTimer must be started in the thread it belongs to, so it is made here and not in the
        // constructor, which runs in the owner's thread.
        timer_ = new QTimer(this);
        timer_->setInterval(retryMs_);
        connect(timer_, &QTimer::timeout, this, [this] { send(); });
        timer_->start();
        send();
    }

    void send()
    {
        QString error;
        // archive_ and server_ are set together, so a non-null archive_ means both exist. After a
        // failed open both stay null, -1 reports that the count is not known, and the next tick or
        // SendSoon tries again.
        if (!archive_) {
            auto a = std::make_unique<StationArchive>(path_);
            if (!a->Open(&error)) {
                emit owner_->Waiting(-1, 0, error);
                return;
            }
            archive_ = std::move(a);
            server_ = std::make_unique<LabServer>(settings_);
        }
        int sent = 0;
        PushOutbox(*archive_, *server_, &sent, &error);
        const qint64 waiting = archive_->OutboxCount();
        if (sent > 0)
            emit owner_->Sent(sent, waiting);
        emit owner_->Waiting(waiting, archive_->RefusedCount(), error);
    }

private:
    QString path_;
    ServerSettings settings_;
    int retryMs_;
    ArchiveSender* owner_;
    QTimer* timer_ = nullptr;
    std::unique_ptr<StationArchive> archive_;
    std::unique_ptr<LabServer> server_;
};

ArchiveSender::ArchiveSender(QString archivePath, ServerSettings settings, int retryMs, QObject* parent)
    : QObject(parent), worker_(new Worker(std::move(archivePath), std::move(settings), retryMs, this))
{
    thread_.setObjectName(QStringLiteral("ArchiveSender"));
    worker_->moveToThread(&thread_);
    // Deleted in its own thread as the thread ends, with its connections.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
}

ArchiveSender::~ArchiveSender()
{
    WaitForStop();
}

void ArchiveSender::Start()
{
    thread_.start();
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->begin(); }, Qt::QueuedConnection);
}

void ArchiveSender::SendSoon()
{
    // Before Start the request is dropped, and begin makes an attempt of its own once the thread
    // runs.
    if (thread_.isRunning())
        QMetaObject::invokeMethod(worker_, [w = worker_] { w->send(); }, Qt::QueuedConnection);
}

void ArchiveSender::WaitForStop()
{
    if (!thread_.isRunning())
        return;
    // quit only ends the event loop, so wait returns after a send under way has finished.
    thread_.quit();
    thread_.wait();
}

}  // namespace archive
