#pragma once
// A thread of the window's own for disc work that must not hold the window while polling is off
// or the line is down: the retries of what the recovery file and the archive still owe.

#include <QObject>
#include <QThread>

#include <functional>

namespace tarvo {

class TDiscWorker : public QObject {
public:
    explicit TDiscWorker(QObject* parent = nullptr);
    // Waits for the work under way; its `done` is not called any more.
    ~TDiscWorker() override;

    // Runs `work` on the thread, then `done` (may be empty) on the thread that owns this object.
    // False, and nothing done, while an earlier piece is under way.
    bool Run(std::function<void()> work, std::function<void()> done);
    bool Busy() const { return busy_; }
    // Runs on the thread as it ends: what the work made there (a database connection) goes there.
    void AtEnd(std::function<void()> atEnd) { atEnd_ = std::move(atEnd); }

private:
    QThread thread_;
    QObject* inThread_ = nullptr;
    bool busy_ = false;
    std::function<void()> atEnd_;
};

}  // namespace tarvo
