// Block transfers and single-shot commands against the emulator on a pseudo-terminal.
#include "DeviceClock.h"
#include "EEP.h"
#include "Emulator.h"
#include "SerialLine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include "ServeUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace std::chrono_literals;

namespace {

// The multiplier 13 is odd, so the 256 values of a block are all different, and i >> 8 shifts the
// next block by one. With seed 5, address 0 holds 5 and address 256 holds 6. Without that term the
// pattern would repeat after 256 bytes, and data taken from 256 addresses away would pass the
// comparisons.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + seed + (i >> 8)) & 0xFF);
    return b;
}

QByteArray imageBytes(const TEEP& e)
{
    // This constructor copies the bytes, so the result is a snapshot that can be compared with the
    // image after a later transfer.
    return QByteArray(reinterpret_cast<const char*>(e.Image.data()), int(e.Image.size()));
}

// Serves the event loop until done() holds or the safety time-out has run out.
// What a window would see of the component's events.
struct Events {
    int progress = 0;
    std::vector<bool> starts;       // TheRead
    std::vector<bool> completions;  // Error
    // Both flags begin as true, the value the tests reject, so a handler that did not run cannot
    // pass for one that saw an idle component.
    bool busyAtStart = true;
    bool busyAtCompletion = true;
    int openErrors = 0;
    int noAnswers = 0;
    std::function<void(TEEP&, int)> onProgress;  // called with the progress count
    std::function<void(TEEP&, bool)> onComplete;

    // The handlers keep the addresses of this object and of the component, so both must stay in
    // place while events can arrive. The counts and the two hooks are looked up at the moment of
    // an event, which lets a test set a hook after attaching.
    void attach(TEEP& e)
    {
        e.OnStartReadWrite = [this, &e](QObject*, bool read) {
            starts.push_back(read);
            busyAtStart = e.Busy();
        };
        e.OnProgressReadWrite = [this, &e](QObject*) {
            // Counted before the hook runs, so the hook sees 1 in the first report and a test that
            // stops at count 2 does so in the second.
            ++progress;
            if (onProgress)
                onProgress(e, progress);
        };
        e.OnCompleteReadWrite = [this, &e](QObject*, bool error) {
            // The completion is recorded before the hook is called, so a hook can tell from the
            // size of the list which transfer has just ended, even when it starts another one
            // itself.
            completions.push_back(error);
            busyAtCompletion = e.Busy();
            if (onComplete)
                onComplete(e, error);
        };
        e.OnErrorOpenPort = [this](QObject*) { ++openErrors; };
        e.OnNoAnswerDevice = [this](QObject*) { ++noAnswers; };
    }
};

class TransferTest : public ::testing::Test {
protected:
    void startEmulator(emu::Options options = {})
    {
        options.deviceNumber = kDevice;
        options.typeByte = 17;
        emulator = std::make_unique<emu::Emulator>(options);
        ASSERT_TRUE(emulator->start()) << emulator->errorString().toStdString();
        memory = pattern(devlink::kImageSize, 5);
        memory[devlink::kTypeByteAddress] = char(17);  // an analyser's memory holds its type byte
        emulator->setMemory(memory);
        eep.Port = emulator->portPath();
        eep.DeviceNumber = kDevice;
        events.attach(eep);
    }
    void SetUp() override {}
    // A fresh analyser for the next part of a test: the events counted anew, the image filled.
    void restartEmulator(const emu::Options& options, std::uint8_t fill)
    {
        emulator.reset();
        events = Events{};
        startEmulator(options);
        eep.Image.fill(fill);
    }

    // Runs a transfer to its end.
    bool run(bool read, const std::vector<std::uint16_t>& words)
    {
        if (read)
            eep.StartRead(words);
        else
            eep.StartWrite(words);
        // The result says that a completion arrived, not that the transfer succeeded: a failed one
        // returns true as well, and the error flag is in events.completions. The list must be
        // empty before the call, otherwise an earlier completion satisfies the condition at once.
        return serveUntil([&] { return !events.completions.empty(); });
    }

    static constexpr std::uint16_t kDevice = 300;
    // Members are destroyed in reverse order, so with the emulator declared ahead of eep the
    // component goes first, while the emulator it talks to still exists.
    std::unique_ptr<emu::Emulator> emulator;
    QByteArray memory;
    TEEP eep;
    Events events;
};

TEST_F(TransferTest, ReadCopiesTheRangesIntoTheImage)
{
    struct Case {
        const char* name;
        std::vector<std::uint16_t> words;
        int bytes;
        int progress;
    } cases[] = {
        {"one range", {2040, 2044}, 5, 5},
        {"two ranges", {2040, 2044, 15382, 20800}, 5424, 100},
        {"odd word ignored", {192, 1229, 7}, 1038, 103},
        {"last byte of the image", {34815, 34815}, 1, 1},
    };
    startEmulator();
    ASSERT_EQ(eep.ReadDeviceType(), 17);  // as the window identifies before every action
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eep.Image.fill(0);
        events = Events{};
        events.attach(eep);
        const auto framesBefore = emulator->framesReceived();
        ASSERT_TRUE(run(true, c.words));
        EXPECT_EQ(events.starts, std::vector<bool>{true});
        EXPECT_FALSE(events.busyAtStart);
        EXPECT_EQ(events.completions, std::vector<bool>{false});
        EXPECT_FALSE(events.busyAtCompletion);
        EXPECT_FALSE(eep.Busy());
        EXPECT_EQ(events.progress, c.progress);
        // A frame for every byte, the verification frames, and nothing else.
        EXPECT_EQ(eep.LastTransferRepeats(), 0);
        EXPECT_GT(eep.LastTransferVerifications(), 0);
        EXPECT_EQ(int(emulator->framesReceived() - framesBefore), c.bytes + eep.LastTransferVerifications());

        QByteArray expected(devlink::kImageSize, 0);
        for (std::size_t i = 0; i + 1 < c.words.size(); i += 2) {
            const int first = c.words[i], count = c.words[i + 1] - first + 1;
            expected.replace(first, count, memory.mid(first, count));
        }
        EXPECT_EQ(imageBytes(eep), expected);
    }
}

TEST_F(TransferTest, ListsThatNameNoValidRangeStartNothing)
{
    startEmulator();
    // In turn: no words, a first address without a last, a last address below the first, and a
    // range whose end 34816 lies one past the last image byte, 34815.
    const std::vector<std::vector<std::uint16_t>> lists = {{}, {2040}, {2044, 2040}, {34000, 34816}};
    for (const auto& words : lists) {
        eep.StartRead(words);
        eep.StartWrite(words);
        EXPECT_FALSE(eep.Busy());
    }
    // The condition cannot become true, so the event loop is served for the full 100 ms; an event
    // or frame that came late would show in the checks below.
    serveUntil([] { return false; }, 100ms);
    EXPECT_TRUE(events.starts.empty());
    EXPECT_TRUE(events.completions.empty());
    EXPECT_EQ(emulator->framesReceived(), 0u);
}

TEST_F(TransferTest, RangeAcross2048UsesBothCommandPairs)
{
    // Each address of the range is asked for with the command of its area and the re-based
    // address; the verification frames only ask again for addresses of the range.
    auto addressesBy = [&](std::uint8_t command) {
        std::set<int> addresses;
        for (const emu::FrameRecord& f : emulator->frames())
            if (f.command == command) {
                const auto* p = reinterpret_cast<const std::uint8_t*>(f.request.constData()) + 5;
                addresses.insert((p[0] & 15) | (p[1] & 15) << 4 | (p[2] & 15) << 8 | (p[3] & 15) << 12);
            }
        return addresses;
    };
    startEmulator();
    ASSERT_TRUE(run(true, {2040, 2050}));
    EXPECT_EQ(addressesBy(devlink::CmdReadLow), (std::set<int>{2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047}));
    EXPECT_EQ(addressesBy(devlink::CmdReadHigh), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(imageBytes(eep).mid(2040, 11), memory.mid(2040, 11));
    emulator->clearFrames();

    for (int a = 2040; a <= 2050; ++a)
        eep.Image[a] = std::uint8_t(0xF0 - a);
    events.completions.clear();
    ASSERT_TRUE(run(false, {2040, 2050}));
    EXPECT_EQ(events.completions, std::vector<bool>{false});
    EXPECT_EQ(addressesBy(devlink::CmdWriteLow), (std::set<int>{2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047}));
    EXPECT_EQ(addressesBy(devlink::CmdWriteHigh), (std::set<int>{0, 1, 2}));
    QByteArray expected = memory;
    expected.replace(2040, 11, imageBytes(eep).mid(2040, 11));
    EXPECT_EQ(emulator->memory(), expected);  // the re-based addresses hit 2048 to 2050
}

TEST_F(TransferTest, WriteSendsTheImageRangesInListOrder)
{
    startEmulator();
    // Seed 77 against the memory's seed 5 makes the two patterns differ by 72 at every address, so
    // a byte that was not written, or was written outside the ranges such as at 188 to 191, cannot
    // go unnoticed.
    const QByteArray fresh = pattern(devlink::kImageSize, 77);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(fresh.constData()), fresh.size(), eep.Image.begin());
    ASSERT_TRUE(run(false, {180, 187, 192, 1229}));
    EXPECT_EQ(events.starts, std::vector<bool>{false});
    EXPECT_EQ(events.completions, std::vector<bool>{false});
    EXPECT_EQ(events.progress, 104);  // 1046 bytes, step 10
    QByteArray expected = memory;
    expected.replace(180, 8, fresh.mid(180, 8));
    expected.replace(192, 1038, fresh.mid(192, 1038));
    EXPECT_EQ(emulator->memory(), expected);
    EXPECT_EQ(imageBytes(eep), fresh);  // a write leaves the image alone
}

TEST_F(TransferTest, LastingFailureAtTheFifthByteEndsTheTransferAfterTheRepeats)
{
    struct Case {
        const char* name;
        bool read;
        // A pointer to a member of the options, so one loop body can set whichever fault the case
        // names. The range {5, 0} used below has no end: the fault lasts from the fifth frame on.
        emu::FrameSelection emu::Options::*fault;  // set to the fifth frame
        // Without a reply the fifth byte is not stored, which leaves 4. With a wrong echo it is
        // stored and only its confirmation is wrong, which makes 5, although the transfer fails in
        // both cases.
        int writtenInAnalyser;                     // bytes of a write that reached the memory
        eep::TransferEnd end;
    } cases[] = {
        {"read, no reply", true, &emu::Options::noReply, 0, eep::TransferEnd::Silent},
        {"read, short reply", true, &emu::Options::shortReply, 0, eep::TransferEnd::Garbled},
        {"write, no reply", false, &emu::Options::noReply, 4, eep::TransferEnd::Silent},
        {"write, wrong echo", false, &emu::Options::wrongEcho, 5, eep::TransferEnd::NotConfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu::Options options;
        (options.*c.fault).ranges = {{5, 0}};
        options.shortKeep = 1;  // a short reply keeps one byte
        restartEmulator(options, 0x5A);
        const QByteArray imageBefore = imageBytes(eep);

        ASSERT_TRUE(run(c.read, {100, 119}));
        EXPECT_EQ(events.completions, std::vector<bool>{true});
        EXPECT_FALSE(eep.Busy());
        EXPECT_EQ(events.progress, 4);
        // The fifth frame and its three repeats, nothing after the failure.
        EXPECT_EQ(emulator->framesReceived(), 5u + devlink::kMaxRepeats);
        EXPECT_EQ(eep.LastTransferRepeats(), devlink::kMaxRepeats);
        EXPECT_EQ(eep.LastTransferEnd(), c.end);
        EXPECT_EQ(imageBytes(eep), imageBefore);
        QByteArray expected = memory;
        // For the value 0 this replaces nothing with nothing, so the read cases expect the memory
        // untouched.
        expected.replace(100, c.writtenInAnalyser, QByteArray(c.writtenInAnalyser, 0x5A));
        EXPECT_EQ(emulator->memory(), expected);
    }
}

TEST_F(TransferTest, PassingFaultsAreRepeatedWithTheSameBytesAsWithout)
{
    // A clean line: exactly one frame per byte and the verification frames, no repeat.
    startEmulator();
    ASSERT_TRUE(run(true, {100, 119}));
    EXPECT_EQ(events.completions, std::vector<bool>{false});
    EXPECT_EQ(int(emulator->framesReceived()), 20 + eep.LastTransferVerifications());
    EXPECT_EQ(eep.LastTransferRepeats(), 0);

    // A fault on every fifth frame: each passes with a repeat, and the progress reports still
    // come once per byte.
    emu::Options options;
    options.garbage.every = 5;
    restartEmulator(options, 0);
    ASSERT_TRUE(run(true, {100, 119}));
    EXPECT_EQ(events.completions, std::vector<bool>{false});
    EXPECT_EQ(events.progress, 20);
    EXPECT_EQ(imageBytes(eep).mid(100, 20), memory.mid(100, 20));
    EXPECT_EQ(eep.LastTransferRepeats(), int(emulator->framesReceived()) - 20 - eep.LastTransferVerifications());
    EXPECT_GE(eep.LastTransferRepeats(), 5);
    EXPECT_EQ(eep.TransferDone(), 20u);
    EXPECT_EQ(eep.TransferTotal(), 20u);

    // On a line that takes its time the stray bytes and the reply behind them come late, after
    // the next request has gone out: the replies run out of step for a while, and the bytes
    // read meanwhile must not reach the image.
    options = {};
    options.garbage.ranges = {{10, 10}, {55, 55}};  // in the first two passes over the range
    options.wireTiming = true;
    restartEmulator(options, 0);
    ASSERT_TRUE(run(true, {2030, 2069}));
    EXPECT_EQ(events.completions, std::vector<bool>{false});
    EXPECT_EQ(imageBytes(eep).mid(2030, 40), memory.mid(2030, 40));
    EXPECT_GE(eep.LastTransferRepeats(), 2);
    EXPECT_EQ(eep.LastTransferRepeats(), int(emulator->framesReceived()) - 40 - eep.LastTransferVerifications());
}

TEST_F(TransferTest, StopDuringRepeatsEndsTheTransfer)
{
    emu::Options options;
    options.noReply.ranges = {{3, 0}};
    startEmulator(options);
    // Stopped in the report after byte 2: the exchange of byte 3 is under way and fails; no
    // repeat follows.
    events.onProgress = [](TEEP& e, int count) {
        if (count == 2)
            e.Stop();
    };
    ASSERT_TRUE(run(true, {100, 119}));
    EXPECT_EQ(events.completions, std::vector<bool>{true});
    // Without the stop, the failing third frame would be followed by its three repeats, six frames
    // in all.
    EXPECT_EQ(emulator->framesReceived(), 3u);
    EXPECT_EQ(eep.LastTransferRepeats(), 0);
}

TEST_F(TransferTest, WaitForStopReturnsOnceTheEndIsHandled)
{
    startEmulator();
    int ended = 0;
    QObject::connect(&eep, &TEEP::transferEnded, [&] { ++ended; });
    eep.WaitForStop();  // nothing runs: returns at once
    EXPECT_EQ(ended, 0);
    events.onProgress = [](TEEP& e, int count) {
        if (count == 3)
            e.Stop();
    };
    eep.StartRead({0, 9999});
    ASSERT_TRUE(eep.Busy());
    // The test serves no events between the start and this call, yet expects the completion right
    // after it, so the wait itself has to deliver the reports, including the third one that asks
    // for the stop.
    eep.WaitForStop();
    EXPECT_FALSE(eep.Busy());
    EXPECT_EQ(events.completions, std::vector<bool>{true});
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(eep.LastTransferEnd(), eep::TransferEnd::Stopped);
    EXPECT_EQ(eep.LastTransferMessage(), QStringLiteral("Операция прервана"));
}

TEST_F(TransferTest, StopEndsAfterTheByteInProgress)
{
    // Transfers below 100 bytes report after every byte, so a stop asked for in the k-th
    // report lets exactly one more frame run, and is then seen; after the last byte only the
    // proof that the bytes were in step is left, and that is finished.
    struct Case {
        const char* name;
        int total;
        int stopInReport;
        bool error;
        std::uint64_t framesAfterStop;
    } cases[] = {
        {"halfway", 20, 10, true, 1},
        {"during the last byte", 5, 4, true, 1},
        {"after the last byte", 5, 5, false, 2},
    };
    startEmulator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events = Events{};
        events.attach(eep);
        std::uint64_t framesAtStop = 0;
        events.onProgress = [&](TEEP& e, int count) {
            if (count == c.stopInReport) {
                // The worker waits for this report: every frame it sent is answered.
                framesAtStop = emulator->framesReceived();
                e.Stop();
            }
        };
        eep.Image.fill(0x5A);
        ASSERT_TRUE(run(true, {300, std::uint16_t(300 + c.total - 1)}));
        EXPECT_EQ(events.completions, std::vector<bool>{c.error});
        EXPECT_EQ(emulator->framesReceived() - framesAtStop, c.framesAfterStop);
        if (c.error)
            EXPECT_EQ(imageBytes(eep), QByteArray(devlink::kImageSize, 0x5A));
        else
            EXPECT_EQ(imageBytes(eep).mid(300, c.total), memory.mid(300, c.total));
    }
    eep.Stop();  // not busy: nothing happens
    EXPECT_FALSE(eep.Busy());
}

TEST_F(TransferTest, StopOfALongReadLeavesTheImageUnchanged)
{
    startEmulator();
    eep.Image.fill(0x5A);
    events.onProgress = [](TEEP& e, int count) {
        if (count == 50)
            e.Stop();
    };
    ASSERT_TRUE(run(true, {0, 1999}));
    EXPECT_EQ(events.completions, std::vector<bool>{true});
    EXPECT_EQ(events.progress, 50);
    // Report 50 comes after byte 1001; then one more frame.
    EXPECT_EQ(int(emulator->framesReceived()), 50 * 20 + 2 + eep.LastTransferVerifications());
    EXPECT_EQ(imageBytes(eep), QByteArray(devlink::kImageSize, 0x5A));
}

TEST_F(TransferTest, PortHeldByAnotherEndsTheRunAtOnce)
{
    startEmulator();
    devlink::SerialLine holder;
    holder.setPortName(emulator->portPath());
    // The holder keeps the port open until the test ends, so the transfer cannot get it. The start
    // event is still expected, followed by a failed completion with no progress between.
    ASSERT_TRUE(holder.open());
    ASSERT_TRUE(run(true, {0, 99}));
    EXPECT_EQ(events.starts, std::vector<bool>{true});
    EXPECT_EQ(events.completions, std::vector<bool>{true});
    EXPECT_EQ(events.progress, 0);
    EXPECT_EQ(events.openErrors, 0);  // a transfer reports only through its completion
    EXPECT_FALSE(eep.LastTransferError().isEmpty());
    EXPECT_EQ(emulator->framesReceived(), 0u);
}

TEST_F(TransferTest, HangUpDuringATransferEndsItAsFailed)
{
    emu::Options options;
    options.hangUpAfter = 3;
    startEmulator(options);
    eep.Image.fill(0x5A);
    ASSERT_TRUE(run(true, {0, 49}));
    EXPECT_EQ(events.completions, std::vector<bool>{true});
    EXPECT_EQ(imageBytes(eep), QByteArray(devlink::kImageSize, 0x5A));
    EXPECT_FALSE(eep.Busy());
}

TEST_F(TransferTest, EverythingButStopIsRefusedWhileBusy)
{
    startEmulator();
    eep.StartRead({0, 299});
    ASSERT_TRUE(eep.Busy());
    EXPECT_EQ(eep.ReadDeviceType(), 0);
    EXPECT_EQ(eep.SendControlByte(0xC0), -1);
    EXPECT_FALSE(eep.BeginAccess(0));
    EXPECT_FALSE(eep.EndAccess(0));
    EXPECT_FALSE(eep.SetDeviceClock());
    EXPECT_EQ(eep.ReadDeviceClock(), 0.0);
    eep.StartRead({0, 10});
    eep.StartWrite({0, 10});
    ASSERT_TRUE(serveUntil([&] { return !events.completions.empty(); }));
    EXPECT_EQ(events.starts, std::vector<bool>{true});
    EXPECT_EQ(events.completions, std::vector<bool>{false});
    EXPECT_EQ(events.openErrors + events.noAnswers, 0);
    // Only the read's frames reached the line.
    EXPECT_EQ(int(emulator->framesReceived()), 300 + eep.LastTransferVerifications());
    EXPECT_EQ(emulator->commandCount(devlink::CmdWriteLow), 0u);
}

TEST_F(TransferTest, CompletionHandlerMayEndAccessAndStartAgain)
{
    startEmulator();
    int endAccess = -1;
    events.onComplete = [&](TEEP& e, bool) {
        // The hook runs again when the second transfer ends; without this condition it would start
        // another read after each completion.
        if (events.completions.size() == 1) {
            endAccess = e.EndAccess(0);
            e.StartRead({10, 12});
        }
    };
    ASSERT_TRUE(run(false, {2000, 2003}));
    EXPECT_EQ(endAccess, 1);
    ASSERT_TRUE(serveUntil([&] { return events.completions.size() == 2; }));
    EXPECT_EQ(events.completions, (std::vector<bool>{false, false}));
    EXPECT_EQ(emulator->commandCount(devlink::CmdControl), 1u);
    EXPECT_EQ(imageBytes(eep).mid(10, 3), memory.mid(10, 3));
}

TEST_F(TransferTest, DestroyingTheComponentStopsTheWorkerAndReachesNoHandler)
{
    startEmulator();
    auto owned = std::make_unique<TEEP>();
    owned->Port = emulator->portPath();
    owned->DeviceNumber = kDevice;
    Events seen;
    seen.attach(*owned);
    owned->StartRead({0, 9999});
    // Waiting for three reports makes sure that the worker is in the middle of the transfer when
    // the component is destroyed.
    ASSERT_TRUE(serveUntil([&] { return seen.progress >= 3; }));
    owned.reset();  // waits for the worker while serving its hand-overs
    const int progressAtDestruction = seen.progress;
    EXPECT_TRUE(seen.completions.empty());
    const auto frames = emulator->framesReceived();
    EXPECT_LT(frames, 10000u);
    serveUntil([] { return false; }, 200ms);
    EXPECT_EQ(emulator->framesReceived(), frames);  // the worker has ended
    EXPECT_EQ(seen.progress, progressAtDestruction);

    // The port is free again.
    devlink::SerialLine line;
    // Opening succeeds only once the worker has let go of the port, so this shows that the
    // destruction released it as well as ending the frames.
    line.setPortName(emulator->portPath());
    EXPECT_TRUE(line.open());
}

TEST_F(TransferTest, SingleShotCommandsRoundTrip)
{
    startEmulator();
    EXPECT_EQ(eep.ReadDeviceType(), 17);
    EXPECT_TRUE(eep.BeginAccess(0));
    EXPECT_EQ(eep.SendControlByte(0xC5), 5);
    EXPECT_TRUE(eep.EndAccess(0));

    struct Case {
        const char* name;
        QDateTime set;
    } cases[] = {
        {"afternoon", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))},
        {"evening", QDateTime(QDate(2024, 12, 31), QTime(21, 30, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fixed time in place of the current one, so the value read back can be compared with a
        // known date.
        eep.ClockSource = [&] { return c.set; };
        ASSERT_TRUE(eep.SetDeviceClock());
        const double days = eep.ReadDeviceClock();
        ASSERT_GT(days, 0.0);
        // Positive when the time read back is later than the one set. The limits allow the clock
        // to have advanced by up to 5 seconds, but not to be behind.
        const qint64 drift = c.set.secsTo(eep::fromDayCount(days));
        EXPECT_GE(drift, 0);
        EXPECT_LE(drift, 5);  // the emulator's clock runs on
    }
    EXPECT_EQ(events.openErrors + events.noAnswers, 0);

    emu::Options silent;
    silent.noReply.all = true;
    emulator.reset();
    // Unlike restartEmulator, this keeps the event counts, so the single no-answer event expected
    // below relies on the zero checked just before.
    startEmulator(silent);
    EXPECT_EQ(eep.ReadDeviceType(), 0);
    EXPECT_EQ(events.noAnswers, 1);
}

}  // namespace
