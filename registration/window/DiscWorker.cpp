/*
 * Hands one piece of work at a time to an object living on a second thread, then posts the
 * completion back; Run belongs on the owner's thread, where busy_ is cleared without a lock.
 */
#include "DiscWorker.h"

namespace tarvo {

TDiscWorker::TDiscWorker(QObject* parent) : QObject(parent), inThread_(new QObject)
{
    thread_.setObjectName(QStringLiteral("DiscWorker"));
    inThread_->moveToThread(&thread_);
    // Direct, so that atEnd_ runs on the ending thread, whose event loop no longer takes queued
    // calls.
    connect(
        &thread_, &QThread::finished, inThread_,
        [this] {
            if (atEnd_)
                atEnd_();
        },
        Qt::DirectConnection);
    connect(&thread_, &QThread::finished, inThread_, &QObject::deleteLater);
    thread_.start();
}

TDiscWorker::~TDiscWorker()
{
    thread_.quit();
    thread_.wait();
}

bool TDiscWorker::Run(std::function<void()> work, std::function<void()> done)
{
    if (busy_)
        return false;
    busy_ = true;
    QMetaObject::invokeMethod(
        inThread_,
        [this, work = std::move(work), done = std::move(done)] {
            if (work)
                work();
            // Dropped unheard when this object is gone by then.
            QMetaObject::invokeMethod(
                this,
                [this, done] {
                    // Cleared before done, so done may itself call Run.
                    busy_ = false;
                    if (done)
                        done();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}

}  // namespace tarvo
