#pragma once
// Fault injection, apart from the reply's timing: what the selected faults make of a reply.

#include "Emulator.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>

namespace emu {

struct FaultedReply {
    QByteArray bytes;    // what goes on the line
    int pieces = 1;      // sent in this many pieces, splitGapMs apart
    QStringList faults;  // what was done, for the log and the frame record
};

// The faults of frame `number` (a frame addressed to an emulated analyser) applied to the
// reply of `command`. Losing the frame (--no-reply) is decided before the frame is carried out
// and is not part of this.
FaultedReply applyFaults(const Options& options, std::uint64_t number, std::uint8_t command, QByteArray reply);

}  // namespace emu
