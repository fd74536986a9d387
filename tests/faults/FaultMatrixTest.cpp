// Every fault the emulated analyser can play against every kind of exchange of both programs'
// device components, through the real serial code on a pseudo-terminal, once, every Nth frame
// or lasting. Each case checks the component's outcome (failure value and event, or a silent
// retry), the repeats it reports, that the exchange or run ends on its own within the
// time-outs, that the port is released afterwards, that a failed read leaves the image as it
// was, and that a failed poll hands nothing to the window. A fault that passes within the
// repeats gives the right bytes; a lasting one ends as without repeats, after them.
#include "EEP.h"
#include "Emulator.h"
#include "MeasurementResult.h"
#include "OpTarvo.h"
#include "SerialLine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include "ServeUntil.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

enum class Fault { None, NoReply, ShortReply, WrongEcho, SplitReply, Surplus, Garbage, HangUp };
enum class Exchange { Identify, ControlByte, SetClock, ReadClock, ReadTransfer, WriteTransfer, Poll6, Poll9 };
// Once: the faulted frame only. Every: that frame and each Nth after it (N the faulted frame's
// number). Lasting: every frame from the faulted one on.
enum class Frequency { Once, Every, Lasting };

// The names the test reports give the values, in the order of each enumeration.
constexpr const char* kFaultNames[] = {"None",       "NoReply", "ShortReply", "WrongEcho",
                                       "SplitReply", "Surplus", "Garbage",    "HangUp"};
constexpr const char* kExchangeNames[] = {"Identify",     "ControlByte",   "SetClock", "ReadClock",
                                          "ReadTransfer", "WriteTransfer", "Poll6",    "Poll9"};
constexpr const char* kFrequencyNames[] = {"Once", "Every", "Lasting"};
static_assert(std::size(kFaultNames) == std::size_t(Fault::HangUp) + 1);
static_assert(std::size(kExchangeNames) == std::size_t(Exchange::Poll9) + 1);
static_assert(std::size(kFrequencyNames) == std::size_t(Frequency::Lasting) + 1);

const char* name(Fault f)
{
    return kFaultNames[int(f)];
}

const char* name(Exchange e)
{
    return kExchangeNames[int(e)];
}

const char* name(Frequency q)
{
    return kFrequencyNames[int(q)];
}

// The test reports show the parameters by name rather than as their bytes.
void PrintTo(Fault v, std::ostream* os)
{
    *os << name(v);
}
void PrintTo(Exchange v, std::ostream* os)
{
    *os << name(v);
}
void PrintTo(Frequency v, std::ostream* os)
{
    *os << name(v);
}

bool isSingleShot(Exchange e)
{
    return e <= Exchange::ReadClock;
}
bool isTransfer(Exchange e)
{
    return e == Exchange::ReadTransfer || e == Exchange::WriteTransfer;
}
bool isPoll(Exchange e)
{
    return e == Exchange::Poll6 || e == Exchange::Poll9;
}

// The frame the fault hits. A single-shot command is sent once cleanly first; a transfer of
// six bytes is hit in its third byte; a poll in its 6 (frame 1) or in the 9 that follows it.
std::uint64_t faultedFrame(Exchange e)
{
    if (isSingleShot(e))
        return 2;
    if (isTransfer(e))
        return 3;
    return e == Exchange::Poll6 ? 1 : 2;
}

// What the component is to make of the faulted exchange.
enum class Outcome {
    Ok,            // as if nothing had happened
    Fail,          // failure value (single shot), Error true (transfer), silent retry (poll)
    FailNoAnswer,  // Fail, and a single-shot command fires OnNoAnswerDevice
    PortGone,      // the line hung up: failure or a port error, the run or transfer ends
};

// Faults that need no repeat: the exchange takes them in its stride.
bool harmless(Fault f, Exchange e)
{
    return f == Fault::None || f == Fault::SplitReply || (f == Fault::WrongEcho && e == Exchange::ReadTransfer)
        || (f == Fault::Surplus && isSingleShot(e));
}

// Polls are not repeated within a cycle: the next cycle asks again.
Outcome expectedPoll(Fault f, Exchange e)
{
    switch (f) {
    case Fault::None:
    case Fault::SplitReply: return Outcome::Ok;
    case Fault::NoReply:
    case Fault::ShortReply:
        // A control byte without an answer only gives its failure value.
        return isSingleShot(e) && e != Exchange::ControlByte ? Outcome::FailNoAnswer : Outcome::Fail;
    case Fault::WrongEcho:
        // A memory read reply carries no echo, so the emulator leaves it alone.
        return e == Exchange::ReadTransfer ? Outcome::Ok : Outcome::Fail;
    case Fault::Surplus:
        // Single shots and polls clear the buffers before every request, so the surplus is
        // dropped. A block transfer clears them once per range: bytes waiting before a request
        // end it as failed, since the replies would be taken one place late.
        return isTransfer(e) ? Outcome::Fail : Outcome::Ok;
    case Fault::Garbage:
        // Bytes before the reply push the echo out of place: a wrong echo everywhere; a block
        // read finds the reply's own bytes still waiting before its next request.
        return Outcome::Fail;
    case Fault::HangUp: return Outcome::PortGone;
    }
    return Outcome::Ok;
}

Outcome expected(Fault f, Exchange e, Frequency q)
{
    if (isPoll(e))
        return expectedPoll(f, e);
    if (f == Fault::HangUp)
        return Outcome::PortGone;
    if (harmless(f, e) || q != Frequency::Lasting)
        return Outcome::Ok;
    // A control byte without an answer only gives its failure value.
    if ((f == Fault::NoReply || f == Fault::ShortReply) && isSingleShot(e) && e != Exchange::ControlByte)
        return Outcome::FailNoAnswer;
    return Outcome::Fail;
}

constexpr std::uint16_t kDevice = 300;
constexpr std::uint16_t kFirst = 2044;  // a range across the two address areas
constexpr std::uint16_t kLast = 2049;

emu::FrameSelection frames(std::uint64_t n, Frequency q)
{
    emu::FrameSelection s;
    switch (q) {
    case Frequency::Once: s.ranges.push_back({n, n}); break;
    case Frequency::Every: s.every = n; break;
    case Frequency::Lasting: s.ranges.push_back({n, 0}); break;
    }
    return s;
}

emu::Options faultOptions(Fault f, std::uint64_t n, Frequency q = Frequency::Once)
{
    emu::Options o;
    switch (f) {
    case Fault::None: break;
    case Fault::NoReply: o.noReply = frames(n, q); break;
    case Fault::ShortReply: o.shortReply = frames(n, q); break;
    case Fault::WrongEcho: o.wrongEcho = frames(n, q); break;
    case Fault::SplitReply:
        o.splitReply = frames(n, q);
        o.splitPieces = 2;
        o.splitGapMs = 20;
        break;
    // Noise as a line makes it: surplus bytes of any value, stray bytes ahead that look like
    // data (the hardest kind: no class check can see them).
    case Fault::Surplus:
        o.surplus = frames(n, q);
        o.noiseValues = emu::NoiseValues::Random;
        o.noiseSeed = int(n);
        break;
    case Fault::Garbage:
        o.garbage = frames(n, q);
        o.noiseValues = emu::NoiseValues::Nibble;
        o.noiseSeed = int(n);
        break;
    case Fault::HangUp: o.hangUpAfter = int(n - 1); break;
    }
    return o;
}

// How many descriptors of this process refer to the analyser's end of the line.
int descriptorsOn(const QString& devicePath)
{
    const QString target = QFileInfo(devicePath).canonicalFilePath();
    if (target.isEmpty())
        return 0;
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            ++n;
    }
    return n;
}

// Serves the event loop until done() holds or the safety limit has run out.
QByteArray pattern(int size)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) & 0xFF);
    if (size > devlink::kTypeByteAddress)
        b[devlink::kTypeByteAddress] = char(17);  // an analyser's memory holds its type byte
    return b;
}

using Param = std::tuple<Fault, Exchange, Frequency>;

class FaultMatrix : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        std::tie(fault, exchange, frequency) = GetParam();
        // A transfer proves each stretch with two verification frames, so one byte gets through
        // between faults only when at least three clean frames come between them.
        const std::uint64_t n = isTransfer(exchange) && frequency == Frequency::Every ? 5 : faultedFrame(exchange);
        emu::Options options = faultOptions(fault, n, frequency);
        options.deviceNumber = kDevice;
        if (isPoll(exchange)) {
            options.personality = emu::Personality::Tarvo2;
            options.measurementIntervalSec = 0;
            options.measurementAtStart = true;
        } else {
            options.typeByte = 17;
        }
        emulator = std::make_unique<emu::Emulator>(options);
        ASSERT_TRUE(emulator->start()) << emulator->errorString().toStdString();
        port = emulator->portPath();
        slave = emulator->slavePath();
        descriptorsBefore = descriptorsOn(slave);
        if (!isPoll(exchange))
            emulator->setMemory(pattern(devlink::kImageSize));
    }

    // The port is free again: nothing of ours still holds it, and a new exclusive open works.
    void expectPortReleased()
    {
        if (fault == Fault::HangUp) {
            ASSERT_TRUE(emulator->waitForHangUp(5s));
            EXPECT_EQ(descriptorsOn(slave), 0) << "a descriptor on the hung-up line stayed open";
            return;
        }
        EXPECT_EQ(descriptorsOn(slave), descriptorsBefore);
        devlink::SerialLine line;
        line.setPortName(port);
        QString why;
        EXPECT_TRUE(line.open(&why)) << why.toStdString();
        line.close();
    }

    Fault fault = Fault::None;
    Exchange exchange = Exchange::Identify;
    Frequency frequency = Frequency::Once;
    std::unique_ptr<emu::Emulator> emulator;
    QString port;
    QString slave;
    int descriptorsBefore = 0;
};

// ---- ConfigArdvik's single-shot commands ------------------------------------------------------

struct ShotResult {
    bool ok = false;
    bool raised = false;  // devlink::SerialError reached the caller
};

ShotResult shoot(TEEP& eep, Exchange e)
{
    ShotResult r;
    try {
        switch (e) {
        case Exchange::Identify: r.ok = eep.ReadDeviceType() == 17; break;
        case Exchange::ControlByte: r.ok = eep.BeginAccess(5); break;
        case Exchange::SetClock: r.ok = eep.SetDeviceClock(); break;
        case Exchange::ReadClock: r.ok = eep.ReadDeviceClock() > 0; break;
        default: break;
        }
    } catch (const devlink::SerialError&) {
        r.raised = true;
    }
    return r;
}

TEST_P(FaultMatrix, Exchange)
{
    const Outcome outcome = expected(fault, exchange, frequency);
    SCOPED_TRACE(std::string(name(fault)) + " x " + name(exchange) + " x " + name(frequency));
    const bool lasting = frequency == Frequency::Lasting && !harmless(fault, exchange);

    if (isSingleShot(exchange)) {
        TEEP eep;
        eep.Port = port;
        eep.DeviceNumber = kDevice;
        int openErrors = 0, noAnswers = 0;
        eep.OnErrorOpenPort = [&](QObject*) { ++openErrors; };
        eep.OnNoAnswerDevice = [&](QObject*) { ++noAnswers; };

        const ShotResult clean = shoot(eep, exchange);  // frame 1
        ASSERT_TRUE(clean.ok);
        EXPECT_EQ(eep.LastCommandRepeats(), 0);
        const ShotResult hit = shoot(eep, exchange);  // frame 2: the fault
        EXPECT_EQ(openErrors, 0);
        switch (outcome) {
        case Outcome::Ok:
            EXPECT_TRUE(hit.ok);
            EXPECT_EQ(noAnswers, 0);
            // Once or every second frame: the first repeat gets through.
            EXPECT_EQ(eep.LastCommandRepeats(), harmless(fault, exchange) ? 0 : 1);
            EXPECT_EQ(emulator->framesReceived(), harmless(fault, exchange) ? 2u : 3u);
            break;
        case Outcome::Fail:
        case Outcome::FailNoAnswer:
            EXPECT_FALSE(hit.ok);
            EXPECT_FALSE(hit.raised);
            EXPECT_EQ(noAnswers, outcome == Outcome::FailNoAnswer ? 1 : 0);
            // The frame went out four times, unchanged, and then the command gave up.
            EXPECT_EQ(eep.LastCommandRepeats(), devlink::kMaxRepeats);
            EXPECT_EQ(emulator->framesReceived(), 2u + devlink::kMaxRepeats);
            break;
        case Outcome::PortGone: EXPECT_FALSE(hit.ok); break;
        }
        if (outcome != Outcome::PortGone && !lasting) {
            // The line recovers: whatever the fault left behind is gone by the next command.
            const ShotResult after = shoot(eep, exchange);
            EXPECT_TRUE(after.ok);
            EXPECT_FALSE(after.raised);
        }
        expectPortReleased();
        return;
    }

    if (isTransfer(exchange)) {
        const bool read = exchange == Exchange::ReadTransfer;
        TEEP eep;
        eep.Port = port;
        eep.DeviceNumber = kDevice;
        std::vector<bool> completions;
        eep.OnCompleteReadWrite = [&](QObject*, bool error) { completions.push_back(error); };
        const QByteArray memoryBefore = emulator->memory();
        if (read) {
            eep.Image.fill(0x5A);
        } else {
            eep.Image.fill(0);
            for (int a = kFirst; a <= kLast; ++a)
                eep.Image[a] = std::uint8_t(~memoryBefore[a]);
        }
        const auto imageBefore = eep.Image;
        if (read)
            eep.StartRead({kFirst, kLast});
        else
            eep.StartWrite({kFirst, kLast});
        ASSERT_TRUE(serveUntil([&] { return !completions.empty(); })) << "the transfer did not end";
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_FALSE(eep.Busy());
        const bool error = completions[0];

        switch (outcome) {
        case Outcome::Ok:
            EXPECT_FALSE(error);
            EXPECT_TRUE(eep.LastTransferMessage().isEmpty());
            if (harmless(fault, exchange))
                EXPECT_EQ(eep.LastTransferRepeats(), 0);
            else
                EXPECT_GE(eep.LastTransferRepeats(), 1);
            if (read) {
                for (int a = kFirst; a <= kLast; ++a)
                    EXPECT_EQ(eep.Image[a], std::uint8_t(memoryBefore[a])) << "address " << a;
            } else {
                for (int a = kFirst; a <= kLast; ++a)
                    EXPECT_EQ(emulator->memoryByte(a), eep.Image[a]) << "address " << a;
            }
            break;
        case Outcome::Fail:
        case Outcome::FailNoAnswer:
        case Outcome::PortGone:
            EXPECT_TRUE(error);
            EXPECT_FALSE(eep.LastTransferMessage().isEmpty());
            if (outcome != Outcome::PortGone) {
                // Two good bytes, then the faulted frame and its repeats: three of it, and for
                // stray bytes also the exchanges before it, whose replies may have been out of step.
                const bool strayBytes = fault == Fault::Surplus || (fault == Fault::Garbage && read);
                if (strayBytes)
                    EXPECT_GE(eep.LastTransferRepeats(), devlink::kMaxRepeats);
                else
                    EXPECT_EQ(eep.LastTransferRepeats(), devlink::kMaxRepeats);
                EXPECT_EQ(emulator->framesReceived(),
                          3u + std::uint64_t(eep.LastTransferRepeats() + eep.LastTransferVerifications()));
            }
            EXPECT_EQ(eep.Image, imageBefore) << "a failed transfer changed the image";
            if (!read) {
                // The transfer ended at the fault: the last byte of the range was never sent.
                EXPECT_EQ(emulator->memoryByte(kLast), std::uint8_t(memoryBefore[kLast]));
            }
            break;
        }
        expectPortReleased();
        return;
    }

    // ---- Tarvo2's polling: 6, then 9 in the same cycle, then stop ---------------------------
    TOpTarvo comp;
    comp.Port = port;
    std::vector<int> puts;
    bool asked = false;
    bool decoded = false;
    int openErrors = 0;
    comp.OnErrorOpenPort = [&](QObject*) { ++openErrors; };
    comp.OnGetNumber = [&](QObject*) {
        comp.DeviceNumber = kDevice;
        if (!asked) {
            comp.PollCommand = 6;
            asked = true;
        }
    };
    comp.OnPutResult = [&](QObject*) {
        puts.push_back(comp.PollCommand);
        if (comp.PollCommand == 6) {
            tarvo::TMeasurementResult result;
            decoded = tarvo::DecodeResult(comp.LastReply(), result);
            EXPECT_TRUE(decoded) << "an accepted reply did not decode";
            comp.PollCommand = 9;
        } else if (comp.PollCommand == 9) {
            comp.PollCommand = 0;
            comp.Stop();
        }
    };
    comp.Start();
    const bool endedByItself = serveUntil([&] { return !comp.Running(); }, 10s);
    if (!endedByItself) {
        comp.Stop();
        ASSERT_TRUE(serveUntil([&] { return !comp.Running(); })) << "the run did not stop";
    }
    EXPECT_EQ(openErrors, 0);
    const std::uint8_t faulted = exchange == Exchange::Poll6 ? 6 : 9;

    switch (outcome) {
    case Outcome::Ok:
    case Outcome::Fail:
    case Outcome::FailNoAnswer:
        // Nothing reaches the window for a failed exchange; the next cycle tries it again.
        EXPECT_TRUE(endedByItself);
        EXPECT_EQ(puts, (std::vector<int>{6, 9}));
        EXPECT_EQ(emulator->commandCount(faulted), outcome == Outcome::Ok ? 1u : 2u);
        EXPECT_TRUE(comp.LastRunError().isEmpty());
        break;
    case Outcome::PortGone:
        // Nothing for the exchange the line died in, nor after it.
        EXPECT_EQ(puts, exchange == Exchange::Poll6 ? std::vector<int>{} : std::vector<int>{6});
        break;
    }
    expectPortReleased();
}

std::string caseName(const ::testing::TestParamInfo<Param>& info)
{
    return std::string(name(std::get<0>(info.param))) + "_" + name(std::get<1>(info.param)) + "_"
        + name(std::get<2>(info.param));
}

// Every fault against every exchange once; the faults that repeat can cure also every Nth
// frame and lasting, against the exchanges that repeat (polls are asked again by the next cycle).
std::vector<Param> allCases()
{
    std::vector<Param> cases;
    for (Fault f : {Fault::None, Fault::NoReply, Fault::ShortReply, Fault::WrongEcho, Fault::SplitReply, Fault::Surplus,
                    Fault::Garbage, Fault::HangUp}) {
        for (Exchange e : {Exchange::Identify, Exchange::ControlByte, Exchange::SetClock, Exchange::ReadClock,
                           Exchange::ReadTransfer, Exchange::WriteTransfer, Exchange::Poll6, Exchange::Poll9}) {
            cases.emplace_back(f, e, Frequency::Once);
            if (isPoll(e) || f == Fault::HangUp || f == Fault::None)
                continue;
            cases.emplace_back(f, e, Frequency::Every);
            cases.emplace_back(f, e, Frequency::Lasting);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFaults, FaultMatrix, ::testing::ValuesIn(allCases()), caseName);

// ---- Block transfers by line pace, position of the fault and a stalled worker -----------------

// Where in a transfer of 24 bytes the fault hits: the first exchange, one inside a stretch
// between checkpoints, the last one before a checkpoint, the last of the range.
enum class Position { First, Inside, AtCheckpoint, Last };
enum class Pace { Whole, BytePaced };

const char* name(Position p)
{
    switch (p) {
    case Position::First: return "First";
    case Position::Inside: return "Inside";
    case Position::AtCheckpoint: return "AtCheckpoint";
    case Position::Last: return "Last";
    }
    return "?";
}

void PrintTo(Position v, std::ostream* os)
{
    *os << name(v);
}
void PrintTo(Pace v, std::ostream* os)
{
    *os << (v == Pace::BytePaced ? "BytePaced" : "Whole");
}

constexpr std::uint16_t kPacedFirst = 2040;  // 24 bytes across the two address areas
constexpr std::uint16_t kPacedLast = 2063;

// Frame 1 is the identification, then the transfer's frames: bytes 1 to 4 (frames 2 to 5), two
// verification frames, bytes 5 to 20 (frames 8 to 23), two more, bytes 21 to 24 (26 to 29).
std::uint64_t frameAt(Position p)
{
    switch (p) {
    case Position::First: return 2;
    case Position::Inside: return 12;
    case Position::AtCheckpoint: return 23;
    case Position::Last: return 29;
    }
    return 2;
}

using PacedParam = std::tuple<Fault, bool /*read*/, Position, Pace, bool /*stall*/, Frequency>;

class PacedTransferFaults : public ::testing::TestWithParam<PacedParam> {};

TEST_P(PacedTransferFaults, SucceedWithTheExactBytesOrFailSaying)
{
    const auto [fault, read, position, pace, stall, frequency] = GetParam();
    const std::uint64_t faulted = frameAt(position);
    emu::Options options = faultOptions(fault, frequency == Frequency::Every ? 7 : faulted, frequency);
    options.deviceNumber = kDevice;
    options.typeByte = 17;
    options.wireTiming = pace == Pace::BytePaced;
    emu::Emulator emulator(options);
    ASSERT_TRUE(emulator.start()) << emulator.errorString().toStdString();
    emulator.setMemory(pattern(devlink::kImageSize));
    const QByteArray memoryBefore = emulator.memory();

    TEEP eep;
    eep.Port = emulator.portPath();
    eep.DeviceNumber = kDevice;
    ASSERT_EQ(eep.ReadDeviceType(), 17);  // the analyser has answered on this port
    for (int a = kPacedFirst; a <= kPacedLast; ++a)
        eep.Image[a] = std::uint8_t(~memoryBefore[a]);
    const auto imageBefore = eep.Image;
    std::vector<bool> completions;
    eep.OnCompleteReadWrite = [&](QObject*, bool error) { completions.push_back(error); };
    // A busy window right after the fault: the worker waits 30 ms in its next progress call.
    bool stalled = false;
    eep.OnProgressReadWrite = [&, stall = stall](QObject*) {
        if (stall && !stalled && emulator.framesReceived() >= faulted) {
            stalled = true;
            QThread::msleep(30);
        }
    };
    if (read)
        eep.StartRead({kPacedFirst, kPacedLast});
    else
        eep.StartWrite({kPacedFirst, kPacedLast});
    ASSERT_TRUE(serveUntil([&] { return !completions.empty(); }));

    const bool lasting = frequency == Frequency::Lasting && fault != Fault::SplitReply;
    if (!lasting) {
        ASSERT_EQ(completions, std::vector<bool>{false}) << eep.LastTransferMessage().toStdString();
        if (fault != Fault::SplitReply)
            EXPECT_GE(eep.LastTransferRepeats(), 1);
        for (int a = kPacedFirst; a <= kPacedLast; ++a) {
            if (read)
                EXPECT_EQ(eep.Image[a], std::uint8_t(memoryBefore[a])) << "address " << a;
            else
                EXPECT_EQ(emulator.memoryByte(a), eep.Image[a]) << "address " << a;
        }
    } else {
        EXPECT_EQ(completions, std::vector<bool>{true});
        EXPECT_EQ(eep.Image, imageBefore) << "a failed transfer changed the image";
        const eep::TransferEnd expectedEnd = fault == Fault::NoReply ? eep::TransferEnd::Silent
            : fault == Fault::WrongEcho                         ? eep::TransferEnd::NotConfirmed
                                                                : eep::TransferEnd::Garbled;
        EXPECT_EQ(eep.LastTransferEnd(), expectedEnd);
        EXPECT_FALSE(eep.LastTransferMessage().isEmpty());
    }
}

std::string pacedName(const ::testing::TestParamInfo<PacedParam>& info)
{
    const auto [fault, read, position, pace, stall, frequency] = info.param;
    return std::string(name(fault)) + (read ? "_Read_" : "_Write_") + name(position) + "_"
        + (pace == Pace::BytePaced ? "BytePaced" : "Whole") + (stall ? "_Stalled_" : "_") + name(frequency);
}

// Once: every fault kind, both paces, four positions, with and without a stalled worker.
// Every 7th frame and lasting: inside a block, byte-paced.
std::vector<PacedParam> pacedCases()
{
    const std::pair<Fault, bool> kinds[] = {
        {Fault::NoReply, true},  {Fault::ShortReply, true}, {Fault::SplitReply, true}, {Fault::Surplus, true},
        {Fault::Garbage, true},  {Fault::Garbage, false},   {Fault::WrongEcho, false}, {Fault::Surplus, false},
    };
    std::vector<PacedParam> cases;
    for (const auto& [fault, read] : kinds) {
        for (Position p : {Position::First, Position::Inside, Position::AtCheckpoint, Position::Last})
            for (Pace pace : {Pace::Whole, Pace::BytePaced})
                for (bool stall : {false, true})
                    cases.emplace_back(fault, read, p, pace, stall, Frequency::Once);
        cases.emplace_back(fault, read, Position::Inside, Pace::BytePaced, false, Frequency::Every);
        cases.emplace_back(fault, read, Position::Inside, Pace::BytePaced, false, Frequency::Lasting);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(LinePace, PacedTransferFaults, ::testing::ValuesIn(pacedCases()), pacedName);

// An analyser that never answers is reported after one frame, as fast as without repeats: it
// may simply not be there.
TEST(SilentAnalyser, IsNotAskedAgain)
{
    for (Exchange e : {Exchange::Identify, Exchange::ControlByte, Exchange::SetClock, Exchange::ReadClock,
                       Exchange::ReadTransfer, Exchange::WriteTransfer}) {
        SCOPED_TRACE(name(e));
        emu::Options options = faultOptions(Fault::NoReply, 1, Frequency::Lasting);
        options.deviceNumber = kDevice;
        options.typeByte = 17;
        emu::Emulator emulator(options);
        ASSERT_TRUE(emulator.start()) << emulator.errorString().toStdString();
        TEEP eep;
        eep.Port = emulator.portPath();
        eep.DeviceNumber = kDevice;
        int noAnswers = 0;
        eep.OnNoAnswerDevice = [&](QObject*) { ++noAnswers; };
        if (isSingleShot(e)) {
            EXPECT_FALSE(shoot(eep, e).ok);
            EXPECT_EQ(eep.LastCommandRepeats(), 0);
            EXPECT_EQ(noAnswers, e == Exchange::ControlByte ? 0 : 1);
        } else {
            std::vector<bool> completions;
            eep.OnCompleteReadWrite = [&](QObject*, bool error) { completions.push_back(error); };
            if (e == Exchange::ReadTransfer)
                eep.StartRead({kFirst, kLast});
            else
                eep.StartWrite({kFirst, kLast});
            ASSERT_TRUE(serveUntil([&] { return !completions.empty(); }));
            EXPECT_EQ(completions, std::vector<bool>{true});
            EXPECT_EQ(eep.LastTransferRepeats(), 0);
            EXPECT_EQ(eep.LastTransferEnd(), eep::TransferEnd::NoAnswer);
            EXPECT_EQ(eep.LastTransferMessage(), QStringLiteral("Прибор не отвечает"));
        }
        ASSERT_TRUE(emulator.waitForFrames(1, 2s));
        EXPECT_EQ(emulator.framesReceived(), 1u);
    }
}

// A silence that sets in after the analyser has answered is repeated, then reported as such.
TEST(SilentAnalyser, MidTransferIsToldApartFromAnAbsentOne)
{
    emu::Options options = faultOptions(Fault::NoReply, 3, Frequency::Lasting);
    options.deviceNumber = kDevice;
    emu::Emulator emulator(options);
    ASSERT_TRUE(emulator.start()) << emulator.errorString().toStdString();
    TEEP eep;
    eep.Port = emulator.portPath();
    eep.DeviceNumber = kDevice;
    std::vector<bool> completions;
    eep.OnCompleteReadWrite = [&](QObject*, bool error) { completions.push_back(error); };
    eep.StartRead({kFirst, kLast});
    ASSERT_TRUE(serveUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_EQ(eep.LastTransferEnd(), eep::TransferEnd::Silent);
    EXPECT_EQ(eep.LastTransferMessage(),
              QStringLiteral("Операция прервана: прибор перестал отвечать во время обмена."));
    EXPECT_EQ(eep.LastTransferRepeats(), devlink::kMaxRepeats);
}

}  // namespace
