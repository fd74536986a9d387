/*
 * Tells whether a journal file changed since it was last read or written, and helps to keep both
 * sides' rows when it did. The stamp remembered from that time goes to CurrentStamp(), which takes
 * a new one from the disk, and CompareStamps() judges the pair. RowsToMerge() then picks the rows
 * to bring in, while KeepBothName() finds a second file name instead.
 */
#include "JournalConflict.h"

#include "JournalFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace tarvo {

namespace {

QByteArray hashOf(QByteArrayView bytes)
{
    JournalHash h;
    h.Add(bytes);
    return h.Result();
}

}  // namespace

void JournalHash::Add(QByteArrayView bytes)
{
    total_ += bytes.size();
    // Hashed in whole chunks, so that the pieces a reader happens to get do not matter.
    while (!bytes.isEmpty()) {
        // Tops up the pending chunk of 1048576 bytes. With 1000000 pending and 100000 arriving,
        // 48576 complete the chunk and 51424 begin the next.
        const qsizetype take = std::min(bytes.size(), kChunk - pending_.size());
        pending_.append(bytes.first(take));
        bytes = bytes.sliced(take);
        if (pending_.size() == kChunk) {
            // The state so far seeds the next chunk, so the order of chunks counts too.
            state_ = qHashBits(pending_.constData(), size_t(pending_.size()), state_);
            pending_.clear();
        }
    }
}

// Hashes the unfinished chunk without storing the outcome, so Add() may go on afterwards. The
// bytes are the machine's own form of the numbers, fit for comparing within the running program,
// not for keeping.
QByteArray JournalHash::Result() const
{
    const size_t last = qHashBits(pending_.constData(), size_t(pending_.size()), state_);
    QByteArray out;
    out.append(reinterpret_cast<const char*>(&last), sizeof last);
    out.append(reinterpret_cast<const char*>(&total_), sizeof total_);
    return out;
}

JournalStamp StampOfBytes(const QString& path, const QByteArray& bytes)
{
    JournalStamp s;
    s.known = true;
    s.exists = true;
    s.size = bytes.size();
    s.modified = QFileInfo(path).lastModified();
    s.hash = hashOf(bytes);
    return s;
}

// Unlike a default stamp this one is known, so a file found later counts as Appeared.
JournalStamp MissingStamp()
{
    JournalStamp s;
    s.known = true;
    return s;
}

JournalStamp CurrentStamp(const QString& path, const JournalStamp& known)
{
    JournalStamp s;
    s.known = true;
    const QFileInfo info(path);
    if (!info.exists())
        return s;
    s.exists = true;
    s.size = info.size();
    s.modified = info.lastModified();
    if (known.exists && s.size == known.size) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            JournalHash h;
            bool whole = true;
            while (whole && !f.atEnd()) {
                const QByteArray piece = f.read(1 << 20);
                // An empty piece before the end means the read failed; stopping here keeps the
                // loop from running forever.
                whole = !piece.isEmpty();
                h.Add(piece);
            }
            if (whole && f.error() == QFileDevice::NoError)
                s.hash = h.Result();
        }
        // Unreadable: no hash, taken as changed; the save then says what it can.
    }
    return s;
}

JournalChange CompareStamps(const JournalStamp& known, const JournalStamp& now)
{
    if (!known.known || !now.exists)
        return JournalChange::None;
    if (!known.exists)
        return JournalChange::Appeared;
    // Result() is never empty, even for an empty file, so a stamp left without a hash does not
    // match a real one.
    if (now.size != known.size || now.hash != known.hash)
        return JournalChange::Changed;
    return JournalChange::None;
}

std::vector<QString> RowsToMerge(const std::vector<QStringList>& theirs, const std::vector<QString>& ours)
{
    QHash<QString, int> held;
    for (const QString& r : ours)
        ++held[r];
    std::vector<QString> out;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        const QStringList& row = theirs[i];
        const bool entryRow = i + 1 == theirs.size() && row.value(kDateColumn).isEmpty();
        QStringList cells = row.mid(1);
        // Short rows are padded so that their text has as many TABs as a full row and can equal
        // one in ours.
        while (cells.size() < kColumnCount - 1)
            cells << QString();
        const QString text = cells.join(u'\t');
        if (entryRow || text.count(u'\t') == text.size())
            continue;
        auto it = held.find(text);
        if (it != held.end() && *it > 0) {
            // Each held copy cancels one of theirs: with A, A, B against a single A, the second A
            // and B come out.
            --*it;
            continue;
        }
        out.push_back(text);
    }
    return out;
}

QString KeepBothName(const QString& name, const std::function<bool(const QString&)>& exists)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const QString folder = name.left(slash + 1);
    const QString file = name.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts no suffix: ".txt" becomes ".txt (2)", while "d/Log.txt" becomes
    // "d/Log (2).txt".
    const QString stem = dot > 0 ? file.left(dot) : file;
    const QString suffix = dot > 0 ? file.mid(dot) : QString();
    for (int n = 2;; ++n) {
        // The number is put in before the parts are joined, so a "%1" in the file's own name stays
        // as it is.
        const QString candidate = folder + stem + QStringLiteral(" (%1)").arg(n) + suffix;
        if (!exists(candidate))
            return candidate;
    }
}

}  // namespace tarvo
