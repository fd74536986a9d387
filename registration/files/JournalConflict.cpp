#include "JournalConflict.h"

#include "JournalFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace tarvo {

namespace {

QByteArray hashOf(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

}  // namespace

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
        QCryptographicHash h(QCryptographicHash::Sha256);
        if (f.open(QIODevice::ReadOnly) && h.addData(&f))
            s.hash = h.result();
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
        while (cells.size() < kColumnCount - 1)
            cells << QString();
        const QString text = cells.join(u'\t');
        if (entryRow || text.count(u'\t') == text.size())
            continue;
        auto it = held.find(text);
        if (it != held.end() && *it > 0) {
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
    const QString stem = dot > 0 ? file.left(dot) : file;
    const QString suffix = dot > 0 ? file.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = folder + stem + QStringLiteral(" (%1)").arg(n) + suffix;
        if (!exists(candidate))
            return candidate;
    }
}

}  // namespace tarvo
