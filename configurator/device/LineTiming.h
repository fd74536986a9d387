#pragma once
// What the timing of a block transfer's line tells, as a hint only (the proof of being in step
// is the verification in TransferPlan.h): times from a request written to its reply in, in
// microseconds, split into those of stretches proven in step and those not yet proven.
//
// Replies out of step come early (the analyser's reply to an earlier request was already on its
// way), so nothing here rests on times that are not proven: a mean over them would shrink the
// waits exactly when it matters.
//   - early(): a reply sooner after its request than any reply proven in step, by more than a
//     margin, cannot be the reply to that request. Nothing is early before a stretch is proven
//     (a pseudo-terminal answers in microseconds, a 9600-baud line in milliseconds).
//   - settleUs(): how long after a request a reply to it could still come: the slowest
//     exchange proven in step or seen since, plus a margin; before anything is proven, long
//     enough for a slow analyser. No cap: a slow analyser gets the wait it needs.

#include <cstdint>
#include <optional>

namespace eep {

class LineTiming {
public:
    // Before any proof a checkpoint waits at least this long (and twice the slowest exchange
    // seen): a slow analyser shows itself in the times of its first replies.
    static constexpr std::int64_t kUnprovenSettleUs = 20'000;
    // Margins against the jitter of a line and a machine: a fixed part and a share of the time.
    // A reply in step is never sooner than the wire allows; it is measured a little early only
    // when the worker is held up between its write and the clock (then the exchange is done
    // again, nothing worse).
    static constexpr std::int64_t kMarginUs = 500;
    static constexpr std::int64_t kEarlyShare = 16;  // an early reply beats the fastest by 1/16 + 0.5 ms
    static constexpr std::int64_t kSettleShare = 8;  // a late one may come 1/8 + 0.5 ms after the slowest

    // A good exchange, not yet proven in step.
    void note(std::int64_t us);
    // Everything noted since the last proof or fault was proven in step.
    void proven();
    // A fault: what was noted since the last proof may be of replies out of step.
    void discard();

    // A reply this soon was met again and again: a line whose pace was slow while the first
    // stretches were proven (a busy machine, an adapter) is faster now. The proof does not rest
    // on timing, so the floor gives way rather than fail every exchange.
    void allow(std::int64_t us);

    bool hasProven() const { return provenMin_.has_value(); }
    std::optional<std::int64_t> fastestProvenUs() const { return provenMin_; }
    std::optional<std::int64_t> slowestProvenUs() const { return provenMax_; }
    // The earliest a reply can come after its request, when the line has shown it.
    std::optional<std::int64_t> earliestUs() const;
    bool early(std::int64_t us) const;
    std::int64_t settleUs() const;

private:
    std::optional<std::int64_t> provenMin_, provenMax_;
    std::optional<std::int64_t> pendingMin_, pendingMax_;
    std::int64_t seenMax_ = 0;  // since the last proof, faults included
};

}  // namespace eep
