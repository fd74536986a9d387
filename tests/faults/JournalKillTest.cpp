// A save of the journal, as the window makes it, killed at any moment leaves on disk either the
// old journal or the new one, each complete, never a mixture or a cut-off file; a journal
// rewritten in place (its folder may not be written) may be cut off, but then its previous
// whole content waits in the backup.
#include "BigJournal.h"
#include "SafeSave.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kRows = 3000;

struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output
};

Child startSaver(const QString& file, int seed, bool inPlace = false)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const QByteArray path = QFile::encodeName(file);
    const std::string rows = std::to_string(kRows), seedText = std::to_string(seed);
    char* args[] = {const_cast<char*>(JOURNAL_SAVER),
                    const_cast<char*>(path.constData()),
                    const_cast<char*>(rows.c_str()),
                    const_cast<char*>(seedText.c_str()),
                    inPlace ? const_cast<char*>("inplace") : nullptr,
                    nullptr};
    Child c;
    if (posix_spawn(&c.pid, JOURNAL_SAVER, &actions, nullptr, args, environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    c.out = fds[0];
    return c;
}

// Waits for the child's "ready"; false when it ended before.
bool waitReady(const Child& c)
{
    char b = 0;
    return ::read(c.out, &b, 1) == 1 && b == 'R';
}

int finish(Child& c, std::string* output = nullptr)
{
    char buf[64];
    ssize_t n;
    while ((n = ::read(c.out, buf, sizeof buf)) > 0) {
        if (output)
            output->append(buf, std::size_t(n));
    }
    ::close(c.out);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    return status;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// One complete save, to know how long one takes on this machine (at least a millisecond).
void timeOneSave(const QString& path, bool inPlace, long long* saveMicros)
{
    Child first = startSaver(path, 1, inPlace);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(waitReady(first));
    std::string saidTime;
    const int firstStatus = finish(first, &saidTime);
    ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
    *saveMicros = std::max(1000LL, std::atoll(saidTime.c_str()));
    ASSERT_EQ(readAll(path), tarvo::FormatJournal(faulttest::bigJournal(kRows, 1)));
}

// A save of the journal of `seed` killed anywhere from its start to a little past its usual end.
struct KilledSave {
    int round = 0;
    QByteArray next;  // the journal that save was writing
    int status = 0;   // the child's wait status
    std::chrono::microseconds delay{};
};

// Times one complete save of the journal of seed 1, then kills `rounds` saves of the next
// journals at random moments, handing each to `judge` with the file as it was left.
void killSavesAtRandom(const QString& path, bool inPlace, int rounds, unsigned randomSeed,
                       const std::function<void(const KilledSave&)>& judge)
{
    long long saveMicros = 0;
    ASSERT_NO_FATAL_FAILURE(timeOneSave(path, inPlace, &saveMicros));
    std::mt19937 random(randomSeed);
    for (int round = 0; round < rounds; ++round) {
        const int seed = 2 + round;
        KilledSave k;
        k.round = round;
        k.next = tarvo::FormatJournal(faulttest::bigJournal(kRows, seed));
        Child c = startSaver(path, seed, inPlace);
        ASSERT_GT(c.pid, 0);
        ASSERT_TRUE(waitReady(c));
        k.delay = std::chrono::microseconds(std::uniform_int_distribution<long long>(0, saveMicros * 6 / 5)(random));
        std::this_thread::sleep_for(k.delay);
        ::kill(c.pid, SIGKILL);
        k.status = finish(c);
        judge(k);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(JournalKill, KilledSaveLeavesTheOldOrTheNewJournalWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Журнал.txt"));

    QByteArray current = tarvo::FormatJournal(faulttest::bigJournal(kRows, 1));
    int killedMidway = 0, leftOld = 0, leftNew = 0;
    ASSERT_NO_FATAL_FAILURE(killSavesAtRandom(path, false, 30, 20261215, [&](const KilledSave& k) {
        const QByteArray onDisk = readAll(path);
        const bool isOld = onDisk == current;
        const bool isNew = onDisk == k.next;
        ASSERT_TRUE(isOld || isNew) << "round " << k.round << ", killed after " << k.delay.count()
                                    << " us: the journal on disk is neither the old nor the new one (" << onDisk.size()
                                    << " bytes)";
        if (WIFSIGNALED(k.status))
            ++killedMidway;
        if (isNew) {
            current = k.next;
            ++leftNew;
        } else {
            ++leftOld;
        }
        // The reader makes the same journal of it as was saved.
        EXPECT_EQ(tarvo::ParseJournal(onDisk).size(), std::size_t(kRows + 1));
    }));
    // The kills must have met running saves, or the test proves nothing.
    EXPECT_GT(killedMidway, 10);
    RecordProperty("killed_midway", killedMidway);
    RecordProperty("left_old", leftOld);
    RecordProperty("left_new", leftNew);
}

TEST(JournalKill, KilledInPlaceSaveLeavesTheNewJournalOrTheLastWholeOneRecoverable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Журнал.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tarvo::FormatJournal(faulttest::bigJournal(kRows, 1)));
    }
    ardvik::SafeSaveOptions options;
    options.backupDir = dir.filePath(QStringLiteral("backup"));
    options.inPlace = true;
    const QString backup = ardvik::BackupPathFor(path, options);

    QByteArray whole = tarvo::FormatJournal(faulttest::bigJournal(kRows, 1));
    int cutOff = 0, killedMidway = 0;
    ASSERT_NO_FATAL_FAILURE(killSavesAtRandom(path, true, 20, 20261216, [&](const KilledSave& k) {
        if (WIFSIGNALED(k.status))
            ++killedMidway;

        const QByteArray onDisk = readAll(path);
        if (onDisk == k.next) {
            whole = k.next;
        } else if (onDisk != whole) {
            ++cutOff;
            ASSERT_EQ(readAll(backup), whole) << "round " << k.round << ": the file is cut off and the backup "
                                              << "does not hold the last whole journal";
            EXPECT_TRUE(ardvik::HasInterruptedSave(path, options));
        }
    }));
    EXPECT_GT(killedMidway, 6);
    RecordProperty("cut_off", cutOff);
}

}  // namespace
