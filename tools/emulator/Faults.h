#pragma once
// Fault injection, apart from the reply's timing: what the selected faults make of a reply,
// and the random draws behind them.

#include "Emulator.h"

#include <QByteArray>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <vector>

namespace emu {

// What a draw from the seed is for. Each option that selects frames and each value drawn has
// a stream of its own, so that no two of them move together.
enum class Draw : std::uint64_t {
    NoReply = 1,
    LostReply,
    ShortReply,
    WrongEcho,
    SplitReply,
    Surplus,
    Garbage,
    LocalEcho,
    GarbageValue,
    SurplusValue,
    Turnaround,
    SplitGap,
};

// The stream of a draw; index tells apart several draws of one frame (byte k, gap k).
constexpr std::uint64_t drawStream(Draw d, std::uint64_t index = 0)
{
    return (std::uint64_t(d) << 32) | index;
}

// Whether the selection of one option hits frame `number`.
inline bool hits(const Options& o, const FrameSelection& s, Draw d, std::uint64_t number)
{
    return s.matches(number, o.noiseSeed, drawStream(d));
}

struct FaultedReply {
    QByteArray bytes;    // what goes on the line
    int pieces = 1;      // sent in this many pieces, gaps[k] between piece k and k + 1
    std::vector<std::chrono::microseconds> gaps;
    QStringList faults;  // what was done, for the log and the frame record
};

// The faults of frame `number` (a frame addressed to an emulated analyser) applied to the
// reply of `command`. Losing the frame (--no-reply) is decided before the frame is carried out
// and is not part of this.
FaultedReply applyFaults(const Options& options, std::uint64_t number, std::uint8_t command, QByteArray reply);

// The pause before the reply to frame `number`: the turnaround and its drawn jitter.
std::chrono::microseconds drawTurnaround(const Options& options, std::uint64_t number);

}  // namespace emu
