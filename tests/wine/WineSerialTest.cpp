// The Windows programs of the cross build on the Win32 serial line, under Wine, against the
// emulator on this side of Wine: each result is compared with what the Linux build of the same
// program makes of the same emulated analyser.
#include "Emulator.h"
#include "WineCom.h"

#include "CaptureRecovery.h"
#include "DeviceFrame.h"
#include "MemoryMap.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The Windows build's folder, given by its test run.
QString windowsProgram(const char* relative)
{
    return qEnvironmentVariable("ARDVIK_WINDOWS_BUILD") + u'/' + QLatin1String(relative);
}

class WineSerial : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("ARDVIK_WINDOWS_BUILD"))
            GTEST_FAIL() << "ARDVIK_WINDOWS_BUILD names no Windows build (run by scripts/windows.sh test)";
    }
    void start(emu::Options o)
    {
        emulator = std::make_unique<emu::Emulator>(o);
        ASSERT_TRUE(emulator->start()) << emulator->errorString().toStdString();
        com = std::make_unique<winecom::MappedPort>(emulator->slavePath());
        ASSERT_FALSE(com->name().isEmpty()) << "no COM port free in " << winecom::winePrefix().toStdString();
    }
    winecom::Run windows(const char* program, const QStringList& args, int timeoutMs = 120000,
                         const QProcessEnvironment& extra = {})
    {
        return winecom::run(windowsProgram(program), args, timeoutMs, QStringLiteral(WINE_RUN),
                            QStringLiteral(SERIAL_SHIM), extra);
    }
    winecom::Run linux(const char* program, const QStringList& args, int timeoutMs = 120000)
    {
        return winecom::run(QLatin1String(program), args, timeoutMs, QString(), QString());
    }
    std::unique_ptr<emu::Emulator> emulator;
    std::unique_ptr<winecom::MappedPort> com;
    QTemporaryDir dir;
};

std::string text(const winecom::Run& r)
{
    return (QString::fromUtf8(r.out) + QString::fromUtf8(r.err)).toStdString();
}

emu::Options analyser(std::uint16_t device, int typeByte)
{
    emu::Options o;
    o.personality = emu::Personality::Ardvik;
    o.deviceNumber = device;
    o.typeByte = typeByte;
    return o;
}

}  // namespace

// The line's own calls on a port with the analyser behind it: one program at a time, a silent
// read ended by its time-out, memory bytes with nothing trailing (link_tests' Win32LineOnPort,
// which needs the port this test maps).
TEST_F(WineSerial, Win32LineOnTheEmulatorsPort)
{
    start(analyser(7, 11));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("ARDVIK_WIN32_LINE_PORT"), com->name());
    const winecom::Run r = windows("tests/link/link_tests.exe", {"--gtest_filter=Win32LineOnPort.*"}, 120000, extra);
    EXPECT_EQ(r.exit, 0) << text(r);
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 3 tests")) << text(r);
    EXPECT_FALSE(r.out.contains("SKIPPED")) << text(r);
    EXPECT_EQ(emulator->commandCount(devlink::CmdIdentify), 2u);
    EXPECT_EQ(emulator->framesForOthers(), 1u);  // the one to 8
}

// The type byte and the clock as on Linux, on a 9600-baud wire whose noise is of every byte
// value: the same report word for word.
TEST_F(WineSerial, IdentifiesTheAnalyserAsTheLinuxLineDoes)
{
    emu::Options o = analyser(7, 11);
    o.wireTiming = true;
    o.garbage.every = 5;
    o.garbageBytes = 1;
    o.noiseValues = emu::NoiseValues::Random;
    o.noiseSeed = 5;
    start(o);
    const winecom::Run win = windows("tools/ardvik-cli.exe", {"info", com->name(), "7", "--json"});
    ASSERT_EQ(win.exit, 0) << text(win);
    const winecom::Run lin = linux(LINUX_CLI, {"info", emulator->slavePath(), "7", "--json"});
    ASSERT_EQ(lin.exit, 0) << text(lin);
    // The clock moves on between the two runs; the rest is the same.
    auto withoutClock = [](QByteArray json) {
        const qsizetype at = json.indexOf("\"clock\"");
        return at < 0 ? json : json.left(at);
    };
    EXPECT_TRUE(win.out.contains("\"type\": 11") || win.out.contains("\"type\":11")) << text(win);
    EXPECT_EQ(withoutClock(win.out), withoutClock(lin.out));
    EXPECT_GE(emulator->commandCount(devlink::CmdIdentify), 2u);
}

// A print template read byte for byte on the timed wire, with noise of every byte value ahead
// of some replies and behind others: exactly the analyser's template, as the Linux CLI reads it.
TEST_F(WineSerial, ReadsTheTemplateOnANoisyTimedWire)
{
    emu::Options o = analyser(3, 11);
    o.wireTiming = true;
    o.noiseValues = emu::NoiseValues::Random;
    o.noiseSeed = 11;
    o.garbage.every = 251;
    o.garbageBytes = 2;
    o.surplus.every = 241;
    o.surplusBytes = 2;
    start(o);
    const QString winFile = dir.filePath("win.prn"), linFile = dir.filePath("lin.prn");
    const winecom::Run win = windows("tools/ardvik-cli.exe", {"template", com->name(), "3", "--get", winFile});
    ASSERT_EQ(win.exit, 0) << text(win);
    // The Linux CLI on a clean untimed line of the same analyser (its memory is made from its
    // type byte), so that the test pays the timed wire once.
    emu::Emulator same(analyser(3, 11));
    ASSERT_TRUE(same.start()) << same.errorString().toStdString();
    ASSERT_EQ(same.memory(), emulator->memory());
    const winecom::Run lin = linux(LINUX_CLI, {"template", same.slavePath(), "3", "--get", linFile});
    ASSERT_EQ(lin.exit, 0) << text(lin);
    EXPECT_FALSE(fileBytes(winFile).isEmpty());
    EXPECT_EQ(fileBytes(winFile), fileBytes(linFile));
}

// A full snapshot, all 34,816 bytes, byte-identical to the Linux CLI's of the same analyser,
// stray bytes of every value ahead of some replies.
TEST_F(WineSerial, FullBackupIsByteIdenticalToTheLinuxOne)
{
    emu::Options o = analyser(5, 11);
    o.noiseValues = emu::NoiseValues::Random;
    o.noiseSeed = 23;
    o.garbage.every = 997;
    o.garbageBytes = 2;
    start(o);
    const QString winFile = dir.filePath("win.bin"), linFile = dir.filePath("lin.bin");
    const winecom::Run win = windows("tools/ardvik-cli.exe", {"backup", com->name(), "5", winFile});
    ASSERT_EQ(win.exit, 0) << text(win);
    const winecom::Run lin = linux(LINUX_CLI, {"backup", emulator->slavePath(), "5", linFile});
    ASSERT_EQ(lin.exit, 0) << text(lin);
    const QByteArray bytes = fileBytes(winFile);
    ASSERT_EQ(bytes.size(), devlink::kImageSize);
    EXPECT_TRUE(bytes == fileBytes(linFile)) << "the snapshots differ";
    EXPECT_TRUE(bytes == emulator->memory()) << "the snapshot is not the analyser's memory";
}

// A Tarvo-2 measurement captured on Windows: kept in the recovery file, then the analyser told to
// forget it (9) once, the row the same as the Linux build captures from the same analyser.
TEST_F(WineSerial, Tarvo2CaptureKeepsTheRowThenSendsNine)
{
    emu::Options o;
    o.personality = emu::Personality::Tarvo2;
    o.deviceNumber = 300;
    o.measurementIntervalSec = 0;
    o.measurementAtStart = true;
    o.wireTiming = true;
    start(o);
    const QString journal = dir.filePath("journal.txt"), folder = dir.filePath("recovery");
    ASSERT_TRUE(QDir().mkpath(folder));
    const winecom::Run win = windows("tests/wine/tarvo2-capture-probe.exe",
                                     {com->name(), "300", journal, folder});
    ASSERT_EQ(win.exit, 0) << text(win);
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollAck), 1u);
    EXPECT_EQ(emulator->resultFlags() & emu::kResultNew, 0);

    tarvo::TCaptureRecovery recovery(folder);
    ASSERT_TRUE(recovery.SetJournal(journal));
    const tarvo::RecoveryContent kept = recovery.Read();
    recovery.Release();
    ASSERT_EQ(kept.rows.size(), 1u);
    EXPECT_EQ(kept.acknowledgedKey, kept.rows[0].key);
    EXPECT_TRUE(win.out.contains(("row " + kept.rows[0].text + "\r\n").toUtf8())) << text(win);

    // The same analyser once more, captured by the Linux build.
    emu::Emulator same(o);
    ASSERT_TRUE(same.start()) << same.errorString().toStdString();
    const QString linJournal = dir.filePath("lin.txt");
    const winecom::Run lin = linux(CAPTURE_PROBE, {same.slavePath(), "300", linJournal, folder});
    ASSERT_EQ(lin.exit, 0) << text(lin);
    EXPECT_EQ(same.commandCount(devlink::CmdPollAck), 1u);
    // Windows ends the program's lines with CR LF.
    auto rowOf = [](QByteArray out) { return out.replace("\r\n", "\n").mid(out.indexOf("row ")); };
    EXPECT_EQ(rowOf(win.out), rowOf(lin.out));
}

// The analyser's end of the line hangs up in the middle of a template read: the same message as
// the Linux CLI gives for the same hang-up, nothing saved.
TEST_F(WineSerial, AHangUpIsToldAsOnLinux)
{
    emu::Options o = analyser(3, 11);
    o.hangUpAfter = 40;
    start(o);
    const QString winFile = dir.filePath("win.prn"), linFile = dir.filePath("lin.prn");
    const winecom::Run win = windows("tools/ardvik-cli.exe", {"template", com->name(), "3", "--get", winFile});
    EXPECT_EQ(win.exit, 1) << text(win);

    emu::Emulator same(o);
    ASSERT_TRUE(same.start()) << same.errorString().toStdString();
    const winecom::Run lin = linux(LINUX_CLI, {"template", same.slavePath(), "3", "--get", linFile});
    EXPECT_EQ(lin.exit, 1) << text(lin);
    EXPECT_TRUE(lin.err.contains(QStringLiteral("устройство отключено").toUtf8())) << text(lin);
    EXPECT_EQ(QByteArray(win.err).replace("\r\n", "\n"), lin.err);
    EXPECT_FALSE(QFile::exists(winFile));
}
