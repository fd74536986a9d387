// Single-shot commands and the worker's memory frames, byte for byte, against a scripted peer
// on the master side of a pseudo-terminal.
#include "DeviceClock.h"
#include "DeviceFrame.h"
#include "EEP.h"
#include "Emulator.h"
#include "PseudoTerminal.h"
#include "FileBytes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// Plays an analyser that answers every frame alike: takes each request and sends the same
// reply, for `frames` requests.
class SameReplyPeer {
public:
    // The thread starts in the initialiser and answers while the test's call blocks. pty is held
    // by reference, so it has to outlive the peer.
    SameReplyPeer(emu::PseudoTerminal& pty, int requestLength, const QByteArray& reply, int frames)
        : thread_([this, &pty, requestLength, reply, frames] {
              for (int i = 0; i < frames; ++i) {
                  const QByteArray request = pty.readExactly(requestLength, 2s);
                  // Recorded before the length check, so a partial request shows up in the
                  // comparison as well. A request that stays away for two seconds ends the thread,
                  // and the recording is then shorter than expected.
                  seen_ += request;
                  if (request.size() < requestLength)
                      return;
                  if (!reply.isEmpty())
                      pty.writeAll(reply);
              }
          })
    {
    }
    // Destroying a joinable std::thread ends the program, so the destructor joins in case seen()
    // was not called.
    ~SameReplyPeer()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // Joining first makes the recording complete and keeps it from being read while the thread
    // still appends.
    QByteArray seen()
    {
        if (thread_.joinable())
            thread_.join();
        return seen_;
    }

private:
    // Declared before thread_, so that it already exists when the thread starts to write to it.
    QByteArray seen_;
    std::thread thread_;
};

// Plays the analyser for one exchange: takes the request, then sends the reply.
class OneExchangePeer {
public:
    OneExchangePeer(emu::PseudoTerminal& pty, int requestLength, const QByteArray& reply)
        : thread_([this, &pty, requestLength, reply] {
              seen_ = pty.readExactly(requestLength, 2s);
              if (!reply.isEmpty())
                  pty.writeAll(reply);
          })
    {
    }
    ~OneExchangePeer() { join(); }
    QByteArray seen()
    {
        join();
        return seen_;
    }

private:
    // Called by seen() and again by the destructor; the joinable check makes the second call do
    // nothing.
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    QByteArray seen_;
    std::thread thread_;
};

class SingleShotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        eep.Port = pty.slavePath();
        // 300 is 0x12C. Its nibbles go out lowest first, C, 2, 1, 0, with 9 in the high half of
        // the first byte and A in the others.
        eep.DeviceNumber = 300;  // header 9C A2 A1 A0
        eep.ClockSource = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
        eep.OnErrorOpenPort = [this](QObject* sender) {
            EXPECT_EQ(sender, &eep);
            ++openErrors;
        };
        eep.OnNoAnswerDevice = [this](QObject* sender) {
            EXPECT_EQ(sender, &eep);
            ++noAnswers;
        };
    }
    // Declared before eep, so the other end of the port is destroyed after the component that uses
    // it.
    emu::PseudoTerminal pty;
    TEEP eep;
    int openErrors = 0;
    int noAnswers = 0;
};

TEST_F(SingleShotTest, CommandsSendTheirFramesAndJudgeTheReplies)
{
    using Call = std::function<double(TEEP&)>;
    const Call type = [](TEEP& e) { return double(e.ReadDeviceType()); };
    const Call control = [](TEEP& e) { return double(e.SendControlByte(0x5A)); };
    const Call begin0 = [](TEEP& e) { return double(e.BeginAccess(0)); };
    const Call begin65 = [](TEEP& e) { return double(e.BeginAccess(65)); };
    const Call end0 = [](TEEP& e) { return double(e.EndAccess(0)); };
    const Call setClock = [](TEEP& e) { return double(e.SetDeviceClock()); };
    const Call readClock = [](TEEP& e) { return e.ReadDeviceClock(); };
    const double example = eep::toDayCount(QDateTime(QDate(2023, 12, 31), QTime(19, 45, 30)));
    const double evening = eep::toDayCount(QDateTime(QDate(2024, 3, 5), QTime(21, 30, 0)));
    const char* clockRequest = "9C A2 A1 A0 0C 09 07 14 05 03 03 24 00";

    struct Case {
        const char* name;
        Call call;
        const char* request;
        const char* reply;
        double result;
        int noAnswer;
        int frames;  // a failed exchange goes out again three times, unchanged
    } cases[] = {
        {"type", type, "9C A2 A1 A0 08", "11 9C A2 A1 A0", 17, 0, 1},
        {"type, wrong echo", type, "9C A2 A1 A0 08", "11 9D A2 A1 A0", 0, 0, 4},
        {"type, short", type, "9C A2 A1 A0 08", "11 9C A2", 0, 1, 4},
        {"type, silent", type, "9C A2 A1 A0 08", "", 0, 1, 4},
        {"control", control, "9C A2 A1 A0 03 5A", "A5 9C A2 A1 A0", 0xA5, 0, 1},
        {"control, wrong echo", control, "9C A2 A1 A0 03 5A", "A5 9C A2 A1 A1", -1, 0, 4},
        {"control, short: no event", control, "9C A2 A1 A0 03 5A", "A5 9C", -1, 0, 4},
        {"begin access 0", begin0, "9C A2 A1 A0 03 C0", "00 9C A2 A1 A0", 1, 0, 1},
        {"begin access 65", begin65, "9C A2 A1 A0 03 C1", "01 9C A2 A1 A0", 1, 0, 1},
        {"begin access, other answer", begin0, "9C A2 A1 A0 03 C0", "01 9C A2 A1 A0", 0, 0, 1},
        {"begin access, silent", begin0, "9C A2 A1 A0 03 C0", "", 0, 0, 4},
        {"end access", end0, "9C A2 A1 A0 03 00", "FF 9C A2 A1 A0", 1, 0, 1},
        {"end access, other answer", end0, "9C A2 A1 A0 03 00", "00 9C A2 A1 A0", 0, 0, 1},
        {"set clock", setClock, clockRequest, "9C A2 A1 A0", 1, 0, 1},
        {"set clock, wrong echo", setClock, clockRequest, "9C A2 A1 A3", 0, 0, 4},
        {"set clock, short", setClock, clockRequest, "9C A2", 0, 1, 4},
        {"read clock", readClock, "9C A2 A1 A0 0D", "80 83 85 84 89 81 81 83 82 81 81 80 83 82 80 80 9C A2 A1 A0",
         example, 0, 1},
        {"read clock, evening", readClock, "9C A2 A1 A0 0D",
         "80 80 80 83 81 82 85 80 83 80 83 80 84 82 80 80 9C A2 A1 A0", evening, 0, 1},
        // A digit of another kind than a nibble is noise that passed the parity check: asked
        // again, and never read as a digit.
        {"read clock, byte without marker", readClock, "9C A2 A1 A0 0D",
         "80 83 85 84 89 01 81 83 82 81 81 80 83 82 80 80 9C A2 A1 A0", 0, 0, 4},
        {"read clock, a digit of the header's kind", readClock, "9C A2 A1 A0 0D",
         "80 83 85 84 89 91 81 83 82 81 81 80 83 82 80 80 9C A2 A1 A0", 0, 0, 4},
        {"read clock, wrong echo", readClock, "9C A2 A1 A0 0D",
         "80 83 85 84 89 81 81 83 82 81 81 80 83 82 80 80 9C A2 A2 A0", 0, 0, 4},
        {"read clock, short", readClock, "9C A2 A1 A0 0D", "80 83 85 84 89 81 81 83 82 81", 0, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openErrors = noAnswers = 0;
        const QByteArray request = hex(c.request);
        SameReplyPeer peer(pty, int(request.size()), hex(c.reply), c.frames);
        const double result = c.call(eep);
        EXPECT_EQ(devlink::toHex(peer.seen()), devlink::toHex(request.repeated(c.frames)));
        EXPECT_DOUBLE_EQ(result, c.result);
        EXPECT_EQ(noAnswers, c.noAnswer);
        EXPECT_EQ(eep.LastCommandRepeats(), c.frames - 1);
        EXPECT_EQ(openErrors, 0);
        pty.drain();
    }
}

TEST_F(SingleShotTest, PortThatCannotBeOpenedFiresErrorOpenPortAndReturnsTheFailureValue)
{
    eep.Port = QStringLiteral("/dev/ardvik-no-such-port");
    struct Case {
        const char* name;
        std::function<double()> call;
        // SendControlByte returns the reply byte, where 0 can be an answer, so its failure value
        // is -1.
        double failure;
    } cases[] = {
        {"type", [&] { return double(eep.ReadDeviceType()); }, 0},
        {"control", [&] { return double(eep.SendControlByte(1)); }, -1},
        {"begin", [&] { return double(eep.BeginAccess(0)); }, 0},
        {"end", [&] { return double(eep.EndAccess(0)); }, 0},
        {"set clock", [&] { return double(eep.SetDeviceClock()); }, 0},
        {"read clock", [&] { return eep.ReadDeviceClock(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openErrors = noAnswers = 0;
        EXPECT_EQ(c.call(), c.failure);
        EXPECT_EQ(openErrors, 1);
        EXPECT_EQ(noAnswers, 0);
        EXPECT_FALSE(eep.LastOpenError().isEmpty());
    }
}

TEST_F(SingleShotTest, SetDeviceClockReadsTheClockOnce)
{
    int readings = 0;
    // Two readings around midnight could mix the old time with the new date, so the whole frame
    // must come from one. The peer awaits 13 bytes: 4 of header, 1 of command, 8 of payload.
    eep.ClockSource = [&] {
        ++readings;
        return QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59));
    };
    OneExchangePeer peer(pty, 13, hex("9C A2 A1 A0"));
    EXPECT_TRUE(eep.SetDeviceClock());
    EXPECT_EQ(devlink::toHex(peer.seen()), devlink::toHex(hex("9C A2 A1 A0 0C 59 59 23 05 03 03 24 00")));
    EXPECT_EQ(readings, 1);
}

TEST_F(SingleShotTest, PeerThatHangsUpLeavesTheComponentUsable)
{
    // The system reports the hang-up as an error of the port, which reaches the caller (the
    // window tells the user the port went away); the port is closed again.
    std::thread peer([&] {
        // Hangs up only after the whole five-byte request, so the error hits while the component
        // waits for the reply.
        pty.readExactly(5, 2s);
        pty.hangUp();
    });
    bool raised = false;
    int noAnswers = 0;
    eep.OnNoAnswerDevice = [&](QObject*) { ++noAnswers; };
    try {
        eep.ReadDeviceType();
    } catch (const devlink::SerialError& e) {
        raised = true;
        EXPECT_EQ(int(e.step()), int(devlink::SerialError::Step::Read));
    }
    peer.join();
    EXPECT_TRUE(raised) << "the hang-up passed for a silent analyser";
    EXPECT_EQ(noAnswers, 0);
    // The component has to be idle again although the call was left by an exception.
    EXPECT_FALSE(eep.Busy());

    emu::PseudoTerminal other;
    // The first terminal is hung up, so the second exchange runs over a new one; the reply byte 0B
    // is type 11.
    eep.Port = other.slavePath();
    OneExchangePeer second(other, 5, hex("0B 9C A2 A1 A0"));
    EXPECT_EQ(eep.ReadDeviceType(), 11);
}

// Single-shot commands against the emulator on a noisy line: stray bytes of every kind ahead of
// the reply and behind it, a converter that echoes the request, replies cut or with a wrong
// echo. Whatever comes, each command gives the analyser's own answer or its failure value.
TEST(SingleShotNoise, ACommandGivesTheAnalysersAnswerOrNone)
{
    using Values = emu::NoiseValues;
    const auto frames = [](const char* text) {
        emu::FrameSelection f;
        EXPECT_TRUE(emu::FrameSelection::parse(QString::fromLatin1(text), &f)) << text;
        return f;
    };
    struct Case {
        const char* name;
        std::function<void(emu::Options&)> noise;
        bool answers;  // some commands get through: each kind must, once at least
        int rounds = 4;
    };
    std::vector<Case> cases;
    const std::pair<Values, const char*> kinds[] = {
        {Values::Fill, "fill"}, {Values::Random, "random"}, {Values::Nibble, "nibble"}, {Values::Reply, "reply"}};
    for (const auto& kind : kinds) {
        // One byte ahead shifts the echo; five are a whole identification reply (a stale answer
        // when they are the reply's own).
        for (int bytes : {1, 5}) {
            const Values values = kind.first;
            cases.push_back({kind.second, [&frames, values, bytes](emu::Options& o) {
                                 o.noiseValues = values;
                                 o.garbage = frames("random:3");
                                 o.garbageBytes = bytes;
                                 o.surplus = frames("random:3");
                                 o.surplusBytes = bytes;
                             },
                             true});
        }
    }
    cases.push_back({"wrong echoes and cut replies", [&](emu::Options& o) {
                         o.wrongEcho = frames("random:3");
                         o.shortReply = frames("random:3");
                     },
                     true});
    cases.push_back({"the request echoed back", [&](emu::Options& o) { o.localEcho = frames("all"); }, false});
    // The set clock reply is nothing but the header, which is also how the request begins.
    cases.push_back({"the request echoed back by an analyser that hears nothing", [&](emu::Options& o) {
                         o.localEcho = frames("all");
                         o.noReply = frames("all");
                     },
                     false, 2});

    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::Options o;
        o.deviceNumber = 300;
        o.typeByte = 11;
        o.noiseSeed = ++seed;
        c.noise(o);
        emu::Emulator emulator(o);
        ASSERT_TRUE(emulator.start()) << emulator.errorString().toStdString();
        const QDateTime kept(QDate(2001, 2, 3), QTime(4, 5, 6));
        emulator.setClock(kept);
        TEEP eep;
        eep.Port = emulator.portPath();
        eep.DeviceNumber = 300;
        eep.SetSingleShotReadTimeout(250);
        QDateTime computer;
        eep.ClockSource = [&] { return computer; };
        int types = 0, clocks = 0, controls = 0, clocksSet = 0;
        for (int round = 0; round < c.rounds; ++round) {
            const std::uint8_t type = eep.ReadDeviceType();
            EXPECT_TRUE(type == 0 || type == 11) << int(type);
            types += type != 0;

            const QDateTime shown = eep::fromDayCount(eep.ReadDeviceClock());
            if (shown.isValid()) {
                ++clocks;
                EXPECT_LE(std::abs(shown.secsTo(emulator.clock())), 2) << shown.toString().toStdString();
            }

            const int answer = eep.SendControlByte(0xC5);
            EXPECT_TRUE(answer == -1 || answer == 5) << answer;
            controls += answer == 5;

            computer = QDateTime(QDate(2031, 5, 6), QTime(10 + round, 0));
            if (eep.SetDeviceClock()) {
                ++clocksSet;
                EXPECT_LE(std::abs(emulator.clock().secsTo(computer)), 2) << "confirmed, but the clock was not set";
            }
        }
        if (c.answers) {
            EXPECT_GT(types, 0);
            EXPECT_GT(clocks, 0);
            EXPECT_GT(controls, 0);
            EXPECT_GT(clocksSet, 0);
        }
    }
}

// The worker's frames across the border of the two address areas, byte for byte: commands 10
// and 1 below 2048, 11 and 2 from there with the address re-based. The peer is a memory of two
// bytes that answers whatever it is asked, as often as the worker asks to prove it is in step.
class WorkerWireTest : public SingleShotTest {
protected:
    bool waitForCompletion()
    {
        QDeadlineTimer deadline(10s);
        while (completions.empty() && !deadline.hasExpired()) {
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return !completions.empty();
    }
    // The frames the peer knows, each with its reply; a frame with a `first` reply gets that
    // one the first time it comes. Any other frame is a fault of the test.
    struct Frame {
        const char* request;
        const char* reply;
        const char* first = nullptr;
    };
    // A read or write of `words` against the peer; true when the transfer ended. *seen counts
    // how often each known frame came.
    bool transferAgainst(bool read, const std::vector<std::uint16_t>& words, const std::vector<Frame>& frames,
                         std::map<std::string, int>* seen)
    {
        std::atomic<bool> ended{false};
        std::thread peer([&] {
            while (!ended.load()) {
                QByteArray request = pty.readExactly(5, 100ms);
                if (request.isEmpty())
                    continue;
                const int command = request.size() == 5 ? std::uint8_t(request[4]) : 0;
                request += pty.readExactly(command == 1 || command == 2 ? 6 : 4, 1s);
                const std::string text = devlink::toHex(request).toStdString();
                const auto known = std::find_if(frames.begin(), frames.end(),
                                                [&](const Frame& f) { return text == f.request; });
                if (known == frames.end()) {
                    ADD_FAILURE() << "unexpected frame " << text;
                    continue;
                }
                const int times = (*seen)[text]++;
                pty.writeAll(hex(times == 0 && known->first ? known->first : known->reply));
            }
        });
        if (read)
            eep.StartRead(words);
        else
            eep.StartWrite(words);
        const bool done = waitForCompletion();
        ended.store(true);
        peer.join();
        return done;
    }
    std::vector<bool> completions;
};

TEST_F(WorkerWireTest, ReadAndWriteUseBothCommandPairsAcross2048)
{
    eep.DeviceNumber = 5;
    eep.OnCompleteReadWrite = [this](QObject*, bool error) { completions.push_back(error); };

    const char* read2047 = "95 A0 A0 A0 0A 8F 8F 87 80";
    const char* read2048 = "95 A0 A0 A0 0B 80 80 80 80";
    std::map<std::string, int> seen;
    // Bytes of another kind than a nibble are no reply: the frame is asked again.
    ASSERT_TRUE(transferAgainst(true, {2047, 2048}, {{read2047, "8F 83"}, {read2048, "85 8A", "05 0A"}}, &seen));
    EXPECT_FALSE(completions.at(0));
    EXPECT_EQ(eep.Image[2047], 0x3F);
    EXPECT_EQ(eep.Image[2048], 0xA5);
    EXPECT_GE(eep.LastTransferRepeats(), 1);
    EXPECT_GE(seen[read2048], 2);

    completions.clear();
    seen.clear();
    eep.Image[2047] = 0x3C;
    eep.Image[2048] = 0xA5;
    const char* write2047 = "95 A0 A0 A0 01 8F 8F 87 80 8C 83";
    const char* write2048 = "95 A0 A0 A0 02 80 80 80 80 85 8A";
    // The analyser echoes the data nibbles of a write; read back, the bytes are the written ones.
    ASSERT_TRUE(transferAgainst(false, {2047, 2048},
                                {{write2047, "8C 83"}, {write2048, "85 8A"}, {read2047, "8C 83"}, {read2048, "85 8A"}},
                                &seen));
    EXPECT_FALSE(completions.at(0));
    EXPECT_GE(seen[write2047], 1);
    EXPECT_GE(seen[write2048], 1);
}
