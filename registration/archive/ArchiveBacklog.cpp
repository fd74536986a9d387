/*
 * Holds the waiting rows in a queue behind one mutex and lends a copy of them to the caller's
 * insert function. Add appends at the back and Flush erases from the front, each storing the new
 * size before it lets go of the row lock.
 */
#include "ArchiveBacklog.h"

namespace archive {

void ArchiveBacklog::Add(ArchiveRow row)
{
    const std::lock_guard lock(mutex_);
    rows_.push_back(std::move(row));
    count_.store(qint64(rows_.size()));
}

void ArchiveBacklog::Add(std::vector<ArchiveRow> rows)
{
    const std::lock_guard lock(mutex_);
    for (ArchiveRow& r : rows)
        rows_.push_back(std::move(r));
    count_.store(qint64(rows_.size()));
}

std::vector<QStringList> ArchiveBacklog::WaitingCells() const
{
    const std::lock_guard lock(mutex_);
    std::vector<QStringList> cells;
    cells.reserve(rows_.size());
    for (const ArchiveRow& r : rows_)
        if (!r.cells.isEmpty())
            cells.push_back(r.cells);
    return cells;
}

bool ArchiveBacklog::Flush(const Insert& insert, QString* error)
{
    const std::lock_guard attempt(flushing_);
    std::vector<ArchiveRow> rows;
    {
        const std::lock_guard lock(mutex_);
        // Insert works on a copy, so Add and WaitingCells need not wait for its transaction. With
        // 3 rows copied and 2 added meanwhile, success erases the first 3 and leaves 2; failure
        // leaves all 5.
        rows = rows_;
    }
    if (rows.empty())
        return true;
    if (!insert(rows, error))
        return false;
    // Only Flush takes rows away, and only from the front: the first ones are those inserted.
    const std::lock_guard lock(mutex_);
    rows_.erase(rows_.begin(), rows_.begin() + std::ptrdiff_t(rows.size()));
    count_.store(qint64(rows_.size()));
    return true;
}

}  // namespace archive
