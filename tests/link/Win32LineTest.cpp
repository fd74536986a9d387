// The Win32 line's failures in the words of the Linux line: the same message for the same
// failure, whatever code the system gave.
#include "DeviceFrame.h"
#include "LineMessages.h"
#include "MemoryMap.h"
#include "SerialLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>
#include <windows.h>

using namespace devlink;

TEST(Win32Line, CodesOfTheSystemBecomeTheLinuxLinesReasons)
{
    struct Case {
        const char* name;
        unsigned long code;
        const char* reason;
    } cases[] = {
        {"AdapterPulledOut", ERROR_DEVICE_NOT_CONNECTED, "устройство отключено"},
        {"DriverGoneWithItsDevice", ERROR_GEN_FAILURE, "устройство отключено"},
        {"OwnHandleRefused", ERROR_ACCESS_DENIED, "устройство отключено"},
        {"OtherEndHungUp", ERROR_NOT_READY, "устройство отключено"},
        {"HandleClosed", ERROR_INVALID_HANDLE, "порт уже закрыт"},
        {"SettingsRefused", ERROR_INVALID_PARAMETER, "порт не принимает нужные настройки"},
        {"NoAnswerInTime", ERROR_SEM_TIMEOUT, "порт не ответил вовремя"},
        {"OtherCodeInTheFileLayersWords", ERROR_DISK_FULL, "диск заполнен"},
        {"UnknownCode", 4242, "системная ошибка 4242"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(portWin32Reason(c.code), QString::fromUtf8(c.reason)) << c.name;
    const SerialError e(SerialError::Step::Read, portWin32Reason(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(lineFailureMessage(e), QString::fromUtf8(kMsgPortGone) + u'\n' + QString::fromUtf8(kMsgSystemReason)
                                         + QStringLiteral("устройство отключено"));
}

// A COM port the system does not have: not opened, and told as on Linux.
TEST(Win32Line, AMissingPortIsToldAsOnLinux)
{
    for (const char* name : {"COM251", "\\\\.\\COM252"}) {
        SerialLine line;
        line.setPortName(QString::fromLatin1(name));
        QString error;
        EXPECT_FALSE(line.open(&error)) << name;
        EXPECT_FALSE(line.isOpen());
        EXPECT_EQ(portOpenReason(error), QStringLiteral("порт не найден: устройство отключено или имя порта неверно"))
            << name << ": " << error.toStdString();
        EXPECT_THROW(line.read(&error, 1), SerialError);
    }
}

// On a COM port with the emulated analyser (device 7, type byte 11) behind it: the port the
// test run of tests/wine maps and names in ARDVIK_WIN32_LINE_PORT. Without one there is no
// port to try.
class Win32LineOnPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = qEnvironmentVariable("ARDVIK_WIN32_LINE_PORT");
        if (port.isEmpty())
            GTEST_SKIP() << "no COM port with an analyser behind it (WineSerial.Win32LineOnTheEmulatorsPort)";
        line.setPortName(port);
        line.setTimeouts(kSingleShotTimeouts);
    }
    static std::vector<QByteArray> identify(std::uint16_t device) { return {requestHeader(device, CmdIdentify)}; }
    QString port;
    SerialLine line;
};

TEST_F(Win32LineOnPort, IsOpenedByOneProgramAtATime)
{
    QString error;
    ASSERT_TRUE(line.open(&error)) << error.toStdString();
    EXPECT_TRUE(line.dropsBadCharacters());
    SerialLine other;
    other.setPortName(port);
    QString busy;
    EXPECT_FALSE(other.open(&busy));
    EXPECT_EQ(portOpenReason(busy), QStringLiteral("порт занят другой программой")) << busy.toStdString();
    line.close();
    EXPECT_TRUE(other.open(&busy)) << busy.toStdString();
}

TEST_F(Win32LineOnPort, ExchangesWithTheAnalyserAndEndsASilentReadAtItsTimeOut)
{
    const ExchangeResult r = singleExchange(line, port, identify(7), 5, requestHeader(7, CmdIdentify).left(4));
    ASSERT_EQ(r.outcome, ExchangeOutcome::Ok) << r.openError.toStdString();
    EXPECT_EQ(std::uint8_t(r.reply[0]), 11);
    EXPECT_FALSE(line.isOpen());

    // No analyser answers to 8: the read returns empty when its time-out has run out, and the
    // line is quiet afterwards; the next exchange with 7 is unharmed.
    QString error;
    ASSERT_TRUE(line.open(&error)) << error.toStdString();
    const ExchangeResult silent =
        exchangeOnOpenLine(line, identify(8), 5, requestHeader(8, CmdIdentify).left(4));
    EXPECT_EQ(silent.outcome, ExchangeOutcome::ShortReply);
    EXPECT_TRUE(silent.reply.isEmpty());
    EXPECT_EQ(line.pendingWithin(std::chrono::milliseconds(5)), 0);
    const ExchangeResult again = exchangeOnOpenLine(line, identify(7), 5, requestHeader(7, CmdIdentify).left(4));
    EXPECT_EQ(again.outcome, ExchangeOutcome::Ok);
    line.close();
}

// The memory of the analyser read byte by byte with the block transfer's time-outs, a byte
// waited for after each reply as the transfer does: every reply is whole, nothing trails it.
TEST_F(Win32LineOnPort, ReadsMemoryBytesWithNothingTrailing)
{
    line.setTimeouts(kBlockTransferTimeouts);
    QString error;
    ASSERT_TRUE(line.open(&error)) << error.toStdString();
    line.clearBuffers();
    for (std::uint16_t address : {std::uint16_t(0), std::uint16_t(kTypeByteAddress), std::uint16_t(2047),
                                  std::uint16_t(2048), std::uint16_t(kImageSize - 1)}) {
        ASSERT_EQ(line.pending(), 0) << address;
        ASSERT_EQ(line.write(memoryReadRequest(7, address)), 9) << address;
        char reply[2] = {};
        ASSERT_EQ(line.receive(reply, 2), 2) << address;
        EXPECT_TRUE(isNibbleByte(std::uint8_t(reply[0])) && isNibbleByte(std::uint8_t(reply[1]))) << address;
        EXPECT_EQ(line.pendingFromLastRead(), 0) << address;
        EXPECT_EQ(line.pendingWithin(std::chrono::microseconds(3300)), 0) << address;
        if (address == kTypeByteAddress)
            EXPECT_EQ(decodeDataByte(std::uint8_t(reply[0]), std::uint8_t(reply[1])), 11);
    }
}
