#include "ImageArea.h"

#include "SafeSave.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace cfg {

namespace {

bool rangeInside(std::size_t imageSize, int start, int count)
{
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
    return QFileInfo(fileName).suffix().compare(ext, Qt::CaseInsensitive) == 0;
}

}  // namespace cfg
