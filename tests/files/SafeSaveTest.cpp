// Whole-file saves: the new content replaces the old one completely, a failure leaves the old
// one, and a file rewritten in place keeps its previous content aside until the new one is in.
#include "SafeSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as "<missing>", so an absent file never compares equal to an
// empty one, which the "emptied" case expects.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT macros return only from this helper: a failed write marks the test as failed, but its
// body goes on.
void writePlain(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// 0 stands for a file that is not there. The same number before and after a save tells a rewritten
// file from a replaced one.
ino_t inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class SafeSaveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString file(const QString& name) const { return dir.filePath(name); }
    // Filled by position: backup folder first, then the in-place flag. The backups lie inside the
    // test's own folder and go with it.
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
        // Gives every case a file of its own, so none meets another's content: "in place, emptied"
        // becomes in_place_emptied.txt.
        const QString path = file(QString::fromLatin1(c.name).replace(' ', '_').remove(',').remove(':') + ".txt");
        if (!c.before.isEmpty())
            writePlain(path, c.before);
        const ino_t before = inode(path);
        QString error;
        ASSERT_TRUE(ardvik::SaveFileSafely(path, c.after, &error, options(c.inPlace))) << error.toStdString();
        EXPECT_EQ(readAll(path), c.after);
        // Without inPlace the file may be replaced by another one, so its inode is not compared.
        if (c.inPlace && before != 0)
            EXPECT_EQ(inode(path), before) << "rewritten in place, the file stays the same file";
        EXPECT_FALSE(ardvik::HasInterruptedSave(path, options(c.inPlace)));
        // Nothing is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".XXX").size(), 0);
    }
    // entryList passes over names that begin with a dot unless Hidden is asked for.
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
    // Cleared so that the check below proves this call, not the one before it, gave a reason.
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
    // The name begins with the file's own; what follows the dot has to differ between folders, as
    // the end of the test checks.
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

// inPlace is false here, yet the save has to succeed: where the folder takes no new file, it must
// fall back to rewriting the existing one.
TEST_F(SafeSaveTest, AWritableFileInAFolderThatMayNotBeWrittenIsSavedInPlace)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    const QString folder = file("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath("journal.txt");
    writePlain(path, "old");
    // 0555 lets the folder be read and entered, but no name in it can be added, renamed or
    // removed. The journal itself stays writable.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    QString error;
    // The result is kept and asserted only after the chmod back to 0755. An ASSERT here would
    // leave the folder locked, and the temporary folder could not be cleaned up.
    const bool saved = ardvik::SaveFileSafely(path, "new content", &error, options(false));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(readAll(path), "new content");
    EXPECT_FALSE(ardvik::HasInterruptedSave(path, options(false)));
}

// The effective user of an operator while it lives: permissions do not bind the superuser, and
// the tests run as root on the build machine. Without root the test's own user is the operator.
class AsOperator {
public:
    static constexpr uid_t kOperator = 65534;   // nobody
    static constexpr uid_t kColleague = 1;      // another user of the shared folder
    // Asks for the real user, which seteuid leaves alone. So the answer stays the same while an
    // AsOperator lives, and its destructor takes the same branch as its constructor.
    static bool Root() { return ::getuid() == 0; }
    AsOperator()
    {
        // The group goes first: once the effective user is no longer root, the process may not
        // switch to a group of its choice.
        if (Root()) {
            EXPECT_EQ(::setegid(gid_t(kOperator)), 0);
            EXPECT_EQ(::seteuid(kOperator), 0);
        }
    }
    ~AsOperator()
    {
        // The opposite order: the effective user must be root again before the group can be set
        // back. That is allowed because the real user was root throughout.
        if (Root()) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }
    AsOperator(const AsOperator&) = delete;
    AsOperator& operator=(const AsOperator&) = delete;
};

// lstat looks at the name itself, so for a link this is the link's owner, not its target's.
// uid_t(-1) stands for a file that is not there.
uid_t owner(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

TEST_F(SafeSaveTest, AsAnOperatorNothingIsReplacedThatMustNotBe)
{
    // A shared laboratory folder: everyone may add files, each may remove only their own.
    const QString folder = file("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(file("backup")));
    // A temporary folder is made for its owner only; without 0755 the operator could not even
    // reach the folders inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file("backup")).constData(), 01777), 0);
    const uid_t me = AsOperator::Root() ? AsOperator::kOperator : ::getuid();
    // Makes a journal holding "old". The content is written before the mode is set, since a 0444
    // file could not be opened for writing without root. Root then hands the file to uid, with the
    // group of the same number.
    const auto place = [&](const QString& name, mode_t mode, uid_t uid) {
        const QString path = QDir(folder).filePath(name);
        writePlain(path, "old");
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        if (AsOperator::Root())
            EXPECT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid_t(uid)), 0);
        return path;
    };
    struct Case {
        const char* name;
        bool needsRoot;  // another user's file can be made only by root
        // Called inside the loop, after the needsRoot check, so a colleague's file is never
        // attempted without root.
        std::function<QString()> setUp;  // the name saved to
        bool saved;
        QString savedFile;  // the file that must hold the new content, or still "old"
        uid_t ownerAfter;
    };
    const Case cases[] = {
        {"a symbolic link to a shared journal",
         false,
         [&] {
             place("linked.txt", 0644, me);
             const QString link = QDir(folder).filePath("link.txt");
             EXPECT_TRUE(QFile::link(QStringLiteral("linked.txt"), link));
             return link;
         },
         true, QDir(folder).filePath("linked.txt"), me},
        {"a read-only journal (0444)", false, [&] { return place("readonly.txt", 0444, me); }, false,
         QDir(folder).filePath("readonly.txt"), me},
        {"another user's 0600 journal", true, [&] { return place("private.txt", 0600, AsOperator::kColleague); },
         false, QDir(folder).filePath("private.txt"), AsOperator::kColleague},
        {"another user's 0666 journal: saved in place, the owner stays", true,
         [&] { return place("open.txt", 0666, AsOperator::kColleague); }, true, QDir(folder).filePath("open.txt"),
         AsOperator::kColleague},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !AsOperator::Root())
            continue;
        const QString name = c.setUp();
        QString error;
        bool saved = false;
        {
            // Only the save runs as the operator. The scope gives root back before the checks,
            // which must read the colleague's 0600 file, and before the next case's chown.
            AsOperator user;
            saved = ardvik::SaveFileSafely(name, "new", &error, options(false));
        }
        EXPECT_EQ(saved, c.saved) << error.toStdString();
        EXPECT_EQ(readAll(c.savedFile), c.saved ? QByteArray("new") : QByteArray("old"));
        if (!c.saved)
            EXPECT_EQ(error, QStringLiteral("нет доступа"));
        // For the colleague's 0666 journal this shows the file was rewritten, not replaced: a new
        // file made by the operator would belong to the operator.
        EXPECT_EQ(owner(c.savedFile), c.ownerAfter);
        if (name != c.savedFile)
            EXPECT_TRUE(QFileInfo(name).isSymLink()) << "the link stays a link";
    }
}

TEST_F(SafeSaveTest, TheTemporaryFileOfAKilledSaveGoesAtTheNextSave)
{
    const QString path = file("journal.txt");
    writePlain(path, "old");
    // A save killed midway: the file-size limit's signal ends the process in its write.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal must have its default action, which ends the process. Were it ignored, the
        // write would merely fail with EFBIG and the save could tidy up after itself.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit lim{};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        // Only the soft limit is lowered, and only in the child, so the parent's later save is not
        // bound by it. The 1000 bytes saved below cannot fit into 10.
        lim.rlim_cur = 10;
        ::setrlimit(RLIMIT_FSIZE, &lim);
        QString error;
        // Should the save return after all, _exit ends the child with a normal status, which the
        // parent reports as "not killed". It also skips destructors, so the child does not remove
        // the temporary folder it shares with the parent.
        ardvik::SaveFileSafely(path, QByteArray(1000, 'x'), &error, options(false));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed";
    // Lists the folder afresh at each call, once after the kill and once after the next save. The
    // leading dot makes Hidden necessary.
    const auto temporaries = [&] {
        return QDir(dir.path()).entryList({QStringLiteral(".journal.txt.*")}, QDir::Files | QDir::Hidden);
    };
    ASSERT_EQ(temporaries().size(), 1) << "a killed save leaves its temporary file";
    EXPECT_EQ(readAll(path), "old");

    QString error;
    ASSERT_TRUE(ardvik::SaveFileSafely(path, "new", &error, options(false))) << error.toStdString();
    EXPECT_EQ(readAll(path), "new");
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
}

TEST_F(SafeSaveTest, CommonSystemErrorsAreSaidInRussian)
{
    for (const int e : {EACCES, EPERM, EROFS, ENOSPC, EDQUOT, ENOENT, ENOTDIR, EISDIR, ENAMETOOLONG, EIO, EBUSY,
                        ETXTBSY, EFBIG, EEXIST, ELOOP, EMFILE, ENFILE, ENOMEM, EXDEV, EINVAL, ENXIO, ENODEV,
                        ESTALE, ETIMEDOUT, EAGAIN, EINTR, ENOTEMPTY, EBADF}) {
        const QString text = ardvik::FileErrorText(e);
        // This phrase would mean that the code has no text of its own. The next check, for Latin
        // letters, also catches an English system message passed through.
        EXPECT_FALSE(text.contains(QStringLiteral("системная ошибка"))) << e;
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << e;
    }
    EXPECT_EQ(ardvik::FileErrorText(EFBIG), QStringLiteral("превышен допустимый размер файла"));
}

}  // namespace
