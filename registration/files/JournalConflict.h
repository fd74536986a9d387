#pragma once
// A save never silently replaces rows someone else put in the journal file: the window keeps
// a stamp of the file as it loaded or last wrote it, and before it writes it compares the file
// with that stamp.
//
// Invariants:
// - A file is unchanged only when its size and its content hash are those of the stamp; a new
//   modification time alone (a copy of the same bytes, a touch) is no change, a file of the
//   same size and time with other bytes is one.
// - A file that appeared where the window started a journal that was not on the disk is a
//   change; a file that went away is not (nobody's rows are in it to lose).
// - The rows merged in are the other file's rows that the window does not hold, compared by
//   their text (cells 1..31), counted: a row the file holds twice and the window once comes in
//   once. Empty rows and the file's own entry row (its last row, with no date) are not rows to
//   merge.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tarvo {

// A content hash to tell a file that changed from one that did not: quick (the journal is
// hashed at every read and save), not meant against anyone forging a file. The same bytes give
// the same result however they are fed in.
class JournalHash {
public:
    void Add(QByteArrayView bytes);
    QByteArray Result() const;

private:
    static constexpr qsizetype kChunk = 1 << 20;
    QByteArray pending_;
    size_t state_ = 0x6a09e667f3bcc908ULL & ~size_t(0);
    qint64 total_ = 0;
};

struct JournalStamp {
    bool known = false;   // false: nothing to compare with (the save asks nothing)
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;
    QByteArray hash;      // of the whole content; empty when not worked out
};

// The stamp of bytes just read from or written to the file at path (its time from the disk).
JournalStamp StampOfBytes(const QString& path, const QByteArray& bytes);
// The stamp of a file not on the disk.
JournalStamp MissingStamp();
// The file as it is now; its content is hashed only when its size matches `known` (a size of
// its own already tells it changed).
JournalStamp CurrentStamp(const QString& path, const JournalStamp& known);

enum class JournalChange { None, Changed, Appeared };
JournalChange CompareStamps(const JournalStamp& known, const JournalStamp& now);

// The texts (cells 1..31 joined by TABs) of the rows of `theirs` (rows as ParseJournal gives
// them) that `ours` does not hold, in their order.
std::vector<QString> RowsToMerge(const std::vector<QStringList>& theirs, const std::vector<QString>& ours);

// A free name beside the journal for keeping both: "Журнал (2).txt", "Журнал (3).txt", ...
// (the folder part of the name kept as it is written).
QString KeepBothName(const QString& name, const std::function<bool(const QString&)>& exists);

}  // namespace tarvo
