#include "SafeSave.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

// A folder's entries (a rename, a new or removed file) survive a power cut only once the folder
// itself is synced.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Temporary file beside path, written, synced and renamed over it. *folderLocked when the
// temporary file could not be made because the folder may not be written.
bool replaceByRename(const QString& path, const QByteArray& bytes, int* err, bool* folderLocked)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QByteArray tmpl =
        QFile::encodeName(QDir(folder).filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".XXXXXX")));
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
    syncFolder(folder);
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
    syncFolder(QFileInfo(backup).absolutePath());
    return true;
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
    case EBUSY: return QStringLiteral("файл занят");
    default: return QStringLiteral("системная ошибка %1").arg(e);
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

bool SaveFileSafely(const QString& path, const QByteArray& bytes, QString* error, const SafeSaveOptions& options)
{
#ifdef Q_OS_UNIX
    int err = 0;
    bool folderLocked = options.inPlace;
    if (!options.inPlace && replaceByRename(path, bytes, &err, &folderLocked)) {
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
#else
    Q_UNUSED(options);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
#endif
}

}  // namespace ardvik
