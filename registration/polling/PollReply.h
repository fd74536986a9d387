#pragma once
// What the polling worker last received from a Tarvo-2 analyser, handed to the window.

#include <array>
#include <cstdint>

namespace tarvo {

constexpr int kPollReplySize = 234;       // longest reply: command 6
constexpr int kResultReplySize = 234;     // command 6: 230 nibble bytes, then the echo
constexpr int kShortExtraReplySize = 76;  // command 7, usual form
constexpr int kLongExtraReplySize = 92;   // command 7, long form

// Status of the last long exchange (commands 6 and 7).
constexpr std::uint8_t kPollStatusNone = 0;         // no long exchange yet in this run
constexpr std::uint8_t kPollStatusExpected = 64;    // the expected length (command 6: 234, command 7: 76)
constexpr std::uint8_t kPollStatusLong = 65;        // the long form of command 7 (92)
constexpr std::uint8_t kPollStatusBadLength = 255;  // any other length

struct TPollReply {
    std::uint8_t Status = kPollStatusNone;
    // The reply bytes as received, echo included; bytes past a shorter reply stay 0.
    std::array<std::uint8_t, kPollReplySize> Data{};

    bool operator==(const TPollReply&) const = default;
};

}  // namespace tarvo
