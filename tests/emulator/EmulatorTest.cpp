// The analyser emulator driven through a raw client on its pseudo-terminal: what a program
// on the other end of the line really sees.

#include "DeviceFrame.h"
#include "Emulator.h"
#include "FPConvert.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Takes ints so that tests can write values such as 0x95 without a cast at each use. Each value is
// cut down to one char, so only 0..255 makes sense here.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// The request header is four device number bytes followed by the command byte. Cutting off the
// command leaves the four bytes that the emulator echoes in its replies, so tests compare a
// reply's tail with this.
QByteArray header(std::uint16_t device)
{
    return devlink::requestHeader(device, 0).left(4);
}

// A program's end of the line, on the plain system calls: raw mode, exact bytes.
class RawClient {
public:
    // A failed open leaves fd_ negative and skips the terminal setup, so tests check isOpen()
    // before they rely on the line. The final flush drops whatever was queued before the client
    // came.
    explicit RawClient(const QString& path)
    {
        // O_NOCTTY keeps the port from becoming the test's controlling terminal, O_NONBLOCK lets a
        // read return at once when nothing is there, and O_CLOEXEC keeps the descriptor out of
        // programs the test starts.
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) {
            termios t{};
            ::tcgetattr(fd_, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
            ::tcflush(fd_, TCIOFLUSH);
        }
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Must return void because a fatal gtest assertion expands to a plain return. That return
    // leaves only send(), so a caller such as exchange() goes on to wait for a reply even after a
    // failed write. A partial write counts as a failure too.
    void send(const QByteArray& data) { ASSERT_EQ(::write(fd_, data.constData(), size_t(data.size())), data.size()); }
    // Reads until count bytes are in or a whole window passes without a byte.
    QByteArray receive(int count, std::chrono::milliseconds window = 400ms)
    {
        QByteArray out;
        // The window starts again after each chunk, so it limits the silence between bytes and not
        // the total time. A reply in several pieces is still collected whole if no pause reaches
        // the window.
        while (out.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            // A hang-up can wake poll without POLLIN. Testing for the flag ends the loop there
            // instead of spinning on a dead line.
            if (::poll(&p, 1, int(window.count())) <= 0 || !(p.revents & POLLIN))
                break;
            char buf[512];
            // Never asks for more than is still missing, so surplus bytes stay queued in the
            // terminal. A later receive() can then find them, or prove that there are none.
            const ssize_t n = ::read(fd_, buf, size_t(std::min<qsizetype>(count - out.size(), sizeof buf)));
            if (n <= 0)
                break;
            out.append(buf, int(n));
        }
        return out;
    }
    // What is there right now, without waiting.
    QByteArray available()
    {
        QByteArray out;
        char buf[512];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0)
            out.append(buf, int(n));
        return out;
    }
    // Sends one request and collects its reply. Unread input is flushed first, so late bytes of an
    // earlier exchange cannot pass for this answer. For a request that should stay unanswered, the
    // call lasts the full window and returns an empty array.
    QByteArray exchange(const QByteArray& request, int replyLength, std::chrono::milliseconds window = 400ms)
    {
        ::tcflush(fd_, TCIFLUSH);
        send(request);
        return receive(replyLength, window);
    }

private:
    // Stays negative when the open fails; the destructor then closes nothing.
    int fd_ = -1;
};

// An emulator and a client attached to its port. The client exists only if start() succeeded, so a
// test must assert started before it touches client.
struct Bench {
    explicit Bench(emu::Options o) : emulator(std::move(o))
    {
        started = emulator.start();
        if (started)
            client = std::make_unique<RawClient>(emulator.portPath());
    }
    // Declared before client and so destroyed after it: the client closes its descriptor while the
    // emulator still exists.
    emu::Emulator emulator;
    bool started = false;
    std::unique_ptr<RawClient> client;
};

// Options for the analyser that the configurator talks to. A type of -1 leaves the type byte
// unset, so that it can come from a memory file.
emu::Options ardvik(std::uint16_t device = 5, int type = 11)
{
    emu::Options o;
    o.deviceNumber = device;
    o.typeByte = type;
    return o;
}

emu::Options tarvo(std::uint16_t device = 1)
{
    emu::Options o;
    o.personality = emu::Personality::Tarvo2;
    o.deviceNumber = device;
    // Switches off periodic measurements, so the result changes only when a test triggers one and
    // the counts stay predictable.
    o.measurementIntervalSec = 0;
    return o;
}

QByteArray identify(std::uint16_t device)
{
    return devlink::requestHeader(device, devlink::CmdIdentify);
}

// The 115 record bytes of a command 6 reply.
QByteArray recordOf(const QByteArray& reply)
{
    QByteArray rec;
    for (int i = 0; i + 1 < 230; i += 2)
        rec.append(char(devlink::decodeDataByte(std::uint8_t(reply[i]), std::uint8_t(reply[i + 1]))));
    return rec;
}

// Reads four bytes with the lowest first, so 00 00 40 00 gives 0x00400000. The casts to an
// unsigned byte matter: a plain char of 0x80 or more could be sign-extended and fill the upper
// bits with ones.
std::uint32_t word32(const QByteArray& b, int at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8
        | std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// The emulator's command line as the program reads it. help starts set: a parse must clear it.
struct ParsedLine {
    bool ok = false;
    emu::Options options;
    bool help = true;
    QString why;
};

// A refused line is returned as well, with ok false and the reason in why, so that tests can look
// at both outcomes.
ParsedLine parseLine(const QStringList& args)
{
    ParsedLine p;
    p.ok = emu::parseCommandLine(args, &p.options, &p.help, &p.why);
    return p;
}

}  // namespace

// ---------------------------------------------------------------- memory and identification

TEST(EmulatorMemory, WriteAndReadBackAcrossBothAddressAreas)
{
    Bench b(ardvik());
    ASSERT_TRUE(b.started) << b.emulator.errorString().toStdString();
    ASSERT_TRUE(b.client->isOpen());
    struct Case {
        std::uint16_t address;
        std::uint8_t value;
    };
    // The edges of both areas. 2047 is the last address of the low commands and 2048 the first of
    // the high ones. 34815 is the last byte of the 34816-byte memory.
    const Case cases[] = {{0, 0x01}, {291, 0x3F}, {2047, 0x11}, {2048, 0x22}, {2304, 0x3C}, {34815, 0xA5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QByteArray w = devlink::memoryWriteRequest(5, c.address, c.value);
        EXPECT_EQ(b.client->exchange(w, 2), w.right(2)) << "a write is answered by its two data nibble bytes";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QByteArray r = b.client->exchange(devlink::memoryReadRequest(5, c.address), 2);
        ASSERT_EQ(r.size(), 2);
        // Checked twice on purpose: here as the client decodes it from the line, then directly in
        // the emulator's memory. A mistake made the same way in writing and reading would pass the
        // first check alone.
        EXPECT_EQ(devlink::decodeDataByte(std::uint8_t(r[0]), std::uint8_t(r[1])), c.value);
        EXPECT_EQ(b.emulator.memoryByte(c.address), c.value);
    }
    // 2047 and 2048 are neighbours in memory although they are reached by different commands.
    EXPECT_EQ(b.emulator.memory().mid(2047, 2), bytes({0x11, 0x22}));
    // Three of the addresses lie in each area.
    for (const auto command : {devlink::CmdWriteLow, devlink::CmdWriteHigh, devlink::CmdReadLow, devlink::CmdReadHigh})
        EXPECT_EQ(b.emulator.commandCount(command), 3u) << "command " << int(command);
}

TEST(EmulatorMemory, ReadOfAddress291AnswersTheStoredByte)
{
    Bench b(ardvik());
    ASSERT_TRUE(b.started);
    b.emulator.setMemoryByte(291, 0x3F);
    // The request spelled out by hand, independent of the request builders: device 5, command
    // 0x0A, then 291 = 0x123 as nibbles 3, 2, 1, 0. The reply is 0x3F as F then 3.
    EXPECT_EQ(b.client->exchange(bytes({0x95, 0xA0, 0xA0, 0xA0, 0x0A, 0x83, 0x82, 0x81, 0x80}), 2),
              bytes({0x8F, 0x83}));
}

TEST(EmulatorMemory, AddressesOutsideTheirAreaAreNotAnswered)
{
    Bench b(ardvik());
    ASSERT_TRUE(b.started);
    // Kept for comparison at the end: silence alone would not prove that the refused write left
    // the memory untouched.
    const QByteArray before = b.emulator.memory();
    // Command 10 reaches only 0..2047; command 11 with 32768 would be 34816.
    QByteArray low = devlink::requestHeader(5, devlink::CmdReadLow) + bytes({0x80, 0x80, 0x80, 0x80});
    low[5] = char(0x80);
    low[6] = char(0x80);
    low[7] = char(0x88);  // 2048
    EXPECT_TRUE(b.client->exchange(low, 2, 300ms).isEmpty());
    // The high commands count from 2048. The nibbles 0, 0, 0, 8 make 32768, which lands on 2048 +
    // 32768 = 34816, one past the end. The last two bytes are the data, 0x11.
    const QByteArray high =
        devlink::requestHeader(5, devlink::CmdWriteHigh) + bytes({0x80, 0x80, 0x80, 0x88, 0x81, 0x81});
    EXPECT_TRUE(b.client->exchange(high, 2, 300ms).isEmpty());
    EXPECT_EQ(b.emulator.memory(), before);
}

TEST(EmulatorIdentify, AnswersTypeByteAndEchoOnlyToItsOwnNumber)
{
    // 300 = 0x12C needs three nibbles, so the echo 9C A2 A1 A0 shows their order, lowest first. A
    // one-digit number would leave the upper bytes untested.
    Bench b(ardvik(300, 13));
    ASSERT_TRUE(b.started);
    EXPECT_EQ(b.client->exchange(identify(300), 5), bytes({13, 0x9C, 0xA2, 0xA1, 0xA0}));
    EXPECT_TRUE(b.client->exchange(identify(301), 5, 300ms).isEmpty());
    // The frame for 301 is well formed but goes into a counter of its own. It does not add to
    // framesReceived(), which stays at 1 for the frame that was answered.
    EXPECT_EQ(b.emulator.framesForOthers(), 1u);
    EXPECT_EQ(b.emulator.framesReceived(), 1u);
    EXPECT_EQ(b.emulator.commandCount(devlink::CmdIdentify), 1u);
}

TEST(EmulatorIdentify, TarvoCommandsAreNotAnsweredByTheConfiguratorsAnalyser)
{
    Bench b(ardvik());
    ASSERT_TRUE(b.started);
    EXPECT_TRUE(b.client->exchange(devlink::requestHeader(5, devlink::CmdPollEcho), 4, 300ms).isEmpty());
}

TEST(EmulatorIdentify, TypeByteComesFromALoadedMemoryFileUnlessGiven)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("short.bin"));
    // The image ends at address 2047, so the high area is not covered by the file. The type byte
    // sits at 2045.
    QByteArray image(2048, char(0x00));
    image[2045] = char(66);
    {
        // The inner block closes the file, which writes out its buffer before the emulator loads
        // it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    // With -1 the type is taken from the image, here 66. A given type would win over the file.
    emu::Options o = ardvik(5, -1);
    o.memoryFile = path;
    Bench b(o);
    ASSERT_TRUE(b.started);
    EXPECT_EQ(b.emulator.typeByte(), 66);
    EXPECT_EQ(b.client->exchange(identify(5), 5).left(1), bytes({66}));
    // The two checks straddle the end of the file: 2047 is its last byte, 2048 the first address
    // it does not cover.
    EXPECT_EQ(b.emulator.memoryByte(2047), 0x00);
    EXPECT_EQ(b.emulator.memoryByte(2048), 0xFF) << "a short file leaves the rest of the memory erased";

    emu::Options missing = ardvik();
    missing.memoryFile = dir.filePath(QStringLiteral("absent.bin"));
    // Built without Bench because no client is needed: start() itself must fail, and the message
    // must name the file that is missing.
    emu::Emulator e(missing);
    EXPECT_FALSE(e.start());
    EXPECT_TRUE(e.errorString().contains(QStringLiteral("absent.bin")));
}

// ---------------------------------------------------------------- clock and control bytes

namespace {

// Each reply byte holds one decimal digit in its low nibble, units before tens: seconds, minutes,
// hours, day, month, weekday, year. 9, 0, 7, 0, 4, 1 is 14:07:09. The weekday at 10 and 11 is
// skipped, and the year counts from 2000. Needs at least 16 bytes.
QDateTime decodeClock(const QByteArray& reply)
{
    int d[16];
    for (int i = 0; i < 16; ++i)
        d[i] = std::uint8_t(reply[i]) & 0xF;
    return QDateTime(QDate(2000 + d[13] * 10 + d[12], d[9] * 10 + d[8], d[7] * 10 + d[6]),
                     QTime(d[5] * 10 + d[4], d[3] * 10 + d[2], d[1] * 10 + d[0]));
}

}  // namespace

TEST(EmulatorClock, SetByCommand12ThenReadByCommand13AndTicks)
{
    Bench b(ardvik());
    ASSERT_TRUE(b.started);
    // Tuesday 5 March 2024, 14:07:09, as the configurator sends it (two writes).
    b.client->send(devlink::requestHeader(5, devlink::CmdSetClock));
    // The second write carries one byte per field with two decimal digits, seconds first: 0x14 is
    // 14 hours. The flush inside exchange() loses nothing, since the echo comes only once these
    // eight bytes are complete.
    EXPECT_EQ(b.client->exchange(bytes({0x09, 0x07, 0x14, 0x05, 0x03, 0x03, 0x24, 0x00}), 4), header(5));
    const QDateTime set(QDate(2024, 3, 5), QTime(14, 7, 9));
    // Not an equality: the clock is already running, so a second may have passed since the command
    // was carried out.
    EXPECT_GE(b.emulator.clock(), set);

    const QByteArray first = b.client->exchange(devlink::requestHeader(5, devlink::CmdReadClock), 20);
    ASSERT_EQ(first.size(), 20);
    EXPECT_EQ(first.right(4), header(5));
    // The time digits carry 8 in the high nibble, like the nibbles of memory data, which keeps
    // them apart from the 9x and Ax bytes of a header.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(std::uint8_t(first[i]) & 0xF0, 0x80) << "byte " << i;
    // The device counts from Sunday as 1, unlike Qt, whose dayOfWeek() gives 2 for a Tuesday.
    EXPECT_EQ(std::uint8_t(first[10]) & 0xF, 3) << "Tuesday is day 3 of the week";
    const QDateTime t1 = decodeClock(first);
    EXPECT_GE(t1, set);
    // Five seconds of room for a slow machine; a clock that had not been set would still fall
    // outside.
    EXPECT_LE(t1, set.addSecs(5));

    // The reply shows whole seconds only. A pause of more than one second ensures that the shown
    // value moves on by at least one, wherever within a second the first reading fell.
    std::this_thread::sleep_for(1100ms);
    const QDateTime t2 = decodeClock(b.client->exchange(devlink::requestHeader(5, devlink::CmdReadClock), 20));
    EXPECT_GE(t2, t1.addSecs(1)) << "the clock runs on after being set";
}

TEST(EmulatorClock, InvalidDigitsAreEchoedButLeaveTheClock)
{
    Bench b(ardvik());
    ASSERT_TRUE(b.started);
    // A date that differs from the one in the payload, and an hour far from midnight, so that the
    // running clock cannot change the date during the test.
    b.emulator.setClock(QDateTime(QDate(2023, 12, 31), QTime(19, 45, 30)));
    b.client->send(devlink::requestHeader(5, devlink::CmdSetClock));
    // The fifth byte, 0x13, is two proper decimal digits but names no existing month. The echo
    // confirms only that the frame arrived, not that the time was accepted.
    EXPECT_EQ(b.client->exchange(bytes({0x00, 0x00, 0x10, 0x01, 0x13, 0x01, 0x24, 0x00}), 4), header(5));
    // Only the date is compared, because the time of day keeps running.
    EXPECT_EQ(b.emulator.clock().date(), QDate(2023, 12, 31));
}

TEST(EmulatorControl, AccessBytesAnsweredSoThatBeginAndEndSucceedOrFailOnRequest)
{
    // For each requested failure, whether the opening and the closing access byte should look
    // successful to a program on the line.
    struct Case {
        emu::ControlFailure failure;
        bool beginOk, endOk;
    };
    const Case cases[] = {{emu::ControlFailure::None, true, true},
                          {emu::ControlFailure::Begin, false, true},
                          {emu::ControlFailure::End, true, false},
                          {emu::ControlFailure::Both, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.failure));
        emu::Options o = ardvik();
        o.controlFailure = c.failure;
        Bench b(o);
        ASSERT_TRUE(b.started);
        for (int n : {0, 5, 63}) {
            // Opening access sends 0xC0 + n and succeeds when the answer is n alone: 0xC5 is
            // answered by 0x05. 0 and 63 are the ends of the six-bit range.
            const QByteArray r =
                b.client->exchange(devlink::requestHeader(5, devlink::CmdControl) + bytes({0xC0 + n}), 5);
            ASSERT_EQ(r.size(), 5);
            EXPECT_EQ(r.right(4), header(5));
            // Compares two truth values, so a configured failure passes with whatever byte other
            // than n comes back.
            EXPECT_EQ(std::uint8_t(r[0]) == n, c.beginOk) << "BeginAccess(" << n << ")";
        }
        // Closing access is the control byte 0x00, and success is the answer 0xFF. The header echo
        // follows the answer byte in both directions, hence five bytes.
        const QByteArray r = b.client->exchange(devlink::requestHeader(5, devlink::CmdControl) + bytes({0x00}), 5);
        ASSERT_EQ(r.size(), 5);
        EXPECT_EQ(std::uint8_t(r[0]) == 0xFF, c.endOk) << "EndAccess(0)";
    }
}

// ---------------------------------------------------------------- frame resynchronisation

TEST(EmulatorFrames, RawPayloadBytesThatLookLikeAFrameAreTakenAsPayload)
{
    Bench b(ardvik());
    ASSERT_TRUE(b.started);
    // A control byte 0x95 followed by nothing: the next frame must not be eaten.
    EXPECT_EQ(b.client->exchange(devlink::requestHeader(5, devlink::CmdControl) + bytes({0x95}), 5),
              bytes({0xFF}) + header(5));
    // Clock digits that spell out "identify device 5": one clock frame, one echo.
    EXPECT_EQ(b.client->exchange(devlink::requestHeader(5, devlink::CmdSetClock)
                                     + bytes({0x95, 0xA0, 0xA0, 0xA0, 0x08, 0x95, 0xA0, 0xA0}),
                                 4),
              header(5));
    // Waits for one more byte after the echo. Had the payload been scanned for headers, its 95 A0
    // A0 A0 08 would have produced an identify reply here.
    EXPECT_TRUE(b.client->receive(1, 300ms).isEmpty()) << "nothing more: the payload was no frame";
    // The counters confirm the same from the inside: an identify that was recognised but left
    // unanswered would show up here.
    EXPECT_EQ(b.emulator.commandCount(devlink::CmdIdentify), 0u);
    EXPECT_EQ(b.emulator.commandCount(devlink::CmdSetClock), 1u);
}

TEST(EmulatorFrames, ResynchronisesOnTheNextHeaderAfterNoiseAndBrokenFrames)
{
    Bench b(ardvik());
    ASSERT_TRUE(b.started);
    b.emulator.setMemoryByte(291, 0x3F);
    const QByteArray read291 = devlink::memoryReadRequest(5, 291);
    // Noise, a header cut short, and a memory read whose address breaks off into a new frame.
    const QByteArray noise = bytes({0x00, 0x41, 0x95, 0xA0, 0x13, 0x95, 0xA0, 0xA0, 0xA0, 0x0A, 0x83, 0x82});
    EXPECT_EQ(b.client->exchange(noise + read291, 2), bytes({0x8F, 0x83}));
    EXPECT_TRUE(b.client->receive(1, 300ms).isEmpty());
    EXPECT_EQ(b.emulator.framesReceived(), 1u);
    // The exact count shows that the bytes of the half-read frame are counted as discarded too,
    // and that none of the good request was lost.
    EXPECT_EQ(b.emulator.bytesDiscarded(), std::uint64_t(noise.size()));
}

TEST(EmulatorFrames, APartialFrameIsDroppedAfterAPause)
{
    Bench b(ardvik());
    ASSERT_TRUE(b.started);
    // Header and command of a clock setting, then nothing: its payload never comes.
    b.client->send(devlink::requestHeader(5, devlink::CmdSetClock));
    // Must be longer than the gap. Sent sooner, the five identify bytes would be taken as the
    // start of the eight clock bytes and no reply would come.
    std::this_thread::sleep_for(emu::kFrameGap + 200ms);
    EXPECT_EQ(b.client->exchange(identify(5), 5), bytes({11}) + header(5));
    EXPECT_EQ(b.emulator.commandCount(devlink::CmdSetClock), 0u) << "the broken frame was never taken";
}

// ---------------------------------------------------------------- faults

TEST(EmulatorFaults, NoReplyLosesTheSelectedFramesOnly)
{
    emu::Options o = ardvik();
    // Frames are numbered from 1 in the order they arrive, so this loses the second, fourth and
    // fifth of the six writes below.
    ASSERT_TRUE(emu::FrameSelection::parse(QStringLiteral("2,4-5"), &o.noReply));
    Bench b(o);
    ASSERT_TRUE(b.started);
    for (int frame = 1; frame <= 6; ++frame) {
        const QByteArray w = devlink::memoryWriteRequest(5, std::uint16_t(100 + frame), std::uint8_t(frame));
        // A lost reply costs the whole window, so the later frames get a shorter one to keep the
        // test quick.
        const QByteArray r = b.client->exchange(w, 2, frame == 2 || frame >= 4 ? 250ms : 400ms);
        const bool lost = frame == 2 || frame == 4 || frame == 5;
        EXPECT_EQ(r.isEmpty(), lost) << "frame " << frame;
        // Each write puts its own frame number at its own address, 102 for frame 2. The check for
        // a lost frame relies on the generated memory not already holding that number there.
        EXPECT_EQ(b.emulator.memoryByte(100 + frame) == frame, !lost) << "a lost frame is not carried out";
    }
}

TEST(EmulatorFaults, EachFaultShowsOnTheLine)
{
    // The undisturbed five-byte reply from which the expected bytes of each fault are derived.
    const QByteArray good = bytes({11}) + header(5);
    struct Case {
        const char* name;
        std::function<void(emu::Options&)> set;
        QByteArray expected;  // everything that arrives for one identify
    };
    // Makes a setter that applies one fault to every frame. The pointer to member lets a single
    // lambda serve the different selection fields.
    auto select = [](emu::FrameSelection emu::Options::*field) {
        return [field](emu::Options& o) { emu::FrameSelection::parse(QStringLiteral("all"), &(o.*field)); };
    };
    // Without a set length, a short reply keeps half, rounded up: 3 of 5 bytes. The wrong echo
    // changes the last device byte from A0 to A1. Surplus bytes go behind the reply and garbage in
    // front of it. A split reply is complete, only slower.
    const Case cases[] = {
        {"short reply", select(&emu::Options::shortReply), good.left(3)},
        {"short reply, 1 byte kept",
         [](emu::Options& o) {
             emu::FrameSelection::parse(QStringLiteral("1"), &o.shortReply);
             o.shortKeep = 1;
         },
         good.left(1)},
        {"wrong echo", select(&emu::Options::wrongEcho), bytes({11, 0x95, 0xA0, 0xA0, 0xA1})},
        {"surplus", select(&emu::Options::surplus), good + bytes({0x55, 0x00, 0xFF})},
        {"garbage", select(&emu::Options::garbage), bytes({0x55, 0x00}) + good},
        {"split", select(&emu::Options::splitReply), good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::Options o = ardvik();
        c.set(o);
        Bench b(o);
        ASSERT_TRUE(b.started);
        // Asks for 20 bytes, more than the longest case sends, so that extra bytes are seen and
        // reception ends by silence.
        EXPECT_EQ(b.client->exchange(identify(5), 20, 300ms), c.expected);
    }
}

TEST(EmulatorFaults, WrongEchoOfAWriteAltersTheDataEchoAndLeavesReadsAlone)
{
    emu::Options o = ardvik();
    emu::FrameSelection::parse(QStringLiteral("all"), &o.wrongEcho);
    Bench b(o);
    ASSERT_TRUE(b.started);
    const QByteArray w = devlink::memoryWriteRequest(5, 2304, 0x3C);
    // 0x3C should be echoed as 8C 83; the fault changes the low nibble to D. The read below
    // returns the true value, so the memory was written correctly and only the answer was false.
    EXPECT_EQ(b.client->exchange(w, 2), bytes({0x8D, 0x83}));
    EXPECT_EQ(b.client->exchange(devlink::memoryReadRequest(5, 2304), 2), bytes({0x8C, 0x83}));
}

TEST(EmulatorFaults, SplitReplyArrivesInPiecesWithThePauseBetween)
{
    emu::Options o = ardvik();
    emu::FrameSelection::parse(QStringLiteral("all"), &o.splitReply);
    o.splitPieces = 2;
    o.splitGapMs = 300;
    Bench b(o);
    ASSERT_TRUE(b.started);
    b.client->send(devlink::requestHeader(5, devlink::CmdReadClock));
    // The 200 ms window is shorter than the 300 ms gap, so this call ends between the two pieces.
    // The next call waits long enough to bridge what is left of the gap.
    const QByteArray first = b.client->receive(20, 200ms);
    EXPECT_EQ(first.size(), 10) << "the first half, then a pause";
    const QByteArray rest = b.client->receive(20 - int(first.size()), 1000ms);
    EXPECT_EQ(rest.size(), 10);
    EXPECT_EQ((first + rest).right(4), header(5));
}

TEST(EmulatorFaults, HangUpAfterKFramesClosesTheLine)
{
    QTemporaryDir dir;
    emu::Options o = ardvik();
    // Two frames are still answered in full; it is the third request that brings the line down.
    o.hangUpAfter = 2;
    o.linkPath = dir.filePath(QStringLiteral("ttyEMU"));
    Bench b(o);
    ASSERT_TRUE(b.started);
    ASSERT_TRUE(b.client->isOpen());
    EXPECT_EQ(b.client->exchange(identify(5), 5).size(), 5);
    EXPECT_EQ(b.client->exchange(identify(5), 5).size(), 5);
    EXPECT_FALSE(b.emulator.hungUp());
    b.client->send(identify(5));
    ASSERT_TRUE(b.emulator.waitForHangUp(5s));
    // The client still holds its descriptor, and poll must wake it with a hang-up or an error,
    // which poll reports without being asked for them.
    pollfd p{b.client->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    char c;
    EXPECT_LE(::read(b.client->fd(), &c, 1), 0) << "the client's read ends with an error, not a byte";
    EXPECT_FALSE(QFileInfo(o.linkPath).isSymLink()) << "the port vanishes like a pulled adapter";
    EXPECT_FALSE(b.emulator.isRunning());
}

TEST(EmulatorFaults, FrameSelectionParsing)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<int> hits;
        std::vector<int> misses;
    };
    const Case cases[] = {
        {"3", true, {3}, {2, 4}},
        {"5-7", true, {5, 6, 7}, {4, 8}},
        {"10-", true, {10, 11, 1000}, {9}},
        {"every:4", true, {4, 8, 400}, {1, 5}},
        {"all", true, {1, 99}, {}},
        {"1,every:10,20-21", true, {1, 10, 20, 21, 30}, {2, 22}},
        {"random:1", true, {1, 2, 99}, {}},
        {"4,random:1000000000", true, {4}, {}},
        {"0", false, {}, {}},
        {"random:0", false, {}, {}},
        {"random:", false, {}, {}},
        {"random:x", false, {}, {}},
        {"7-5", false, {}, {}},
        {"every:0", false, {}, {}},
        {"x", false, {}, {}},
        {"", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        emu::FrameSelection s;
        QString why;
        ASSERT_EQ(emu::FrameSelection::parse(QString::fromLatin1(c.text), &s, &why), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        for (int n : c.hits)
            EXPECT_TRUE(s.matches(std::uint64_t(n))) << n;
        for (int n : c.misses)
            EXPECT_FALSE(s.matches(std::uint64_t(n))) << n;
        // The text the program prints back names the same frames.
        emu::FrameSelection again;
        ASSERT_TRUE(emu::FrameSelection::parse(s.toString(), &again)) << s.toString().toStdString();
        EXPECT_EQ(again.toString(), s.toString());
        for (int n = 1; n <= 2000; ++n)
            ASSERT_EQ(again.matches(std::uint64_t(n), 9, 3), s.matches(std::uint64_t(n), 9, 3)) << n;
    }
}

// ---------------------------------------------------------------- noise drawn from the seed

namespace {

// Requests one after another, each sent once the emulator has sent everything for the one
// before: the frame records and all the line carried back.
struct LineRun {
    std::vector<emu::FrameRecord> frames;
    QByteArray line;
    std::uint64_t unheard = 0;
};

LineRun runFrames(const emu::Options& o, const QByteArray& request, int count)
{
    LineRun run;
    Bench b(o);
    EXPECT_TRUE(b.started) << b.emulator.errorString().toStdString();
    if (!b.started)
        return run;
    for (int i = 1; i <= count; ++i) {
        b.client->send(request);
        EXPECT_TRUE(b.emulator.waitForFrames(std::uint64_t(i), 5s)) << "frame " << i;
        run.line += b.client->available();
    }
    run.frames = b.emulator.frames();
    qsizetype sent = 0;
    for (const emu::FrameRecord& f : run.frames)
        sent += f.echo.size() + f.reply.size();
    run.line += b.client->receive(int(sent - run.line.size()));
    run.unheard = b.emulator.bytesUnheard();
    return run;
}

std::set<std::uint64_t> framesWith(const LineRun& run, const QString& fault)
{
    std::set<std::uint64_t> out;
    for (const emu::FrameRecord& f : run.frames)
        for (const QString& text : f.faults)
            if (text.startsWith(fault))
                out.insert(f.number);
    return out;
}

bool isNibbleClass(char b)
{
    return (std::uint8_t(b) & 0xF0) == 0x80;
}

}  // namespace

TEST(EmulatorNoise, RandomSelectionHitsOneFrameInNDrawnFromTheSeedAndTheStream)
{
    emu::FrameSelection s;
    ASSERT_TRUE(emu::FrameSelection::parse(QStringLiteral("random:50"), &s));
    auto hitsOf = [&](int seed, std::uint64_t stream) {
        std::set<std::uint64_t> out;
        for (std::uint64_t n = 1; n <= 20000; ++n)
            if (s.matches(n, seed, stream))
                out.insert(n);
        return out;
    };
    const std::set<std::uint64_t> base = hitsOf(1, 7);
    // 400 expected; five standard deviations either way.
    EXPECT_GT(base.size(), 300u);
    EXPECT_LT(base.size(), 500u);
    EXPECT_EQ(hitsOf(1, 7), base) << "the same seed and stream hit the same frames";
    for (auto [seed, stream] : {std::pair{1, std::uint64_t(8)}, std::pair{2, std::uint64_t(7)}}) {
        SCOPED_TRACE(seed);
        const std::set<std::uint64_t> other = hitsOf(seed, stream);
        std::vector<std::uint64_t> common;
        std::set_intersection(base.begin(), base.end(), other.begin(), other.end(), std::back_inserter(common));
        EXPECT_LT(common.size(), 40u) << "about 8 in common if they are unrelated";
    }
}

TEST(EmulatorNoise, EachOptionDrawsItsOwnFramesAndTheSeedRepeatsThem)
{
    emu::Options o = ardvik();
    ASSERT_TRUE(emu::FrameSelection::parse(QStringLiteral("random:3"), &o.garbage));
    ASSERT_TRUE(emu::FrameSelection::parse(QStringLiteral("random:3"), &o.surplus));
    o.garbageBytes = 1;
    o.surplusBytes = 1;
    const LineRun first = runFrames(o, identify(5), 90);
    const std::set<std::uint64_t> garbage = framesWith(first, QStringLiteral("мусор перед ответом"));
    const std::set<std::uint64_t> surplus = framesWith(first, QStringLiteral("лишние байты"));
    EXPECT_GT(garbage.size(), 10u);
    EXPECT_LT(garbage.size(), 60u);
    EXPECT_NE(garbage, surplus) << "--garbage and --surplus draw apart";

    const LineRun again = runFrames(o, identify(5), 90);
    EXPECT_EQ(framesWith(again, QStringLiteral("мусор перед ответом")), garbage);
    EXPECT_EQ(framesWith(again, QStringLiteral("лишние байты")), surplus);
    o.noiseSeed = 2;
    EXPECT_NE(framesWith(runFrames(o, identify(5), 90), QStringLiteral("мусор перед ответом")), garbage);
}

TEST(EmulatorNoise, StrayBytesTakeTheChosenValues)
{
    const QByteArray write = devlink::memoryWriteRequest(5, 300, 0x3C);
    const QByteArray echo = write.right(2);  // the write's reply
    const QByteArray id = bytes({11}) + header(5);
    struct Case {
        const char* name;
        emu::NoiseValues values;
        bool before;  // --garbage, else --surplus
        int count;
        QByteArray request, reply;
        QByteArray exact;  // the stray bytes when they are known
    };
    const Case cases[] = {
        {"random before", emu::NoiseValues::Random, true, 4, identify(5), id, {}},
        {"random after", emu::NoiseValues::Random, false, 4, identify(5), id, {}},
        {"nibble before", emu::NoiseValues::Nibble, true, 4, identify(5), id, {}},
        {"reply before a write: its echo", emu::NoiseValues::Reply, true, 2, write, echo, echo},
        {"reply before, repeated", emu::NoiseValues::Reply, true, 5, write, echo, echo + echo + echo.left(1)},
        {"reply after", emu::NoiseValues::Reply, false, 3, identify(5), id, id.left(3)},
        {"fill after", emu::NoiseValues::Fill, false, 6, identify(5), id, bytes({0x55, 0x00, 0xFF, 0x2A, 0x55, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::Options o = ardvik();
        o.noiseValues = c.values;
        emu::FrameSelection::parse(QStringLiteral("all"), c.before ? &o.garbage : &o.surplus);
        (c.before ? o.garbageBytes : o.surplusBytes) = c.count;
        const LineRun run = runFrames(o, c.request, c.exact.isEmpty() ? 100 : 2);
        ASSERT_FALSE(run.frames.empty());
        QByteArray stray, line;
        for (const emu::FrameRecord& f : run.frames) {
            ASSERT_EQ(f.reply.size(), c.reply.size() + c.count);
            EXPECT_EQ(c.before ? f.reply.right(c.reply.size()) : f.reply.left(c.reply.size()), c.reply);
            const QByteArray mine = c.before ? f.reply.left(c.count) : f.reply.right(c.count);
            if (!c.exact.isEmpty())
                EXPECT_EQ(mine, c.exact);
            stray += mine;
            line += f.reply;
        }
        EXPECT_EQ(run.line, line) << "the records are what the line carried";
        if (c.values == emu::NoiseValues::Random) {
            const auto nibbles = std::count_if(stray.begin(), stray.end(), isNibbleClass);
            EXPECT_GE(nibbles, 5) << "about one in 16 looks like a data nibble";
            EXPECT_GE(stray.size() - nibbles, 300);
            EXPECT_GT(std::set<char>(stray.begin(), stray.end()).size(), 150u) << "of 400 draws over 256 values";
        }
        if (c.values == emu::NoiseValues::Nibble) {
            EXPECT_EQ(std::count_if(stray.begin(), stray.end(), isNibbleClass), stray.size());
            EXPECT_EQ(std::set<char>(stray.begin(), stray.end()).size(), 16u);
        }
    }
}

TEST(EmulatorNoise, LocalEchoComesBackBeforeTheReply)
{
    const QByteArray write = devlink::memoryWriteRequest(5, 300, 0x3C);  // 11 bytes
    struct Case {
        const char* name;
        bool wireTiming;
        int echoBytes;
        bool noReply;
        QByteArray expected;
    };
    const Case cases[] = {
        {"whole request", false, 0, false, write + write.right(2)},
        {"whole request, timed wire", true, 0, false, write + write.right(2)},
        {"last four, timed wire", true, 4, false, write.right(4) + write.right(2)},
        {"more than the request", false, 50, false, write + write.right(2)},
        {"unanswered frame still echoed", true, 0, true, write},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::Options o = ardvik();
        o.wireTiming = c.wireTiming;
        o.localEchoBytes = c.echoBytes;
        emu::FrameSelection::parse(QStringLiteral("all"), &o.localEcho);
        if (c.noReply)
            emu::FrameSelection::parse(QStringLiteral("all"), &o.noReply);
        Bench b(o);
        ASSERT_TRUE(b.started);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(b.client->exchange(write, 20, 300ms), c.expected);
        if (c.wireTiming) {
            EXPECT_GE(std::chrono::steady_clock::now() - t0, emu::kCharTime * 11)
                << "the echo of the last byte comes no sooner than that byte is on the wire";
        }
        const std::vector<emu::FrameRecord> f = b.emulator.frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].echo, c.expected.left(c.expected.size() - f[0].reply.size()));
        EXPECT_TRUE(f[0].faults.contains(QStringLiteral("местное эхо запроса, байт: %1").arg(f[0].echo.size())))
            << f[0].faults.join("; ").toStdString();
    }
    // Only the selected frames are echoed.
    emu::Options o = ardvik();
    emu::FrameSelection::parse(QStringLiteral("2"), &o.localEcho);
    const LineRun run = runFrames(o, identify(5), 3);
    EXPECT_EQ(run.line, bytes({11}) + header(5) + identify(5) + bytes({11}) + header(5) + bytes({11}) + header(5));
}

// ---------------------------------------------------------------- timing

TEST(EmulatorTiming, WireTimingAndTurnaroundDelayTheReply)
{
    // Only lower bounds: the emulator must not answer before the line could have carried it.
    emu::Options o = ardvik();
    o.wireTiming = true;
    o.turnaroundMs = 30;
    Bench b(o);
    ASSERT_TRUE(b.started);
    // Taken before the request is sent, so the measured time covers the request's way to the
    // emulator as well as the reply.
    const auto t0 = std::chrono::steady_clock::now();
    const QByteArray r = b.client->exchange(devlink::requestHeader(5, devlink::CmdReadClock), 20, 1000ms);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.size(), 20);
    // 25 characters are 5 request bytes and 20 reply bytes, plus the turnaround of 30 ms between
    // them.
    EXPECT_GE(took, emu::kCharTime * 25 + 30ms);
}

TEST(EmulatorTiming, TurnaroundJitterAndSplitGapsAreDrawnWithinTheirBounds)
{
    using us = std::chrono::microseconds;
    struct Case {
        const char* name;
        int jitterMs, gapMaxMs;
    };
    const Case cases[] = {{"fixed", 0, 0}, {"drawn", 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::Options o = ardvik();
        o.turnaroundMs = 2;
        o.turnaroundJitterMs = c.jitterMs;
        emu::FrameSelection::parse(QStringLiteral("all"), &o.splitReply);
        o.splitPieces = 3;
        o.splitGapMs = 3;
        o.splitGapMaxMs = c.gapMaxMs;
        auto draws = [&](int frames) {
            Bench b(o);
            EXPECT_TRUE(b.started);
            std::vector<us> out;
            for (int i = 0; i < frames && b.started; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                EXPECT_EQ(b.client->exchange(devlink::requestHeader(5, devlink::CmdReadClock), 20, 1000ms).size(), 20);
                const auto took = std::chrono::steady_clock::now() - t0;
                const emu::FrameRecord f = b.emulator.frames().back();
                EXPECT_EQ(f.pieceGaps.size(), 2u);
                us pauses = f.turnaround;
                out.push_back(f.turnaround);
                for (us gap : f.pieceGaps) {
                    out.push_back(gap);
                    pauses += gap;
                }
                EXPECT_GE(took, pauses) << "the drawn pauses are the ones on the line";
            }
            return out;
        };
        const std::vector<us> first = draws(40);
        us turnLo = us::max(), turnHi = us::min(), gapLo = us::max(), gapHi = us::min();
        for (std::size_t i = 0; i < first.size(); ++i) {
            const bool turn = i % 3 == 0;
            (turn ? turnLo : gapLo) = std::min(turn ? turnLo : gapLo, first[i]);
            (turn ? turnHi : gapHi) = std::max(turn ? turnHi : gapHi, first[i]);
        }
        EXPECT_GE(turnLo, 2ms);
        EXPECT_LE(turnHi, std::chrono::milliseconds(2 + c.jitterMs));
        EXPECT_GE(gapLo, 3ms);
        EXPECT_LE(gapHi, std::chrono::milliseconds(std::max(3, c.gapMaxMs)));
        if (c.jitterMs > 0) {
            EXPECT_LT(turnLo, 5ms) << "spread over the whole range";
            EXPECT_GT(turnHi, 9ms);
            EXPECT_LT(gapLo, 5ms);
            EXPECT_GT(gapHi, 8ms);
            EXPECT_EQ(draws(10), std::vector<us>(first.begin(), first.begin() + 30)) << "the same seed, the same draws";
            o.noiseSeed = 2;
            EXPECT_NE(draws(10), std::vector<us>(first.begin(), first.begin() + 30));
        }
    }
}

TEST(EmulatorTiming, ARequestDuringAReplyIsAnsweredAfterItOrLostWhenTheAnalyserDoesNotHear)
{
    // At 1200 baud the clock's 20-byte reply takes 183 ms on the wire: a request written
    // 30 ms after the first, or right behind it, lies on that reply.
    const QByteArray clock = devlink::requestHeader(5, devlink::CmdReadClock);
    struct Case {
        const char* name;
        emu::Hearing hearing;
        bool backToBack;
    };
    const Case cases[] = {{"full, written during the reply", emu::Hearing::Full, false},
                          {"full, back to back", emu::Hearing::Full, true},
                          {"half, written during the reply", emu::Hearing::Half, false},
                          {"half, back to back", emu::Hearing::Half, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::Options o = ardvik();
        o.wireTiming = true;
        o.wireBaud = 1200;
        o.hearing = c.hearing;
        Bench b(o);
        ASSERT_TRUE(b.started);
        if (c.backToBack) {
            b.client->send(clock + identify(5));
        } else {
            b.client->send(clock);
            std::this_thread::sleep_for(30ms);
            b.client->send(identify(5));
        }
        const QByteArray line = b.client->receive(40, 600ms);
        const std::vector<emu::FrameRecord> f = b.emulator.frames();
        ASSERT_GE(f.size(), 1u);
        ASSERT_EQ(f[0].reply.size(), 20);
        if (c.hearing == emu::Hearing::Full) {
            EXPECT_EQ(line, f[0].reply + bytes({11}) + header(5)) << "the second answer queued behind the first";
            ASSERT_EQ(f.size(), 2u);
            EXPECT_EQ(f[1].request, identify(5));
            EXPECT_EQ(b.emulator.bytesUnheard(), 0u);
        } else {
            EXPECT_EQ(line, f[0].reply) << "the second request was never heard";
            EXPECT_EQ(f.size(), 1u);
            EXPECT_EQ(b.emulator.bytesUnheard(), 5u);
            EXPECT_TRUE(
                f[0].faults.contains(QStringLiteral("приём выключен на время ответа: потеряно байт запроса: 5")))
                << f[0].faults.join("; ").toStdString();
        }
        // Once the reply is over the analyser hears again.
        EXPECT_EQ(b.client->exchange(identify(5), 5, 600ms), bytes({11}) + header(5));
    }
}

TEST(EmulatorTiming, HalfHearingLosesOnlyWhatMeetsTheReply)
{
    // A request wholly before the reply and one after it are both answered.
    emu::Options o = ardvik();
    o.wireTiming = true;
    o.hearing = emu::Hearing::Half;
    o.turnaroundMs = 20;
    const LineRun run = runFrames(o, identify(5), 5);
    EXPECT_EQ(run.frames.size(), 5u);
    EXPECT_EQ(run.unheard, 0u);
}

// ---------------------------------------------------------------- Tarvo-2

TEST(EmulatorTarvo, ResultRecordDecodesAndCommand9AcknowledgesIt)
{
    Bench b(tarvo(1));
    ASSERT_TRUE(b.started);
    EXPECT_EQ(b.client->exchange(devlink::requestHeader(1, devlink::CmdPollEcho), 4), header(1));

    // 234 bytes are 230 for the record, two for each of its 115 bytes, and four for the echo of
    // the device number.
    const QByteArray reply = b.client->exchange(devlink::requestHeader(1, devlink::CmdPollResult), 234);
    ASSERT_EQ(reply.size(), 234);
    EXPECT_EQ(reply.right(4), header(1));
    const QByteArray rec = recordOf(reply);
    EXPECT_EQ(rec, b.emulator.tarvoRecord());
    // The record starts with a 4-byte mask, 2 flag bytes and 1 further byte; 27 floats of 4 bytes
    // follow from offset 7. That makes 7 + 27 * 4 = 115.
    const std::uint32_t mask = word32(rec, 0);
    const std::uint16_t flags = std::uint16_t(std::uint8_t(rec[4]) | std::uint8_t(rec[5]) << 8);
    EXPECT_NE(mask, 0u);
    // There are 27 value slots, so mask bits 27 to 31 have nothing to refer to and must be clear.
    EXPECT_EQ(mask >> 27, 0u);
    EXPECT_EQ(flags, emu::kResultNew) << "a new measurement waits for its acknowledgement";
    EXPECT_EQ(std::uint8_t(rec[6]), 3);
    double v[27];
    // Asserted for each slot, since the comparisons below would otherwise read elements of v that
    // were never set.
    for (int n = 0; n < 27; ++n)
        ASSERT_NO_THROW(v[n] = devlink::ConvertDeviceFloat(word32(rec, 7 + 4 * n))) << "slot " << n;
    EXPECT_NEAR(v[0], 20.0, 0.5) << "temperature";
    EXPECT_GT(v[8], 3.0);  // alcohol, % by volume
    EXPECT_LT(v[8], 7.0);
    EXPECT_GT(v[4], 1.0);  // density
    EXPECT_LT(v[4], 1.03);
    EXPECT_GT(v[13], v[2]) << "original extract above real extract";

    EXPECT_EQ(b.client->exchange(devlink::requestHeader(1, devlink::CmdPollAck), 4), header(1));
    EXPECT_EQ(b.emulator.resultFlags() & emu::kResultNew, 0);
    // Polling again after the acknowledgement still returns the record. Bit 11 of the flags is bit
    // 3 of their high byte, at offset 5, hence the mask 0x08.
    const QByteArray again = recordOf(b.client->exchange(devlink::requestHeader(1, devlink::CmdPollResult), 234));
    EXPECT_EQ(std::uint8_t(again[5]) & 0x08, 0) << "bit 11 cleared by command 9";
    // Compares from offset 7 on, because the flags before it have just changed while the values
    // must not.
    EXPECT_EQ(again.mid(7), rec.mid(7)) << "the same measurement";

    b.emulator.triggerMeasurement();
    // One measurement was made at the start and one by the trigger; the polls and the
    // acknowledgement add none.
    EXPECT_EQ(b.emulator.measurementCount(), 2u);
    const QByteArray next = recordOf(b.client->exchange(devlink::requestHeader(1, devlink::CmdPollResult), 234));
    EXPECT_EQ(std::uint8_t(next[5]) & 0x08, 0x08);
    EXPECT_NE(next.mid(7), rec.mid(7)) << "a new measurement has new values";
}

// The race of a 6 and its 9: the measurement after the one read ends right behind the reply,
// and the 9 sent for the one read makes the analyser forget the next one, unread. An undecodable
// and a rejected measurement come as the options make them.
TEST(EmulatorTarvo, AMeasurementEndingAfterTheSixIsWhatTheNineAcknowledges)
{
    emu::Options o = tarvo(1);
    o.measureAfterResultMs = 0;
    Bench b(o);
    ASSERT_TRUE(b.started);
    const QByteArray first = recordOf(b.client->exchange(devlink::requestHeader(1, devlink::CmdPollResult), 234));
    EXPECT_EQ(b.emulator.measurementCount(), 2u) << "measurement 2 ended as the reply went out";
    EXPECT_EQ(b.client->exchange(devlink::requestHeader(1, devlink::CmdPollAck), 4), header(1));
    EXPECT_EQ(b.emulator.acknowledgedMeasurements(), (std::vector<std::uint32_t>{2}));
    const QByteArray second = recordOf(b.client->exchange(devlink::requestHeader(1, devlink::CmdPollResult), 234));
    EXPECT_EQ(std::uint8_t(second[5]) & 0x08, 0) << "acknowledged unread";
    EXPECT_NE(second.mid(7), first.mid(7)) << "its values intact, another measurement's";
    EXPECT_EQ(b.emulator.measurementCount(), 2u) << "a record read without its new flag starts none";

    for (const bool rejected : {false, true}) {
        emu::Options f = tarvo(2);
        f.badValueSlot = rejected ? -1 : 19;
        f.rejectMeasurements = rejected;
        Bench fb(f);
        ASSERT_TRUE(fb.started);
        const QByteArray rec = recordOf(fb.client->exchange(devlink::requestHeader(2, devlink::CmdPollResult), 234));
        double v = 0;
        EXPECT_EQ(devlink::TryConvertDeviceFloat(word32(rec, 7 + 4 * 19), &v), rejected);
        EXPECT_EQ(std::uint8_t(rec[4]) & 0x01, rejected ? 1 : 0);
        EXPECT_EQ(std::uint8_t(rec[5]) & 0x08, 0x08);
    }
}

TEST(EmulatorTarvo, Command7ShortAndLongForms)
{
    for (bool longForm : {false, true}) {
        emu::Options o = tarvo(7);
        o.longCommand7 = longForm;
        Bench b(o);
        ASSERT_TRUE(b.started);
        // Asks for the long length in both cases, so the short form also has to prove that nothing
        // follows its 76 bytes.
        const QByteArray r = b.client->exchange(devlink::requestHeader(7, devlink::CmdPollExtra), 92, 300ms);
        EXPECT_EQ(r.size(), longForm ? 92 : 76);
        EXPECT_EQ(r.right(4), header(7));
    }
}

TEST(EmulatorTarvo, MeasurementsFollowTheIntervalAndConfiguratorCommandsAreIgnored)
{
    emu::Options o = tarvo(1);
    o.measurementIntervalSec = 1;
    // Without the initial measurement, the flag can be seen clear before the first interval of one
    // second has passed.
    o.measurementAtStart = false;
    Bench b(o);
    ASSERT_TRUE(b.started);
    EXPECT_EQ(b.emulator.resultFlags() & emu::kResultNew, 0) << "no pending result before the first measurement";
    EXPECT_TRUE(b.client->exchange(identify(1), 5, 300ms).isEmpty());
    // Polls for up to about five seconds rather than sleeping for a fixed time, so the test ends
    // soon after the first measurement and still tolerates a slow machine.
    for (int i = 0; i < 50 && b.emulator.measurementCount() == 0; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_GE(b.emulator.measurementCount(), 1u);
    EXPECT_EQ(b.emulator.resultFlags() & emu::kResultNew, emu::kResultNew);
}

TEST(EmulatorTarvo, FaultsApplyToPolling)
{
    emu::Options o = tarvo(1);
    // The two selections name different frames, so the first poll shows the short reply and the
    // second the wrong echo, each without the other.
    emu::FrameSelection::parse(QStringLiteral("1"), &o.shortReply);
    emu::FrameSelection::parse(QStringLiteral("2"), &o.wrongEcho);
    Bench b(o);
    ASSERT_TRUE(b.started);
    // Half of the 234 bytes, the same rule that cuts a five-byte reply to three.
    EXPECT_EQ(b.client->exchange(devlink::requestHeader(1, devlink::CmdPollResult), 234, 300ms).size(), 117);
    const QByteArray r = b.client->exchange(devlink::requestHeader(1, devlink::CmdPollResult), 234);
    ASSERT_EQ(r.size(), 234);
    EXPECT_NE(r.right(4), header(1));
}

// ---------------------------------------------------------------- content

TEST(EmulatorContent, DeviceFloatEncoderMatchesTheDecoder)
{
    struct Case {
        double value;
        std::uint32_t word;
    };
    // The top byte is a signed exponent, bit 23 marks a negative value, and 0x400000 stands for
    // 1.0 in the bits below. 10.0 is 1.25 * 2^3, so the exponent is 03 and the mantissa 0x500000.
    // The last two rows use the smallest and the largest exponent tested, -128 and 126.
    const Case cases[] = {{0, 0},
                          {1.0, 0x00400000},
                          {-1.0, 0x00C00000},
                          {2.0, 0x01400000},
                          {0.5, 0xFF400000},
                          {1.5, 0x00600000},
                          {10.0, 0x03500000},
                          {72.0, 0x06480000},
                          {std::ldexp(1.0, -128), 0x80400000},
                          {(2 - std::ldexp(1.0, -22)) * std::ldexp(1.0, 126), 0x7E7FFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(emu::encodeDeviceFloat(c.value), c.word);
        EXPECT_EQ(devlink::ConvertDeviceFloat(c.word), c.value);
    }
    for (double v : {20.05, -0.523, 1028.5, 0.99823, 12345.678, 3.3e-7}) {
        SCOPED_TRACE(v);
        // The mantissa has 22 bits after the point, so rounding to the nearest step is off by at
        // most 2^-23, about 1.19e-7 of the value. An encoder that cut the digits off could exceed
        // this limit.
        EXPECT_NEAR(devlink::ConvertDeviceFloat(emu::encodeDeviceFloat(v)), v, std::fabs(v) * 1.2e-7);
    }
    EXPECT_EQ(emu::encodeDeviceFloat(std::ldexp(1.0, -140)), 0u) << "too small for the device: zero";
}

namespace {

// Checks a ring table the way the configurator reads it; returns its number of records.
int checkTable(const QByteArray& img, int at, int end, bool binaryDates)
{
    const int n = std::uint8_t(img[at]);
    EXPECT_GT(n, 0);
    // Erased memory reads 0xFF, so a count of 255 would mean that no table was written here.
    EXPECT_LT(n, 255);
    int size = 0;
    QByteArray letters = img.mid(at + 1, n);
    for (char l : letters) {
        EXPECT_TRUE(QByteArray("BWFDT").contains(l)) << l;
        // Bytes per field: B 1, W 2, D 3, T 2, F 4. The same widths move p through the record
        // further down, so a change here must be made there too.
        size += l == 'B' ? 1 : l == 'W' ? 2 : l == 'D' ? 3 : l == 'T' ? 2 : 4;
    }
    const int count = std::uint8_t(img[at + n + 1]);
    const int last = std::uint8_t(img[at + n + 2]);
    EXPECT_GT(count, 0);
    // The index counts from 0 and must point at an existing record, so it stays below the count.
    EXPECT_LT(last, count);
    EXPECT_LE(at + n + 3 + size * count, end + 1) << "the table fits its read range";
    for (int i = 0; i < count; ++i) {
        int p = at + n + 3 + size * i;
        for (char l : letters) {
            if (l == 'F') {
                EXPECT_NO_THROW(
                    devlink::ConvertDeviceFloat(reinterpret_cast<const std::uint8_t*>(img.constData() + p)));
            } else if (l == 'D') {
                // The month is the middle byte of a date. December is 12 in binary and 0x12 with
                // decimal digits, so the upper limit depends on the format.
                const int m = std::uint8_t(img[p + 1]);
                EXPECT_TRUE(binaryDates ? (m >= 1 && m <= 12) : (m >= 1 && m <= 0x12));
            } else if (l == 'T') {
                // The hour is the second byte of a time. The limit is 24 in binary and 0x24 with
                // decimal digits.
                const int h = std::uint8_t(img[p + 1]);
                EXPECT_LT(h, binaryDates ? 24 : 0x24);
            }
            p += l == 'B' ? 1 : l == 'W' ? 2 : l == 'D' ? 3 : l == 'T' ? 2 : 4;
        }
    }
    return count;
}

}  // namespace

TEST(EmulatorContent, GeneratedMemoryDecodesAsTheConfiguratorReadsIt)
{
    struct Case {
        int type;
        const char* version;
        bool template_;
        int lastAt, lastEnd, padAt, padEnd;
    };
    // Each row gives the type, its version text, whether a print template is present, and the
    // inclusive ranges of two tables. Some ranges end on the address where the other table begins,
    // as 20800 does for type 7.
    const Case cases[] = {
        {2, "r4802", true, 15382, 16383, 20800, 23519}, {7, "v4703", true, 15382, 20800, 20800, 23519},
        {4, "v4805", true, 15382, 20800, 20800, 23519}, {11, "v5805", true, 15382, 20800, 20800, 23519},
        {64, "s4810", false, 8382, 20216, 7168, 8382},  {66, "s5810", false, 8382, 20216, 7168, 8382},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const QByteArray img = emu::generateMemoryImage(std::uint8_t(c.type));
        // The size is that of the low area plus the high area, 2048 + 32768.
        ASSERT_EQ(img.size(), 34816);
        EXPECT_EQ(img.mid(2040, 5), QByteArray(c.version));
        EXPECT_EQ(std::uint8_t(img[2045]), c.type);
        const bool access = c.type == 11 || c.type == 66;
        if (access) {
            EXPECT_EQ(img.mid(2032, 8).count('\xFF'), 0) << "8-character version text";
        }
        if (c.template_) {
            EXPECT_EQ(img.mid(193, 3), bytes({0x1B, 0x74, 0x11}));
            // Finds the end of the template by its last five bytes and steps back over the three
            // before them, so trailer is the start of an eight-byte sequence. If the bytes are
            // missing, indexOf gives -1 and trailer becomes -4, which the next assertion stops
            // before it is used as an index.
            const int trailer = int(img.indexOf(bytes({0x1D, 0x56, 0x01, 0x00, 0x00}), 201)) - 3;
            ASSERT_GT(trailer, 201);
            EXPECT_EQ(img.mid(trailer, 2), bytes({0x1B, 0x64}));
            // From behind the trailer up to address 1229 there must be nothing but zeros, so the
            // number of zeros has to equal the length of the stretch.
            EXPECT_EQ(img.mid(trailer + 8, 1230 - trailer - 8).count('\0'), 1230 - trailer - 8);
            // Older types know only the first seven parameters (codes 6..12).
            for (int i = 201; i < trailer; ++i) {
                // A zero byte in the template introduces a parameter code in the byte after it.
                if (img[i] == 0 && c.type < 4) {
                    EXPECT_LE(int(img[i + 1]), 12);
                }
            }
            // Four 16-bit words, low byte first. Each encodes an indicator number as 80 + 4 *
            // number, so 92 means indicator 3 and the highest allowed value is 100.
            for (int a = 180; a < 188; a += 2) {
                const int v = std::uint8_t(img[a]) | std::uint8_t(img[a + 1]) << 8;
                EXPECT_EQ((v - 80) % 4, 0);
                EXPECT_LE((v - 80) / 4, 5) << "an indicator every type knows";
            }
        }
        // Types from 64 up store dates and times in binary, the lower ones as decimal digits; the
        // table check needs to know which.
        const bool binaryDates = c.type >= 64;
        EXPECT_GT(checkTable(img, c.lastAt, c.lastEnd, binaryDates), 0);
        EXPECT_GT(checkTable(img, c.padAt, c.padEnd, binaryDates), 0);
    }
}

// ---------------------------------------------------------------- the program

#ifndef EMULATOR_PROGRAM
#error "EMULATOR_PROGRAM must name the built program"
#endif

TEST(EmulatorProgram, HelpListsEveryOption)
{
    QProcess p;
    p.start(QStringLiteral(EMULATOR_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(p.readAllStandardOutput());
    for (const char* option : {"--personality",   "--tarvo2",        "--device",        "--type",
                               "--memory",        "--link",          "--interval",      "--no-initial-result",
                               "--calibration",   "--long-7",        "--no-reply",      "--lost-reply",    "--short-reply",
                               "--short-keep",    "--wrong-echo",    "--split-reply",   "--split-pieces",
                               "--split-gap",     "--surplus",       "--surplus-bytes", "--garbage",
                               "--garbage-bytes", "--hang-up-after", "--control-fail",  "--wire-timing",
                               "--turnaround",    "--log-hex",       "--help",          "--noise-values",
                               "--noise-seed",    "--local-echo",    "--local-echo-bytes",
                               "--turnaround-jitter",                "--split-gap-max", "--hearing"}) {
        EXPECT_TRUE(help.contains(QLatin1String(option) + QLatin1Char(' '))
                    || help.contains(QLatin1String(option) + QLatin1Char('\n')))
            << option;
        // Every option the help names is accepted by the parser (values where needed).
    }
    EXPECT_TRUE(help.contains(QStringLiteral("Примеры")));
}

TEST(EmulatorProgram, CommandLineParsing)
{
    struct Case {
        QStringList args;
        bool ok;
    };
    const Case cases[] = {
        {{"--device", "300", "--type=0x0B", "--link", "/tmp/x", "--log-hex"}, true},
        {{"--tarvo2", "--interval", "30", "--long-7", "--calibration", "7", "--no-initial-result"}, true},
        {{"--tarvo2", "--measure-after-6", "0", "--bad-value", "26", "--rejected"}, true},
        {{"--bad-value", "27"}, false},
        {{"--measure-after-6", "-1"}, false},
        {{"--personality", "movena", "--no-reply", "every:10", "--short-reply", "3-5", "--short-keep", "1"}, true},
        {{"--wrong-echo", "all", "--split-reply", "2-", "--split-pieces", "3", "--split-gap", "15"}, true},
        {{"--surplus", "1", "--surplus-bytes", "4", "--garbage", "2", "--garbage-bytes", "1"}, true},
        {{"--hang-up-after", "10", "--control-fail", "both", "--wire-timing", "--turnaround", "5"}, true},
        {{"--memory", "snap.bin", "--personality", "tarvo2"}, true},
        {{"--noise-values", "reply", "--noise-seed", "0", "--local-echo", "random:5", "--local-echo-bytes", "0"}, true},
        {{"--turnaround-jitter", "100", "--split-gap", "3", "--split-gap-max", "10", "--hearing", "half"}, true},
        {{"--device", "65536"}, false},
        {{"--device"}, false},
        {{"--type", "abc"}, false},
        {{"--no-reply", "0"}, false},
        {{"--control-fail", "sometimes"}, false},
        {{"--personality", "other"}, false},
        {{"--log-hex=1"}, false},
        {{"--frobnicate"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ParsedLine p = parseLine(c.args);
        EXPECT_EQ(p.ok, c.ok) << p.why.toStdString();
        EXPECT_FALSE(p.help);
        EXPECT_EQ(p.why.isEmpty(), c.ok);
    }
    const ParsedLine p = parseLine({"--device=300", "--type", "0x0B", "--hang-up-after", "0", "--tarvo2"});
    ASSERT_TRUE(p.ok) << p.why.toStdString();
    EXPECT_EQ(p.options.deviceNumber, 300);
    EXPECT_EQ(p.options.typeByte, 11);
    EXPECT_EQ(p.options.hangUpAfter, 0);
    EXPECT_EQ(p.options.personality, emu::Personality::Tarvo2);
}

TEST(EmulatorProgram, NoiseAndLineOptionsAndTheirErrors)
{
    const ParsedLine p = parseLine({"--noise-values", "nibble", "--noise-seed", "7", "--garbage", "5,random:20",
                                    "--local-echo", "every:2", "--local-echo-bytes", "4", "--turnaround-jitter=50",
                                    "--split-gap", "3", "--split-gap-max", "10", "--hearing", "HALF"});
    ASSERT_TRUE(p.ok) << p.why.toStdString();
    EXPECT_EQ(p.options.noiseValues, emu::NoiseValues::Nibble);
    EXPECT_EQ(p.options.noiseSeed, 7);
    EXPECT_EQ(p.options.garbage.toString(), QStringLiteral("random:20,5"));
    EXPECT_EQ(p.options.localEcho.toString(), QStringLiteral("every:2"));
    EXPECT_EQ(p.options.localEchoBytes, 4);
    EXPECT_EQ(p.options.turnaroundJitterMs, 50);
    EXPECT_EQ(p.options.splitGapMaxMs, 10);
    EXPECT_EQ(p.options.hearing, emu::Hearing::Half);
    const emu::Options defaults;
    EXPECT_EQ(defaults.noiseValues, emu::NoiseValues::Fill);
    EXPECT_EQ(defaults.hearing, emu::Hearing::Full);
    EXPECT_EQ(defaults.noiseSeed, 1);

    struct Case {
        QStringList args;
        const char* said;  // part of the message
    };
    const Case cases[] = {
        {{"--noise-values", "loud"}, "--noise-values: fill, random, nibble или reply, а не «loud»"},
        {{"--hearing", "both"}, "--hearing: full или half, а не «both»"},
        {{"--noise-seed", "-1"}, "--noise-seed: ожидается число от 0 до 2147483647"},
        {{"--garbage", "random:0"}, "после random: нужно число от 1"},
        {{"--local-echo", "echo"}, "--local-echo: \"echo\": ожидается номер кадра"},
        {{"--local-echo-bytes", "x"}, "--local-echo-bytes: ожидается число от 0 до 1000"},
        {{"--turnaround-jitter", "60001"}, "--turnaround-jitter: ожидается число от 0 до 60000"},
        {{"--split-gap-max", "10"}, "--split-gap-max: 10 мс меньше паузы --split-gap (20 мс)"},
        {{"--split-gap-max", "5", "--split-gap", "8"}, "--split-gap-max: 5 мс меньше паузы --split-gap (8 мс)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ParsedLine bad = parseLine(c.args);
        EXPECT_FALSE(bad.ok);
        EXPECT_TRUE(bad.why.contains(QString::fromUtf8(c.said))) << bad.why.toStdString();
    }
}

TEST(EmulatorProgram, RunsOnItsLinkUntilInterruptedAndRemovesTheLink)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyARDVIK"));
    QProcess p;
    p.start(
        QStringLiteral(EMULATOR_PROGRAM),
        {QStringLiteral("--link"), link, QStringLiteral("--device"), QStringLiteral("5"), QStringLiteral("--log-hex")});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    // The output may arrive in pieces, so it is gathered until the text with Ctrl+C is there. That
    // text shows that the program is up; the link is checked only afterwards.
    while (!out.contains("Ctrl+C") && p.waitForReadyRead(5000))
        out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("Ctrl+C")) << out.toStdString();
    EXPECT_TRUE(out.contains(link.toLocal8Bit()));
    ASSERT_TRUE(QFileInfo(link).isSymLink());
    {
        // The inner block closes the client before the program is interrupted.
        RawClient client(link);
        ASSERT_TRUE(client.isOpen());
        // No --type was given, so the answer also shows that the program uses type 11 by default.
        EXPECT_EQ(client.exchange(identify(5), 5), bytes({11}) + header(5));
    }
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000));
    // The hex lines are logged after the start text, so the remaining output has to be read once
    // the program has ended.
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(out.contains("-> 95 A0 A0 A0 08")) << "the frame is logged in hex";
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link is cleaned up";
}

// Its output into a pipe nobody reads any more (| head): it keeps answering and still removes its link.
TEST(EmulatorProgram, SurvivesAClosedOutputPipe)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyARDVIK"));
    QProcess p;
    p.start(QStringLiteral(EMULATOR_PROGRAM), {QStringLiteral("--link"), link, QStringLiteral("--log-hex")});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    while (!out.contains("Ctrl+C") && p.waitForReadyRead(5000))
        out += p.readAllStandardOutput();
    ASSERT_TRUE(QFileInfo(link).isSymLink());
    // From here on the program's writes to standard output fail, and by default a write to a
    // closed pipe kills a process with SIGPIPE. --log-hex makes it write for the frames that
    // follow.
    p.closeReadChannel(QProcess::StandardOutput);
    // Repeated, because a single answer could still go out before the failed write takes effect.
    // Each round opens the port anew, so the emulator must also outlast clients that come and go.
    for (int i = 0; i < 3; ++i) {
        RawClient client(link);
        ASSERT_TRUE(client.isOpen());
        // Without --device the program answers as number 0.
        EXPECT_EQ(client.exchange(identify(0), 5), bytes({11}) + header(0)) << "still answering after a lost reader";
    }
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000));
    // NormalExit means that the program ended by itself and was not killed by a signal.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link is cleaned up";
}

TEST(EmulatorProgram, EveryOptionOfTheTableIsInTheHelp)
{
    const QString help = emu::helpText();
    const QStringList names = emu::optionNames();
    EXPECT_EQ(names.size(), 38);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(help.contains(QStringLiteral("  ") + name + QLatin1Char(' '))
                    || help.contains(QStringLiteral("  ") + name + QLatin1Char('\n'))
                    || help.contains(QStringLiteral(", ") + name + QLatin1Char(' ')));
    }
}

TEST(EmulatorProgram, SeveralAnalysersOnOneLineFromTheCommandLine)
{
    struct Case {
        QStringList args;
        bool ok;
        std::vector<std::pair<int, int>> analysers;  // device, type
    };
    // Lists are matched by position, device 7 with type 3 in the first row. A single type applies
    // to all devices, while any other difference in length is refused, and so is a repeated
    // number. -1 means that no type was given.
    const Case cases[] = {
        {{"--device", "3,7,12", "--type", "11,3,64"}, true, {{3, 11}, {7, 3}, {12, 64}}},
        {{"--type", "4", "--device", "3,7"}, true, {{3, 4}, {7, 4}}},
        {{"--device", "9"}, true, {{9, -1}}},
        {{"--device", "3,7,12", "--type", "11,3"}, false, {}},
        {{"--device", "3,3"}, false, {}},
        {{"--device", "3,x"}, false, {}},
        {{"--device", "3,70000"}, false, {}},
        {{"--device", "3,7", "--memory", "a.bin,b.bin,c.bin"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ParsedLine p = parseLine(c.args);
        ASSERT_EQ(p.ok, c.ok) << p.why.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(p.why.isEmpty());
            continue;
        }
        // The first analyser sits in the options themselves and the others in moreAnalysers, so
        // both are joined to compare the whole line-up in order.
        std::vector<std::pair<int, int>> got{{p.options.deviceNumber, p.options.typeByte}};
        for (const emu::Analyser& a : p.options.moreAnalysers)
            got.emplace_back(a.deviceNumber, a.typeByte);
        EXPECT_EQ(got, c.analysers);
    }
    // The comma leaves the second place empty but present, so the list still has two entries for
    // the two devices.
    const ParsedLine p = parseLine({"--device", "1,2", "--memory", "a.bin,"});
    ASSERT_TRUE(p.ok) << p.why.toStdString();
    EXPECT_EQ(p.options.memoryFile, QStringLiteral("a.bin"));
    ASSERT_EQ(p.options.moreAnalysers.size(), 1u);
    EXPECT_TRUE(p.options.moreAnalysers[0].memoryFile.isEmpty()) << "an empty place generates the memory";
}

TEST(EmulatorBus, EachAnalyserAnswersWithItsOwnTypeAndMemoryAndOthersStaySilent)
{
    emu::Options o = ardvik(3, 11);
    // Each entry is device number, type byte and memory file; the empty file name has the memory
    // generated.
    o.moreAnalysers = {{7, 3, {}}, {12, 64, {}}};
    Bench b(o);
    ASSERT_TRUE(b.started);
    EXPECT_EQ(b.emulator.deviceNumbers(), (std::vector<std::uint16_t>{3, 7, 12}));
    const std::pair<int, int> expected[] = {{3, 11}, {7, 3}, {12, 64}};
    for (auto [device, type] : expected) {
        SCOPED_TRACE(device);
        EXPECT_EQ(b.client->exchange(identify(std::uint16_t(device)), 5),
                  bytes({type}) + header(std::uint16_t(device)));
    }
    for (int silent : {0, 4, 8, 255})
        EXPECT_TRUE(b.client->exchange(identify(std::uint16_t(silent)), 5, 100ms).isEmpty()) << silent;

    // A write reaches only the addressed analyser's memory.
    const QByteArray before3 = b.emulator.memory(3);
    EXPECT_EQ(b.client->exchange(devlink::memoryWriteRequest(7, 300, 0x5A), 2).size(), 2);
    EXPECT_EQ(std::uint8_t(b.emulator.memory(7)[300]), 0x5A);
    EXPECT_EQ(b.emulator.memory(3), before3);
    EXPECT_EQ(b.emulator.typeByte(12), 64);
    EXPECT_EQ(std::uint8_t(b.emulator.memory(12)[2045]), 64) << "each memory generated for its own type";
    // Asking for a number that is not on the line gives an empty array, not the memory of the
    // first analyser.
    EXPECT_TRUE(b.emulator.memory(4).isEmpty());

    // Clocks are separate too.
    QByteArray set = devlink::requestHeader(12, devlink::CmdSetClock);
    set += bytes({0x09, 0x07, 0x14, 0x05, 0x03, 0x03, 0x24, 0x00});
    EXPECT_EQ(b.client->exchange(set, 4), header(12));
    EXPECT_EQ(b.emulator.clock(12).date(), QDate(2024, 3, 5));
    EXPECT_NE(b.emulator.clock(3).date(), QDate(2024, 3, 5));
}

TEST(EmulatorFrames, EveryFrameIsRecordedWithItsNumberCommandAndBytes)
{
    emu::Options o = ardvik(5, 11);
    o.moreAnalysers = {{6, 4, {}}};
    // Frame numbers run across the analysers on the line, not per device. Frame 2 is the identify
    // for device 6 and frame 3 the memory read.
    ASSERT_TRUE(emu::FrameSelection::parse(QStringLiteral("2"), &o.noReply));
    ASSERT_TRUE(emu::FrameSelection::parse(QStringLiteral("3"), &o.shortReply));
    Bench b(o);
    ASSERT_TRUE(b.started);
    b.client->exchange(identify(5), 5);
    b.client->exchange(identify(6), 5, 150ms);
    b.client->exchange(identify(9), 5, 100ms);  // nobody's: not recorded
    // This is frame 3 although it is the fourth request sent, because the frame for number 9 takes
    // no number.
    b.client->exchange(devlink::memoryReadRequest(6, 2045), 2, 150ms);
    // Waits for the third record instead of assuming that it is complete as soon as the exchange
    // returns.
    ASSERT_TRUE(b.emulator.waitForFrames(3, 2000ms));
    const std::vector<emu::FrameRecord> f = b.emulator.frames();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].number, 1u);
    EXPECT_EQ(f[0].device, 5);
    EXPECT_EQ(f[0].command, devlink::CmdIdentify);
    EXPECT_EQ(f[0].request, identify(5));
    EXPECT_EQ(f[0].reply, bytes({11}) + header(5));
    EXPECT_TRUE(f[0].faults.isEmpty());
    EXPECT_EQ(f[1].device, 6);
    // A frame whose reply was suppressed is still recorded, with an empty reply and the option
    // that caused it among its faults.
    EXPECT_TRUE(f[1].reply.isEmpty());
    ASSERT_EQ(f[1].faults.size(), 1);
    EXPECT_TRUE(f[1].faults[0].contains(QStringLiteral("--no-reply")));
    EXPECT_EQ(f[2].command, devlink::CmdReadLow);
    // The record holds what was really sent, one byte of the two, and not the reply as it was
    // before the fault.
    EXPECT_EQ(f[2].reply.size(), 1) << "the short reply as it went over the line";
    b.emulator.clearFrames();
    EXPECT_TRUE(b.emulator.frames().empty());
}
