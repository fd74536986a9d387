/*
 * Works as a state machine: next() hands out one step, the caller carries it out, and report()
 * folds the result into the state and has plan() work out the following step. Good exchanges move
 * position_ ahead, a quiet checkpoint pulls verified_ up to it, and a fault drops position_ back
 * to verified_. Each step needs exactly one report() before the next is read. Once end_ is set,
 * the step stays at End.
 */
#include "TransferPlan.h"

#include <algorithm>

namespace eep {

const char* lineEventName(LineEvent e)
{
    switch (e) {
    case LineEvent::Good: return "Good";
    case LineEvent::Stale: return "Stale";
    case LineEvent::WriteShort: return "WriteShort";
    case LineEvent::NoReply: return "NoReply";
    case LineEvent::ShortReply: return "ShortReply";
    case LineEvent::BadReply: return "BadReply";
    case LineEvent::WrongEcho: return "WrongEcho";
    case LineEvent::Surplus: return "Surplus";
    case LineEvent::Quiet: return "Quiet";
    case LineEvent::Trailing: return "Trailing";
    }
    return "?";
}

TransferPlan::TransferPlan(const std::vector<std::size_t>& rangeSizes, bool analyserHeard)
    : answered_(analyserHeard)
{
    bounds_.push_back(0);
    for (std::size_t size : rangeSizes) {
        // An empty range would repeat a bound; without it the bounds rise strictly, and a list
        // with no bytes leaves only the 0, which plan() turns into Done at once.
        if (size == 0)
            continue;
        total_ += size;
        bounds_.push_back(total_);
    }
    plan();
}

void TransferPlan::report(LineEvent event)
{
    if (ended())
        return;
    if (step_.kind == PlanStep::Kind::Checkpoint) {
        if (event == LineEvent::Quiet) {
            verified_ = position_;
            // Beyond the usual longest interval only after a clean run many times as long.
            std::size_t cap = kMaxCheckInterval;
            const std::size_t clean = verified_ > cleanFrom_ ? verified_ - cleanFrom_ : 0;
            // With longest_ at 1024, an interval of 128 is allowed from 1024 clean exchanges and
            // 256 from 2048.
            while (cap * 2 <= longest_ && clean >= kCleanRunPerInterval * cap * 2)
                cap *= 2;
            interval_ = std::min(interval_ * 2, cap);
        } else {
            fault(event);
        }
        plan();
        return;
    }
    // An exchange.
    if (position_ < sent_)
        ++repeats_;
    else
        sent_ = position_ + 1;
    // The clearing asked for went with this exchange; a fault below asks for it anew.
    clear_ = PlanStep::Clear::None;
    if (event == LineEvent::Good) {
        answered_ = true;
        ++position_;
        furthest_ = std::max(furthest_, position_);
        // Past the place of the last fault: the next one is a new event.
        if (eventAt_ && position_ > *eventAt_) {
            // After a fault at 10 with verified_ at 7, bytes 7 to 10 must all succeed before the
            // event closes.
            eventAt_.reset();
            eventRepeats_ = 0;
        }
    } else if (!answered_) {
        // Nothing ever heard from this analyser on this port: it may not be there at all.
        endAt_ = position_;
        finish(event == LineEvent::NoReply ? TransferEnd::NoAnswer
               : event == LineEvent::WrongEcho ? TransferEnd::NotConfirmed
                                               : TransferEnd::Garbled);
    } else {
        fault(event);
    }
    plan();
}

void TransferPlan::setLongestInterval(std::size_t exchanges)
{
    longest_ = std::clamp(exchanges, kMaxCheckInterval, kLongestCheckInterval);
}

void TransferPlan::fault(LineEvent event)
{
    if (!eventAt_ || position_ > *eventAt_) {
        eventAt_ = position_;
        eventRepeats_ = 0;
        ++faultEvents_;
    } else if (++eventRepeats_ >= devlink::kMaxRepeats) {
        // The fault that opened the event is not counted, so the end comes at the kMaxRepeats-th
        // further fault at or before its place.
        endAt_ = position_;
        finish(event == LineEvent::NoReply ? TransferEnd::Silent
               : event == LineEvent::WrongEcho ? TransferEnd::NotConfirmed
                                               : TransferEnd::Garbled);
        return;
    }
    // Taken before the rewind, so the clean run counts only from the fault onwards; during the
    // redo verified_ may lie below it, which report() counts as 0.
    cleanFrom_ = position_;
    // Whatever was exchanged since the last point known in step may have been out of step.
    position_ = verified_;
    interval_ = 1;
    clear_ = PlanStep::Clear::UntilQuiet;
}

void TransferPlan::finish(TransferEnd end)
{
    end_ = end;
}

void TransferPlan::plan()
{
    PlanStep s;
    if (end_) {
        s.kind = PlanStep::Kind::End;
        s.end = *end_;
        s.position = endAt_;
        step_ = s;
        return;
    }
    // Ranges proven in step are behind us; the next one starts with its buffers cleared.
    while (range_ + 1 < bounds_.size() && verified_ >= bounds_[range_ + 1]) {
        ++range_;
        if (clear_ == PlanStep::Clear::None)
            clear_ = PlanStep::Clear::Buffers;
    }
    if (range_ + 1 >= bounds_.size()) {
        end_ = TransferEnd::Done;
        s.kind = PlanStep::Kind::End;
        s.end = TransferEnd::Done;
        s.position = total_;
        step_ = s;
        return;
    }
    const std::size_t rangeEnd = bounds_[range_ + 1];
    // A range end forces a checkpoint however short the stretch: a clean range of 5 is checked at
    // 1, 3 and 5, although the interval is 4 by then.
    if (position_ > verified_ && (position_ == rangeEnd || position_ - verified_ >= interval_)) {
        s.kind = PlanStep::Kind::Checkpoint;
        s.position = position_;
    } else {
        s.kind = PlanStep::Kind::Exchange;
        s.position = position_;
        s.clear = clear_;
        s.repeat = position_ < sent_;
    }
    step_ = s;
}

}  // namespace eep
