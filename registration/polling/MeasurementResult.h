#pragma once
// The result record of a Tarvo-2 analyser (the reply to command 6), decoded.

#include "MemoryMap.h"
#include "PollReply.h"

#include <array>
#include <cstdint>

namespace tarvo {

// The record's layout is the link's (MemoryMap.h); the register's names for it.
constexpr int kResultValueCount = devlink::kTarvoValueCount;
constexpr int kResultRecordSize = devlink::kTarvoRecordSize;  // record bytes before nibble coding
constexpr std::uint16_t kResultFlagNew = devlink::kTarvoFlagNew;
constexpr std::uint16_t kResultFlagInvalid = devlink::kTarvoFlagInvalid;
static_assert(kResultReplySize == 2 * kResultRecordSize + 4, "nibble pairs, then the echo");

struct TMeasurementResult {
    std::uint32_t ValueMask = 0;  // bit n: value n is entered into the journal (bits 27..31 unused)
    std::uint16_t ResultFlags = 0;
    std::uint8_t Calibration = 0;
    std::array<double, kResultValueCount> Values{};

    // Whether the result goes into the journal: bit 11 set and bit 0 clear.
    bool EntersJournal() const { return (ResultFlags & (kResultFlagNew | kResultFlagInvalid)) == kResultFlagNew; }
    // Whether value n (0..26) is entered; the unused high bits of the mask never count.
    bool ValueShown(int n) const { return n >= 0 && n < kResultValueCount && (ValueMask >> n) & 1u; }
};

// Rebuilds the record from the nibble pairs of reply.Data[0..229] (the upper four bits of every
// byte ignored) and converts all 27 values, whether their mask bit is set or not. False when
// reply.Status is not 64 (result untouched) or a value is not a valid device float (the fields
// before it may already hold the new record; callers do not read them then).
bool DecodeResult(const TPollReply& reply, TMeasurementResult& result);

}  // namespace tarvo
