// The register killed (SIGKILL) at random moments while it captures measurements from the
// emulated analyser and saves its journal now and then: after every restart and recovery, each
// measurement that the analyser saw acknowledged is in the journal exactly once, and no row is
// there that the analyser did not measure.
#include "EmulatedRows.h"
#include "Emulator.h"
#include "JournalFile.h"
#include "MeasurementResult.h"
#include "ResultCapture.h"
#include "Tarvo2Settings.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <random>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kRounds = 20;

pid_t startChild(const QString& programDir, const QString& port, const char* mode, int seed, const QString& dataHome)
{
    const QByteArray dirArg = QFile::encodeName(programDir), portArg = QFile::encodeName(port);
    const std::string seedText = std::to_string(seed);
    char* args[] = {const_cast<char*>(CAPTURE_CHILD),       const_cast<char*>(dirArg.constData()),
                    const_cast<char*>(portArg.constData()), const_cast<char*>(mode),
                    const_cast<char*>(seedText.c_str()),    nullptr};
    // The child's own per-user folders: never those of other runs on this machine.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
            env.emplace_back(*e);
    env.push_back("XDG_DATA_HOME=" + QFile::encodeName(dataHome + "/data").toStdString());
    env.push_back("XDG_CONFIG_HOME=" + QFile::encodeName(dataHome + "/config").toStdString());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, CAPTURE_CHILD, nullptr, nullptr, args, envp.data()) != 0)
        return -1;
    return pid;
}

TEST(JournalKillCapture, EveryAcknowledgedMeasurementIsInTheJournalExactlyOnceAfterKillsAndRecoveries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString programDir = dir.filePath("program");
    ASSERT_TRUE(QDir().mkpath(programDir));

    emu::Options o;
    o.personality = emu::Personality::Tarvo2;
    o.measurementIntervalSec = 0;
    o.measurementAtStart = true;
    o.linkPath = dir.filePath("ttyTARVO");
    emu::Emulator analyser(o);
    ASSERT_TRUE(analyser.start()) << analyser.errorString().toStdString();

    // A new measurement a moment after the last one was acknowledged, as an operator works.
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        std::mt19937 random(7);
        while (feeding.load()) {
            if (!(analyser.resultFlags() & emu::kResultNew)) {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(random)));
                analyser.triggerMeasurement();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    std::mt19937 random(20261215);
    int killed = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A fresh line for each start: a pseudo-terminal keeps the settings of the killed
        // process, which the next open cannot take back (parity).
        ASSERT_TRUE(analyser.reconnect()) << analyser.errorString().toStdString();
        const std::uint64_t asked = analyser.commandCount(6);
        const pid_t pid = startChild(programDir, analyser.portPath(), "capture", round, dir.path());
        ASSERT_GT(pid, 0);
        // Killed once it polls (its start takes long on a busy machine), anywhere in the next
        // few captures.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (analyser.commandCount(6) == asked && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 700)(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status))
            ++killed;
        else
            ADD_FAILURE() << "round " << round << ": the child ended by itself, status " << status;
    }
    feeding = false;
    feeder.join();

    // A last start takes back what the last kill left, and saves.
    const pid_t last = startChild(programDir, analyser.portPath(), "finish", 0, dir.path());
    ASSERT_GT(last, 0);
    int status = 0;
    ::waitpid(last, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    QFile file(QDir(programDir).filePath(tarvo::kDefaultJournalName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<QStringList> rows = tarvo::ParseJournal(file.readAll());

    const QLocale locale(QLocale::Russian, QLocale::Russia);
    const std::uint32_t measured = analyser.measurementCount();
    QMap<QString, std::uint32_t> byValues;
    for (std::uint32_t n = 1; n <= measured; ++n) {
        const QString key = EmulatedValueText(n, o.calibration, locale);
        ASSERT_FALSE(byValues.contains(key)) << "measurements " << byValues.value(key) << " and " << n << " look alike";
        byValues.insert(key, n);
    }
    std::map<std::uint32_t, int> times;
    for (const QStringList& row : rows) {
        if (row.value(tarvo::kDateColumn).isEmpty())
            continue;  // the entry row
        const QString key = row.mid(tarvo::kFirstValueColumn).join(u'\t');
        ASSERT_TRUE(byValues.contains(key)) << "a row no measurement gave: " << row.join(u'|').toStdString();
        ++times[byValues.value(key)];
    }
    const std::vector<std::uint32_t> acknowledged = analyser.acknowledgedMeasurements();
    for (const std::uint32_t n : acknowledged)
        EXPECT_EQ(times[n], 1) << "acknowledged measurement " << n;
    for (const auto& [n, count] : times)
        EXPECT_LE(count, 1) << "measurement " << n;
    // The kills must have met captures, or the test proves nothing.
    EXPECT_EQ(killed, kRounds);
    EXPECT_GE(acknowledged.size(), std::size_t(kRounds / 2));
    RecordProperty("measured", int(measured));
    RecordProperty("acknowledged", int(acknowledged.size()));
    RecordProperty("rows", int(times.size()));
    analyser.stop();
}

}  // namespace
