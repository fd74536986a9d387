/*
 * Builds and takes apart frames in which the high four bits of a byte tell its role: 0x9 opens a
 * header, 0xA continues it, and 0x8 carries four bits of an address or a data byte. Numbers are
 * split low nibble first. A memory request joins the header, the uncoded command byte and the
 * coded address, and a write adds the coded value. The functions share no state.
 */
#include "DeviceFrame.h"

#include <QString>

namespace devlink {

AddressHeader addressHeader(std::uint16_t d)
{
    // Device 0x1234 gives 94 A3 A2 A1.
    return {std::uint8_t(0x90 + (d & 0xF)), std::uint8_t(0xA0 + ((d >> 4) & 0xF)),
            std::uint8_t(0xA0 + ((d >> 8) & 0xF)), std::uint8_t(0xA0 + ((d >> 12) & 0xF))};
}

bool isHeaderByte0(std::uint8_t b)
{
    return (b & 0xF0) == 0x90;
}
bool isHeaderByteN(std::uint8_t b)
{
    return (b & 0xF0) == 0xA0;
}

bool isNibbleByte(std::uint8_t b)
{
    return (b & 0xF0) == 0x80;
}

bool decodeHeader(const std::uint8_t* p, std::uint16_t* deviceNumber)
{
    // The caller must supply four readable bytes. A false result leaves *deviceNumber untouched,
    // and a null pointer asks for the check alone.
    if (!isHeaderByte0(p[0]) || !isHeaderByteN(p[1]) || !isHeaderByteN(p[2]) || !isHeaderByteN(p[3]))
        return false;
    if (deviceNumber)
        *deviceNumber = std::uint16_t((p[0] & 0xF) | ((p[1] & 0xF) << 4) | ((p[2] & 0xF) << 8) | ((p[3] & 0xF) << 12));
    return true;
}

std::array<std::uint8_t, 2> encodeDataByte(std::uint8_t v)
{
    // 0x5C becomes 8C 85.
    return {std::uint8_t(0x80 + (v & 0xF)), std::uint8_t(0x80 + (v >> 4))};
}

std::uint8_t decodeDataByte(std::uint8_t b0, std::uint8_t b1)
{
    // The role bits are dropped without a check, so isNibbleByte has to be asked beforehand if the
    // bytes may be something else.
    return std::uint8_t((b0 & 0xF) | ((b1 & 0xF) << 4));
}

std::array<std::uint8_t, 4> encodeAddress(std::uint16_t a)
{
    return {std::uint8_t(0x80 + (a & 0xF)), std::uint8_t(0x80 + ((a >> 4) & 0xF)),
            std::uint8_t(0x80 + ((a >> 8) & 0xF)), std::uint8_t(0x80 + ((a >> 12) & 0xF))};
}

std::uint16_t decodeAddress(const std::uint8_t* p)
{
    return std::uint16_t((p[0] & 0xF) | ((p[1] & 0xF) << 4) | ((p[2] & 0xF) << 8) | ((p[3] & 0xF) << 12));
}

QByteArray requestHeader(std::uint16_t deviceNumber, std::uint8_t command)
{
    const AddressHeader h = addressHeader(deviceNumber);
    QByteArray out(reinterpret_cast<const char*>(h.data()), 4);
    out.append(char(command));
    return out;
}

static void appendAddress(QByteArray& out, std::uint16_t address)
{
    for (std::uint8_t b : encodeAddress(address))
        out.append(char(b));
}

QByteArray memoryReadRequest(std::uint16_t deviceNumber, std::uint16_t address)
{
    // Address 2047 goes out as command 10 with 2047, address 2048 as command 11 with 0. The
    // command and the re-basing must follow the same test.
    const bool low = address < kLowAreaSize;
    QByteArray out = requestHeader(deviceNumber, low ? CmdReadLow : CmdReadHigh);
    appendAddress(out, low ? address : std::uint16_t(address - kLowAreaSize));
    return out;
}

QByteArray memoryWriteRequest(std::uint16_t deviceNumber, std::uint16_t address, std::uint8_t value)
{
    const bool low = address < kLowAreaSize;
    QByteArray out = requestHeader(deviceNumber, low ? CmdWriteLow : CmdWriteHigh);
    appendAddress(out, low ? address : std::uint16_t(address - kLowAreaSize));
    for (std::uint8_t b : encodeDataByte(value))
        out.append(char(b));
    return out;
}

bool echoMatches(const QByteArray& reply, const AddressHeader& header)
{
    if (reply.size() < 4)
        return false;
    // Only the tail is compared, so a reply may carry data ahead of the echo.
    const auto* tail = reinterpret_cast<const std::uint8_t*>(reply.constData() + reply.size() - 4);
    for (int i = 0; i < 4; ++i)
        if (tail[i] != header[i])
            return false;
    return true;
}

int requestPayloadLength(std::uint8_t command)
{
    switch (command) {
    case CmdWriteLow:
    // Four address nibbles and two data nibbles.
    case CmdWriteHigh: return 6;
    case CmdControl: return 1;
    case CmdPollEcho:
    case CmdPollResult:
    case CmdPollExtra:
    case CmdIdentify:
    case CmdPollAck:
    case CmdReadClock: return 0;
    case CmdReadLow:
    case CmdReadHigh: return 4;
    case CmdSetClock: return 8;
    // Zero is a valid length, so an unknown command needs a negative one.
    default: return -1;
    }
}

QString toHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

}  // namespace devlink
