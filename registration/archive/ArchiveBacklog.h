#pragma once
// The rows the station archive still owes: captured (or saved) while the archive could not take
// them (a full or failing disc, the file held by another program). They wait here, in the order
// they came, until an attempt puts them all in; any thread may add or try. The archive keys its
// rows, so a row tried again after a commit whose outcome was unclear is not doubled.

#include "ArchiveRow.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace archive {

class ArchiveBacklog {
public:
    // Puts rows into the archive in one transaction; false with a Russian reason.
    using Insert = std::function<bool(const std::vector<ArchiveRow>& rows, QString* error)>;

    void Add(ArchiveRow row);
    void Add(std::vector<ArchiveRow> rows);
    // Rows waiting; any thread, without waiting for an attempt under way.
    qint64 Count() const { return count_.load(); }
    // The journal cells (1..31) of the rows waiting, an attempt under way included.
    std::vector<QStringList> WaitingCells() const;
    // Tries to put every waiting row in, the oldest first; they leave the backlog only once
    // inserted. True when nothing is left of what was there at the start. One attempt at a time.
    bool Flush(const Insert& insert, QString* error);

private:
    std::mutex flushing_;       // one attempt at a time
    mutable std::mutex mutex_;  // the rows
    std::vector<ArchiveRow> rows_;
    std::atomic<qint64> count_{0};
};

}  // namespace archive
