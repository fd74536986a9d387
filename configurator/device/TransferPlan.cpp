#include "TransferPlan.h"

#include <algorithm>
#include <array>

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
    case LineEvent::Early: return "Early";
    case LineEvent::Mismatch: return "Mismatch";
    case LineEvent::Quiet: return "Quiet";
    case LineEvent::Trailing: return "Trailing";
    }
    return "?";
}

namespace {

constexpr unsigned lo(std::uint8_t b) { return b & 0x0Fu; }
constexpr unsigned hi(std::uint8_t b) { return b >> 4; }

// How far back the candidates are looked for, and how many bytes just exchanged the pair is
// held against.
constexpr std::size_t kScan = 2048;
constexpr std::size_t kTail = 8;

// Distinct values, the most recent position of each first, from [from, to) scanning down.
void collect(std::span<const std::uint8_t> values, std::size_t from, std::size_t to, std::vector<KnownByte>* out,
             std::array<bool, 256>* seen)
{
    const std::size_t stop = to > kScan && to - kScan > from ? to - kScan : from;
    for (std::size_t p = to; p > stop;) {
        --p;
        const std::uint8_t v = values[p];
        if ((*seen)[v])
            continue;
        (*seen)[v] = true;
        out->push_back({false, p, v});
    }
}

// The tail's nibble bytes as they went over the line, then the pair's: would a reply late by
// two or more whole bytes read as the pair? For a write the tail is exactly the echoes that
// came; for a read it is what was read, the best guess of the analyser's unread replies.
bool tailLooksLikePair(std::span<const std::uint8_t> tail, std::uint8_t e1, std::uint8_t e2)
{
    std::array<std::uint8_t, 2 * kTail + 4> s{};
    std::size_t n = 0;
    for (std::uint8_t b : tail) {
        s[n++] = std::uint8_t(lo(b));
        s[n++] = std::uint8_t(hi(b));
    }
    s[n++] = std::uint8_t(lo(e1));
    s[n++] = std::uint8_t(hi(e1));
    s[n++] = std::uint8_t(lo(e2));
    s[n++] = std::uint8_t(hi(e2));
    const std::size_t p = n - 4;
    for (std::size_t d = 4; d <= p; ++d)
        if (std::equal(s.begin() + std::ptrdiff_t(p - d), s.begin() + std::ptrdiff_t(p - d + 4), s.begin() + std::ptrdiff_t(p)))
            return true;
    return false;
}

}  // namespace

bool separatesShortShifts(std::uint8_t e1, std::uint8_t e2)
{
    // Late by d bytes, the four nibbles read are the stream d places back: for d = 1 .. 3 their
    // last 4 - d are the pair's own first ones. They equal the pair only if its nibble string
    // repeats itself at that distance: all four alike (d = 1, so e1 == e2), e1 == e2 (d = 2),
    // or hi(e2) == lo(e1) (d = 3).
    return e1 != e2 && hi(e2) != lo(e1);
}

std::optional<VerificationPair> chooseVerification(std::span<const std::uint8_t> values, std::size_t verified,
                                                   std::size_t position, bool write,
                                                   std::optional<std::uint8_t> anchor)
{
    position = std::min(position, values.size());
    verified = std::min(verified, position);
    // Known for sure: what the analyser echoes is what it was sent; what it holds is known only
    // once proven, or from the identification.
    std::vector<KnownByte> sure, any;
    std::array<bool, 256> seenSure{}, seenAny{};
    if (anchor) {
        sure.push_back({true, 0, *anchor});
        seenSure[*anchor] = true;
    }
    collect(values, 0, write ? position : verified, &sure, &seenSure);
    collect(values, 0, position, &any, &seenAny);
    if (anchor && !seenAny[*anchor])
        any.push_back({true, 0, *anchor});
    const std::size_t tailFrom = position > kTail ? position - kTail : 0;
    const auto tail = values.subspan(tailFrom, position - tailFrom);

    auto search = [&](const std::vector<KnownByte>& firsts, const std::vector<KnownByte>& seconds,
                      bool strict) -> std::optional<VerificationPair> {
        for (const KnownByte& a : firsts)
            for (const KnownByte& b : seconds) {
                if (!separatesShortShifts(a.value, b.value))
                    continue;
                if (strict && tailLooksLikePair(tail, a.value, b.value))
                    continue;
                return VerificationPair{a, b};
            }
        return std::nullopt;
    };
    // Both known for sure first: a byte of the stretch as read may itself be noise, and replies
    // late by two would then only have to repeat the noise.
    if (auto p = search(sure, sure, true))
        return p;
    if (auto p = search(sure, any, true))
        return p;
    if (auto p = search(sure, sure, false))
        return p;
    if (auto p = search(sure, any, false))
        return p;
    // Nothing proven yet and no anchor (a read by a caller that did not identify the analyser):
    // bytes as read are the best there is.
    if (sure.empty()) {
        if (auto p = search(any, any, true))
            return p;
        return search(any, any, false);
    }
    return std::nullopt;
}

TransferPlan::TransferPlan(const std::vector<std::size_t>& rangeSizes, bool analyserHeard,
                           std::span<const std::uint8_t> values, bool write, std::optional<std::uint8_t> anchor)
    : values_(values), write_(write), anchor_(anchor), answered_(analyserHeard)
{
    bounds_.push_back(0);
    for (std::size_t size : rangeSizes) {
        if (size == 0)
            continue;
        total_ += size;
        bounds_.push_back(total_);
    }
    plan();
}

void TransferPlan::report(LineEvent event, std::optional<std::uint8_t> answer)
{
    if (ended())
        return;
    if (step_.kind == PlanStep::Kind::Checkpoint) {
        if (event == LineEvent::Quiet) {
            verified_ = position_;
            // Beyond the usual interval: at once while the transfer has met no fault, after one
            // only once the line has run clean long enough (cleanRunFor).
            std::size_t cap = kMaxCheckInterval;
            const std::size_t clean = verified_ > cleanFrom_ ? verified_ - cleanFrom_ : 0;
            const bool faultless = rewinds_ == 0;
            while (cap * 2 <= longest_ && (faultless || clean >= cleanRunFor(cap * 2)))
                cap *= 2;
            interval_ = std::min(interval_ < kMaxCheckInterval ? interval_ * kIntervalGrowth : interval_ * 2, cap);
            phase_ = Phase::Data;
        } else {
            fault(event);
        }
        plan();
        return;
    }
    if (step_.kind == PlanStep::Kind::Verify) {
        if (event == LineEvent::Good) {
            phase_ = phase_ == Phase::Verify1 ? Phase::Verify2 : Phase::Quiet;
        } else {
            // An analyser whose memory does not hold its type byte where it should would fail
            // every transfer on it: once it has given the same other byte twice, the anchor goes
            // and the transfer's own bytes remain. A reply out of step gives a byte just
            // exchanged (in erased memory, 0xFF every time): such an answer does not count.
            if (event == LineEvent::Mismatch && step_.known.anchor && answer && !recentlyExchanged(*answer)) {
                if (anchorAnswer_ == answer)
                    anchor_.reset();
                anchorAnswer_ = answer;
            }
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
    clear_ = PlanStep::Clear::None;
    if (event == LineEvent::Good) {
        answered_ = true;
        ++position_;
        furthest_ = std::max(furthest_, position_);
        // Past the place of the last fault: the next one is a new event.
        if (eventAt_ && position_ > *eventAt_) {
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

bool TransferPlan::recentlyExchanged(std::uint8_t value) const
{
    const std::size_t end = std::min(position_, values_.size());
    for (std::size_t p = end > kTail ? end - kTail : 0; p < end; ++p)
        if (values_[p] == value)
            return true;
    return false;
}

void TransferPlan::setLongestInterval(std::size_t exchanges)
{
    longest_ = std::clamp(exchanges, kMaxCheckInterval, kLongestCheckInterval);
}

void TransferPlan::fault(LineEvent event)
{
    phase_ = Phase::Data;
    if (!eventAt_ || position_ > *eventAt_ || verified_ > eventVerified_) {
        eventAt_ = position_;
        eventVerified_ = verified_;
        eventRepeats_ = 0;
        ++faultEvents_;
    } else if (++eventRepeats_ >= devlink::kMaxRepeats) {
        endAt_ = position_;
        finish(event == LineEvent::NoReply ? TransferEnd::Silent
               : event == LineEvent::WrongEcho ? TransferEnd::NotConfirmed
                                               : TransferEnd::Garbled);
        return;
    }
    cleanFrom_ = position_;
    ++rewinds_;
    // Whatever was exchanged since the last point known in step may have been out of step.
    position_ = verified_;
    interval_ = kIntervalAfterFault;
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
    bool due = position_ > verified_ && (position_ == rangeEnd || position_ - verified_ >= interval_);
    if (due && phase_ == Phase::Data) {
        pair_ = chooseVerification(values_, verified_, position_, write_, anchor_);
        if (pair_) {
            phase_ = Phase::Verify1;
        } else if (position_ < rangeEnd && position_ - verified_ < 2 * interval_) {
            due = false;  // more bytes may give a pair
        } else {
            phase_ = Phase::Quiet;
            ++unverified_;
        }
    }
    if (due && (phase_ == Phase::Verify1 || phase_ == Phase::Verify2)) {
        s.kind = PlanStep::Kind::Verify;
        s.position = position_;
        s.known = phase_ == Phase::Verify1 ? pair_->first : pair_->second;
    } else if (due) {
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
