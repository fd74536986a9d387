// Whole-file saves: the new content replaces the old one completely, a failure leaves the old
// one, and a file rewritten in place keeps its previous content aside until the new one is in.
#include "SafeSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writePlain(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

ino_t inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class SafeSaveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString file(const QString& name) const { return dir.filePath(name); }
    ardvik::SafeSaveOptions options(bool inPlace) const { return {dir.filePath("backup"), inPlace}; }
    QTemporaryDir dir;
};

TEST_F(SafeSaveTest, NewAndReplacedContentIsExactlyTheBytesGivenInBothWays)
{
    struct Case {
        const char* name;
        bool inPlace;
        QByteArray before;  // empty: no file yet (in place then writes a new file beside)
        QByteArray after;
    };
    const Case cases[] = {
        {"new file", false, {}, "abc\r\n"},
        {"longer", false, "short", QByteArray(70000, 'x')},
        {"shorter", false, QByteArray(70000, 'y'), "z"},
        {"in place, longer", true, "short", QByteArray(70000, 'x')},
        {"in place, shorter: the old tail is cut off", true, QByteArray(70000, 'y'), "z"},
        {"in place, emptied", true, "something", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString::fromLatin1(c.name).replace(' ', '_').remove(',').remove(':') + ".txt");
        if (!c.before.isEmpty())
            writePlain(path, c.before);
        const ino_t before = inode(path);
        QString error;
        ASSERT_TRUE(ardvik::SaveFileSafely(path, c.after, &error, options(c.inPlace))) << error.toStdString();
        EXPECT_EQ(readAll(path), c.after);
        if (c.inPlace && before != 0)
            EXPECT_EQ(inode(path), before) << "rewritten in place, the file stays the same file";
        EXPECT_FALSE(ardvik::HasInterruptedSave(path, options(c.inPlace)));
        // Nothing is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".XXX").size(), 0);
    }
    const QStringList left = QDir(dir.path()).entryList(QDir::Hidden | QDir::Files);
    for (const QString& name : left)
        EXPECT_FALSE(name.startsWith('.')) << "temporary file left: " << name.toStdString();
}

TEST_F(SafeSaveTest, FailureLeavesTheOldContentAndSaysWhyInRussian)
{
    QString error;
    EXPECT_FALSE(ardvik::SaveFileSafely(file("missing/folder/a.txt"), "x", &error, options(false)));
    EXPECT_EQ(error, QStringLiteral("файл или папка не найдены"));

    // A folder where the file should be: the folder is left as it is.
    ASSERT_TRUE(QDir().mkpath(file("taken")));
    error.clear();
    EXPECT_FALSE(ardvik::SaveFileSafely(file("taken"), "x", &error, options(false)));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(file("taken")).isDir());
}

TEST_F(SafeSaveTest, AnInterruptedInPlaceSaveKeepsTheLastWholeContentUntilTheNextOneSucceeds)
{
    const QString path = file("journal.txt");
    writePlain(path, "cut off by a crash");
    // What an interrupted in-place save leaves: the previous whole content in the backup.
    const QString backup = ardvik::BackupPathFor(path, options(true));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(backup).absolutePath()));
    writePlain(backup, "the last whole content");
    EXPECT_TRUE(ardvik::HasInterruptedSave(path, options(true)));
    EXPECT_TRUE(QFileInfo(backup).fileName().startsWith("journal.txt."));

    // The next save does not put the cut-off content over the backup; once it is done the
    // backup goes.
    QString error;
    ASSERT_TRUE(ardvik::SaveFileSafely(path, "new whole content", &error, options(true))) << error.toStdString();
    EXPECT_EQ(readAll(path), "new whole content");
    EXPECT_FALSE(QFileInfo::exists(backup));

    // Two files of the same name in different folders have different backups.
    EXPECT_NE(ardvik::BackupPathFor(file("a/journal.txt"), options(true)),
              ardvik::BackupPathFor(file("b/journal.txt"), options(true)));
}

TEST_F(SafeSaveTest, AWritableFileInAFolderThatMayNotBeWrittenIsSavedInPlace)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    const QString folder = file("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath("journal.txt");
    writePlain(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    QString error;
    const bool saved = ardvik::SaveFileSafely(path, "new content", &error, options(false));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(readAll(path), "new content");
    EXPECT_FALSE(ardvik::HasInterruptedSave(path, options(false)));
}

}  // namespace
