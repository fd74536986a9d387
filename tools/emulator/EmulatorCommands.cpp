// The commands each personality carries out: memory, control byte, identification and clock
// of an Ardvik/Movena analyser; the result polling of a Tarvo-2.

#include "Emulator.h"

#include "DeviceFrame.h"
#include "MemoryMap.h"

#include <QTime>

namespace emu {

namespace {

using devlink::kImageSize;

// Works out the reply an analyser would give to one request, before any fault or timing touches
// it. answer() branches on the personality, then on the command, and uses the given unit's memory
// and clock or, for a Tarvo-2, the one result record of the emulator. An empty result means
// silence. The caller, handleFrame, holds mutex_, and parseFrames has already cut the payload to
// the length of its command, which matters because the payload bytes are indexed without a length
// check.
void appendNibbles(QByteArray& out, std::uint8_t value)
{
    for (std::uint8_t b : devlink::encodeDataByte(value))
        out.append(char(b));
}

// ok is cleared on a bad digit but never set, so one flag can gather the outcome of several calls.
// 0x59 gives 59; 0x5A clears ok and still returns 60, so the flag has to be tested before the
// number is used.
int fromBcd(std::uint8_t b, bool* ok)
{
    if ((b >> 4) > 9 || (b & 0xF) > 9)
        *ok = false;
    return (b >> 4) * 10 + (b & 0xF);
}

// Holds for 0 to 99: 47 becomes 4 * 16 + 7 = 0x47.
std::uint8_t toBcd(int v)
{
    return std::uint8_t((v / 10) * 16 + v % 10);
}

// The image address a read or write frame names: a high command's address counts from the end
// of the low area, a low command's stays inside it; -1 for none the analyser answers.
int imageAddress(const std::uint8_t* pl, bool high)
{
    int a = devlink::decodeAddress(pl);
    if (high)
        a += devlink::kLowAreaSize;
    else if (a >= devlink::kLowAreaSize)
        return -1;
    return a < kImageSize ? a : -1;
}

}  // namespace

QByteArray Emulator::answer(Unit& unit, std::uint8_t command, const QByteArray& payload, const QByteArray& header)
{
    const auto* pl = reinterpret_cast<const std::uint8_t*>(payload.constData());
    QByteArray reply;
    if (options_.personality == Personality::Ardvik) {
        switch (command) {
        case devlink::CmdReadLow:
        case devlink::CmdReadHigh: {
            const int a = imageAddress(pl, command == devlink::CmdReadHigh);
            if (a < 0)
                return {};
            appendNibbles(reply, std::uint8_t(unit.memory[a]));
            return reply;
        }
        case devlink::CmdWriteLow:
        case devlink::CmdWriteHigh: {
            const int a = imageAddress(pl, command == devlink::CmdWriteHigh);
            if (a < 0)
                return {};
            // The two data nibbles follow the address. The answer echoes them as received instead
            // of reading the memory back.
            unit.memory[a] = char(devlink::decodeDataByte(pl[4], pl[5]));
            return payload.mid(4, 2);
        }
        case devlink::CmdControl: {
            const std::uint8_t c = pl[0];
            std::uint8_t a;
            if (c >= 0xC0) {  // begin access N: answered N
                a = std::uint8_t(c - 0xC0);
                // The failure answers a neighbouring number: 0xC5 should give 5 and gives 6. The
                // mask keeps it within six bits, so 0xFF gives 0 instead of 63.
                if (options_.controlFailure == ControlFailure::Begin || options_.controlFailure == ControlFailure::Both)
                    a = std::uint8_t((a + 1) & 0x3F);
            } else {  // end access: answered 0xFF
                a = 0xFF;
                if (options_.controlFailure == ControlFailure::End || options_.controlFailure == ControlFailure::Both)
                    a = 0x00;
            }
            reply.append(char(a));
            return reply + header;
        }
        case devlink::CmdIdentify: reply.append(char(unit.type)); return reply + header;
        case devlink::CmdSetClock: {
            bool ok = true;
            const int sec = fromBcd(pl[0], &ok), min = fromBcd(pl[1], &ok), hour = fromBcd(pl[2], &ok);
            // pl[5] is passed over: in the layout that the clock reading below uses, that place
            // holds the weekday, which follows from the date anyway.
            const int day = fromBcd(pl[3], &ok), month = fromBcd(pl[4], &ok), year = fromBcd(pl[6], &ok);
            const QDate d(2000 + year, month, day);
            const QTime t(hour, min, sec);
            if (ok && d.isValid() && t.isValid()) {
                unit.clockBase = QDateTime(d, t);
                unit.clockSetAt = Clock::now();
                logLine(QStringLiteral("часы прибора %1 установлены: %2")
                            .arg(unit.number)
                            .arg(unit.clockBase.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
            } else {
                logLine(QStringLiteral("часы не установлены: неверные цифры %1").arg(devlink::toHex(payload)));
            }
            // The header comes back for refused digits too, so the sender learns of a refusal only
            // by reading the clock.
            return header;
        }
        case devlink::CmdReadClock: {
            // Nothing ticks in the background: the time is the last setting plus what the steady
            // clock has counted since, so changes to the host's clock do not move it.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - unit.clockSetAt);
            const QDateTime now = unit.clockBase.addMSecs(ms.count());
            const QDate d = now.date();
            const QTime t = now.time();
            const std::uint8_t bytes[8] = {toBcd(t.second()),
                                           toBcd(t.minute()),
                                           toBcd(t.hour()),
                                           toBcd(d.day()),
                                           toBcd(d.month()),
                                           std::uint8_t(d.dayOfWeek() % 7 + 1),  // 1 = Sunday
                                           toBcd(d.year() % 100),
                                           0};
            for (std::uint8_t b : bytes)
                appendNibbles(reply, b);
            return reply + header;
        }
        default: return {};
        }
    }
    switch (command) {
    case devlink::CmdPollEcho: return header;
    case devlink::CmdPollAck: {
        // The flags lie low byte first. The casts to unsigned stop a byte of 0x80 or more from
        // being sign-extended into the other half.
        const std::uint16_t flags = std::uint16_t(std::uint8_t(tarvoRecord_[devlink::kTarvoFlagsAt])
                                                  | (std::uint8_t(tarvoRecord_[devlink::kTarvoFlagsAt + 1]) << 8));
        // Only the pending bit is cleared. A repeated command 9 finds it gone and gets the same
        // header, but adds no second entry to acknowledged_.
        if (flags & kResultNew) {
            const std::uint16_t cleared = flags & ~kResultNew;
            tarvoRecord_[devlink::kTarvoFlagsAt] = char(cleared & 0xFF);
            tarvoRecord_[devlink::kTarvoFlagsAt + 1] = char(cleared >> 8);
            logLine(QStringLiteral("измерение %1 подтверждено").arg(measurements_));
            acknowledged_.push_back(measurements_);
        }
        return header;
    }
    case devlink::CmdPollResult:
        // Reading leaves the pending flag alone, so a poller gets the same record until it
        // acknowledges it or a new measurement replaces it. The 115 bytes go out as 230 nibble
        // bytes plus the 4-byte header.
        for (char b : tarvoRecord_)
            appendNibbles(reply, std::uint8_t(b));
        return reply + header;
    case devlink::CmdPollExtra:
        for (char b : command7Data())
            appendNibbles(reply, std::uint8_t(b));
        return reply + header;
    default: return {};
    }
}

}  // namespace emu
