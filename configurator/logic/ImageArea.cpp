/*
 * Moves byte ranges between the memory image and files, and judges whether a file fits as a print
 * template or an indicator file. Loading goes through a buffer: the file is read, checked and only
 * then copied, so a refusal leaves the image as it was. The text results are Russian sentences for
 * the user, and an empty one means no problem.
 */
#include "ImageArea.h"

#include "MyConsts.h"
#include "SafeSave.h"
#include "SystemReason.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace cfg {

namespace {

bool rangeInside(std::size_t imageSize, int start, int count)
{
    // Negative values must go first: cast to size_t below they would turn into huge numbers.
    // Adding as size_t also keeps two large ints from overflowing.
    if (start < 0 || count < 0)
        return false;
    return std::size_t(start) + std::size_t(count) <= imageSize;
}

}  // namespace

bool ReadImagePart(ImageSpan image, const QString& fileName, int start, int count)
{
    if (!rangeInside(image.size(), start, count))
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Read into a buffer first: a short or unreadable file must not leave half its bytes in the
    // image, where they would go on into later writes and snapshots.
    const QByteArray data = file.read(count);
    // A file shorter than count is refused; in a longer one the bytes after count are ignored.
    if (file.error() != QFileDevice::NoError || data.size() != count)
        return false;
    std::copy(data.cbegin(), data.cend(), image.begin() + start);
    return true;
}

bool WriteImagePart(ImageView image, const QString& fileName, int start, int count)
{
    if (!rangeInside(image.size(), start, count))
        return false;
    const QByteArray bytes(reinterpret_cast<const char*>(image.data() + start), count);
    QString error;
    return ardvik::SaveFileSafely(fileName, bytes, &error);
}

bool HasFileExtension(const QString& fileName, const QString& ext)
{
    // Only the part after the last dot counts, without the dot: "a.PRN" matches "prn", "a.prn.bak"
    // does not.
    return QFileInfo(fileName).suffix().compare(ext, Qt::CaseInsensitive) == 0;
}

namespace {

devlink::MemoryArea partArea(PartFile kind)
{
    return kind == PartFile::Template ? devlink::kPrintArea : devlink::kIndicatorArea;
}

}  // namespace

QString PartFileProblem(PartFile kind, const QString& fileName, QByteArrayView bytes)
{
    const bool print = kind == PartFile::Template;
    const QString what = print ? QStringLiteral("шаблон печати") : QStringLiteral("файл внешней индикации");
    const QString notLike = QStringLiteral("файл не похож на ") + what;
    const QString ext = print ? QStringLiteral("prn") : QStringLiteral("ind");
    if (!HasFileExtension(fileName, ext))
        return notLike + QStringLiteral(": у него расширение не .") + ext;
    const int count = int(partArea(kind).size());
    if (bytes.size() < count)
        return (print ? QStringLiteral("файл короче шаблона печати")
                      : QStringLiteral("файл короче файла внешней индикации"))
            + QStringLiteral(": в нём %1 байт из %2").arg(bytes.size()).arg(count);
    // Plain char may be signed, so a byte from 0x80 up would come out negative and spoil the
    // comparisons and the shift below.
    const auto byte = [&bytes](int i) { return static_cast<unsigned char>(bytes[i]); };
    // Bytes 0 and 6, the copies and the line count, vary between templates and are not checked.
    if (print) {
        // The copies, then ESC t 17 and ESC d <lines> ... 00 01: every template this program
        // saves begins so, whatever the analyser held.
        const bool header = byte(1) == 0x1B && byte(2) == 0x74 && byte(3) == 0x11 && byte(4) == 0x1B && byte(5) == 0x64
            && byte(7) == 0x00 && byte(8) == 0x01;
        if (!header)
            return notLike + QStringLiteral(": в его начале нет команд принтера, с которых начинается шаблон");
        return {};
    }
    // Each value is 80 + 4 × the list's index, or 76 for none (ExtIndication.h).
    for (int i = 0; i < count / 2; ++i) {
        // Low byte first: 84, 0 gives 84, index 1. The upper limit 127 still truncates to index
        // 11, the last one; 128 would give 12.
        const int v = byte(2 * i) | byte(2 * i + 1) << 8;
        if (v < 76 || v > 127)
            return notLike + QStringLiteral(": значение индикатора %1 (%2) не из списка").arg(i + 1).arg(v);
    }
    return {};
}

QString LoadImagePart(ImageSpan image, PartFile kind, const QString& fileName)
{
    const devlink::MemoryArea area = partArea(kind);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return ardvik::russianSystemReason(file.errorString());
    const QByteArray data = file.read(area.size());
    if (file.error() != QFileDevice::NoError)
        return ardvik::russianSystemReason(file.errorString());
    // This also refuses short data, so the copy below always moves exactly the size of the area.
    if (const QString problem = PartFileProblem(kind, fileName, data); !problem.isEmpty())
        return problem;
    if (!rangeInside(image.size(), area.first, area.size()))
        return QStringLiteral("образ памяти меньше нужного");
    std::copy(data.cbegin(), data.cend(), image.begin() + area.first);
    return {};
}

QString ReadFailureMessage(const QString& fileName, const QString& reasonIn)
{
    // The system's sentence continues the line after the name.
    QString reason = reasonIn;
    // An empty reason has no first character to change, hence the test.
    if (!reason.isEmpty())
        reason[0] = reason[0].toLower();
    return QString::fromUtf8(MyConsts::sErrReadFile) + u'\n' + QFileInfo(fileName).fileName() + QStringLiteral(": ")
        + reason;
}

}  // namespace cfg
