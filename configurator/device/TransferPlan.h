#pragma once
// The decisions of a block transfer, apart from the line: given what the line did in the last
// step, what comes next — an exchange (with or without clearing the line first), a checkpoint,
// or the end. The worker only carries the steps out and reports what happened; everything that
// decides whether a byte can be trusted lives here and is tested by scripts of line behaviour.
//
// Positions count the bytes of all ranges back to back (0 .. total). A read reply carries no
// echo, and on a real line a reply arrives a character at a time: a byte too many or too few
// (noise ahead of a reply, bytes trailing behind one) puts every later reply one place late
// with nothing in the reply to show it. The only proof that the replies were in step is a
// checkpoint: after the last exchange the line stays quiet for as long as a reply takes.
//
// Invariants (checked by the plan's tests over random scripts):
//   I1  0 <= verified <= position <= total; verified never decreases.
//   I2  verified moves only at a quiet checkpoint, to the position of that checkpoint: every
//       byte below verified was exchanged in step after the previous point known in step.
//   I3  After any failed exchange or trailing bytes at a checkpoint, position goes back to
//       verified (the last point known in step, not one or two exchanges) and the next exchange
//       is preceded by clearing the line until it is quiet. Nothing exchanged after verified is
//       kept unless it is exchanged again.
//   I4  The transfer ends as done only when verified == total: every byte of every range was
//       exchanged in step before a quiet checkpoint.
//   I5  Repeats are counted per fault event: a fault at or before the place of the previous
//       one belongs to the same event, which ends the transfer after kMaxRepeats repeat passes;
//       a redo pass that gets past that place has made progress and the next fault is a new
//       event. So a lasting fault ends after its repeats, a fault every few hundred exchanges
//       does not add up to a failure.
//   I6  An analyser that has never answered on this port and device number and gives no byte
//       at all is reported after one frame (it may not be there); once it has answered, the
//       first exchange is repeated like any other.
//
// What no check of this protocol can see: nibble-looking noise ahead of a reply whose lag is
// then undone by a whole lost frame within one checkpoint interval. Checkpoints come often
// after a fault (after 1, 2, 4 ... exchanges), and intervals beyond kMaxCheckInterval only after
// a long clean run, so that window stays short where faults are seen.

#include "SerialLine.h"

#include <cstddef>
#include <cstdint>
#include <optional>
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
    Quiet,       // checkpoint: nothing came behind the last reply
    Trailing,    // checkpoint: bytes came behind the last reply
};

const char* lineEventName(LineEvent e);

struct PlanStep {
    enum class Kind { Exchange, Checkpoint, End };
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
};

class TransferPlan {
public:
    // Checkpoints come after 1, 2, 4 ... exchanges from the last point known in step, up to
    // this many: a fault then costs at most that many exchanges again, and a quiet line only
    // a short wait every so often.
    static constexpr std::size_t kMaxCheckInterval = 64;
    // On a fast line the wait of a checkpoint is long beside an exchange: the worker may allow
    // longer intervals (setLongestInterval), up to this many. An interval beyond
    // kMaxCheckInterval is taken only after a clean run of kCleanRunPerInterval times its
    // length since the last fault, so a rewind never costs more than an eighth of the clean
    // exchanges before it, and a line with a fault every thousand exchanges keeps the short
    // intervals.
    static constexpr std::size_t kLongestCheckInterval = 1024;
    static constexpr std::size_t kCleanRunPerInterval = 8;

    // rangeSizes: the bytes of each range in list order (empty ranges are skipped).
    // analyserHeard: the analyser has answered a command on this port and device number.
    TransferPlan(const std::vector<std::size_t>& rangeSizes, bool analyserHeard);

    // The longest interval between checkpoints the line's pace allows, clamped to
    // kMaxCheckInterval .. kLongestCheckInterval; kMaxCheckInterval until it is set. Takes effect
    // at the next quiet checkpoint.
    void setLongestInterval(std::size_t exchanges);
    std::size_t interval() const { return interval_; }

    const PlanStep& next() const { return step_; }
    // What the line did in the step next() gave; ignored once the plan has ended.
    void report(LineEvent event);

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
    std::size_t rangeIndex() const { return range_; }
    // Range of a position and its offset in that range.
    std::size_t rangeBegin(std::size_t range) const { return bounds_[range]; }

private:
    void fault(LineEvent event);
    void finish(TransferEnd end);
    void plan();  // works out step_ from the state

    std::vector<std::size_t> bounds_;  // bounds_[i] .. bounds_[i + 1]: range i
    std::size_t total_ = 0;
    std::size_t range_ = 0;
    std::size_t position_ = 0;
    std::size_t verified_ = 0;
    std::size_t furthest_ = 0;
    std::size_t sent_ = 0;  // positions below were sent at least once
    std::size_t interval_ = 1;
    std::size_t longest_ = kMaxCheckInterval;
    std::size_t cleanFrom_ = 0;  // where the line was last seen at fault (0: the start)
    PlanStep::Clear clear_ = PlanStep::Clear::Buffers;
    bool answered_ = false;
    std::optional<std::size_t> eventAt_;  // place of the current fault event
    int eventRepeats_ = 0;                // repeat passes spent on it
    int repeats_ = 0;
    int faultEvents_ = 0;
    std::optional<TransferEnd> end_;
    std::size_t endAt_ = 0;
    PlanStep step_;
};

}  // namespace eep
