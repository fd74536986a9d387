#include "CaptureRecovery.h"

#include "SafeSave.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <sys/stat.h>
#endif

namespace tarvo {

namespace {

const QString kSuffix = QStringLiteral(".rec");
constexpr int kCheckLength = 8;

#ifndef Q_OS_UNIX
// The recovery file's writes, syncs and lock are POSIX calls; until the Windows file layer
// exists, every row that should be kept says that it is not (the window warns on each).
const QString kNoRecoveryFile = QStringLiteral("в версии для Windows файл восстановления ещё не ведётся");
#endif

QByteArray check(QByteArrayView body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(kCheckLength);
}

// The lock of a recovery file: beside it, never moved aside with it.
QString lockPathFor(QString recoveryPath)
{
    recoveryPath.chop(kSuffix.size());
    return recoveryPath + QStringLiteral(".lock");
}

// Whether a window holds the lock of this recovery file now.
bool lockedElsewhere(const QString& recoveryPath)
{
#ifndef Q_OS_UNIX
    Q_UNUSED(recoveryPath);
    return false;  // no window takes the lock there (SetJournal)
#else
    const int fd = ::open(QFile::encodeName(lockPathFor(recoveryPath)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
#endif
}

// Makes the folder with any missing parents; each new folder's name is synced in its parent,
// or a power cut could take the folder, and the rows in it, away again.
bool makeFolderDurably(const QString& folder)
{
    QStringList created;
    for (QString d = QDir::cleanPath(QDir(folder).absolutePath()); !QFileInfo::exists(d) && d != QLatin1String("/");
         d = QFileInfo(d).absolutePath())
        created.prepend(d);
    if (!QDir().mkpath(folder))
        return false;
    for (const QString& d : created)
        ardvik::SyncFolder(QFileInfo(d).absolutePath());
    return true;
}

}  // namespace

QByteArray RecoveryLine(char kind, const QString& payload)
{
    QByteArray body;
    body.append(kind);
    body.append(' ');
    body.append(payload.toUtf8());
    return body + ' ' + check(body) + '\n';
}

RecoveryContent ParseRecovery(const QByteArray& bytes)
{
    RecoveryContent out;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', pos);
        const bool complete = end >= 0;
        if (!complete)
            end = bytes.size();
        const QByteArrayView line = QByteArrayView(bytes).sliced(pos, end - pos);
        pos = end + 1;
        const qsizetype blank = line.lastIndexOf(' ');
        // A line without its line end was cut off by a crash, whatever its check says.
        if (!complete || blank < 2 || line.size() - blank - 1 != kCheckLength || line[1] != ' '
            || check(line.first(blank)) != line.sliced(blank + 1)) {
            if (!line.isEmpty())
                ++out.damagedLines;
            continue;
        }
        const char kind = line[0];
        const QString payload = QString::fromUtf8(line.sliced(2, blank - 2));
        switch (kind) {
        case 'J': out.journalPath = payload; break;
        case 'R': {
            const qsizetype sep = payload.indexOf(QLatin1Char(' '));
            if (sep < 0) {
                ++out.damagedLines;
                break;
            }
            out.rows.push_back({payload.left(sep), payload.mid(sep + 1)});
            out.unacknowledgedKey = out.rows.back().key;
            break;
        }
        case 'A':
            if (out.unacknowledgedKey == payload)
                out.unacknowledgedKey.clear();
            break;
        case 'P': out.unacknowledgedKey = payload; break;
        default: ++out.damagedLines;
        }
    }
    return out;
}

QString RecordKey(const TMeasurementResult& r)
{
    QByteArray raw;
    raw.append(reinterpret_cast<const char*>(&r.ValueMask), sizeof r.ValueMask);
    raw.append(reinterpret_cast<const char*>(&r.Calibration), sizeof r.Calibration);
    raw.append(reinterpret_cast<const char*>(r.Values.data()), qsizetype(sizeof(double) * r.Values.size()));
    return QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha1).toHex().left(16));
}

QString DefaultRecoveryFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("recovery"));
}

QString RecoveryPathFor(const QString& absoluteJournalPath, const QString& folder)
{
    const QFileInfo info(absoluteJournalPath);
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(absoluteJournalPath.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return QDir(folder).filePath(info.fileName() + QLatin1Char('.') + hash + kSuffix);
}

TCaptureRecovery::TCaptureRecovery(QString folder) : folder_(std::move(folder)) {}

TCaptureRecovery::~TCaptureRecovery()
{
    const std::lock_guard lock(mutex_);
    keepQueued();
    closeFile();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

void TCaptureRecovery::closeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool TCaptureRecovery::SetJournal(const QString& absoluteJournalPath)
{
    const std::lock_guard guard(mutex_);
    if (absoluteJournalPath == journal_)
        return true;
    // Rows taken so far belong to the journal they were captured into.
    keepQueued();
    int lock = -1;
#ifdef Q_OS_UNIX
    if (!folder_.isEmpty() && makeFolderDurably(folder_)) {
        const QByteArray lockPath = QFile::encodeName(lockPathFor(RecoveryPathFor(absoluteJournalPath, folder_)));
        lock = ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(lock);
            if (held)
                return false;
            lock = -1;  // a file system without locks: kept as before, unguarded
        }
    }
#endif
    closeFile();
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = lock;
    journal_ = absoluteJournalPath;
    return true;
}

void TCaptureRecovery::Release()
{
    const std::lock_guard lock(mutex_);
    keepQueued();
    closeFile();
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
    journal_.clear();
}

QString TCaptureRecovery::Path() const
{
    return folder_.isEmpty() || journal_.isEmpty() ? QString() : RecoveryPathFor(journal_, folder_);
}

RecoveryContent TCaptureRecovery::ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ParseRecovery(f.readAll());
}

RecoveryContent TCaptureRecovery::Read() const
{
    const std::lock_guard lock(mutex_);  // never half a line being written
    return ReadFile(Path());
}

bool TCaptureRecovery::ensureOpen(QString* error)
{
    if (fd_ >= 0)
        return true;
    const QString path = Path();
    if (path.isEmpty()) {
        *error = QStringLiteral("нет папки для данных программы");
        return false;
    }
    if (!makeFolderDurably(folder_)) {
        *error = QStringLiteral("не удаётся создать папку ") + QDir::toNativeSeparators(folder_);
        return false;
    }
#ifndef Q_OS_UNIX
    *error = kNoRecoveryFile;
    return false;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = ardvik::FileErrorText(errno);
        return false;
    }
    fd_ = fd;
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    if (size == 0) {
        // A new file: whose rows these are, then the file's name made durable in its folder.
        if (!writeDurably(RecoveryLine('J', journal_), true, error)) {
            closeFile();
            return false;
        }
        ardvik::SyncFolder(folder_);
        return true;
    }
    // A tail cut off by a crash is ended first, so the next row is not glued onto it.
    char last = 0;
    if (size > 0 && ::pread(fd_, &last, 1, size - 1) == 1 && last != '\n'
        && !writeDurably(QByteArrayLiteral("\n"), true, error)) {
        closeFile();
        return false;
    }
    return true;
#endif
}

bool TCaptureRecovery::writeDurably(const QByteArray& bytes, bool sync, QString* error)
{
#ifndef Q_OS_UNIX
    Q_UNUSED(bytes);
    Q_UNUSED(sync);
    if (error)
        *error = kNoRecoveryFile;
    return false;
#else
    // A write that fails midway is taken back: its fragment would swallow the next line.
    const off_t before = ::lseek(fd_, 0, SEEK_END);
    const auto fail = [&](int err) {
        if (error)
            *error = ardvik::FileErrorText(err);
        if (before >= 0 && ::ftruncate(fd_, before) == 0)
            ::fdatasync(fd_);
        return false;
    };
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        p += n;
        left -= n;
    }
    if (sync && ::fdatasync(fd_) != 0)
        return fail(errno);
    return true;
#endif
}

bool TCaptureRecovery::AppendRow(const QString& key, const QString& rowText, QString* error)
{
    QueueRow(key, rowText);
    return KeepQueued(error);
}

void TCaptureRecovery::QueueRow(const QString& key, const QString& rowText)
{
    const std::lock_guard lock(mutex_);
    queue_.push_back({RecoveryLine('R', key + QLatin1Char(' ') + rowText), true});
}

void TCaptureRecovery::QueueAcknowledged(const QString& key)
{
    const std::lock_guard lock(mutex_);
    queue_.push_back({RecoveryLine('A', key), false});
}

bool TCaptureRecovery::KeepQueued(QString* error)
{
    const std::lock_guard lock(mutex_);
    keepQueued();
    if (!queueError_)
        return true;
    if (error)
        *error = *queueError_;
    queueError_.reset();
    return false;
}

bool TCaptureRecovery::keepQueued()
{
    if (queue_.empty())
        return true;
    QByteArray bytes;
    bool rows = false;
    for (const Queued& q : queue_) {
        bytes += q.line;
        rows = rows || q.row;
    }
    queue_.clear();
    // A note alone starts no file: nothing was captured into this journal's.
    if (!rows && fd_ < 0 && !QFileInfo::exists(Path()))
        return true;
    QString error;
    if (ensureOpen(&error) && writeDurably(bytes, true, &error))
        return true;
    if (rows)
        queueError_ = error;
    return false;
}

bool TCaptureRecovery::AppendRows(const std::vector<RecoveredRow>& rows, QString* error)
{
    if (rows.empty())
        return true;
    const std::lock_guard lock(mutex_);
    keepQueued();
    if (!ensureOpen(error))
        return false;
    QByteArray bytes;
    for (const RecoveredRow& r : rows)
        bytes += RecoveryLine('R', r.key + QLatin1Char(' ') + r.text);
    return writeDurably(bytes, true, error);
}

bool TCaptureRecovery::NoteAcknowledged(const QString& key)
{
    QueueAcknowledged(key);
    const std::lock_guard lock(mutex_);
    return keepQueued();
}

bool TCaptureRecovery::Clear(const QString& unacknowledgedKey, QString* error)
{
    const QString path = Path();
    if (path.isEmpty())
        return true;
    const std::lock_guard lock(mutex_);
    keepQueued();
    if (fd_ < 0 && !QFileInfo::exists(path) && unacknowledgedKey.isEmpty())
        return true;
    if (!ensureOpen(error))
        return false;
    if (::ftruncate(fd_, 0) != 0) {
        *error = ardvik::FileErrorText(errno);
        return false;
    }
    QByteArray bytes = RecoveryLine('J', journal_);
    if (!unacknowledgedKey.isEmpty())
        bytes += RecoveryLine('P', unacknowledgedKey);
    return writeDurably(bytes, true, error);
}

QString TCaptureRecovery::MoveAside(const QString& path, QString* error)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString target = path + QLatin1Char('.') + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QLatin1Char('.') + stamp + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        if (error)
            *error = ardvik::FileErrorText(errno);
        return QString();
    }
    ardvik::SyncFolder(QFileInfo(path).absolutePath());
    return target;
}

QString TCaptureRecovery::MoveOwnAside(QString* error)
{
    const std::lock_guard lock(mutex_);
    keepQueued();
    closeFile();
    return MoveAside(Path(), error);
}

QStringList TCaptureRecovery::Orphans() const
{
    QStringList out;
    if (folder_.isEmpty())
        return out;
    const QString own = Path();
    const QFileInfoList files =
        QDir(folder_).entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& f : files) {
        // Another window's journal that is not saved yet is no orphan.
        if (f.absoluteFilePath() == QFileInfo(own).absoluteFilePath() || lockedElsewhere(f.absoluteFilePath()))
            continue;
        const RecoveryContent c = ReadFile(f.absoluteFilePath());
        if (!c.rows.empty() && !c.journalPath.isEmpty() && !QFileInfo::exists(c.journalPath))
            out << f.absoluteFilePath();
    }
    return out;
}

}  // namespace tarvo
