#include "DeviceFrame.h"
#include "LineMessages.h"
#include "PseudoTerminal.h"
#include "SerialLine.h"
#include "FileBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace devlink;
using namespace std::chrono_literals;

// The real port code against a scripted peer on the master side of a pseudo-terminal.
class SerialLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        line.setPortName(pty.slavePath());
        line.setTimeouts(Timeouts{200, 0, 1000, 100});
    }
    emu::PseudoTerminal pty;
    SerialLine line;
};

TEST_F(SerialLineTest, MemoryByteRoundTripsOnTheWire)
{
    QString error;
    ASSERT_TRUE(line.open(&error)) << error.toStdString();
    line.clearBuffers();

    // Read address 291 of device 5: the reply 8F 83 is the byte 0x3F.
    ASSERT_EQ(line.write(memoryReadRequest(5, 291)), 9);
    EXPECT_EQ(toHex(pty.readExactly(9, 1s)), toHex(hex("95 A0 A0 A0 0A 83 82 81 80")));
    pty.writeAll(hex("8F 83"));
    std::uint8_t reply[2] = {};
    ASSERT_EQ(line.read(reply, 2), 2);
    EXPECT_EQ(decodeDataByte(reply[0], reply[1]), 0x3F);

    // Write 0x3C to address 2304 of device 5; the analyser echoes the data nibbles.
    ASSERT_EQ(line.write(memoryWriteRequest(5, 2304, 0x3C)), 11);
    EXPECT_EQ(toHex(pty.readExactly(11, 1s)), toHex(hex("95 A0 A0 A0 02 80 80 81 80 8C 83")));
    pty.writeAll(hex("8C 83"));
    ASSERT_EQ(line.read(reply, 2), 2);
    EXPECT_EQ(reply[0], 0x8C);
    EXPECT_EQ(reply[1], 0x83);
}

TEST_F(SerialLineTest, ReceiveLoopTakesAReplyInPieces)
{
    ASSERT_TRUE(line.open());
    const QByteArray whole = hex("80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F 90 A0 A0 A0");
    std::thread peer([&] {
        pty.writeAll(whole.left(12));
        std::this_thread::sleep_for(100ms);
        pty.writeAll(whole.mid(12));
    });
    QByteArray got(20, 0);
    EXPECT_EQ(line.receive(got.data(), 20), 20);
    peer.join();
    EXPECT_EQ(got, whole);
}

TEST_F(SerialLineTest, ReplyThatStopsEarlyIsShort)
{
    ASSERT_TRUE(line.open());
    pty.writeAll(hex("07 95 A0"));
    QByteArray got(5, 0);
    EXPECT_EQ(line.receive(got.data(), 5), 3);
}

TEST_F(SerialLineTest, SurplusBytesAreDiscardedByTheNextClearing)
{
    ASSERT_TRUE(line.open());
    pty.writeAll(hex("01 02 03 04 05 EE EE"));
    char got[5] = {};
    ASSERT_EQ(line.read(got, 5), 5);  // never more than asked for
    std::this_thread::sleep_for(50ms);
    line.clearBuffers();
    pty.writeAll(hex("11 22"));
    char fresh[2] = {};
    ASSERT_EQ(line.read(fresh, 2), 2);
    EXPECT_EQ(QByteArray(fresh, 2), hex("11 22"));
}

TEST_F(SerialLineTest, ATimedOutReadDoesNotSpoilTheNext)
{
    ASSERT_TRUE(line.open());
    char got[4] = {};
    EXPECT_EQ(line.read(got, 4), 0);
    pty.writeAll(hex("9C A2 A1 A0"));
    EXPECT_EQ(line.read(got, 4), 4);
}

TEST_F(SerialLineTest, SingleExchangeJudgesLengthAndEcho)
{
    struct Case {
        const char* reply;
        ExchangeOutcome outcome;
    } cases[] = {
        {"07 9C A2 A1 A0", ExchangeOutcome::Ok},
        {"07 9D A2 A1 A0", ExchangeOutcome::WrongEcho},  // echo of another device
        {"07 9C A2", ExchangeOutcome::ShortReply},
        {"", ExchangeOutcome::ShortReply},
    };
    const QByteArray request = requestHeader(300, CmdIdentify);
    for (const auto& c : cases) {
        std::thread peer([&] {
            const QByteArray seen = pty.readExactly(5, 1s);
            EXPECT_EQ(seen, request);
            pty.writeAll(hex(c.reply));
        });
        std::vector<QByteArray> pieces;
        for (char b : request)
            pieces.push_back(QByteArray(1, b));
        const ExchangeResult r = singleExchange(line, pty.slavePath(), pieces, 5, request.left(4));
        peer.join();
        EXPECT_EQ(int(r.outcome), int(c.outcome)) << c.reply;
        EXPECT_EQ(r.reply, hex(c.reply));
        EXPECT_FALSE(line.isOpen());
    }
}

// A reply is the analyser's only when it is one answer to this request: the echo in place, the
// clock's digits nibbles, and behind it neither our own request coming back nor a second answer.
TEST_F(SerialLineTest, SingleExchangeTakesOnlyTheAnalysersAnswer)
{
    const QByteArray identify = requestHeader(300, CmdIdentify);
    const QByteArray readClock = requestHeader(300, CmdReadClock);
    const QByteArray setClock = requestHeader(300, CmdSetClock) + hex("09 07 14 05 03 03 24 00");
    const QByteArray echo = hex("9C A2 A1 A0");
    const QByteArray digits = hex("80 83 85 84 89 81 81 83 82 81 81 80 83 82 80 80");
    QByteArray headerDigit = digits;
    headerDigit[5] = char(0x91);  // still 1 in its low nibble, but of the header's kind
    struct Case {
        const char* name;
        QByteArray request;
        int replyLength;
        QByteArray reply;
        ExchangeOutcome outcome;
    } cases[] = {
        {"identify", identify, 5, hex("07") + echo, ExchangeOutcome::Ok},
        {"identify, noise behind", identify, 5, hex("07") + echo + hex("55 00 FF"), ExchangeOutcome::Ok},
        {"identify, a stray header byte ahead", identify, 5, hex("9C 07") + echo, ExchangeOutcome::WrongEcho},
        {"identify, a stale answer ahead of the answer", identify, 5, hex("07") + echo + hex("0B") + echo,
         ExchangeOutcome::WrongEcho},
        {"set clock", setClock, 4, echo, ExchangeOutcome::Ok},
        // A converter that echoes what it sends: the request begins with the header, which is
        // all the set clock reply is.
        {"set clock, the request comes back, then the answer", setClock, 4, setClock + echo,
         ExchangeOutcome::WrongEcho},
        {"set clock, the request comes back, no answer", setClock, 4, setClock, ExchangeOutcome::WrongEcho},
        {"set clock, noise behind", setClock, 4, echo + hex("55 00"), ExchangeOutcome::Ok},
        {"read clock", readClock, 20, digits + echo, ExchangeOutcome::Ok},
        {"read clock, nibble noise behind", readClock, 20, digits + echo + hex("85 8A"), ExchangeOutcome::Ok},
        {"read clock, a digit of the header's kind", readClock, 20, headerDigit + echo, ExchangeOutcome::WrongEcho},
        {"read clock, a stray nibble ahead", readClock, 20, hex("85") + digits + echo, ExchangeOutcome::WrongEcho},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread peer([&] {
            EXPECT_EQ(toHex(pty.readExactly(int(c.request.size()), 1s)), toHex(c.request));
            pty.writeAll(c.reply);
        });
        const ExchangeResult r = singleExchange(line, pty.slavePath(), {c.request}, c.replyLength, echo);
        peer.join();
        EXPECT_EQ(int(r.outcome), int(c.outcome)) << toHex(r.reply).toStdString();
        pty.drain();
    }
}

TEST_F(SerialLineTest, SingleExchangeRepeatsTheSameFrameByItsPolicy)
{
    // Replies the peer gives, one per frame it sees; "-" gives nothing.
    struct Case {
        const char* name;
        std::vector<const char*> replies;
        RepeatPolicy policy;
        ExchangeOutcome outcome;
        int repeats;
        std::chrono::milliseconds pause = 3ms;  // of a "|" in a reply
    } cases[] = {
        {"no policy: no repeat", {"07 9D A2 A1 A0"}, {}, ExchangeOutcome::WrongEcho, 0},
        {"wrong echo, then right", {"07 9D A2 A1 A0", "07 9C A2 A1 A0"}, {kMaxRepeats, false}, ExchangeOutcome::Ok, 1},
        {"short, then right", {"07 9C", "07 9C A2 A1 A0"}, {kMaxRepeats, false}, ExchangeOutcome::Ok, 1},
        {"lasting wrong echo",
         {"07 9D A2 A1 A0", "07 9D A2 A1 A0", "07 9D A2 A1 A0", "07 9D A2 A1 A0"},
         {kMaxRepeats, false},
         ExchangeOutcome::WrongEcho,
         3},
        {"silence from a stranger", {"-"}, {kMaxRepeats, false}, ExchangeOutcome::ShortReply, 0},
        {"silence from a known analyser", {"-", "07 9C A2 A1 A0"}, {kMaxRepeats, true}, ExchangeOutcome::Ok, 1},
        // A stray byte ahead pushes the reply's last byte out of the first attempt; it comes a
        // moment later and must not be read as the start of the repeat's reply.
        {"stray byte ahead, the reply's tail late", {"55 07 9C A2 A1|A0", "07 9C A2 A1 A0"}, {kMaxRepeats, false},
         ExchangeOutcome::Ok, 1},
        // A USB serial adapter may hold the tail back up to its latency timer, 16 ms by default.
        {"stray byte ahead, the tail held back by a USB adapter", {"55 07 9C A2 A1|A0", "07 9C A2 A1 A0"},
         {kMaxRepeats, false}, ExchangeOutcome::Ok, 1, 12ms},
    };
    const QByteArray request = requestHeader(300, CmdIdentify);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread peer([&] {
            for (const char* reply : c.replies) {
                // Every attempt sends the frame unchanged.
                EXPECT_EQ(toHex(pty.readExactly(5, 2s)), toHex(request));
                if (std::string(reply) == "-")
                    continue;
                // "|": the line pauses (for a few characters' time unless the case says).
                const QList<QByteArray> pieces = QByteArray(reply).split('|');
                for (qsizetype i = 0; i < pieces.size(); ++i) {
                    if (i > 0)
                        std::this_thread::sleep_for(c.pause);
                    pty.writeAll(hex(pieces[i].constData()));
                }
            }
        });
        const ExchangeResult r = singleExchange(line, pty.slavePath(), {request}, 5, request.left(4), c.policy);
        peer.join();
        EXPECT_EQ(int(r.outcome), int(c.outcome));
        EXPECT_EQ(r.repeats, c.repeats);
        EXPECT_FALSE(line.isOpen());
        // Nothing beyond the frames the peer answered was sent.
        EXPECT_TRUE(pty.readExactly(1, 50ms).isEmpty());
    }
}

TEST_F(SerialLineTest, OpenChecksParityOnInputAndDropsBadCharacters)
{
    // A pseudo-terminal cannot make a parity error, but it keeps the flags the port was given.
    ASSERT_TRUE(line.open());
    EXPECT_TRUE(line.dropsBadCharacters());
    line.close();
    EXPECT_FALSE(line.dropsBadCharacters());
}

TEST(LineMessages, SayWhatHappenedInRussianWithTheSystemsReasonBelow)
{
    struct Case {
        SerialError::Step step;
        const char* reason;
        const char* message;
    } cases[] = {
        {SerialError::Step::Read, "Input/output error",
         "Порт перестал работать во время обмена: возможно, адаптер отключён от компьютера.\n"
         "Сообщение системы: Ошибка ввода-вывода"},
        {SerialError::Step::Clear, "",
         "Порт перестал работать во время обмена: возможно, адаптер отключён от компьютера."},
        {SerialError::Step::Write, "No such device",
         "Не удалось передать данные в порт: возможно, адаптер отключён от компьютера.\n"
         "Сообщение системы: Нет такого устройства"},
        {SerialError::Step::NotOpen, "", "Порт закрыт: обмен с прибором невозможен."},
    };
    for (const auto& c : cases) {
        const SerialError e(c.step, QString::fromUtf8(c.reason));
        EXPECT_EQ(lineFailureMessage(e).toStdString(), std::string(c.message));
        // The layer's own text keeps the step for logs, and never reaches the message.
        EXPECT_FALSE(lineFailureMessage(e).contains(QStringLiteral("read:")));
    }
}

// The reason of a failed call comes from its error number, in Russian whatever the system's
// language, and never in the system's words.
TEST(LineMessages, ErrorNumbersOfAPortBecomeRussianReasons)
{
    const std::pair<int, const char*> cases[] = {
        {SerialError::kHangUp, "устройство отключено"},
        {EIO, "устройство отключено (ошибка ввода-вывода)"},
        {ENXIO, "устройство отключено (нет устройства по этому адресу)"},
        {EBUSY, "порт занят другой программой"},
        {ENOTTY, "это не последовательный порт: устройство не принимает команды порта"},
        {EACCES, "нет доступа к порту"},
        {12345, "системная ошибка порта (код 12345)"},
    };
    for (const auto& [code, reason] : cases) {
        const SerialError e(SerialError::Step::Read, code);
        EXPECT_EQ(e.systemError(), code);
        EXPECT_EQ(lineFailureMessage(e).toStdString(),
                  "Порт перестал работать во время обмена: возможно, адаптер отключён от компьютера.\n"
                  "Сообщение системы: "
                      + std::string(reason));
    }
    // No reason of the table carries a Latin letter: those would be taken for the system's own
    // words and shown as a bare "ошибка системы".
    for (int code = -1; code < 200; ++code) {
        const QString reason = portSystemReason(code);
        EXPECT_FALSE(reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << code;
        EXPECT_TRUE(withSystemReason(QStringLiteral("Ошибка."), reason).endsWith(reason)) << code;
    }
}

TEST_F(SerialLineTest, MissingDeviceCannotBeOpened)
{
    const ExchangeResult r =
        singleExchange(line, "/dev/ardvik-no-such-port", {hex("90 A0 A0 A0 08")}, 5, hex("90 A0 A0 A0"));
    EXPECT_EQ(int(r.outcome), int(ExchangeOutcome::OpenFailed));
    EXPECT_FALSE(r.openError.isEmpty());
    EXPECT_FALSE(line.isOpen());
}

TEST_F(SerialLineTest, ABusyPortCannotBeOpenedAgain)
{
    ASSERT_TRUE(line.open());
    QTemporaryDir dir;
    ASSERT_TRUE(pty.publish(dir.filePath("port")));

    for (const QString& name : {pty.slavePath(), pty.linkPath()}) {
        SerialLine second;
        second.setPortName(name);
        QString error;
        EXPECT_FALSE(second.open(&error)) << name.toStdString();
        EXPECT_EQ(portOpenReason(error), QStringLiteral("порт занят другой программой")) << error.toStdString();
        EXPECT_FALSE(second.isOpen());
    }

    // Another process fares no better.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--try-open", pty.linkPath()});
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitCode(), 1);

    line.close();
    child.start(QCoreApplication::applicationFilePath(), {"--try-open", pty.linkPath()});
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(line.open());
}

// Two operators with two accounts share one computer. When a program of ours is killed while it
// holds the port (a crash, SIGKILL), nothing it leaves behind may keep the other account off the
// port: not its lock file in the system's lock folder (sticky, so the other account cannot
// remove it), nor such a file whose process number now belongs to a live program of the same
// name that does not hold the port.
TEST(SerialLineAccounts, APortIsFreeForAnotherAccountAfterItsHolderWasKilled)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the programs as two accounts, which takes root";
    const QString self = QCoreApplication::applicationFilePath();
    auto asAccount = [&](int uid, const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                                                         QStringLiteral("--clear-groups"), self}
                                                 + args);
        return p;
    };
    // Starts a program as the first account and waits until it says `word`.
    auto started = [&](const QStringList& args, const char* word) {
        auto p = asAccount(65534, args);
        QByteArray said;
        while (!said.contains(word) && p->waitForReadyRead(10000))
            said += p->readAllStandardOutput();
        EXPECT_TRUE(said.contains(word)) << said.toStdString() << p->readAllStandardError().toStdString();
        return p;
    };
    struct Case {
        const char* name;
        // Leaves the port as the killed program left it; gets the pty's device and its lock file.
        std::function<std::unique_ptr<QProcess>(const QString& device, const QString& lockFile)> leave;
    } cases[] = {
        {"the holder was killed",
         [&](const QString& device, const QString&) {
             auto holder = started({QStringLiteral("--hold-open"), device}, "open");
             holder->kill();
             holder->waitForFinished(10000);
             return std::unique_ptr<QProcess>();
         }},
        {"its lock file names a live program of the same name",
         [&](const QString&, const QString& lockFile) {
             // The process number of the killed program was given to another of ours, of the
             // other account, that does not use this port.
             auto namesake = asAccount(65533, {QStringLiteral("--idle")});
             QByteArray said;
             while (!said.contains("idle") && namesake->waitForReadyRead(10000))
                 said += namesake->readAllStandardOutput();
             QFile f(lockFile);
             EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(QByteArray::number(namesake->processId()) + '\n' + QFileInfo(self).fileName().toUtf8() + '\n'
                     + QSysInfo::machineHostName().toUtf8() + '\n');
             f.close();
             EXPECT_EQ(::chown(QFile::encodeName(lockFile).constData(), 65534, 65534), 0);
             return namesake;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::PseudoTerminal pty;
        // Both accounts may open the port, as members of the dialout group may.
        ASSERT_EQ(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0666), 0);
        const QString lockFile = QStringLiteral("/var/lock/LCK..") + pty.slavePath().mid(5).replace(u'/', u'_');
        QFile::remove(lockFile);
        std::unique_ptr<QProcess> namesake = c.leave(pty.slavePath(), lockFile);

        auto second = asAccount(65533, {QStringLiteral("--try-open"), pty.slavePath()});
        ASSERT_TRUE(second->waitForFinished(10000));
        EXPECT_EQ(second->exitCode(), 0) << "the other account could not open the port";

        // Still one program at a time: a holder of the first account keeps the second off.
        auto holder = started({QStringLiteral("--hold-open"), pty.slavePath()}, "open");
        second = asAccount(65533, {QStringLiteral("--try-open"), pty.slavePath()});
        ASSERT_TRUE(second->waitForFinished(10000));
        EXPECT_EQ(second->exitCode(), 1) << "the other account opened a port in use";
        EXPECT_EQ(QString::fromUtf8(second->readAllStandardError()).trimmed(), QStringLiteral("порт занят другой программой"));
        holder->kill();
        holder->waitForFinished(10000);
        if (namesake) {
            namesake->kill();
            namesake->waitForFinished(10000);
        }
        QFile::remove(lockFile);
    }
}

// A terminal program of another kind that keeps a lock file, and no lock on the device, has the
// port: we say it is busy. Once it has ended, the file it left keeps nobody off.
TEST_F(SerialLineTest, ALiveTerminalProgramsLockFileKeepsUsOffAndItsLeftoverDoesNot)
{
    QTemporaryDir dir;
    const QString terminal = dir.filePath("minicom");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), terminal));
    QProcess program;
    program.start(terminal, {QStringLiteral("1000")});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString lockFile = QStringLiteral("/var/lock/LCK..") + pty.slavePath().mid(5).replace(u'/', u'_');
    QFile f(lockFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << lockFile.toStdString();
    f.write(QByteArray::number(program.processId()).rightJustified(10, ' ') + " minicom nobody\n");
    f.close();

    QString error;
    EXPECT_FALSE(line.open(&error));
    EXPECT_EQ(portOpenReason(error), QStringLiteral("порт занят другой программой")) << error.toStdString();
    EXPECT_FALSE(line.isOpen());

    program.kill();
    program.waitForFinished(10000);
    EXPECT_TRUE(QFileInfo::exists(lockFile));
    EXPECT_TRUE(line.open(&error)) << error.toStdString();
    QFile::remove(lockFile);
}

// The system's texts for a port that does not open, as the user reads them in every program.
TEST(PortOpenReason, SystemTextsBecomeRussianReasons)
{
    const std::pair<const char*, const char*> cases[] = {
        {"No such file or directory", "порт не найден: устройство отключено или имя порта неверно"},
        {"No such device or address", "порт не найден: устройство отключено или имя порта неверно"},
        // Another program's lock file, which the serial port class reports as a permission error.
        {"Permission error while locking the device", "порт занят другой программой"},
        {"Device or resource busy", "порт занят другой программой"},
        {"Permission denied", "нет доступа к порту: пользователь должен входить в группу dialout"},
        {"Invalid argument", "порт не принимает нужные настройки (9600 бод, контроль нечётности)"},
        {"read: Input/output error", "ошибка ввода-вывода: кабель отсоединён или адаптер отключён"},
        {"write: Resource error", "ошибка ввода-вывода: кабель отсоединён или адаптер отключён"},
        {"Bad file descriptor", "системная ошибка порта (Неверный дескриптор файла)"},
        {"Something new", "системная ошибка порта"},
        {"", ""},
    };
    for (const auto& [system, russian] : cases)
        EXPECT_EQ(portOpenReason(QString::fromUtf8(system)), QString::fromUtf8(russian)) << system;
    EXPECT_EQ(portOpenFailureMessage(QStringLiteral("Permission error while locking the device")),
              QStringLiteral("Ошибка открытия порта\nпорт занят другой программой"));
    EXPECT_EQ(portOpenFailureMessage(QString()), QStringLiteral("Ошибка открытия порта"));

    // The windows' message names the port and where another is chosen; the default COM1,
    // which no Linux system has, is told how ports are named here.
    const QString where = QStringLiteral("список «Порт»");
    const struct {
        const char* name;
        const char* port;
        const char* system;
        const char* second;
    } named[] = {
        {"a missing port", "/dev/ttyUSB3", "No such file or directory",
         "«/dev/ttyUSB3»: порт не найден: устройство отключено или имя порта неверно"},
        {"no permission", "/dev/ttyS0", "Permission denied",
         "«/dev/ttyS0»: нет доступа к порту: пользователь должен входить в группу dialout"},
        {"no port chosen", "", "No such file or directory", "порт не выбран"},
#ifndef Q_OS_WIN
        {"the Windows default on Linux", "COM1", "No such file or directory",
         "«COM1»: порт не найден: устройство отключено или имя порта неверно (это имя порта в Windows; здесь порты "
         "называются /dev/ttyS0, /dev/ttyUSB0 и т. п.)"},
#endif
    };
    for (const auto& c : named)
        EXPECT_EQ(portOpenFailureMessage(QString::fromUtf8(c.system), QString::fromUtf8(c.port), where),
                  QStringLiteral("Ошибка открытия порта\n") + QString::fromUtf8(c.second)
                      + QStringLiteral("\nВыбрать порт: список «Порт»"))
            << c.name;
}

// A vanished peer is an error of the port at every step, not a silent analyser: the user is to
// be told that the port went away, with the reason of the call that met it, whatever error an
// earlier call left behind (a pseudo-terminal refuses the low-latency request at open).
TEST_F(SerialLineTest, PeerThatHangsUpEndsTheRead)
{
    ASSERT_TRUE(line.open());
    pty.hangUp();
    struct Case {
        const char* name;
        SerialError::Step step;
        std::function<void()> call;
    } cases[] = {
        {"read",
         SerialError::Step::Read,
         [&] {
             char got[5] = {};
             line.read(got, 5);
         }},
        {"write", SerialError::Step::Write, [&] { line.write(hex("9C A2 A1 A0 08")); }},
        {"clear", SerialError::Step::Clear, [&] { line.clearBuffers(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool raised = false;
        errno = ENOTTY;
        try {
            c.call();
        } catch (const SerialError& e) {
            raised = true;
            EXPECT_EQ(int(e.step()), int(c.step));
            const QStringList lines = lineFailureMessage(e).split(u'\n');
            ASSERT_EQ(lines.size(), 2) << lineFailureMessage(e).toStdString();
            EXPECT_TRUE(lines[0].startsWith(c.step == SerialError::Step::Write ? QStringLiteral("Не удалось передать")
                                                                              : QStringLiteral("Порт перестал работать")));
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Сообщение системы: устройство отключено")))
                << lines[1].toStdString();
        }
        EXPECT_TRUE(raised) << "the hang-up passed unnoticed";
    }
    line.close();
    EXPECT_FALSE(line.isOpen());
}

// Another program reading the same port (the exclusive mode does not stop a privileged one)
// takes bytes the line was woken for: the read then finds nothing, which is a byte not yet
// come, not a port that failed. Every byte goes to one of the two readers, none twice.
TEST_F(SerialLineTest, AWakeUpWithoutAByteIsNoError)
{
    // Opened before the line takes the port, so that the exclusive mode lets it in.
    const int other = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0) << std::strerror(errno);
    ASSERT_TRUE(line.open());
    constexpr int kBytes = 200;
    std::atomic<bool> stop{false};
    std::set<int> taken;
    std::thread thief([&] {
        while (!stop.load()) {
            pollfd pfd{other, POLLIN, 0};
            if (::poll(&pfd, 1, 5) <= 0)
                continue;
            unsigned char b = 0;
            if (::read(other, &b, 1) == 1)
                taken.insert(b);
        }
    });
    std::atomic<bool> sent{false};
    std::thread peer([&] {
        for (int i = 0; i < kBytes; ++i) {
            pty.writeAll(QByteArray(1, char(i)));
            std::this_thread::sleep_for(1ms);
        }
        sent.store(true);
    });
    std::multiset<int> received;
    char buffer[kBytes];
    const auto readSome = [&] {
        const std::int64_t n = line.read(buffer, kBytes);
        for (std::int64_t i = 0; i < n; ++i)
            received.insert(std::uint8_t(buffer[i]));
    };
    try {
        while (!sent.load())
            readSome();
        peer.join();
        stop.store(true);
        thief.join();
        readSome();  // what neither took before the other one stopped
    } catch (const SerialError& e) {
        ADD_FAILURE() << "a read that found nothing ended as a port error: " << e.text().toStdString();
    }
    if (peer.joinable())
        peer.join();
    stop.store(true);
    if (thief.joinable())
        thief.join();
    ::close(other);
    for (int b : taken)
        EXPECT_EQ(received.count(b), 0u) << "byte " << b << " read twice";
    for (int i = 0; i < kBytes; ++i)
        EXPECT_EQ(received.count(i) + taken.count(i), 1u) << "byte " << i;
}
