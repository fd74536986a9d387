// The Win32 side of the journal's lock, the recovery file and the safe save, on real files and
// real processes (under Wine in the cross build): a recovery file's lock is its handle's, a lock
// file of a process that is gone is stale, one of a live process is held, and the reasons of
// failed file calls are Russian.
#include "CaptureRecovery.h"
#include "JournalLock.h"
#include "SafeSave.h"
#include "SystemReason.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

#include <windows.h>

using namespace tarvo;

namespace {

const char kChildVariable[] = "ARDVIK_WIN32_LOCK_CHILD";

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A handle of its own on a file, as another program would open it.
struct OwnHandle {
    HANDLE h;
    explicit OwnHandle(const QString& path)
        : h(::CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~OwnHandle()
    {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
    // 0 when locked, or GetLastError's code.
    DWORD tryLock() const
    {
        OVERLAPPED at{};
        return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)
            ? 0
            : ::GetLastError();
    }
};

}  // namespace

TEST(Win32FileLayer, TheRecoveryFilesLockIsItsHandlesAndASecondHandleIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("recovery"));
    const QString journal = dir.filePath(QStringLiteral("Журнал.txt"));
    TCaptureRecovery first(folder);
    QString unguarded;
    ASSERT_TRUE(first.SetJournal(journal, &unguarded));
    EXPECT_TRUE(unguarded.isEmpty()) << unguarded.toStdString();
    QString lockPath = RecoveryPathFor(journal, folder);
    lockPath.chop(4);  // ".rec"
    lockPath += QStringLiteral(".lock");
    ASSERT_TRUE(QFileInfo::exists(lockPath));

    {
        const OwnHandle other(lockPath);
        ASSERT_NE(other.h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(other.tryLock(), DWORD(ERROR_LOCK_VIOLATION)) << "a second handle may not lock it";
    }
    // Rows go in with WriteFile and come back; the file replaced whole by Clear keeps its lock.
    QString error;
    ASSERT_TRUE(first.AppendRow(QStringLiteral("k1"), QStringLiteral("Проба 1"), &error)) << error.toStdString();
    ASSERT_TRUE(first.AppendRow(QStringLiteral("k2"), QStringLiteral("Проба 2"), &error)) << error.toStdString();
    EXPECT_EQ(first.Read().rows.size(), 2u);
    ASSERT_TRUE(first.Clear(QString(), &error)) << error.toStdString();
    EXPECT_TRUE(first.Read().rows.empty());
    EXPECT_EQ(first.Read().journalPath, journal);

    first.Release();
    const OwnHandle other(lockPath);
    ASSERT_EQ(other.tryLock(), 0u) << "free once the window has let it go";
    TCaptureRecovery second(folder);
    EXPECT_FALSE(second.SetJournal(journal)) << "held by another program's handle";
}

TEST(Win32FileLayer, AJournalLockOfALiveProcessIsHeldAndOfAGoneOneIsStale)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        // The live holder: runs until its standard input closes.
        while (std::fgetc(stdin) != EOF) {
        }
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString journal = dir.filePath(QStringLiteral("Журнал.txt"));
    const QString lockPath = JournalLockPathFor(CanonicalJournalPath(journal));
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=Win32FileLayer.AJournalLockOfALiveProcessIsHeldAndOfAGoneOneIsStale")});
    ASSERT_TRUE(holder.waitForStarted());
    const JournalLockHolder theirs{QStringLiteral("ivanov"), QSysInfo::machineHostName(), holder.processId(),
                                   QDateTime::currentDateTimeUtc(), CanonicalJournalPath(journal)};
    {
        QFile f(lockPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(FormatLockContent(theirs));
    }
    JournalLock mine;
    const LockAttempt busy = mine.Take(journal, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(busy.state, LockState::Busy) << busy.reason.toStdString();
    EXPECT_EQ(busy.holder.pid, theirs.pid);
    EXPECT_TRUE(JournalLock::LiveHolder(journal));
    EXPECT_EQ(bytesOf(lockPath), FormatLockContent(theirs)) << "a live lock is never moved";

    // Gone, while this test still has its handle (the process object stays until it closes).
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_FALSE(JournalLock::LiveHolder(journal));
    const LockAttempt taken = mine.Take(journal, QDateTime::currentDateTimeUtc());
    ASSERT_EQ(taken.state, LockState::Taken) << taken.reason.toStdString();
    const auto now = ParseLockContent(bytesOf(lockPath));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->pid, QCoreApplication::applicationPid());
    mine.Release();
    EXPECT_FALSE(QFileInfo::exists(lockPath));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        << "no claim or temporary file stays behind";
}

TEST(Win32FileLayer, SavesReplaceWholeAndFailuresAreSaidInRussian)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Журнал.txt"));
    QString error;
    ASSERT_TRUE(ardvik::SaveFileSafely(path, "first", &error)) << error.toStdString();
    ASSERT_TRUE(ardvik::SaveFileSafely(path, "second", &error)) << error.toStdString();
    EXPECT_EQ(bytesOf(path), "second");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("Журнал.txt")})
        << "no temporary file stays behind";
    // A read-only file is refused, not replaced, and keeps its content.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    EXPECT_FALSE(ardvik::SaveFileSafely(path, "third", &error));
    EXPECT_EQ(error, QStringLiteral("нет доступа"));
    EXPECT_EQ(bytesOf(path), "second");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A folder that is not there.
    EXPECT_FALSE(ardvik::SaveFileSafely(dir.filePath(QStringLiteral("нет/Журнал.txt")), "x", &error));
    EXPECT_EQ(error, QStringLiteral("папка не найдена"));

    struct Case {
        DWORD code;
        const char* text;
    };
    const Case cases[] = {
        {ERROR_DISK_FULL, "диск заполнен"},
        {ERROR_HANDLE_DISK_FULL, "диск заполнен"},
        {ERROR_ACCESS_DENIED, "нет доступа"},
        {ERROR_SHARING_VIOLATION, "файл открыт другой программой"},
        {ERROR_LOCK_VIOLATION, "файл заперт другой программой"},
        {ERROR_WRITE_PROTECT, "носитель защищён от записи"},
        {ERROR_NOT_READY, "устройство не готово"},
        {ERROR_NETNAME_DELETED, "сетевой файл больше не доступен"},
        {ERROR_FILE_NOT_FOUND, "файл или папка не найдены"},
        {12345, "системная ошибка 12345"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ardvik::win32ErrorText(c.code), QString::fromUtf8(c.text)) << c.code;
}
