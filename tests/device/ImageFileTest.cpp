/*
 * Checks how the memory image gets into and out of files: the state of a new object, loading by
 * file size, and saving over an old file or into a folder that does not exist. The files lie in a
 * temporary folder, and whole images are compared, so padding and leftovers count too.
 */
#include "EEP.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

static QByteArray pattern(int size)
{
    QByteArray b(size, 0);
    // Neighbouring bytes differ, 3, 10, 17 and so on, and the sequence repeats after 256, so a
    // copy shifted by a few bytes shows up.
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) & 0xFF);
    return b;
}

static QByteArray imageOf(const TEEP& e)
{
    return QByteArray(reinterpret_cast<const char*>(e.Image.data()), int(e.Image.size()));
}

static bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST(ImageFile, ImageStartsAtZero)
{
    TEEP e;
    EXPECT_EQ(imageOf(e), QByteArray(devlink::kImageSize, 0));
    EXPECT_EQ(e.Port, QStringLiteral("COM1"));
    EXPECT_EQ(e.DeviceNumber, 0);
    EXPECT_FALSE(e.Busy());
}

TEST(ImageFile, LoadTakesAtLeast2048BytesAndKeepsTheImageOtherwise)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        // -1 means that the file is not created.
        int size;
        bool ok;
    } cases[] = {
        {"missing", -1, false},
        {"empty", 0, false},
        {"2047", 2047, false},
        {"2048", 2048, true},
        {"whole", devlink::kImageSize, true},
        {"40000", 40000, true},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".bin");
        const QByteArray content = pattern(std::max(c.size, 0));
        if (c.size >= 0)
            ASSERT_TRUE(writeFile(path, content));
        TEEP e;
        e.Image.fill(0x5A);  // what the window showed before
        EXPECT_EQ(e.LoadImage(path), c.ok) << c.name;
        QByteArray expected;
        if (!c.ok) {
            expected = QByteArray(devlink::kImageSize, 0x5A);
        } else {
            // A file longer than the image is cut and a shorter one is filled up with FF: in the
            // 2048-byte case everything behind byte 2047 must read FF.
            expected = content.left(devlink::kImageSize);
            expected.append(QByteArray(devlink::kImageSize - expected.size(), char(0xFF)));
        }
        EXPECT_EQ(imageOf(e), expected) << c.name;
    }
}

TEST(ImageFile, LoadOfADirectoryFailsAndKeepsTheImage)
{
    QTemporaryDir dir;
    TEEP e;
    e.Image.fill(0x11);
    EXPECT_FALSE(e.LoadImage(dir.path()));
    EXPECT_EQ(imageOf(e), QByteArray(devlink::kImageSize, 0x11));
}

TEST(ImageFile, SaveWritesExactlyTheImageAndReplacesAnOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("snap.bin");
    // Bytes of this old file that outlived the save would show in the comparison with readAll.
    ASSERT_TRUE(writeFile(path, QByteArray(40000, 'x')));
    TEEP e;
    const QByteArray content = pattern(devlink::kImageSize);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(content.constData()), content.size(), e.Image.begin());
    ASSERT_TRUE(e.SaveImage(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);

    // A new object starts with zeros, so the pattern can have come only from the file.
    TEEP back;
    EXPECT_TRUE(back.LoadImage(path));
    EXPECT_EQ(imageOf(back), content);
}

TEST(ImageFile, SaveIntoAMissingFolderFailsWithoutAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("no-such-folder/snap.bin");
    TEEP e;
    EXPECT_FALSE(e.SaveImage(path));
    EXPECT_FALSE(QFile::exists(path));
}
