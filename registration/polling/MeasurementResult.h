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

// Why a reply to command 6 did not decode.
struct TDecodeFailure {
    enum class Kind {
        None,         // it decoded
        ReplyLength,  // the reply was not of the record's length (Status other than 64)
        Value,        // value `slot` is not a valid device float
    };
    Kind kind = Kind::None;
    int slot = -1;  // Value: 0..26
    // Value: some reply byte of the slot's nibble pairs is not of the data kind (0x80..0x8F):
    // the bytes were damaged on the line rather than sent so by the analyser.
    bool brokenNibbles = false;

    bool operator==(const TDecodeFailure&) const = default;
};

// Rebuilds the record from the nibble pairs of reply.Data[0..229] (the upper four bits of every
// byte ignored) and converts all 27 values, whether their mask bit is set or not. False when
// reply.Status is not 64 (result untouched) or a value is not a valid device float (the fields
// before it may already hold the new record; callers do not read them then).
// `why`, when given, says what could not be read (Kind::None when it decoded); the first slot
// that fails is named.
bool DecodeResult(const TPollReply& reply, TMeasurementResult& result, TDecodeFailure* why = nullptr);

}  // namespace tarvo
