#pragma once
// The analyser's clock as commands 12 and 13 carry it, and the date-time day count in which
// the configurator keeps it (days since 30 December 1899, the fraction being the time of day).

#include <QDateTime>
#include <array>
#include <cstdint>

namespace eep {

constexpr int kClockPayloadSize = 8;  // bytes of the command 12 payload
constexpr int kClockDigitBytes = 16;  // nibble bytes in front of the command 13 echo

// The 8 raw bytes of command 12: seconds, minutes, hours, day, month (all BCD), day of the
// week (1 = Sunday to 7 = Saturday), year minus 2000 (BCD), 0x00. Everything is taken from
// the one value given, so date and time always belong together.
std::array<std::uint8_t, kClockPayloadSize> clockPayload(const QDateTime& localTime);

// Decodes the 16 nibble bytes of a command 13 reply. Returns 0 when a byte lacks the nibble
// marker (below 0x80) or the fields do not form a valid date and time; otherwise the day count.
// The hour's tens digit comes from bits 0 and 1 of digit 5 (hours up to 23), the seconds' tens
// from bits 0 to 2 of digit 1.
double decodeClockReply(const std::uint8_t* nibbleBytes);

// Day count of a local date and time (whole seconds), and back; 0 or below gives an invalid
// QDateTime.
double toDayCount(const QDateTime& localTime);
QDateTime fromDayCount(double days);

}  // namespace eep
