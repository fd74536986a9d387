// The guards of a journal shared by several windows, without a window: the lock file's content
// and when a lock is stale, windows of several processes racing for one stale lock, and the
// rules a save follows when the file changed under it.
#include "JournalConflict.h"
#include "JournalFile.h"
#include "JournalLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <QProcess>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace tarvo;

namespace {

// One fixed instant for the holders here, so expected and parsed ones compare equal by value;
// where two takers must be told apart, one of them takes the lock a second later.
const QDateTime kSince(QDate(2024, 3, 9), QTime(14, 7, 9), Qt::UTC);

// Process number and host are the parts a case varies. The default host is the one
// WhenALockIsStale calls its own, so a lock counts as another computer's there only when the case
// names a host.
JournalLockHolder lockHolder(qint64 pid, const QString& host = QStringLiteral("lab-3"))
{
    return {QStringLiteral("ivanov"), host, pid, kSince, QStringLiteral("/srv/lab/Журнал.txt")};
}

// Plants content that no JournalLock wrote. The helper returns void because ASSERT needs it, and a
// failed ASSERT leaves this helper, not the calling test.
void putLockBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A process number that no process has now: a child's, once it ended.
qint64 lockDeadPid()
{
#ifdef Q_OS_WIN
    // This test program listing its tests; its number is free once its handle is closed.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_list_tests")});
    child.waitForStarted();
    // Read while the child still runs: QProcess gives 0 once the process has ended.
    const qint64 pid = child.processId();
    child.waitForFinished();
    return pid;
#else
    // The child leaves by _exit, which skips exit handlers and does not flush the output buffers
    // copied from the parent, so no test output appears twice.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    // The wait above is what frees the number: an ended child that nobody has waited for remains a
    // zombie, and its number still counts as in use.
    return pid;
#endif
}

}  // namespace

TEST(JournalLock, ContentRoundTripsAndDamageIsSeen)
{
    const JournalLockHolder h = lockHolder(4242);
    EXPECT_EQ(ParseLockContent(FormatLockContent(h)), h);
    const QByteArray whole = FormatLockContent(h);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each entry breaks the valid content in one way. replace() edits in place, hence the copies
    // of whole, and its search texts must match the holder above: with a number other than 4242,
    // "pid=4242" would not be found and the entry would be undamaged.
    const Case damaged[] = {
        {"empty (a power cut before the content reached the disk)", QByteArray()},
        {"cut off before its last line end", whole.chopped(1)},
        {"a line missing", whole.mid(whole.indexOf('\n') + 1)},
        {"a process number that is no number", QByteArray(whole).replace("pid=4242", "pid=x")},
        {"a time that is no time", QByteArray(whole).replace("since=2024", "since=hier")},
        {"a line without a key", whole + "garbage\n"},
    };
    for (const Case& c : damaged)
        EXPECT_FALSE(ParseLockContent(c.bytes)) << c.name;
    // A key a later version adds is passed over.
    EXPECT_EQ(ParseLockContent(whole + "session=3\n"), h);
}

TEST(JournalLock, WhenALockIsStale)
{
    struct Case {
        const char* name;
        std::optional<JournalLockHolder> holder;
        bool alive;
        bool heldHere;
        // Age decides for damaged content alone: the lock of another computer stays Held at 99999
        // seconds, while a readable lock of a dead process is Stale at 5. The limit itself still
        // counts as young, so kDamagedLockAge is Held and one second more is Stale.
        qint64 age;
        LockVerdict verdict;
    };
    const QString here = QStringLiteral("lab-3");
    const Case cases[] = {
        {"its process runs on this host", lockHolder(77), true, false, 5, LockVerdict::Held},
        {"its process is gone from this host", lockHolder(77), false, false, 5, LockVerdict::Stale},
        {"another computer's, whatever runs here", lockHolder(77, QStringLiteral("lab-9")), false, false, 99999,
         LockVerdict::Held},
        {"this process's, held by one of its windows", lockHolder(10), true, true, 5, LockVerdict::Held},
        {"this process's number, no window of it holds it: a dead process's number came back", lockHolder(10),
         true, false, 5, LockVerdict::Stale},
        {"damaged and young: perhaps still being written", std::nullopt, false, false, kDamagedLockAge,
         LockVerdict::Held},
        {"damaged and old", std::nullopt, false, false, kDamagedLockAge + 1, LockVerdict::Stale},
    };
    for (const Case& c : cases) {
        // The facts are filled in by hand, so the verdict is tested without real processes, files
        // or waiting.
        LockFacts f;
        f.holder = c.holder;
        f.thisHost = here;
        // Makes the cases with number 10 locks of this very process. For them a running process
        // proves nothing, since it is the asker itself; whether one of its windows holds the lock
        // decides.
        f.thisPid = 10;
        f.processAlive = c.alive;
        f.heldInThisProcess = c.heldHere;
        f.ageSeconds = c.age;
        EXPECT_EQ(JudgeLock(f), c.verdict) << c.name;
    }
    // The text shows local time to the minute, so the 9 seconds of kSince are dropped; the
    // expected value is converted the same way and the test does not depend on the time zone.
    EXPECT_EQ(LockHolderText(lockHolder(1)),
              QStringLiteral("пользователь ivanov, компьютер lab-3, с ")
                  + kSince.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    EXPECT_TRUE(LockHolderText(JournalLockHolder{}).isEmpty());
}

// Symbolic links and modes (QFile::link makes a shortcut on Windows, which no path resolves
// through), and, below, racers forked: POSIX.
#ifndef Q_OS_WIN
TEST(JournalLock, TwoPathsToOneFolderMeetOneLockAndItGoesOnRelease)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("shared")));
    ASSERT_TRUE(QFile::link(dir.filePath("shared"), dir.filePath("link")));
    const QString direct = dir.filePath("shared/Журнал.txt");
    const QString linked = dir.filePath("link/Журнал.txt");
    // Neither path names an existing file yet, so the canonical path has to come from the folder
    // and not need the journal itself.
    EXPECT_EQ(CanonicalJournalPath(linked), CanonicalJournalPath(direct));

    JournalLock first;
    ASSERT_EQ(first.Take(direct, kSince).state, LockState::Taken);
    const QString lockPath = JournalLockPathFor(CanonicalJournalPath(direct));
    // The mask keeps two bits and the comparison wants both, so a file readable by the group but
    // not by others fails.
    EXPECT_EQ(QFileInfo(lockPath).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::ReadOther | QFile::ReadGroup)
        << "another account must be able to read who holds the journal";
    // Both locks belong to one process, so the number in the file is the asker's own. Busy shows
    // that a lock held by another window of this process is not mistaken for a reused number.
    JournalLock second;
    const LockAttempt seen = second.Take(linked, kSince);
    EXPECT_EQ(seen.state, LockState::Busy);
    EXPECT_EQ(seen.holder.pid, ::getpid());
    EXPECT_EQ(seen.holder.host, QSysInfo::machineHostName());
    EXPECT_FALSE(second.Holds());
    // Asks who holds the journal without taking it, and through the link, so it has to resolve the
    // path as Take does.
    EXPECT_TRUE(JournalLock::LiveHolder(linked));
    first.Release();
    EXPECT_FALSE(QFileInfo::exists(lockPath));
    EXPECT_FALSE(JournalLock::LiveHolder(linked));
    // A refused lock object can be used again: the same one succeeds once the holder has released.
    EXPECT_EQ(second.Take(linked, kSince).state, LockState::Taken);
    // No temporary or moved-aside file of the lock stays behind.
    EXPECT_EQ(QDir(dir.filePath("shared")).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(lockPath).fileName()});
}

#endif

TEST(JournalLock, AWindowThatFindsTheStaleLockTakenOverMeanwhileYields)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("Журнал.txt"));
    const QString lockPath = JournalLockPathFor(CanonicalJournalPath(journal));
    // The number is dead and the host is this one, so both takers below judge the lock stale.
    putLockBytes(lockPath, FormatLockContent(lockHolder(lockDeadPid(), QSysInfo::machineHostName())));
    // The other window takes the stale lock over between this one's judgement and its move.
    JournalLock other;
    LockAttempt first;
    // The hook runs inside late.Take, after the lock was judged stale and before it is moved, so
    // the other window's whole Take fits into that gap every time and the race needs no luck.
    JournalLock::beforeTakeOver = [&] { first = other.Take(journal, kSince.addSecs(1)); };
    JournalLock late;
    const LockAttempt second = late.Take(journal, kSince);
    ASSERT_EQ(first.state, LockState::Taken);
    EXPECT_EQ(second.state, LockState::Busy);
    EXPECT_FALSE(late.Holds());
    // The lock in place is the one that won, and nothing else is left in the folder.
    const auto now = ParseLockContent([&] {
        QFile f(lockPath);
        // A lock file that cannot be opened gives empty bytes, which the parser refuses, so the
        // failure shows at the ASSERT below.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    ASSERT_TRUE(now);
    // Both takers are this process, so the number cannot tell them apart; the extra second marks
    // the lock as the other window's.
    EXPECT_EQ(now->since, kSince.addSecs(1));
    // The journal itself was never written, so the lock is the one file expected.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

#ifndef Q_OS_WIN
// Processes forked in advance block on a pipe, are let go together, report one byte each, and stay
// alive until the parent has heard from all of them.
TEST(JournalLock, OfWindowsRacingForAStaleLockOnlyOneWins)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("Журнал.txt"));
    const QString lockPath = JournalLockPathFor(CanonicalJournalPath(journal));
    constexpr int kRacers = 6;
    // Repeated because the racers' timing differs from run to run and one round may not bring them
    // close enough. The lock left by a round's winner is overwritten with a new stale one.
    for (int round = 0; round < 15; ++round) {
        JournalLockHolder gone = lockHolder(lockDeadPid(), QSysInfo::machineHostName());
        putLockBytes(lockPath, FormatLockContent(gone));
        // Each racer a process of its own, started together; each stays until all have tried,
        // so a winner's lock is never stale during the race.
        int start[2], results[2], done[2];
        ASSERT_EQ(::pipe(start), 0);
        ASSERT_EQ(::pipe(results), 0);
        ASSERT_EQ(::pipe(done), 0);
        std::vector<pid_t> racers;
        for (int i = 0; i < kRacers; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // A racer must drop its own copies of the write ends first. A pipe reports end of
                // file when no write end is open any more, so a racer that kept one would wait for
                // itself for ever.
                char c;
                ::close(start[1]);
                ::close(done[1]);
                // The go signal makes read return 0; a negative result is an error.
                if (::read(start[0], &c, 1) < 0)
                    ::_exit(3);
                JournalLock lock;
                const char won = lock.Take(journal, kSince).state == LockState::Taken ? 'W' : 'L';
                if (::write(results[1], &won, 1) != 1)
                    ::_exit(3);
                // Blocks until the parent closes done, which keeps the winner's process alive
                // while slower racers still judge its lock.
                while (::read(done[0], &c, 1) > 0) {
                }
                ::_exit(0);  // the lock stays as a killed window's would
            }
            racers.push_back(pid);
        }
        ::close(start[0]);
        ::close(done[0]);
        ::close(results[1]);
        ::close(start[1]);  // go
        int winners = 0;
        // One byte per racer, in whatever order they finish. Once six are read, each has tried and
        // they may be released.
        for (int i = 0; i < kRacers; ++i) {
            char c = 0;
            ASSERT_EQ(::read(results[0], &c, 1), 1);
            winners += c == 'W';
        }
        ::close(done[1]);
        ::close(results[0]);
        for (const pid_t pid : racers)
            ::waitpid(pid, nullptr, 0);
        ASSERT_EQ(winners, 1) << "round " << round;
        const auto now = ParseLockContent([&] {
            QFile f(lockPath);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
        ASSERT_TRUE(now);
        // The planted holder is gone, so the file was really replaced by the winner's and not left
        // as it was.
        EXPECT_NE(now->pid, gone.pid);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "round " << round;
    }
}

#endif

TEST(JournalConflict, WhenTheFileChangedUnderTheWindow)
{
    const QString path = QStringLiteral("/nowhere/Журнал.txt");
    // Stamps are made from bytes in memory, so the path need not exist and no file is touched.
    const JournalStamp read = StampOfBytes(path, "row one\r\n");
    JournalStamp sameBytesNewTime = read;
    sameBytesNewTime.modified = read.modified.addSecs(30);
    // Size and time stay equal and only the hash differs, which shows that the hash decides and
    // not the cheaper signs.
    JournalStamp sameSizeOtherBytes = read;
    sameSizeOtherBytes.hash = StampOfBytes(path, "row two\r\n").hash;
    const JournalStamp longer = StampOfBytes(path, "row one\r\nrow two\r\n");
    struct Case {
        const char* name;
        JournalStamp known;
        JournalStamp now;
        JournalChange change;
    };
    // MissingStamp() says the file is known to be absent, a default stamp says nothing is known.
    // Against the same file on the disk the first gives Appeared and the second None.
    const Case cases[] = {
        {"as read", read, read, JournalChange::None},
        {"copied back or touched: same bytes, new time", read, sameBytesNewTime, JournalChange::None},
        {"same size and time, other bytes", read, sameSizeOtherBytes, JournalChange::Changed},
        {"rows added", read, longer, JournalChange::Changed},
        {"removed meanwhile: nobody's rows to lose", read, MissingStamp(), JournalChange::None},
        {"appeared where the window started a journal not on the disk", MissingStamp(), read,
         JournalChange::Appeared},
        {"nothing known (a journal that could not be read)", JournalStamp{}, read, JournalChange::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareStamps(c.known, c.now), c.change) << c.name;
}

TEST(JournalConflict, RowsMergedInAreTheOnesTheWindowLacks)
{
    // Without a time the date stays empty too, so row("", "") is a wholly empty row and a row with
    // just a sample looks like an entry row.
    const auto row = [](const QString& sample, const QString& time) {
        QStringList cells(kColumnCount);
        cells[1] = sample;
        cells[2] = time.isEmpty() ? QString() : QStringLiteral("09.03.2024");
        cells[3] = time;
        return cells;
    };
    // Rows are compared without column 0, so the same measurement matches even where the two sides
    // number it differently.
    const auto text = [](const QStringList& cells) { return cells.mid(1).join(u'\t'); };
    const QStringList a = row("A", "14:01:00"), b = row("B", "14:02:00"), c = row("C", "14:03:00");
    const QStringList typedEntry = row("Пиво", QString());
    struct Case {
        const char* name;
        std::vector<QStringList> theirs;
        std::vector<QString> ours;
        std::vector<QString> merged;
    };
    // Rows are matched one for one, not as a set. With theirs {a, a, b} and ours {a, b}, the first
    // a and the b each use up one of ours, and the second a is left to merge.
    const Case cases[] = {
        {"their new row only", {a, b, row("", "")}, {text(a), text(row("", ""))}, {text(b)}},
        {"in their order", {c, a, b}, {text(a)}, {text(c), text(b)}},
        {"a row they hold twice and we once comes in once", {a, a, b}, {text(a), text(b)}, {text(a)}},
        {"their entry row, even with a sample typed into it, is no row", {a, typedEntry}, {text(a)}, {}},
        {"an empty row in the middle (an entry row a program appended after) is none", {a, row("", ""), b},
         {text(a)}, {text(b)}},
        {"nothing new", {a, b}, {text(b), text(a)}, {}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(RowsToMerge(k.theirs, k.ours), k.merged) << k.name;
}

TEST(JournalConflict, KeepingBothTakesTheFirstFreeNameBeside)
{
    // Stands in for the disk: the name with 2 is taken, so the search has to go on to 3.
    const std::set<QString> taken = {QStringLiteral("/lab/Журнал (2).txt")};
    const auto exists = [&](const QString& n) { return taken.count(n) != 0; };
    EXPECT_EQ(KeepBothName(QStringLiteral("/lab/Журнал.txt"), exists), QStringLiteral("/lab/Журнал (3).txt"));
    EXPECT_EQ(KeepBothName(QStringLiteral("Новый.txt"), exists), QStringLiteral("Новый (2).txt"));
    // Without an extension the number goes at the very end. Counting starts at 2 even though the
    // plain name is not in the set.
    EXPECT_EQ(KeepBothName(QStringLiteral("журнал"), exists), QStringLiteral("журнал (2)"));
}
