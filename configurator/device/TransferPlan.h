#pragma once
// The decisions of a block transfer, apart from the line: given what the line did in the last
// step, what comes next — an exchange (with or without clearing the line first), a verification
// exchange, a checkpoint, or the end. The worker only carries the steps out and reports what
// happened; everything that decides whether a byte can be trusted lives here and is tested by
// scripts of line behaviour.
//
// Positions count the bytes of all ranges back to back (0 .. total). A read reply carries no
// echo, and on a real line noise takes any value: two stray bytes that look like data ahead of
// a reply are taken as that reply, and every later reply then comes one exchange late, each
// well formed, with nothing in it to show it. Timing cannot prove the replies in step either:
// an analyser's turnaround varies and an adapter delivers in pieces. What the line cannot fake
// is a known answer to a known question, so a stretch of exchanges is accepted only after
// verification exchanges whose answers are already known:
//
//   V1 asks for a byte known for sure: a byte of this transfer already proven (a read) or
//      already sent (a write: the analyser echoes what it got), or the anchor, a byte of memory
//      whose value the identification told (the type byte).
//   V2 asks for another known byte (a read may also re-read a byte of the stretch: a spot check).
//   Their values e1, e2 satisfy e1 != e2 and hi(e2) != lo(e1) (nibbles; a reply byte carries
//   lo first). Then replies late by one whole reply (V2 answered with e1) or by one or three
//   bytes (the nibbles straddle two replies) can never match — whatever the bytes ahead of
//   them were. Shifts of two or more whole replies would need the analyser's
//   own unread replies to equal e1, e2: the pair is chosen unlike the bytes just exchanged
//   (for a write those are exactly the echoes; for a read the bytes as read), and the quiet
//   wait after V2 shows such replies as trailing bytes.
//
// Timing is only a hint, used to find faults sooner (LineTiming.h): a reply sooner after its
// request than any reply proven in step is a fault (Early), and the quiet wait of a checkpoint
// lasts as long as the slowest exchange proven in step plus a margin.
//
// Invariants (checked by the plan's tests over random scripts):
//   I1  0 <= verified <= position <= total; verified never decreases.
//   I2  verified moves only at a quiet checkpoint that followed two verification exchanges whose
//       known answers arrived exactly, to the position of that checkpoint: every byte reported
//       good was followed, before a checkpoint accepted it, by such a verification.
//   I3  After any failed exchange, wrong verification answer or trailing bytes at a checkpoint,
//       position goes back to verified (the last point proven in step) and the next exchange is
//       preceded by clearing the line until it is quiet. Nothing exchanged after verified is
//       kept unless it is exchanged again.
//   I4  The transfer ends as done only when verified == total.
//   I5  Repeats are counted per fault event: a fault at or before the place of the previous
//       one, with nothing proven since, belongs to the same event, which ends the transfer after
//       kMaxRepeats repeat passes; a redo pass that gets past that place or proves a stretch
//       has made progress and the next fault is a new event. So a lasting fault ends after its repeats, a fault every few hundred exchanges
//       does not add up to a failure.
//   I6  A checkpoint with no two known bytes to verify with waits for more bytes of the range,
//       up to twice the interval or the range's end; then it is taken on the quiet wait alone
//       (unverifiedCheckpoints()). Only a range of one value read by a caller that did not
//       identify the analyser (no anchor), or of a byte or two, meets this.
//   I7  An analyser that has never answered on this port and device number and gives no byte
//       at all is reported after one frame (it may not be there); once it has answered, the
//       first exchange is repeated like any other.
//
// What no check of this protocol can see: noise that stands in for one reply and a request the
// analyser then never heard (or a reply lost whole) within one interval, which puts the line
// back in step with one wrong byte and the next one a place late. On a line that spends its
// wire time the late reply comes sooner after the next request than the line allows (Early);
// on a line without wire time (a pseudo-terminal) there is no such noise.

#include "SerialLine.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace eep {

// How a block transfer ended.
enum class TransferEnd {
    Done,          // every byte exchanged
    Stopped,       // asked to end
    OpenFailed,    // the port could not be opened
    NoAnswer,      // the analyser answered no exchange of the transfer
    Silent,        // the analyser stopped answering after it had answered
    Garbled,       // replies short or out of step with the requests, beyond the repeats
    NotConfirmed,  // a write echo stayed wrong beyond the repeats
    PortError,     // the port failed (errorText says how)
};

// What the line did in the step the plan asked for.
enum class LineEvent {
    Good,        // exchange: the whole reply, of the right kind, nothing behind it
    Stale,       // exchange: bytes were waiting before the request went out
    WriteShort,  // exchange: the request could not be written whole
    NoReply,     // exchange: no byte within the read time-out
    ShortReply,  // exchange: part of a reply
    BadReply,    // exchange: a read reply byte outside 0x80..0x8F
    WrongEcho,   // exchange: a write echo differs from the data sent
    Surplus,     // exchange: bytes right behind the reply
    Early,       // exchange: the reply came sooner after the request than the line allows
    Mismatch,    // verification: the answer is not the byte known to be there
    Quiet,       // checkpoint: nothing came behind the last reply
    Trailing,    // checkpoint: bytes came behind the last reply
};

const char* lineEventName(LineEvent e);

// A byte whose value is known before it is asked for: a position of the transfer or the anchor.
struct KnownByte {
    bool anchor = false;
    std::size_t position = 0;  // when not the anchor
    std::uint8_t value = 0;
    bool operator==(const KnownByte&) const = default;
};

struct VerificationPair {
    KnownByte first;
    KnownByte second;
};

// Whether a pair's values tell any reply late by one to three bytes from their own (the rule
// in the header comment).
bool separatesShortShifts(std::uint8_t e1, std::uint8_t e2);

// The verification pair after the exchanges [0, position) of a transfer whose bytes are
// `values` (for a read: as read so far; for a write: the bytes to write); [0, verified) are
// proven. `anchor`: the value of the anchor byte, when known. First choice: a pair that also
// differs from what the last few exchanges carried (so that shifts by whole replies are caught
// too); then any pair that separates short shifts; nothing when no two known bytes qualify.
std::optional<VerificationPair> chooseVerification(std::span<const std::uint8_t> values, std::size_t verified,
                                                   std::size_t position, bool write,
                                                   std::optional<std::uint8_t> anchor);

struct PlanStep {
    enum class Kind { Exchange, Verify, Checkpoint, End };
    // How the line is prepared before an exchange.
    enum class Clear {
        None,
        Buffers,     // start of a range: clear both buffers once
        UntilQuiet,  // after a fault: clear until the line has been quiet for a reply's time
    };
    Kind kind = Kind::End;
    std::size_t position = 0;  // Exchange: the byte; End: where a failure was seen
    Clear clear = Clear::None;
    bool repeat = false;                   // Exchange: the position was sent before
    TransferEnd end = TransferEnd::Done;  // End only
    KnownByte known;                       // Verify: what to ask for and the answer required
};

class TransferPlan {
public:
    // The first stretch of a transfer, the first after a fault, and how each next interval
    // grows: a fault early costs little, the pace of the line is learned on a short stretch, and
    // after a fault one byte and its verification (three frames) get through a line that fails
    // every fourth frame.
    static constexpr std::size_t kFirstInterval = 4;
    static constexpr std::size_t kIntervalAfterFault = 1;
    static constexpr std::size_t kIntervalGrowth = 4;
    // Checkpoints come at most this many exchanges apart until the line has run clean for a
    // while: each costs two verification exchanges, a fault costs at most that many again.
    static constexpr std::size_t kMaxCheckInterval = 64;
    // Longer intervals double up to this many: at once on a transfer that has met no fault, and
    // after a fault only while the clean run since it is at least a quarter of the square of the
    // interval (cleanRunFor). A stretch costs two verification frames and a fault about half a
    // stretch again: with a fault every L exchanges the cheapest interval is about 2 sqrt(L), so
    // a line with a fault every thousand exchanges keeps the usual 64.
    static constexpr std::size_t kLongestCheckInterval = 1024;
    static constexpr std::size_t cleanRunFor(std::size_t interval) { return interval * interval / 4; }

    // rangeSizes: the bytes of each range in list order (empty ranges are skipped).
    // analyserHeard: the analyser has answered a command on this port and device number.
    // values: the transfer's data buffer (read: filled as bytes come; write: the bytes to write),
    // which must outlive the plan. anchor: the value of the anchor byte, when known.
    TransferPlan(const std::vector<std::size_t>& rangeSizes, bool analyserHeard,
                 std::span<const std::uint8_t> values = {}, bool write = false,
                 std::optional<std::uint8_t> anchor = std::nullopt);

    // The longest interval allowed, clamped to kMaxCheckInterval .. kLongestCheckInterval
    // (kLongestCheckInterval unless set).
    void setLongestInterval(std::size_t exchanges);
    std::size_t interval() const { return interval_; }

    const PlanStep& next() const { return step_; }
    // What the line did in the step next() gave; ignored once the plan has ended. A verification
    // answered with a byte of the right kind but not the known one is a Mismatch, with that byte.
    void report(LineEvent event, std::optional<std::uint8_t> answer = std::nullopt);

    bool ended() const { return step_.kind == PlanStep::Kind::End; }
    std::size_t total() const { return total_; }
    std::size_t position() const { return position_; }
    std::size_t verified() const { return verified_; }
    // The furthest position exchanged with a good reply, for progress: never goes back.
    std::size_t furthest() const { return furthest_; }
    // Exchanges sent again after a fault.
    int repeats() const { return repeats_; }
    // Separate fault events (I5).
    int faultEvents() const { return faultEvents_; }
    // Times the plan went back to the last point proven in step.
    int rewinds() const { return rewinds_; }
    // Checkpoints passed without a verification pair (no two known bytes qualified).
    int unverifiedCheckpoints() const { return unverified_; }

private:
    enum class Phase { Data, Verify1, Verify2, Quiet };
    void fault(LineEvent event);
    bool recentlyExchanged(std::uint8_t value) const;  // among the last few bytes before position
    void finish(TransferEnd end);
    void plan();  // works out step_ from the state

    std::vector<std::size_t> bounds_;  // bounds_[i] .. bounds_[i + 1]: range i
    std::span<const std::uint8_t> values_;
    bool write_ = false;
    std::optional<std::uint8_t> anchor_;
    std::optional<std::uint8_t> anchorAnswer_;  // the last wrong answer for the anchor
    std::size_t total_ = 0;
    std::size_t range_ = 0;
    std::size_t position_ = 0;
    std::size_t verified_ = 0;
    std::size_t furthest_ = 0;
    std::size_t sent_ = 0;  // positions below were sent at least once
    std::size_t interval_ = kFirstInterval;
    std::size_t longest_ = kLongestCheckInterval;
    std::size_t cleanFrom_ = 0;  // where the line was last seen at fault (0: the start)
    Phase phase_ = Phase::Data;
    std::optional<VerificationPair> pair_;
    PlanStep::Clear clear_ = PlanStep::Clear::Buffers;
    bool answered_ = false;
    std::optional<std::size_t> eventAt_;  // place of the current fault event
    std::size_t eventVerified_ = 0;       // verified when it began
    int eventRepeats_ = 0;                // repeat passes spent on it
    int repeats_ = 0;
    int faultEvents_ = 0;
    int rewinds_ = 0;
    int unverified_ = 0;
    std::optional<TransferEnd> end_;
    std::size_t endAt_ = 0;
    PlanStep step_;
};

}  // namespace eep
