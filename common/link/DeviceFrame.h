#pragma once
// The device frame shared by every analyser exchange: the address header built from the
// device number, nibble coding of data bytes and memory addresses, and the request frames.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace devlink {

using AddressHeader = std::array<std::uint8_t, 4>;

// Command bytes of the protocol.
enum Command : std::uint8_t {
    CmdWriteLow = 1,    // write memory byte, address below 2048
    CmdWriteHigh = 2,   // write memory byte, address 2048 and up (re-based)
    CmdControl = 3,     // control byte
    CmdPollEcho = 4,    // Tarvo-2: echo only
    CmdPollResult = 6,  // Tarvo-2: result record, 234 bytes
    CmdPollExtra = 7,   // Tarvo-2: 76 or 92 bytes
    CmdIdentify = 8,    // type byte
    CmdPollAck = 9,     // Tarvo-2: acknowledge the result
    CmdReadLow = 10,    // read memory byte, address below 2048
    CmdReadHigh = 11,   // read memory byte, address 2048 and up (re-based)
    CmdSetClock = 12,
    CmdReadClock = 13,
};

constexpr int kImageSize = 34816;   // bytes of the configuration memory
constexpr int kLowAreaSize = 2048;  // addresses reached by commands 10 and 1

AddressHeader addressHeader(std::uint16_t deviceNumber);
bool isHeaderByte0(std::uint8_t b);  // 0x90..0x9F
bool isHeaderByteN(std::uint8_t b);  // 0xA0..0xAF
bool isNibbleByte(std::uint8_t b);   // 0x80..0x8F: a nibble of a data byte or an address
// Device number encoded by a header; false when the bytes are not a header.
bool decodeHeader(const std::uint8_t* p, std::uint16_t* deviceNumber);

std::array<std::uint8_t, 2> encodeDataByte(std::uint8_t value);
// Decodes a nibble pair from the low four bits of each byte, low nibble first.
std::uint8_t decodeDataByte(std::uint8_t b0, std::uint8_t b1);
std::array<std::uint8_t, 4> encodeAddress(std::uint16_t address);
std::uint16_t decodeAddress(const std::uint8_t* p);

// Header followed by the command byte.
QByteArray requestHeader(std::uint16_t deviceNumber, std::uint8_t command);
// 9 bytes: command 10 below 2048, else 11 with the address re-based.
QByteArray memoryReadRequest(std::uint16_t deviceNumber, std::uint16_t address);
// 11 bytes: command 1 below 2048, else 2 with the address re-based, then the data nibbles.
QByteArray memoryWriteRequest(std::uint16_t deviceNumber, std::uint16_t address, std::uint8_t value);

// Whether the last four bytes of a reply equal the header.
bool echoMatches(const QByteArray& reply, const AddressHeader& header);

// Bytes of payload that follow the command byte in a request, or -1 for an unknown command.
int requestPayloadLength(std::uint8_t command);

QString toHex(const QByteArray& bytes);  // "95 A0 A0 A0 0A"

}  // namespace devlink
