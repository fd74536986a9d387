/*
 * Checks and loads the files that commands take, and checks, reserves and saves the ones they
 * produce. Functions that can fail return false or an empty path and put a Russian reason, often
 * the system's own text for an error number, into `reason`. Loading limits how much is read and
 * compares sizes before a caller gets to use the bytes. The output checks create nothing, so they
 * can run before the line is used, while ReserveNewFile does create an empty file to hold its
 * name.
 */
#include "FileChecks.h"

#include "MemoryMap.h"
#include "SafeSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace cli {

namespace {

QString systemReason(int error)
{
    return ardvik::FileErrorText(error);
}

// Why the existing entry at path cannot be read as a file; empty when it can be opened.
bool openForReading(const QString& path, QFile* file, QString* reason)
{
    // Missing entries and folders are sorted out first, so that they get their own reasons.
    const QFileInfo info(path);
    if (!info.exists()) {
        *reason = systemReason(ENOENT);
        return false;
    }
    if (info.isDir()) {
        *reason = systemReason(EISDIR);
        return false;
    }
    file->setFileName(path);
    // QFile does not hand over the error number, so access() is asked again. If it refuses, its
    // errno is the reason; if it allows reading, the cause is something else and a general
    // input/output error is given.
    if (!file->open(QIODevice::ReadOnly)) {
        *reason = systemReason(::access(QFile::encodeName(path).constData(), R_OK) == 0 ? EIO : errno);
        return false;
    }
    return true;
}

}  // namespace

// Picks the Russian plural form. `tens` is the last two digits, because 11 to 14 are exceptions:
// 21 gives "байт", 22 "байта", but 12 and 112 "байт".
QString ByteCount(qint64 n)
{
    const qint64 tens = n % 100, ones = n % 10;
    const char* word = "байт";
    if (tens < 11 || tens > 14) {
        if (ones == 1)
            word = "байт";
        else if (ones >= 2 && ones <= 4)
            word = "байта";
    }
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

// `force` lifts only the demand for the exact size. A file too short for the low area with version
// and type is refused even then.
bool SnapshotFromBytes(const QByteArray& bytes, bool force, TEEP::ImageArray* image, QString* reason)
{
    const qint64 size = bytes.size();
    if (size != qint64(devlink::kImageSize) && !force) {
        *reason = QStringLiteral("это не снимок памяти: в снимке %1, а в файле %2 (принять его всё же: --force)")
                      .arg(ByteCount(devlink::kImageSize), ByteCount(size));
        return false;
    }
    if (size < qint64(devlink::kLowAreaSize)) {
        *reason = QStringLiteral("это не снимок памяти: в файле %1, меньше даже версии и типа (%2)")
                      .arg(ByteCount(size), ByteCount(devlink::kLowAreaSize));
        return false;
    }
    // With `force` the sizes may differ: what a short file lacks stays 0xFF, and what a long one
    // has beyond the image is dropped.
    image->fill(0xFF);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                std::min<qint64>(size, qint64(image->size())), image->begin());
    return true;
}

bool LoadSnapshot(const QString& path, bool force, TEEP::ImageArray* image, QString* reason)
{
    QFile file;
    if (!openForReading(path, &file, reason))
        return false;
    // More than an image is never needed to tell the size.
    const QByteArray bytes = file.read(qint64(devlink::kImageSize) + 1);
    // Tested before the size, since a read that broke off would otherwise look like a file that is
    // too short.
    if (file.error() != QFileDevice::NoError) {
        *reason = systemReason(EIO);
        return false;
    }
    // Refused here because `bytes` stops one byte past an image; SnapshotFromBytes would name that
    // length, while file.size() gives the real one.
    if (bytes.size() > qint64(devlink::kImageSize) && !force) {
        *reason = QStringLiteral("это не снимок памяти: в снимке %1, а в файле %2 (принять его всё же: --force)")
                      .arg(ByteCount(devlink::kImageSize), ByteCount(file.size()));
        return false;
    }
    return SnapshotFromBytes(bytes, force, image, reason);
}

// Reads one byte more than wanted, so that a longer file shows up as a wrong size. There is no
// `force` here: the area must match exactly.
bool LoadAreaFile(const QString& path, int size, QByteArray* bytes, QString* reason)
{
    QFile file;
    if (!openForReading(path, &file, reason))
        return false;
    *bytes = file.read(qint64(size) + 1);
    if (bytes->size() != size) {
        *reason = QStringLiteral("в файле %1, а нужно ровно %2").arg(ByteCount(file.size()), ByteCount(size));
        return false;
    }
    return true;
}

bool CheckOutputPath(const QString& path, QString* reason)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        *reason = systemReason(EISDIR);
        return false;
    }
    if (info.exists()) {
        // A writable file in a folder that may not be written is still saved (in place).
        if (::access(QFile::encodeName(path).constData(), W_OK) != 0) {
            *reason = systemReason(errno);
            return false;
        }
        return true;
    }
    const QString folder = info.absolutePath();
    // Creating a file needs both write and search permission on its folder. For a path such as
    // a.txt/out.bin, where a.txt is a file, the reason is "not a directory".
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        *reason = QFileInfo(folder).exists() && !QFileInfo(folder).isDir() ? systemReason(ENOTDIR) : systemReason(errno);
        return false;
    }
    return true;
}

// The folder need not exist yet. The loop climbs to the nearest existing ancestor and checks that
// one: for /data/a/b with only /data present, /data must be a writable folder.
bool CheckFolder(const QString& folder, QString* reason)
{
    QFileInfo info(QDir(folder).absolutePath());
    while (!info.exists() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath())
        info = QFileInfo(info.absolutePath());
    if (!info.isDir()) {
        *reason = info.exists() ? systemReason(ENOTDIR) : systemReason(ENOENT);
        return false;
    }
    if (::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK) != 0) {
        *reason = systemReason(errno);
        return false;
    }
    return true;
}

// Tries base.ext, then base_2.ext up to base_999.ext, and returns the first name it could create.
QString ReserveNewFile(const QString& folder, const QString& base, const QString& extension, QString* reason)
{
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base + extension : QStringLiteral("%1_%2%3").arg(base).arg(n).arg(extension);
        const QString path = folder.isEmpty() ? name : dir.filePath(name);
        QFile file(path);
        // NewOnly fails if the file exists, so testing and creating are one step and no other
        // program can take the name in between. The empty file stays behind as the reservation.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        // The open failed although the name is free, so the folder is the obstacle and further
        // numbers would not help.
        if (!QFileInfo::exists(path)) {
            *reason = systemReason(::access(QFile::encodeName(dir.absolutePath()).constData(), W_OK) != 0 ? errno
                                                                                                           : EIO);
            return {};
        }
    }
    *reason = QStringLiteral("в папке уже слишком много снимков с именем %1").arg(base);
    return {};
}

// Gives a reserved name back when nothing was written to it. A file with content is left alone,
// and an empty path is accepted.
void RemoveIfEmpty(const QString& path)
{
    if (!path.isEmpty() && QFileInfo(path).isFile() && QFileInfo(path).size() == 0)
        QFile::remove(path);
}

bool SaveOutput(const QString& path, const QByteArray& bytes, QString* reason)
{
    return ardvik::SaveFileSafely(path, bytes, reason);
}

}  // namespace cli
