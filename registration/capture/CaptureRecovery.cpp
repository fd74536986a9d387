#include "CaptureRecovery.h"

#include "SafeSave.h"
#include "SystemReason.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvo {

#ifndef Q_OS_WIN
RecoveryLockCall recoveryLockCall = ::flock;
#endif

namespace {

// The file calls of the recovery file, one set per system. A handle is a descriptor, or on
// Windows a HANDLE (INVALID_HANDLE_VALUE is -1 as well); each call fails with the system's
// error code kept for errorText(lastError()).
using Handle = std::intptr_t;

#ifdef Q_OS_WIN

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}
HANDLE win(Handle h)
{
    return reinterpret_cast<HANDLE>(h);
}
unsigned long lastError()
{
    return ::GetLastError();
}
QString errorText(unsigned long code)
{
    return ardvik::win32ErrorText(code);
}
// Shared for reading, writing and renaming, as the descriptors of the POSIX side are: the
// window reads the file through Qt while it is open, and the moves aside rename it.
Handle openFile(const QString& path, DWORD access, DWORD disposition)
{
    const HANDLE h = ::CreateFileW(nativePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return reinterpret_cast<Handle>(h);
}
Handle openLockFile(const QString& path)
{
    return openFile(path, GENERIC_READ, OPEN_ALWAYS);
}
Handle openExistingLockFile(const QString& path)
{
    return openFile(path, GENERIC_READ, OPEN_EXISTING);
}
Handle openRecoveryFile(const QString& path)
{
    return openFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
}
void closeHandle(Handle h)
{
    ::CloseHandle(win(h));
}
// The whole file's lock, without waiting: ERROR_LOCK_VIOLATION while another handle has it.
bool tryLock(Handle h)
{
    OVERLAPPED at{};
    return ::LockFileEx(win(h), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at);
}
bool lockedByOther(unsigned long code)
{
    return code == ERROR_LOCK_VIOLATION;
}
qint64 fileSize(Handle h)
{
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(win(h), &size) ? qint64(size.QuadPart) : -1;
}
bool readAt(Handle h, char* out, qint64 offset)
{
    OVERLAPPED at{};
    at.Offset = DWORD(quint64(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD read = 0;
    return ::ReadFile(win(h), out, 1, &read, &at) && read == 1;
}
// Appends: the file's end is sought before each write, as O_APPEND does.
qint64 appendSome(Handle h, const char* p, qint64 size)
{
    LARGE_INTEGER zero{};
    DWORD written = 0;
    if (!::SetFilePointerEx(win(h), zero, nullptr, FILE_END)
        || !::WriteFile(win(h), p, DWORD(std::min<qint64>(size, 1 << 20)), &written, nullptr))
        return -1;
    if (written == 0) {
        ::SetLastError(ERROR_WRITE_FAULT);
        return -1;
    }
    return written;
}
bool syncData(Handle h)
{
    return ::FlushFileBuffers(win(h));
}
bool truncateTo(Handle h, qint64 length)
{
    LARGE_INTEGER at{};
    at.QuadPart = length;
    return ::SetFilePointerEx(win(h), at, nullptr, FILE_BEGIN) && ::SetEndOfFile(win(h));
}
bool renameFile(const QString& from, const QString& to)
{
    return ::MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

#else

int lastError()
{
    return errno;
}
QString errorText(int code)
{
    return ardvik::FileErrorText(code);
}
Handle openLockFile(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
}
Handle openExistingLockFile(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}
Handle openRecoveryFile(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}
void closeHandle(Handle h)
{
    ::close(int(h));
}
bool tryLock(Handle h)
{
    return recoveryLockCall(int(h), LOCK_EX | LOCK_NB) == 0;
}
bool lockedByOther(int code)
{
    return code == EWOULDBLOCK;
}
qint64 fileSize(Handle h)
{
    return ::lseek(int(h), 0, SEEK_END);
}
bool readAt(Handle h, char* out, qint64 offset)
{
    return ::pread(int(h), out, 1, off_t(offset)) == 1;
}
qint64 appendSome(Handle h, const char* p, qint64 size)
{
    for (;;) {
        const ssize_t n = ::write(int(h), p, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}
bool syncData(Handle h)
{
    return ::fdatasync(int(h)) == 0;
}
bool truncateTo(Handle h, qint64 length)
{
    return ::ftruncate(int(h), off_t(length)) == 0;
}
bool renameFile(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

#endif

const QString kSuffix = QStringLiteral(".rec");
// Eight of the 40 hex digits of a SHA-1: enough to notice a torn or altered line, and a fixed
// length the parser can test.
constexpr int kCheckLength = 8;

QByteArray check(QByteArrayView body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(kCheckLength);
}

// The lock of a recovery file: beside it, never moved aside with it.
QString lockPathFor(QString recoveryPath)
{
    // Expects a path that ends in the suffix: x.rec gives x.lock.
    recoveryPath.chop(kSuffix.size());
    return recoveryPath + QStringLiteral(".lock");
}

// Whether a window holds the lock of this recovery file now.
bool lockedElsewhere(const QString& recoveryPath)
{
    const Handle fd = openExistingLockFile(lockPathFor(recoveryPath));
    if (fd == -1)
        return false;
    const bool held = !tryLock(fd) && lockedByOther(lastError());
    closeHandle(fd);
    return held;
}

// Makes the folder with any missing parents; each new folder's name is synced in its parent,
// or a power cut could take the folder, and the rows in it, away again.
bool makeFolderDurably(const QString& folder)
{
    // The missing folders are listed before mkpath, since afterwards none is missing. With /a
    // present and /a/b/c wanted the list is /a/b, /a/b/c, so /a is synced first and then /a/b.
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

// Key k1 with kind A gives "A k1 ", the eight check digits and a line end. The payload may contain
// blanks but no line end, which would cut the line in two.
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
    // A batch written again after a failed write whose taking back failed too: each row once.
    QSet<QString> seen;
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
            if (!seen.contains(payload)) {
                seen.insert(payload);
                out.rows.push_back({payload.left(sep), payload.mid(sep + 1)});
            }
            out.unacknowledgedKey = payload.left(sep);
            break;
        }
        case 'A':
            out.acknowledgedKey = payload;
            if (out.unacknowledgedKey == payload)
                out.unacknowledgedKey.clear();
            break;
        case 'P': out.unacknowledgedKey = payload; break;
        default: ++out.damagedLines;
        }
    }
    return out;
}

// Hashes the bytes of the mask, the calibration and the values, so two results share a key only
// when these match bit for bit, bar a collision. Other members of the result have no part in it.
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

// The hash of the full path keeps journals of the same name in different folders apart. The path
// is hashed as text, so one file must always be given in the same spelling.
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
    if (lockFd_ != -1)
        closeHandle(lockFd_);
}

void TCaptureRecovery::closeFile()
{
    if (fd_ != -1)
        closeHandle(fd_);
    fd_ = -1;
    goodLength_ = -1;
}

void TCaptureRecovery::countOwed()
{
    int rows = 0;
    std::uint64_t first = lastRow_ + 1;
    for (const Queued& q : queue_)
        if (q.row) {
            first = std::min(first, q.row);
            ++rows;
        }
    firstOwed_.store(first);
    owed_.store(rows);
}

bool TCaptureRecovery::SetJournal(const QString& absoluteJournalPath, QString* unguarded)
{
    const std::lock_guard guard(mutex_);
    if (absoluteJournalPath == journal_)
        return true;
    // Rows taken so far belong to the journal they were captured into.
    keepQueued();
    Handle lock = -1;
    QString why;
    if (folder_.isEmpty()) {
        why = QStringLiteral("нет папки для данных программы");
    } else if (!makeFolderDurably(folder_)) {
        why = QStringLiteral("не удаётся создать папку ") + QDir::toNativeSeparators(folder_);
    } else {
        lock = openLockFile(lockPathFor(RecoveryPathFor(absoluteJournalPath, folder_)));
        if (lock == -1) {
            why = errorText(lastError());
        } else if (!tryLock(lock)) {
            const auto err = lastError();
            closeHandle(lock);
            if (lockedByOther(err))
                return false;
            lock = -1;  // a file system without locks (ENOLCK, EOPNOTSUPP): kept unguarded, and said
            why = errorText(err);
        }
    }
    if (unguarded)
        *unguarded = lock == -1 ? QStringLiteral("файл восстановления нельзя запереть: ") + why : QString();
    closeFile();
    if (lockFd_ != -1)
        closeHandle(lockFd_);
    lockFd_ = lock;
    journal_ = absoluteJournalPath;
    return true;
}

void TCaptureRecovery::Release()
{
    const std::lock_guard lock(mutex_);
    keepQueued();
    closeFile();
    if (lockFd_ != -1)
        closeHandle(lockFd_);
    lockFd_ = -1;
    journal_.clear();
}

QString TCaptureRecovery::Path() const
{
    return folder_.isEmpty() || journal_.isEmpty() ? QString() : RecoveryPathFor(journal_, folder_);
}

// A file that is missing or cannot be opened gives the same empty content as an empty file.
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
    if (fd_ != -1)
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
    const Handle fd = openRecoveryFile(path);
    if (fd == -1) {
        *error = errorText(lastError());
        return false;
    }
    fd_ = fd;
    const qint64 size = fileSize(fd_);
    goodLength_ = size;
    if (size == 0) {
        // A new file: whose rows these are, then the file's name made durable in its folder.
        if (!writeDurably(RecoveryLine('J', journal_), true, error)) {
            closeFile();
            return false;
        }
        ardvik::SyncFolder(folder_);
        return true;
    }
    // A tail cut off by a crash is ended first, so the next row is not glued onto it. It was
    // read as damaged and must stay so: cut just before its line end, a bare line end would make
    // it whole, and a row offered back (or given up) already would come again. No check holds an
    // upper-case letter.
    char last = 0;
    if (size > 0 && readAt(fd_, &last, size - 1) && last != '\n'
        && !writeDurably(QByteArrayLiteral("X\n"), true, error)) {
        closeFile();
        return false;
    }
    return true;
}

bool TCaptureRecovery::writeDurably(const QByteArray& bytes, bool sync, QString* error)
{
    // A write that fails midway is taken back: its fragment would swallow the next line. Should
    // taking it back have failed too, it is cut away now, or at least ended, so that it stays a
    // damaged line of its own.
    QByteArray out = bytes;
    qint64 before = fileSize(fd_);
    if (goodLength_ >= 0 && before != goodLength_) {
        if (truncateTo(fd_, goodLength_))
            before = goodLength_;
        else
            out.prepend('\n');
    }
    const auto fail = [&](auto err) {
        if (error)
            *error = errorText(err);
        if (before >= 0 && truncateTo(fd_, before))
            syncData(fd_);
        return false;
    };
    const char* p = out.constData();
    qsizetype left = out.size();
    while (left > 0) {
        const qint64 n = appendSome(fd_, p, left);
        if (n < 0)
            return fail(lastError());
        p += n;
        left -= n;
    }
    if (sync && !syncData(fd_))
        return fail(lastError());
    goodLength_ = before + qint64(out.size());
    return true;
}

bool TCaptureRecovery::AppendRow(const QString& key, const QString& rowText, QString* error)
{
    QueueRow(key, rowText);
    return KeepQueued(error);
}

std::uint64_t TCaptureRecovery::QueueRow(const QString& key, const QString& rowText)
{
    const std::lock_guard lock(queueMutex_);
    queue_.push_back({RecoveryLine('R', key + QLatin1Char(' ') + rowText), ++lastRow_});
    countOwed();
    return lastRow_;
}

void TCaptureRecovery::QueueAcknowledged(const QString& key)
{
    const std::lock_guard lock(queueMutex_);
    queue_.push_back({RecoveryLine('A', key), 0});
}

bool TCaptureRecovery::KeepQueued(QString* error)
{
    const std::lock_guard lock(mutex_);
    if (keepQueued() || owed_.load() == 0)
        return true;
    if (error)
        *error = queueError_.value_or(QString());
    return false;
}

bool TCaptureRecovery::keepQueued()
{
    std::vector<Queued> batch;
    {
        const std::lock_guard lock(queueMutex_);
        batch = queue_;
    }
    if (batch.empty())
        return true;
    // Only this function takes lines off the queue, from its front, under the file's lock: what
    // was queued meanwhile stays behind them.
    const auto done = [&] {
        const std::lock_guard lock(queueMutex_);
        queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(batch.size()));
        countOwed();
        return true;
    };
    QByteArray bytes;
    bool rows = false;
    for (const Queued& q : batch) {
        bytes += q.line;
        rows = rows || q.row;
    }
    // A note alone starts no file: nothing was captured into this journal's.
    if (!rows && fd_ == -1 && !QFileInfo::exists(Path()))
        return done();
    // Taken off the queue only once on the disc: what a full disc refused is tried again first
    // at the next attempt, in the order it was taken.
    QString error;
    if (ensureOpen(&error) && writeDurably(bytes, true, &error)) {
        queueError_.reset();
        return done();
    }
    queueError_ = error;
    return false;
}

bool TCaptureRecovery::AppendRows(const std::vector<RecoveredRow>& rows, QString* error)
{
    if (rows.empty())
        return true;
    const std::lock_guard lock(mutex_);
    // Rows queued earlier go first, which keeps the file in the order of capture.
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
    // Comes before the lock because QueueAcknowledged takes mutex_ itself.
    QueueAcknowledged(key);
    const std::lock_guard lock(mutex_);
    return keepQueued();
}

bool TCaptureRecovery::Clear(const QString& unacknowledgedKey, QString* error, const std::vector<RecoveredRow>& keep)
{
    const std::lock_guard lock(mutex_);
    // What is still queued is in the journal too: owed no more. A failed clearing below leaves
    // rows in the file that the journal holds, which the next start recognises.
    {
        const std::lock_guard queued(queueMutex_);
        queue_.clear();
        countOwed();
    }
    queueError_.reset();
    const QString path = Path();
    if (path.isEmpty())
        return true;
    if (fd_ == -1 && !QFileInfo::exists(path) && unacknowledgedKey.isEmpty() && keep.empty())
        return true;
    if (!ensureOpen(error))
        return false;
    const QString acknowledged = ReadFile(path).acknowledgedKey;
    QByteArray bytes = RecoveryLine('J', journal_);
    for (const RecoveredRow& row : keep)
        bytes += RecoveryLine('R', row.key + QLatin1Char(' ') + row.text);
    // Rows kept here are no record the analyser may still offer.
    if (!keep.empty())
        bytes += RecoveryLine('A', keep.back().key);
    if (!acknowledged.isEmpty())
        bytes += RecoveryLine('A', acknowledged);
    if (!unacknowledgedKey.isEmpty())
        bytes += RecoveryLine('P', unacknowledgedKey);
    // Replaced whole, never emptied in place: a cut leaves the old content (rows the journal
    // holds, which the next start recognises) or the new one, not an empty file that forgot
    // what the archive still owes and which record was acknowledged.
    closeFile();
    return ardvik::SaveFileSafely(path, bytes, error);
}

QString TCaptureRecovery::MoveAside(const QString& path, QString* error)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString target = path + QLatin1Char('.') + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QLatin1Char('.') + stamp + QLatin1Char('-') + QString::number(n);
    if (!renameFile(path, target)) {
        if (error)
            *error = errorText(lastError());
        return QString();
    }
    ardvik::SyncFolder(QFileInfo(path).absolutePath());
    return target;
}

QString TCaptureRecovery::MoveOwnAside(QString* error)
{
    const std::lock_guard lock(mutex_);
    keepQueued();
    // An open descriptor would follow the renamed file; once it is closed, the next write starts a
    // new file under the old name. The lock is kept.
    closeFile();
    return MoveAside(Path(), error);
}

QString TCaptureRecovery::AskedPathFor(const QString& recoveryPath)
{
    return recoveryPath + QStringLiteral(".asked");
}

QString TCaptureRecovery::MoveOwnAsideForQuestion(QString* error)
{
    const std::lock_guard lock(mutex_);
    keepQueued();
    closeFile();
    const QString path = Path();
    const QString target = AskedPathFor(path);
    // A question left unanswered earlier was taken back first; if that failed, its rows stay.
    if (QFileInfo::exists(target)) {
        if (error)
            *error = QStringLiteral("уже есть файл ") + QDir::toNativeSeparators(target);
        return QString();
    }
    if (!renameFile(path, target)) {
        if (error)
            *error = errorText(lastError());
        return QString();
    }
    ardvik::SyncFolder(QFileInfo(path).absolutePath());
    return target;
}

bool TCaptureRecovery::TakeBackAsked(QString* error)
{
    const std::lock_guard lock(mutex_);
    const QString path = Path();
    if (path.isEmpty())
        return true;
    const QString asked = AskedPathFor(path);
    if (!QFileInfo::exists(asked))
        return true;
    keepQueued();
    const RecoveryContent own = ReadFile(path);
    if (own.rows.empty() && own.unacknowledgedKey.isEmpty()) {
        // Nothing came since: the file is back as it was before the question.
        closeFile();
        if (!renameFile(asked, path)) {
            *error = errorText(lastError());
            return false;
        }
        ardvik::SyncFolder(folder_);
        return true;
    }
    // Rows came after the question was asked: the older ones join them.
    const RecoveryContent left = ReadFile(asked);
    QSet<QString> known;
    for (const RecoveredRow& r : own.rows)
        known.insert(r.key);
    QByteArray bytes;
    for (const RecoveredRow& r : left.rows)
        if (!known.contains(r.key))
            bytes += RecoveryLine('R', r.key + QLatin1Char(' ') + r.text);
    if (!bytes.isEmpty()) {
        // The record that stays unacknowledged is the one the file named before they came.
        if (left.unacknowledgedKey != left.rows.back().key)
            bytes += RecoveryLine('A', left.rows.back().key);
        if (!own.unacknowledgedKey.isEmpty())
            bytes += RecoveryLine('P', own.unacknowledgedKey);
        if (!ensureOpen(error) || !writeDurably(bytes, true, error))
            return false;
    }
    if (!QFile::remove(asked)) {
        *error = QStringLiteral("не удаётся удалить файл ") + QDir::toNativeSeparators(asked);
        return false;
    }
    ardvik::SyncFolder(folder_);
    return true;
}

QStringList TCaptureRecovery::Orphans() const
{
    QStringList out;
    if (folder_.isEmpty())
        return out;
    const QString own = Path();
    // Time alone sorts the newest first, so Reversed gives the oldest first.
    const QFileInfoList files =
        QDir(folder_).entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& f : files) {
        // Another window's journal that is not saved yet is no orphan.
        if (f.absoluteFilePath() == QFileInfo(own).absoluteFilePath() || lockedElsewhere(f.absoluteFilePath()))
            continue;
        const RecoveryContent c = ReadFile(f.absoluteFilePath());
        // A file counts only if it has rows and names a journal that does not exist; while the
        // journal exists, its file is left out.
        if (!c.rows.empty() && !c.journalPath.isEmpty() && !QFileInfo::exists(c.journalPath))
            out << f.absoluteFilePath();
    }
    return out;
}

}  // namespace tarvo
