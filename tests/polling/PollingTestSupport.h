#pragma once
// Shared pieces of the polling tests: building result records on the wire, waiting on the
// event loop. The scripted analyser on a pseudo-terminal is in ScriptedPeer.h.

#include "DeviceFrame.h"
#include "MeasurementResult.h"
#include "ServeUntil.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace polltest {

using Record = std::array<std::uint8_t, tarvo::kResultRecordSize>;

// A record from its fields; slots not named hold the word 0.
inline Record makeRecord(std::uint32_t mask, std::uint16_t flags, std::uint8_t calibration,
                         const std::map<int, std::uint32_t>& words = {})
{
    Record r{};
    for (int i = 0; i < 4; ++i)
        r[devlink::kTarvoMaskAt + i] = std::uint8_t(mask >> (8 * i));
    r[devlink::kTarvoFlagsAt] = std::uint8_t(flags);
    r[devlink::kTarvoFlagsAt + 1] = std::uint8_t(flags >> 8);
    r[devlink::kTarvoCalibrationAt] = calibration;
    for (const auto& [slot, word] : words)
        for (int i = 0; i < 4; ++i)
            r[devlink::tarvoValueAt(slot) + i] = std::uint8_t(word >> (8 * i));
    return r;
}

// Upper nibble given to reply byte i.
using HighBits = std::function<std::uint8_t(int)>;
inline HighBits highBits(std::uint8_t fixed)
{
    return [fixed](int) { return fixed; };
}

// The 234-byte reply to command 6: nibble pairs, then the echo.
inline QByteArray resultReply(const Record& r, std::uint16_t deviceNumber, const HighBits& high = highBits(0x80))
{
    QByteArray out;
    for (int i = 0; i < tarvo::kResultRecordSize; ++i) {
        out.append(char((r[i] & 0x0F) | high(2 * i)));
        out.append(char((r[i] >> 4) | high(2 * i + 1)));
    }
    const devlink::AddressHeader h = devlink::addressHeader(deviceNumber);
    out.append(reinterpret_cast<const char*>(h.data()), 4);
    return out;
}

inline tarvo::TPollReply pollReply(const QByteArray& bytes, std::uint8_t status)
{
    tarvo::TPollReply reply;
    reply.Status = status;
    for (int i = 0; i < bytes.size() && i < tarvo::kPollReplySize; ++i)
        reply.Data[i] = std::uint8_t(bytes[i]);
    return reply;
}

inline QByteArray echo(std::uint16_t deviceNumber)
{
    const devlink::AddressHeader h = devlink::addressHeader(deviceNumber);
    return QByteArray(reinterpret_cast<const char*>(h.data()), 4);
}

// Filler data bytes followed by the echo: a reply of `length` bytes in all.
inline QByteArray dataThenEcho(int length, std::uint16_t deviceNumber, char fill = char(0x85))
{
    return QByteArray(length - 4, fill) + echo(deviceNumber);
}

}  // namespace polltest
