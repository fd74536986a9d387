/*
 * Drives a TOpTarvo through whole polling runs on a pseudo-terminal and checks the order of its
 * events, the requests it sends, the replies it hands over and how a run ends. The fixture's
 * handlers steer a run: OnGetNumber takes each cycle's command from plan, OnPutResult records the
 * reply and may ask for a follow-up command. Handlers run in the test's own thread, so serveUntil
 * or WaitForStop must serve the event loop for a run to advance, while ScriptedPeer answers from a
 * thread of its own.
 */
#include "OpTarvo.h"
#include "PollingTestSupport.h"
#include "ScriptedPeer.h"
#include "SerialLine.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace polltest;
using namespace tarvo;  // the layer under test
using namespace std::chrono_literals;

namespace {

// 4660 is 0x1234; the header carries its nibbles lowest first in the low halves of the bytes, so
// 94 A3 A2 A1 reads 4, 3, 2, 1.
constexpr std::uint16_t kHeaderDevice = 4660;  // header 94 A3 A2 A1

// The component against a scripted analyser. The window's part is played by handlers that
// record every event and follow a plan: cycle i asks for plan[i]; past the plan the run is
// stopped.
class OpTarvoTest : public ::testing::Test {
protected:
    // Handlers record their event before anything else, so an event whose handler throws still
    // shows in events.
    void SetUp() override
    {
        comp.Port = pty.slavePath();
        comp.OnStarting = [this](QObject* s) { record(s, "Starting"); };
        comp.OnStoping = [this](QObject* s) { record(s, "Stoping"); };
        comp.OnErrorOpenPort = [this](QObject* s) {
            record(s, "ErrorOpenPort");
            if (throwIn == "ErrorOpenPort")
                throw std::runtime_error("handler failed");
        };
        comp.OnGetNumber = [this](QObject* s) {
            record(s, "GetNumber");
            // Taken before this cycle's exchange, so atCycleStart[i] shows what the cycles before
            // i left behind.
            atCycleStart.push_back(comp.LastReply());
            comp.DeviceNumber = kHeaderDevice;
            // The plan {6, 0} leads to three calls: one for 6, one for 0 and one that stops the
            // run.
            if (cycle < plan.size()) {
                comp.PollCommand = plan[cycle];
            } else {
                // Stop lets the current cycle finish its exchanges, so a command left here would
                // still be sent.
                comp.PollCommand = 0;
                comp.Stop();
            }
            ++cycle;
            // Runs after the plan has been applied, so a hook can override the command or stop the
            // run within the cycle.
            if (onGet)
                onGet();
            if (throwIn == "GetNumber")
                throw std::runtime_error("handler failed");
        };
        comp.OnPutResult = [this](QObject* s) {
            // The command is read before onPut can change it: a reply to 6 is recorded as
            // PutResult6 even when the hook then asks for 9.
            record(s, "PutResult" + std::to_string(comp.PollCommand));
            puts.push_back(comp.LastReply());
            if (onPut)
                onPut();
            if (throwIn == "PutResult")
                throw std::runtime_error("handler failed");
        };
    }

    void record(QObject* sender, const std::string& event)
    {
        EXPECT_EQ(sender, &comp) << event;
        events.push_back(event);
    }
    int count(const std::string& event) const { return int(std::count(events.begin(), events.end(), event)); }

    // A fresh plan for another run in the same test.
    void reset(std::vector<std::uint8_t> newPlan)
    {
        // Only the plan and the records start afresh; onGet, onPut, throwIn and the component's
        // own settings stay as the last run left them.
        pty.drain();
        plan = std::move(newPlan);
        cycle = 0;
        events.clear();
        puts.clear();
        atCycleStart.clear();
    }

    // Starts a run and waits for its end.
    void runToEnd()
    {
        comp.Start();
        // A failed assertion returns from this helper only; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(serveUntil([this] { return !comp.Running(); })) << "the run did not end";
    }

    // The port is free again, so the run closed it.
    void expectPortClosed()
    {
        // A port held by one SerialLine cannot be opened by another, so success here means the
        // component has let go of it.
        devlink::SerialLine line;
        line.setPortName(pty.slavePath());
        EXPECT_TRUE(line.open()) << "the port was left open";
    }

    QByteArray request(std::uint8_t command) const { return devlink::requestHeader(kHeaderDevice, command); }

    // Declared before peer and comp, hence destroyed after them: the peer's thread uses the
    // pseudo-terminal until its destructor has joined it.
    emu::PseudoTerminal pty;
    ScriptedPeer peer{pty};
    TOpTarvo comp;
    std::vector<std::uint8_t> plan;
    std::size_t cycle = 0;
    std::vector<std::string> events;
    std::vector<TPollReply> puts;
    std::vector<TPollReply> atCycleStart;  // LastReply as each cycle began
    // The hooks are empty unless a test sets them; the handlers check first, because calling an
    // empty std::function throws.
    std::function<void()> onGet;
    std::function<void()> onPut;
    std::string throwIn;
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(OpTarvoTest, ConstructedIdleOnCom1)
{
    TOpTarvo fresh;
    EXPECT_EQ(fresh.Port, "COM1");
    EXPECT_EQ(fresh.DeviceNumber, 0);
    EXPECT_EQ(fresh.PollCommand, 0);
    EXPECT_FALSE(fresh.Running());
    EXPECT_EQ(fresh.LastReply(), TPollReply{});
    fresh.Stop();  // nothing to stop
    fresh.WaitForStop();
    EXPECT_FALSE(fresh.Running());
}

TEST_F(OpTarvoTest, StartWhileRunningIsIgnoredUntilTheRunHasEnded)
{
    peer.start({});
    plan.assign(100000, 0);  // the run goes on until stopped
    comp.Start();
    EXPECT_TRUE(comp.Running());
    comp.Start();
    ASSERT_TRUE(serveUntil([this] { return count("GetNumber") >= 2; }));
    comp.Start();
    comp.Stop();
    ASSERT_TRUE(serveUntil([this] { return !comp.Running(); }));
    EXPECT_EQ(count("Starting"), 1);
    EXPECT_EQ(count("Stoping"), 1);
    EXPECT_EQ(events.front(), "Starting");
    EXPECT_EQ(events.back(), "Stoping");

    // Stopped but not yet ended: a Start in between is still ignored.
    reset(std::vector<std::uint8_t>(100000, 0));
    comp.Start();
    ASSERT_TRUE(serveUntil([this] { return count("GetNumber") >= 1; }));
    comp.Stop();
    // If this Start began a new run, the Stop after it would end that run as well, and the counts
    // below would show a second Starting.
    comp.Start();
    comp.Stop();
    ASSERT_TRUE(serveUntil([this] { return !comp.Running(); }));
    EXPECT_EQ(count("Starting"), 1);
    EXPECT_EQ(count("Stoping"), 1);
    EXPECT_EQ(events.back(), "Stoping");

    // After the end a new run starts normally.
    reset({0});
    runToEnd();
    EXPECT_EQ((Events{"Starting", "GetNumber", "GetNumber", "Stoping"}), events);
}

TEST_F(OpTarvoTest, PortThatCannotBeOpenedEndsTheRunWithItsEvent)
{
    devlink::SerialLine holder;  // keeps the pseudo-terminal busy
    holder.setPortName(pty.slavePath());
    ASSERT_TRUE(holder.open());

    QStringList reasons;
    for (const QString& port : {QStringLiteral("/dev/ardvik-no-such-port"), pty.slavePath()}) {
        SCOPED_TRACE(port.toStdString());
        events.clear();
        comp.Port = port;
        runToEnd();
        // Neither run reaches a cycle, and the failure is told through LastOpenError while
        // LastRunError stays empty.
        EXPECT_EQ((Events{"Starting", "ErrorOpenPort", "Stoping"}), events);
        EXPECT_FALSE(comp.Running());
        EXPECT_TRUE(comp.LastRunError().isEmpty());
        EXPECT_FALSE(comp.LastOpenError().isEmpty());  // the system's reason, for the message
        reasons << comp.LastOpenError();
    }
    EXPECT_NE(reasons[0], reasons[1]);  // missing and busy are told apart

    // A run that opens its port forgets the reason of an earlier one.
    holder.close();
    comp.Port = pty.slavePath();
    reset({0});
    runToEnd();
    EXPECT_EQ((Events{"Starting", "GetNumber", "GetNumber", "Stoping"}), events);
    EXPECT_TRUE(comp.LastOpenError().isEmpty());
}

TEST_F(OpTarvoTest, IdleCyclesWriteNothingAndDoNotSpin)
{
    peer.start({});
    plan.assign(1000, 0);
    QElapsedTimer clock;
    clock.start();
    comp.Start();
    ASSERT_TRUE(serveUntil([this] { return count("GetNumber") >= 6; }));
    comp.Stop();
    ASSERT_TRUE(serveUntil([this] { return !comp.Running(); }));
    // Taken after the run has ended, so it covers the counted cycles; at 250 ms the bound below is
    // 250 / 25 + 5 = 15 calls.
    const qint64 elapsedMs = clock.elapsed();

    // The peer's thread reads the same pseudo-terminal, so a stray byte could reach either reader;
    // both are checked.
    EXPECT_TRUE(pty.readSome(50ms).isEmpty());
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_EQ(count("PutResult0"), 0);
    // Upper bound only (a slow machine makes fewer cycles, never more): each bare cycle is
    // followed by a pause, so the run cannot hand thousands of calls a second to this thread.
    EXPECT_LE(count("GetNumber"), elapsedMs / 25 + 5) << elapsedMs << " ms";
}

// A PutResult handler that sets another command gets a second exchange in the same cycle, and
// setting 0 ends the cycle. Both replies therefore follow the first GetNumber; the two GetNumber
// events at the end are the planned 0 and the stop.
TEST_F(OpTarvoTest, SixThenNineInTheSameCycle)
{
    const Record record = makeRecord(0x1F, 0x0800, 3, {{0, 0x03500000}});
    const QByteArray result = resultReply(record, kHeaderDevice);
    peer.start({result, echo(kHeaderDevice)});
    plan = {6, 0};
    onPut = [this] {
        if (comp.PollCommand == 6) {
            TMeasurementResult decoded;
            // LastReply already holds the new reply when the handler runs. The word placed in slot
            // 0 of the record comes out as 10.0.
            EXPECT_TRUE(DecodeResult(comp.LastReply(), decoded));
            EXPECT_EQ(decoded.Values[0], 10.0);
            comp.PollCommand = 9;
        } else if (comp.PollCommand == 9) {
            comp.PollCommand = 0;
        }
    };
    runToEnd();

    EXPECT_EQ((Events{"Starting", "GetNumber", "PutResult6", "PutResult9", "GetNumber", "GetNumber", "Stoping"}),
              events);
    EXPECT_EQ(peer.requests(), (std::vector<QByteArray>{request(6), request(9)}));
    EXPECT_EQ(devlink::toHex(peer.requests().front()), "94 A3 A2 A1 06");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0], pollReply(result, kPollStatusExpected));
    EXPECT_EQ(puts[1], puts[0]);  // command 9 hands over the reply of the last long exchange
    expectPortClosed();
}

// A rejected reply leaves the component's LastReply as it was, yet the worker keeps the bytes, and
// a following command 9 brings them out. The first loop checks the former, the second the latter.
TEST_F(OpTarvoTest, BadResultRepliesFireNothingAndKeepLastReply)
{
    const QByteArray first = resultReply(makeRecord(0x1, 0x0800, 1, {{0, 0x00400000}}), kHeaderDevice);
    const QByteArray third = resultReply(makeRecord(0x2, 0x0800, 2, {{1, 0x00400000}}), kHeaderDevice);
    QByteArray wrongEcho = third;
    // The reply is 115 record bytes sent as 230 nibble bytes, then the 4-byte echo, so 233 is the
    // last echo byte. A1 becomes A0, and the echo reads 0x0234.
    wrongEcho[233] = char(0xA0);  // the echo of another device
    const QByteArray shortReply = third.left(233);

    struct Case {
        const char* name;
        QByteArray bad;
        // The status judges the length alone, so a reply of full length with a wrong echo still
        // has kPollStatusExpected.
        std::uint8_t workerStatus;
    } cases[] = {
        {"wrong echo", wrongEcho, kPollStatusExpected},
        {"233 bytes", shortReply, kPollStatusBadLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A ScriptedPeer does not clear its stop flag, so a stopped one cannot serve again and
        // each case needs its own. The fixture's peer stays unstarted, which leaves one thread
        // reading the pseudo-terminal.
        ScriptedPeer casePeer(pty);
        casePeer.start({first, c.bad, third, echo(kHeaderDevice)});
        // Good record, bad record, good record again, then 9 shows the worker's reply.
        reset({6, 6, 6, 9});
        runToEnd();
        casePeer.stop();

        EXPECT_EQ((Events{"Starting", "GetNumber", "PutResult6", "GetNumber", "GetNumber", "PutResult6", "GetNumber",
                          "PutResult9", "GetNumber", "Stoping"}),
                  events);
        EXPECT_EQ(casePeer.commands(), (std::vector<int>{6, 6, 6, 9}));
        // Four planned cycles and the one that stops; entry 2 was taken right after the bad reply
        // of cycle 1.
        ASSERT_EQ(atCycleStart.size(), 5u);
        EXPECT_EQ(atCycleStart[2], pollReply(first, kPollStatusExpected));  // kept after the bad reply
        ASSERT_EQ(puts.size(), 3u);
        EXPECT_EQ(puts[1], pollReply(third, kPollStatusExpected));
        EXPECT_EQ(puts[2], puts[1]);
    }

    // What the worker holds after a bad reply shows through a following command 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", then 9");
        ScriptedPeer casePeer(pty);
        casePeer.start({c.bad, echo(kHeaderDevice)});
        reset({6, 9});
        runToEnd();
        casePeer.stop();
        EXPECT_EQ((Events{"Starting", "GetNumber", "GetNumber", "PutResult9", "GetNumber", "Stoping"}), events);
        ASSERT_EQ(puts.size(), 1u);
        EXPECT_EQ(puts[0], pollReply(c.bad, c.workerStatus));
    }
}

// 76 is 72 data bytes plus the echo, 92 is 88 plus the echo. 80 fits neither, so command 7 fires
// nothing although the echo at its end is right; the 9 after it shows the status.
TEST_F(OpTarvoTest, CommandSevenAcceptsBothLengths)
{
    struct Case {
        int length;
        std::uint8_t status;
        bool accepted;
    } cases[] = {{76, kPollStatusExpected, true}, {92, kPollStatusLong, true}, {80, kPollStatusBadLength, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const QByteArray reply = dataThenEcho(c.length, kHeaderDevice, char(0x8A));
        ScriptedPeer casePeer(pty);
        casePeer.start({reply, echo(kHeaderDevice)});
        reset({7, 9});
        runToEnd();
        casePeer.stop();

        EXPECT_EQ(casePeer.commands(), (std::vector<int>{7, 9}));
        EXPECT_EQ(count("PutResult7"), c.accepted ? 1 : 0);
        EXPECT_EQ(count("PutResult9"), 1);
        ASSERT_FALSE(puts.empty());
        const TPollReply expected = pollReply(reply, c.status);
        EXPECT_EQ(puts.back(), expected);  // bytes past the reply stay 0
        if (c.accepted)
            EXPECT_EQ(puts.front(), expected);
    }

    // 76 bytes whose echo is wrong: rejected, though the status says the length was right.
    QByteArray wrong = dataThenEcho(76, kHeaderDevice);
    // Byte 72 is the first echo byte, just behind the data; 95 in place of 94 turns its nibble 4
    // into 5.
    wrong[72] = char(0x95);
    ScriptedPeer casePeer(pty);
    casePeer.start({wrong, echo(kHeaderDevice)});
    reset({7, 9});
    runToEnd();
    casePeer.stop();
    EXPECT_EQ(count("PutResult7"), 0);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0], pollReply(wrong, kPollStatusExpected));
}

// A wrong, missing or short echo costs one cycle: no PutResult comes, but the next command is
// still sent, so the peer sees all five.
TEST_F(OpTarvoTest, EchoCommandsCheckTheWholeEcho)
{
    QByteArray wrong = echo(kHeaderDevice);
    wrong[0] = char(0x95);
    // 4: wrong echo, 4: silence, 4: 3 bytes, 4: right; 9 right.
    peer.start({wrong, QByteArray(), echo(kHeaderDevice).left(3), echo(kHeaderDevice), echo(kHeaderDevice)});
    plan = {4, 4, 4, 4, 9};
    runToEnd();
    EXPECT_EQ(peer.commands(), (std::vector<int>{4, 4, 4, 4, 9}));
    EXPECT_EQ(count("PutResult4"), 1);
    EXPECT_EQ(count("PutResult9"), 1);
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0], TPollReply{});  // no long exchange in this run: all zero
}

// Stop is called inside the first GetNumber, with 6 already set. The exchange for 6 and the 9 its
// handler asks for still take place; only the next cycle is dropped, so the zeros of the plan are
// not reached.
TEST_F(OpTarvoTest, StopDuringACycleCompletesItsExchanges)
{
    const QByteArray result = resultReply(makeRecord(0x1, 0x0800, 1), kHeaderDevice);
    peer.start({result, echo(kHeaderDevice)});
    plan = {6, 0, 0};
    onGet = [this] { comp.Stop(); };
    onPut = [this] { comp.PollCommand = comp.PollCommand == 6 ? 9 : 0; };
    runToEnd();
    EXPECT_EQ((Events{"Starting", "GetNumber", "PutResult6", "PutResult9", "Stoping"}), events);
    EXPECT_EQ(peer.commands(), (std::vector<int>{6, 9}));
    expectPortClosed();
}

// An exception ends the run where it was thrown: no PutResult6 follows a failing GetNumber, and no
// new cycle follows a failing PutResult. Its text lands in LastRunError, and OnStoping is still
// called.
TEST_F(OpTarvoTest, HandlerErrorEndsTheRunQuietly)
{
    const QByteArray result = resultReply(makeRecord(0x1, 0x0800, 1), kHeaderDevice);
    struct Case {
        const char* handler;
        Events expected;
    } cases[] = {
        {"GetNumber", {"Starting", "GetNumber", "Stoping"}},
        {"PutResult", {"Starting", "GetNumber", "PutResult6", "Stoping"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        ScriptedPeer casePeer(pty);
        // Replies for three cycles are ready, so a run that went on after the exception would show
        // in events.
        casePeer.start({result, result, result});
        reset({6, 6, 6});
        throwIn = c.handler;
        runToEnd();
        casePeer.stop();
        EXPECT_EQ(c.expected, events);
        EXPECT_EQ(comp.LastRunError(), "handler failed");
        expectPortClosed();
    }

    // The open-failure handler failing still ends with OnStoping.
    reset({});
    comp.Port = "/dev/ardvik-no-such-port";
    throwIn = "ErrorOpenPort";
    runToEnd();
    EXPECT_EQ((Events{"Starting", "ErrorOpenPort", "Stoping"}), events);
}

// OnStarting is called inside Start, so its exception comes out of Start. The run has begun all
// the same and goes on to GetNumber, where the empty plan stops it.
TEST_F(OpTarvoTest, StartingHandlerErrorReachesTheCallerAndTheRunStillEnds)
{
    peer.start({});
    plan = {};
    comp.OnStarting = [this](QObject* s) {
        record(s, "Starting");
        throw std::runtime_error("starting failed");
    };
    EXPECT_THROW(comp.Start(), std::runtime_error);
    EXPECT_TRUE(comp.Running());
    ASSERT_TRUE(serveUntil([this] { return !comp.Running(); }));
    EXPECT_EQ((Events{"Starting", "GetNumber", "Stoping"}), events);
}

TEST_F(OpTarvoTest, PortVanishingMidRunEndsItQuietly)
{
    peer.start({});
    plan.assign(1000, 6);
    comp.Start();
    // One recorded request proves that the port was open and an exchange under way, so what
    // follows is a loss in mid-run and not a failed open.
    ASSERT_TRUE(serveUntil([this] { return peer.requests().size() >= 1; }));
    // The peer's thread uses the pseudo-terminal, so it is joined before the terminal is hung up.
    peer.stop();
    pty.hangUp();
    ASSERT_TRUE(serveUntil([this] { return !comp.Running(); }));
    EXPECT_EQ(count("Stoping"), 1);
    EXPECT_EQ(count("PutResult6"), 0);
    EXPECT_FALSE(comp.LastRunError().isEmpty());
}

namespace {

// Marks the base class's worker as failed in setup before handing it back, which brings on the
// failure with a port that could be opened.
class SetupFailingOpTarvo : public TOpTarvo {
protected:
    TOpTarvoThread* CreateWorker(const QString& portName) override
    {
        TOpTarvoThread* worker = TOpTarvo::CreateWorker(portName);
        worker->SetupFailed = true;
        return worker;
    }
};

}  // namespace

TEST_F(OpTarvoTest, FailedSetupGivesOnlyStartingAndStoping)
{
    SetupFailingOpTarvo failing;
    failing.Port = pty.slavePath();
    Events seen;
    failing.OnStarting = [&](QObject*) { seen.push_back("Starting"); };
    failing.OnErrorOpenPort = [&](QObject*) { seen.push_back("ErrorOpenPort"); };
    failing.OnGetNumber = [&](QObject*) { seen.push_back("GetNumber"); };
    failing.OnStoping = [&](QObject*) { seen.push_back("Stoping"); };
    failing.Start();
    ASSERT_TRUE(serveUntil([&] { return !failing.Running(); }));
    EXPECT_EQ((Events{"Starting", "Stoping"}), seen);
}

// Waiting for a first PutResult6 makes Stop fall into a run with exchanges going on. OnStoping has
// been called by the time WaitForStop returns; nothing serves the event loop between it and the
// checks.
TEST_F(OpTarvoTest, WaitForStopServesTheWorkersCalls)
{
    const QByteArray result = resultReply(makeRecord(0x1, 0x0800, 1), kHeaderDevice);
    peer.start({result, result, result, result});
    plan.assign(1000, 6);
    comp.Start();
    ASSERT_TRUE(serveUntil([this] { return count("PutResult6") >= 1; }));
    comp.Stop();
    comp.WaitForStop();  // would hang if the worker's calls were not served meanwhile
    EXPECT_FALSE(comp.Running());
    EXPECT_EQ(events.back(), "Stoping");
    EXPECT_EQ(count("Stoping"), 1);
    expectPortClosed();
}

// Stop is not called here: the destructor has to end the run itself and return only once the port
// is closed.
TEST_F(OpTarvoTest, DestroyingARunningComponentWaitsAndCallsNoHandler)
{
    const QByteArray result = resultReply(makeRecord(0x1, 0x0800, 1), kHeaderDevice);
    peer.start({result, result, result, result, result, result});
    auto running = std::make_unique<TOpTarvo>();
    running->Port = pty.slavePath();
    int calls = 0;
    bool destroying = false;
    running->OnGetNumber = [&](QObject*) {
        EXPECT_FALSE(destroying);
        ++calls;
        running->DeviceNumber = kHeaderDevice;
        running->PollCommand = 6;
    };
    running->OnPutResult = [&](QObject*) {
        EXPECT_FALSE(destroying);
        ++calls;
    };
    running->OnStoping = [&](QObject*) { EXPECT_FALSE(destroying); };
    running->Start();
    ASSERT_TRUE(serveUntil([&] { return calls >= 2; }));
    destroying = true;
    // reset() empties the pointer before it deletes the object, so a handler that ran from here on
    // would find running null.
    running.reset();
    expectPortClosed();
}
