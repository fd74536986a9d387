#include "JournalLock.h"

#include "SafeSave.h"
#include "SystemReason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#else
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvo {

namespace {

const QByteArray kUser = "user";
const QByteArray kHost = "host";
const QByteArray kPid = "pid";
const QByteArray kSince = "since";
const QByteArray kJournal = "journal";

// The journals the windows of this process hold (canonical paths).
std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}
std::set<QString>& registry()
{
    static std::set<QString> held;
    return held;
}
bool heldHere(const QString& journal)
{
    const std::lock_guard lock(registryMutex());
    return registry().count(journal) != 0;
}

QString thisHost()
{
    return QSysInfo::machineHostName();
}

// The file calls of the lock, one set per system; an error is the system's code (errno, or
// GetLastError on Windows), worded by errorText.
#ifdef Q_OS_WIN
using SysError = unsigned long;
constexpr SysError kExists = ERROR_FILE_EXISTS;
constexpr SysError kBusy = ERROR_BUSY;
// Windows has hard links on NTFS only, and no link that fails on an existing name atomically
// across a share: the lock is created in place with CREATE_NEW and written at once.
constexpr bool kLinksFirst = false;
#else
using SysError = int;
constexpr SysError kExists = EEXIST;
constexpr SysError kBusy = EBUSY;
constexpr bool kLinksFirst = true;
#endif

struct FoundLock {
    bool exists = false;
    SysError error = 0;  // why it could not be read (0: read, or not there)
    QByteArray bytes;
    // The file itself: device and inode, or on Windows volume serial number and file index.
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 ageSeconds = 0;
};

#ifdef Q_OS_WIN

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString errorText(SysError code)
{
    return ardvik::win32ErrorText(code);
}

QString thisUser()
{
    wchar_t name[257] = {};
    DWORD size = 257;
    if (::GetUserNameW(name, &size))
        return QString::fromWCharArray(name);
    return QString::fromLocal8Bit(qgetenv("USERNAME"));
}

qint64 thisPid()
{
    return qint64(::GetCurrentProcessId());
}

bool processAlive(qint64 pid)
{
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return false;
    const HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!h)  // access denied: it runs, under another account; no such process: gone
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    // A process that ended keeps its number while a handle to it is open: it is gone all the same.
    DWORD code = 0;
    const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT
        && ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    ::CloseHandle(h);
    return running;
}

FoundLock readLock(const QString& lockPath)
{
    FoundLock f;
    // Shared for deleting: a window taking a stale lock over may remove it while this one reads.
    const HANDLE h = ::CreateFileW(nativePath(lockPath).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
            f.exists = true;
            f.error = err;
        }
        return f;
    }
    f.exists = true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info)) {
        f.dev = info.dwVolumeSerialNumber;
        f.ino = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        const auto ticks = [](const FILETIME& t) { return (qint64(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
        f.ageSeconds = (ticks(now) - ticks(info.ftLastWriteTime)) / 10000000;  // 100 ns each
    }
    char buf[4096];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            f.error = ::GetLastError();
            break;
        }
        if (n == 0)
            break;
        f.bytes.append(buf, n);
        if (f.bytes.size() > 65536)  // no lock of ours is that long
            break;
    }
    ::CloseHandle(h);
    return f;
}

// A new file with exactly this content (CREATE_NEW: the name must be free), flushed to the
// disk. Readable by every account through the folder's inherited rights: nothing to set.
SysError createWith(const QString& path, const QByteArray& content)
{
    const std::wstring name = nativePath(path);
    const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    DWORD written = 0;
    SysError err = 0;
    if (!::WriteFile(h, content.constData(), DWORD(content.size()), &written, nullptr))
        err = ::GetLastError();
    else if (written != DWORD(content.size()))
        err = ERROR_WRITE_FAULT;
    else if (!::FlushFileBuffers(h))
        err = ::GetLastError();
    ::CloseHandle(h);
    if (err)
        ::DeleteFileW(name.c_str());
    return err;
}

// 0, or why path could not be removed.
SysError removeFile(const QString& path)
{
    return ::DeleteFileW(nativePath(path).c_str()) ? 0 : ::GetLastError();
}

bool mayNotRemove(SysError err)
{
    return err == ERROR_ACCESS_DENIED;
}

SysError linkFile(const QString&, const QString&)
{
    return ERROR_NOT_SUPPORTED;
}

bool noLinksHere(SysError)
{
    return true;
}

void pauseBriefly()
{
    ::Sleep(10);
}

#else

QString errorText(SysError code)
{
    return ardvik::FileErrorText(code);
}

QString thisUser()
{
    const uid_t uid = ::geteuid();
    if (const passwd* pw = ::getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

qint64 thisPid()
{
    return qint64(::getpid());
}

bool processAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    // EPERM: it runs, under another account.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

FoundLock readLock(const QString& lockPath)
{
    FoundLock f;
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno != ENOENT) {
            f.exists = true;
            f.error = errno;
        }
        return f;
    }
    f.exists = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        f.dev = quint64(st.st_dev);
        f.ino = quint64(st.st_ino);
        f.ageSeconds = qint64(::time(nullptr)) - qint64(st.st_mtime);
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            f.error = errno;
            break;
        }
        if (n == 0)
            break;
        f.bytes.append(buf, n);
        if (f.bytes.size() > 65536)  // no lock of ours is that long
            break;
    }
    ::close(fd);
    return f;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return ::fsync(fd) == 0;
}

// A new file with exactly this content, readable by every account whatever the umask.
SysError createWith(const QString& path, const QByteArray& content)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    ::fchmod(fd, 0644);
    const bool ok = writeAll(fd, content);
    const int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(QFile::encodeName(path).constData());
        return err ? err : EIO;
    }
    return 0;
}

SysError removeFile(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : errno;
}

// A sticky folder: only the lock's owner (or the folder's) may remove it.
bool mayNotRemove(SysError err)
{
    return err == EPERM || err == EACCES;
}

SysError linkFile(const QString& from, const QString& to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
}

bool noLinksHere(SysError err)
{
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK;
}

void pauseBriefly()
{
    ::usleep(10000);
}

#endif

QString cannotMake(const QString& folder, SysError err)
{
    return QStringLiteral("в папке ") + QDir::toNativeSeparators(folder)
        + QStringLiteral(" нельзя отметить, что журнал открыт: ") + errorText(err);
}

}  // namespace

QByteArray FormatLockContent(const JournalLockHolder& h)
{
    QByteArray out;
    const auto line = [&out](const QByteArray& key, const QString& value) {
        QString v = value;
        v.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += key + '=' + v.toUtf8() + '\n';
    };
    line(kUser, h.user);
    line(kHost, h.host);
    line(kPid, QString::number(h.pid));
    line(kSince, h.since.toUTC().toString(Qt::ISODate));
    line(kJournal, h.journal);
    return out;
}

std::optional<JournalLockHolder> ParseLockContent(const QByteArray& bytes)
{
    // A file cut off before its last line end is damaged, whatever it holds.
    if (!bytes.endsWith('\n'))
        return std::nullopt;
    JournalLockHolder h;
    int seen = 0;
    for (const QByteArray& line : bytes.chopped(1).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            return std::nullopt;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        bool ok = true;
        if (key == kUser) {
            h.user = value;
            seen |= 1;
        } else if (key == kHost) {
            h.host = value;
            seen |= 2;
        } else if (key == kPid) {
            h.pid = value.toLongLong(&ok);
            seen |= 4;
        } else if (key == kSince) {
            h.since = QDateTime::fromString(value, Qt::ISODate);
            ok = h.since.isValid();
            seen |= 8;
        } else if (key == kJournal) {
            h.journal = value;
            seen |= 16;
        }  // a key of a later version is passed over
        if (!ok)
            return std::nullopt;
    }
    if (seen != 31 || h.pid <= 0 || h.host.isEmpty())
        return std::nullopt;
    return h;
}

LockVerdict JudgeLock(const LockFacts& f)
{
    if (!f.holder)
        return f.ageSeconds > kDamagedLockAge ? LockVerdict::Stale : LockVerdict::Held;
    if (f.holder->host != f.thisHost)
        return LockVerdict::Held;
    if (f.holder->pid == f.thisPid)
        return f.heldInThisProcess ? LockVerdict::Held : LockVerdict::Stale;
    return f.processAlive ? LockVerdict::Held : LockVerdict::Stale;
}

QString LockHolderText(const JournalLockHolder& h)
{
    if (h.user.isEmpty() && h.host.isEmpty())
        return QString();
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QString text = QStringLiteral("пользователь ") + h.user + QStringLiteral(", компьютер ") + h.host;
    if (h.since.isValid())
        text += QStringLiteral(", с ") + russian.toString(h.since.toLocalTime(), QStringLiteral("dd.MM.yyyy HH:mm"));
    return text;
}

QString CanonicalJournalPath(const QString& path)
{
    const QFileInfo info(path);
    const QString file = info.canonicalFilePath();
    if (!file.isEmpty())
        return file;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(folder).filePath(info.fileName());
}

QString JournalLockPathFor(const QString& canonicalJournalPath)
{
    const QFileInfo info(canonicalJournalPath);
    return QDir(info.absolutePath()).filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".lock"));
}

std::function<void()> JournalLock::beforeTakeOver;

JournalLock::~JournalLock()
{
    Release();
}

JournalLock::JournalLock(JournalLock&& other) noexcept
    : journal_(std::move(other.journal_)), lockPath_(std::move(other.lockPath_)), content_(std::move(other.content_))
{
    other.lockPath_.clear();
    other.journal_.clear();
}

JournalLock& JournalLock::operator=(JournalLock&& other) noexcept
{
    if (this != &other) {
        Release();
        journal_ = std::move(other.journal_);
        lockPath_ = std::move(other.lockPath_);
        content_ = std::move(other.content_);
        other.lockPath_.clear();
        other.journal_.clear();
    }
    return *this;
}

void JournalLock::Release()
{
    if (lockPath_.isEmpty())
        return;
    // Only our own: a lock taken over meanwhile (ours judged stale by mistake) stays.
    if (readLock(lockPath_).bytes == content_) {
        removeFile(lockPath_);
        ardvik::SyncFolder(QFileInfo(lockPath_).absolutePath());
    }
    {
        const std::lock_guard lock(registryMutex());
        registry().erase(journal_);
    }
    lockPath_.clear();
    journal_.clear();
    content_.clear();
}

LockAttempt JournalLock::Take(const QString& journalPath, const QDateTime& now)
{
    LockAttempt out;
    const QString journal = CanonicalJournalPath(journalPath);
    if (Holds() && journal == journal_) {
        out.state = LockState::Taken;
        return out;
    }
    const QString lockPath = JournalLockPathFor(journal);
    const QString folder = QFileInfo(lockPath).absolutePath();
    const qint64 pid = thisPid();
    const JournalLockHolder me{thisUser(), thisHost(), pid, now, journal};
    const QByteArray content = FormatLockContent(me);

    static std::atomic<int> counter{0};
    const QString temp = lockPath + QStringLiteral(".%1.%2.tmp").arg(pid).arg(++counter);
    if (kLinksFirst) {
        if (const SysError err = createWith(temp, content)) {
            out.reason = cannotMake(folder, err);
            return out;
        }
    }
    const auto dropTemp = [&] { removeFile(temp); };
    const auto taken = [&]() -> LockAttempt {
        LockAttempt a;
        ardvik::SyncFolder(folder);
        // A file system that does not honour O_EXCL or links lets another writer's content in.
        if (readLock(lockPath).bytes != content) {
            a.reason = QStringLiteral("в папке ") + QDir::toNativeSeparators(folder)
                + QStringLiteral(" отметка о том, что журнал открыт, не сохраняется");
            return a;
        }
        Release();
        journal_ = journal;
        lockPath_ = lockPath;
        content_ = content;
        {
            const std::lock_guard lock(registryMutex());
            registry().insert(journal_);
        }
        a.state = LockState::Taken;
        return a;
    };

    bool linksWork = kLinksFirst;
    for (int attempt = 0; attempt < 100; ++attempt) {
        SysError err = 0;
        if (linksWork) {
            err = linkFile(temp, lockPath);
            if (err == 0) {
                dropTemp();
                return taken();
            }
            if (noLinksHere(err)) {
                // No hard links here (some network shares): created in place with O_EXCL, and
                // a reader that meets it half-written takes it for held until it is complete.
                linksWork = false;
                dropTemp();
            }
        }
        if (!linksWork) {
            err = createWith(lockPath, content);
            if (err == 0)
                return taken();
        }
#ifdef Q_OS_WIN
        // A lock being removed by a window that is taking it over refuses a new one meanwhile.
        if (err == ERROR_ACCESS_DENIED && QFileInfo::exists(lockPath))
            err = kExists;
#endif
        if (err != kExists) {
            if (linksWork)
                dropTemp();
            out.reason = cannotMake(folder, err);
            return out;
        }

        // A lock is there: whose, and is it alive?
        const FoundLock found = readLock(lockPath);
        if (!found.exists)
            continue;  // it went meanwhile
        if (found.error) {
            if (linksWork)
                dropTemp();
            out.reason = QStringLiteral("в папке ") + QDir::toNativeSeparators(folder)
                + QStringLiteral(" нельзя прочитать, кем открыт журнал: ") + errorText(found.error);
            return out;
        }
        LockFacts facts;
        facts.holder = ParseLockContent(found.bytes);
        facts.thisHost = me.host;
        facts.thisPid = pid;
        facts.processAlive = facts.holder && facts.holder->host == me.host && processAlive(facts.holder->pid);
        facts.heldInThisProcess = heldHere(journal);
        facts.ageSeconds = found.ageSeconds;
        if (JudgeLock(facts) == LockVerdict::Held) {
            if (linksWork)
                dropTemp();
            out.state = LockState::Busy;
            if (facts.holder)
                out.holder = *facts.holder;
            return out;
        }
        if (beforeTakeOver)
            std::exchange(beforeTakeOver, nullptr)();
        // Stale: removed only by the window that claims this very file (named by its inode),
        // and only while it is still the one judged; a live lock is never moved or removed.
        const QString claim = lockPath + QStringLiteral(".%1.takeover").arg(qulonglong(found.ino));
        err = createWith(claim, content);
        if (err == kExists) {
            // Another window is taking it over: its lock shows next time round, unless the
            // claim was left by a window that died in the middle.
            const FoundLock other = readLock(claim);
            if (other.exists && other.ageSeconds > kDamagedLockAge)
                removeFile(claim);
            else
                pauseBriefly();
            continue;
        }
        if (err != 0) {
            if (linksWork)
                dropTemp();
            out.reason = cannotMake(folder, err);
            return out;
        }
        const FoundLock again = readLock(lockPath);
        if (again.exists && again.dev == found.dev && again.ino == found.ino && again.bytes == found.bytes
            && mayNotRemove(removeFile(lockPath))) {
            removeFile(claim);
            if (linksWork)
                dropTemp();
            // A sticky folder: another account's stale lock stays until its owner comes back.
            out.state = LockState::Busy;
            out.leftBehind = true;
            if (facts.holder)
                out.holder = *facts.holder;
            return out;
        }
        removeFile(claim);
    }
    if (linksWork)
        dropTemp();
    out.reason = cannotMake(folder, kBusy);
    return out;
}

std::optional<JournalLockHolder> JournalLock::LiveHolder(const QString& journalPath)
{
    const QString journal = CanonicalJournalPath(journalPath);
    const FoundLock found = readLock(JournalLockPathFor(journal));
    if (!found.exists || found.error)
        return std::nullopt;
    LockFacts facts;
    facts.holder = ParseLockContent(found.bytes);
    if (!facts.holder)
        return std::nullopt;
    facts.thisHost = thisHost();
    facts.thisPid = thisPid();
    facts.processAlive = facts.holder->host == facts.thisHost && processAlive(facts.holder->pid);
    facts.heldInThisProcess = heldHere(journal);
    if (JudgeLock(facts) != LockVerdict::Held)
        return std::nullopt;
    return facts.holder;
}

}  // namespace tarvo
