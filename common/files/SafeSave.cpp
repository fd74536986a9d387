#include "SafeSave.h"
#include "SystemReason.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#endif

namespace ardvik {

namespace {

QString defaultBackupDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("backup"));
}

#ifdef Q_OS_UNIX

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool writeAll(int fd, const QByteArray& bytes, off_t offset, int* err)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(left), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        p += n;
        left -= n;
        offset += n;
    }
    return true;
}

// The start of the names of path's temporary files made by this computer: the process number
// that follows tells whether the save that made one is still running.
QString temporaryPrefix(const QFileInfo& info)
{
    static const QString host = [] {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        return QString::fromLocal8Bit(name).remove(QLatin1Char('.')).remove(QLatin1Char('/')).remove(QLatin1Char('-'));
    }();
    return QStringLiteral(".") + info.fileName() + QStringLiteral(".tmp-") + host + QLatin1Char('-');
}

// Temporary files of path left by a save that was killed before its rename.
void removeStaleTemporaries(const QFileInfo& info)
{
    const QString prefix = temporaryPrefix(info);
    const QDir folder(info.absolutePath());
    const QStringList names =
        folder.entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System);
    bool removed = false;
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.mid(prefix.size()).section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            removed = ::unlink(QFile::encodeName(folder.filePath(name)).constData()) == 0 || removed;
    }
    if (removed)
        SyncFolder(info.absolutePath());
}

// Temporary file beside path, written, synced and renamed over it. *folderLocked when the
// temporary file could not be made because the folder may not be written.
bool replaceByRename(const QString& path, const QByteArray& bytes, int* err, bool* folderLocked)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    removeStaleTemporaries(info);
    QByteArray tmpl = QFile::encodeName(QDir(folder).filePath(temporaryPrefix(info) + QString::number(::getpid())
                                                              + QStringLiteral(".XXXXXX")));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        *folderLocked = errno == EACCES || errno == EROFS || errno == EPERM;
        return false;
    }
    Fd guard(fd);
    // The new file takes the old one's permissions, or the usual ones for a new file.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (!writeAll(fd, bytes, 0, err) || ::fsync(fd) != 0) {
        if (*err == 0)
            *err = errno;
        ::unlink(tmpl.constData());
        return false;
    }
    if (::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
        *err = errno;
        ::unlink(tmpl.constData());
        return false;
    }
    SyncFolder(folder);
    return true;
}

QByteArray digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

// Rewrites an existing, writable file in place, keeping its previous content in backup until
// the new content is durable. Beside the backup, "<backup>.next" names the content being
// written, so that a later save can tell a file that was completed (its backup is only stale)
// from one that was cut off (its backup is the last whole content and must stay).
bool rewriteInPlace(const QString& path, const QByteArray& bytes, const QString& backup, int* err)
{
    const QByteArray target = QFile::encodeName(path);
    Fd out(::open(target.constData(), O_WRONLY | O_CLOEXEC));
    if (out.fd < 0) {
        *err = errno;
        return false;
    }
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly)) {
        *err = EACCES;
        return false;
    }
    const QByteArray previous = old.readAll();
    old.close();
    const QString nextNote = backup + QStringLiteral(".next");
    bool keepBackup = false;
    if (QFileInfo::exists(backup)) {
        QFile note(nextNote);
        const QByteArray noted = note.open(QIODevice::ReadOnly) ? note.readAll() : QByteArray();
        keepBackup = noted != digest(previous);  // the file may be cut off: the backup is the whole one
    }
    bool locked = false;
    if (!keepBackup) {
        if (!QDir().mkpath(QFileInfo(backup).absolutePath())) {
            *err = EACCES;
            return false;
        }
        if (!replaceByRename(backup, previous, err, &locked))
            return false;
    }
    if (!replaceByRename(nextNote, digest(bytes), err, &locked))
        return false;
    if (!writeAll(out.fd, bytes, 0, err))
        return false;
    if (::ftruncate(out.fd, off_t(bytes.size())) != 0 || ::fdatasync(out.fd) != 0) {
        *err = errno;
        return false;
    }
    ::unlink(QFile::encodeName(backup).constData());
    ::unlink(QFile::encodeName(nextNote).constData());
    SyncFolder(QFileInfo(backup).absolutePath());
    return true;
}

#endif

#ifdef Q_OS_WIN

// The Win32 save: a temporary file beside the target (so that the rename stays on its volume),
// written and flushed, then renamed over the target with write-through, which makes the rename
// itself durable before MoveFileExW returns. Returns 0 or GetLastError's code.
unsigned long replaceByRename(const QString& path, const QByteArray& bytes)
{
    static std::atomic<int> counter{0};
    const QFileInfo info(path);
    const QString temp = QDir(info.absolutePath())
                             .filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".tmp-%1-%2")
                                                                                   .arg(::GetCurrentProcessId())
                                                                                   .arg(++counter));
    const std::wstring tempName = QDir::toNativeSeparators(temp).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE h = ::CreateFileW(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    unsigned long err = 0;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && err == 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(left, 1 << 20));
        if (!::WriteFile(h, p, chunk, &written, nullptr) || written == 0)
            err = ::GetLastError() ? ::GetLastError() : ERROR_WRITE_FAULT;
        p += written;
        left -= written;
    }
    if (err == 0 && !::FlushFileBuffers(h))
        err = ::GetLastError();
    ::CloseHandle(h);
    if (err == 0 && !::MoveFileExW(tempName.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        err = ::GetLastError();
    if (err != 0)
        ::DeleteFileW(tempName.c_str());
    return err;
}

#endif

}  // namespace

QString FileErrorText(int e)
{
    switch (e) {
    case EACCES:
    case EPERM: return QStringLiteral("нет доступа");
    case EROFS: return QStringLiteral("носитель только для чтения");
    case ENOSPC: return QStringLiteral("диск заполнен");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral("превышена дисковая квота");
#endif
    case ENOENT: return QStringLiteral("файл или папка не найдены");
    case ENOTDIR: return QStringLiteral("часть пути не является папкой");
    case EISDIR: return QStringLiteral("это папка, а не файл");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя");
    case EIO: return QStringLiteral("ошибка ввода-вывода");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("файл занят");
    case EFBIG: return QStringLiteral("превышен допустимый размер файла");
    case EEXIST: return QStringLiteral("файл уже существует");
    case ELOOP: return QStringLiteral("слишком много символических ссылок в пути");
    case EMFILE:
    case ENFILE: return QStringLiteral("открыто слишком много файлов");
    case ENOMEM: return QStringLiteral("недостаточно памяти");
    case EXDEV: return QStringLiteral("файл на другом диске");
    case EINVAL: return QStringLiteral("недопустимое имя или действие для этого носителя");
    case ENXIO:
    case ENODEV: return QStringLiteral("устройство не найдено");
#ifdef ESTALE
    case ESTALE: return QStringLiteral("сетевой файл больше не доступен");
#endif
    case ETIMEDOUT: return QStringLiteral("истекло время ожидания носителя");
    case EAGAIN: return QStringLiteral("файл временно недоступен");
    case EINTR: return QStringLiteral("действие прервано");
    case ENOTEMPTY: return QStringLiteral("папка не пуста");
    case EBADF: return QStringLiteral("файл закрыт");
    default: {
        const QString text = russianErrnoText(e);
        return text.isEmpty() ? QStringLiteral("системная ошибка %1").arg(e) : text.toLower();
    }
    }
}

QString BackupPathFor(const QString& path, const SafeSaveOptions& options)
{
    const QString folder = options.backupDir.isEmpty() ? defaultBackupDir() : options.backupDir;
    const QFileInfo info(path);
    const QByteArray key = QFile::encodeName(info.absoluteFilePath());
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
    return QDir(folder).filePath(info.fileName() + QLatin1Char('.') + hash + QStringLiteral(".bak"));
}

bool HasInterruptedSave(const QString& path, const SafeSaveOptions& options)
{
    const QString backup = BackupPathFor(path, options);
    if (!QFileInfo::exists(backup))
        return false;
#ifdef Q_OS_UNIX
    // A save that completed but was stopped before it removed its backup left a whole file.
    QFile note(backup + QStringLiteral(".next")), file(path);
    if (note.open(QIODevice::ReadOnly) && file.open(QIODevice::ReadOnly))
        return note.readAll() != digest(file.readAll());
#endif
    return true;
}

bool SaveFileSafely(const QString& givenPath, const QByteArray& bytes, QString* error, const SafeSaveOptions& options)
{
#ifdef Q_OS_UNIX
    int err = 0;
    // A symbolic link (a journal shared through a link) stays a link: the file it points to is
    // what is saved.
    QString path = givenPath;
    const QFileInfo given(givenPath);
    if (given.isSymLink())
        path = given.exists() ? given.canonicalFilePath() : given.symLinkTarget();
    // A file this user may not write (read-only, or another user's) is refused, not replaced:
    // the rename would need only the folder's permission.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    const bool exists = ::stat(native.constData(), &st) == 0;
    if (exists && S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0) {
        if (error)
            *error = FileErrorText(errno == EROFS ? EROFS : EACCES);
        return false;
    }
    // A file of another owner, or with more names than one, is rewritten in place: a new file
    // would change its owner or split its names.
    bool inPlace = options.inPlace || (exists && S_ISREG(st.st_mode) && (st.st_uid != ::geteuid() || st.st_nlink > 1));
    bool folderLocked = inPlace;
    if (!inPlace && replaceByRename(path, bytes, &err, &folderLocked)) {
        // The file is whole again: a backup left by an interrupted in-place save is done with.
        const QString backup = BackupPathFor(path, options);
        if (QFileInfo::exists(backup)) {
            QFile::remove(backup);
            QFile::remove(backup + QStringLiteral(".next"));
        }
        return true;
    }
    const QFileInfo info(path);
    if (folderLocked && info.exists() && info.isFile() && info.isWritable()) {
        err = 0;
        if (rewriteInPlace(path, bytes, BackupPathFor(path, options), &err))
            return true;
    }
    if (error)
        *error = FileErrorText(err);
    return false;
#elif defined(Q_OS_WIN)
    Q_UNUSED(options);
    // A read-only file is refused, not replaced: the rename would need only the folder's right.
    const std::wstring native = QDir::toNativeSeparators(givenPath).toStdWString();
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
        && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (error)
            *error = win32ErrorText(ERROR_ACCESS_DENIED);
        return false;
    }
    if (const unsigned long err = replaceByRename(givenPath, bytes)) {
        if (error)
            *error = win32ErrorText(err);
        return false;
    }
    return true;
#else
    Q_UNUSED(options);
    QSaveFile file(givenPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
#endif
}

void SyncFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    // Nothing to do on Windows, nor possible (a folder cannot be opened for FlushFileBuffers
    // without backup rights): NTFS journals its entries, and every rename of the file layer asks
    // for MOVEFILE_WRITE_THROUGH, which returns only once the rename is on the disk. A file that
    // is created there is flushed with FlushFileBuffers, which writes its entry as well.
    Q_UNUSED(folder);
#endif
}

}  // namespace ardvik
