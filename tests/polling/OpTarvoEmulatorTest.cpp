#include "Emulator.h"
#include "OpTarvo.h"
#include "PollingTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace polltest;

namespace {

constexpr std::uint16_t kDevice = 300;

// The window's handlers in small: ask for the record, decode it, acknowledge with 9 in the
// same cycle, then stop.
class OpTarvoEmulatorTest : public ::testing::Test {
protected:
    void startEmulator(emu::Options options)
    {
        options.personality = emu::Personality::Tarvo2;
        options.deviceNumber = kDevice;
        options.measurementIntervalSec = 0;
        options.measurementAtStart = true;
        emulator = std::make_unique<emu::Emulator>(options);
        ASSERT_TRUE(emulator->start()) << emulator->errorString().toStdString();
        comp.Port = emulator->portPath();
        comp.OnGetNumber = [this](QObject*) {
            ++cycles;
            comp.DeviceNumber = kDevice;
            if (!asked) {
                comp.PollCommand = 6;
                asked = true;
            }
        };
        comp.OnPutResult = [this](QObject*) {
            commands.push_back(comp.PollCommand);
            if (comp.PollCommand == 6) {
                if (!tarvo::DecodeResult(comp.LastReply(), result))
                    return;  // asked again next cycle
                decoded = true;
                comp.PollCommand = 9;
            } else if (comp.PollCommand == 9) {
                comp.PollCommand = 0;
                comp.Stop();
            }
        };
    }

    void pollOnce()
    {
        asked = false;
        decoded = false;
        commands.clear();
        comp.Start();
        ASSERT_TRUE(serveUntil([this] { return !comp.Running(); }));
    }

    // A run that asked for the result `asks` times, got it decoded and acknowledged it once:
    // the analyser no longer holds it as new.
    void expectAcknowledgedOnce(unsigned asks)
    {
        EXPECT_TRUE(decoded);
        EXPECT_EQ(commands, (std::vector<int>{6, 9}));
        EXPECT_EQ(emulator->commandCount(devlink::CmdPollResult), asks);
        EXPECT_EQ(emulator->commandCount(devlink::CmdPollAck), 1u);
        EXPECT_EQ(emulator->resultFlags() & emu::kResultNew, 0);
    }

    std::unique_ptr<emu::Emulator> emulator;
    TOpTarvo comp;
    tarvo::TMeasurementResult result;
    bool asked = false;
    bool decoded = false;
    int cycles = 0;
    std::vector<int> commands;
};

}  // namespace

TEST_F(OpTarvoEmulatorTest, SixThenNineAcknowledgesThePendingMeasurement)
{
    startEmulator({});
    ASSERT_TRUE(emulator->resultFlags() & emu::kResultNew);
    const QByteArray record = emulator->tarvoRecord();

    pollOnce();
    ASSERT_TRUE(decoded);
    expectAcknowledgedOnce(1u);
    EXPECT_TRUE(comp.LastRunError().isEmpty());

    // The decoded record is the one the analyser held, value for value.
    Record bytes{};
    std::copy(record.begin(), record.end(), bytes.begin());
    tarvo::TMeasurementResult expected;
    ASSERT_TRUE(tarvo::DecodeResult(pollReply(resultReply(bytes, kDevice), tarvo::kPollStatusExpected), expected));
    EXPECT_TRUE(result.EntersJournal());
    EXPECT_EQ(result.ValueMask, expected.ValueMask);
    EXPECT_NE(result.ValueMask, 0u);
    EXPECT_EQ(result.Calibration, 3);
    EXPECT_EQ(result.Values, expected.Values);

    // Asked again, the acknowledged record no longer qualifies for the journal.
    pollOnce();
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(result.EntersJournal());
    EXPECT_EQ(result.Values, expected.Values);

    // A new measurement is pending again.
    emulator->triggerMeasurement();
    ASSERT_TRUE(serveUntil([this] { return (emulator->resultFlags() & emu::kResultNew) != 0; }));
    pollOnce();
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(result.EntersJournal());
    EXPECT_EQ(emulator->resultFlags() & emu::kResultNew, 0);
}

// Work the result handler leaves to the worker (a sync on a busy disk, say) holds the worker,
// not the window: it runs on the worker's thread after the handler and before the 9, and it is
// still done when the owner stops the run and goes away meanwhile.
TEST_F(OpTarvoEmulatorTest, WorkLeftByTheResultHandlerRunsOnTheWorkerBeforeTheNineAndSurvivesAStop)
{
    startEmulator({});
    const std::thread::id windowThread = std::this_thread::get_id();
    for (const bool ownerLeaves : {false, true}) {
        SCOPED_TRACE(ownerLeaves ? "owner leaves while the work stalls" : "work let go");
        // The work stalls until the test lets it go.
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> started{false}, finished{false};
        std::atomic<std::uint64_t> ninesBefore{~0ull};
        std::thread::id workThread;
        bool doneCalled = false;
        const std::uint64_t nines = emulator->commandCount(devlink::CmdPollAck);
        const auto putResult = comp.OnPutResult;
        comp.OnPutResult = [&, putResult](QObject* sender) {
            putResult(sender);
            if (comp.PollCommand != 9)
                return;
            comp.DeferFromPutResult(
                [&] {
                    workThread = std::this_thread::get_id();
                    ninesBefore = emulator->commandCount(devlink::CmdPollAck);
                    started = true;
                    released.wait();
                    finished = true;
                },
                [&] { doneCalled = true; });
        };
        asked = false;
        commands.clear();
        comp.Start();
        ASSERT_TRUE(serveUntil([&] { return started.load(); }));
        if (ownerLeaves) {
            comp.DetachHandlers();
            comp.Stop();
        }
        release.set_value();
        ASSERT_TRUE(serveUntil([&] { return !comp.Running(); }));
        EXPECT_TRUE(finished);
        EXPECT_NE(workThread, windowThread);
        EXPECT_EQ(ninesBefore.load(), nines) << "no 9 before the work is done";
        EXPECT_EQ(doneCalled, !ownerLeaves) << "told on the window's thread, unless the owner went away";
        if (!ownerLeaves) {
            EXPECT_EQ(commands, (std::vector<int>{6, 9}));
            EXPECT_EQ(emulator->commandCount(devlink::CmdPollAck), nines + 1);
        }
        comp.OnPutResult = putResult;
        emulator->triggerMeasurement();
        ASSERT_TRUE(serveUntil([this] { return (emulator->resultFlags() & emu::kResultNew) != 0; }));
    }
}

TEST_F(OpTarvoEmulatorTest, DamagedRepliesAreAskedForAgain)
{
    emu::Options options;
    // Frame 1 (the first 6) comes with a wrong echo, frame 2 (6 again) is cut short,
    // frame 3 (6) is lost; frame 4 is answered properly, frame 5 is the 9.
    ASSERT_TRUE(emu::FrameSelection::parse("1", &options.wrongEcho));
    ASSERT_TRUE(emu::FrameSelection::parse("2", &options.shortReply));
    ASSERT_TRUE(emu::FrameSelection::parse("3", &options.noReply));
    startEmulator(options);

    pollOnce();
    ASSERT_TRUE(decoded);
    expectAcknowledgedOnce(4u);
    EXPECT_TRUE(result.EntersJournal());
}
