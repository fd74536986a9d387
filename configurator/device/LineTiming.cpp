/*
 * Times gather as pending in note(); proven() folds them into the lasting extremes, while
 * discard() drops them. Only the settling wait also looks at unproven times, through seenMax_.
 */
#include "LineTiming.h"

#include <algorithm>

namespace eep {

void LineTiming::note(std::int64_t us)
{
    us = std::max<std::int64_t>(us, 0);
    pendingMin_ = pendingMin_ ? std::min(*pendingMin_, us) : us;
    pendingMax_ = pendingMax_ ? std::max(*pendingMax_, us) : us;
    seenMax_ = std::max(seenMax_, us);
}

void LineTiming::proven()
{
    if (pendingMin_)
        provenMin_ = provenMin_ ? std::min(*provenMin_, *pendingMin_) : *pendingMin_;
    if (pendingMax_)
        provenMax_ = provenMax_ ? std::max(*provenMax_, *pendingMax_) : *pendingMax_;
    pendingMin_.reset();
    pendingMax_.reset();
    seenMax_ = 0;
}

void LineTiming::discard()
{
    // seenMax_ stays, so the wait after a fault still covers the slowest exchange noted.
    pendingMin_.reset();
    pendingMax_.reset();
}

void LineTiming::allow(std::int64_t us)
{
    us = std::max<std::int64_t>(us, 0);
    if (provenMin_)
        provenMin_ = std::min(*provenMin_, us);
}

std::optional<std::int64_t> LineTiming::earliestUs() const
{
    if (!provenMin_)
        return std::nullopt;
    // A fastest proven time of 8000 gives 8000 - 500 - 500 = 7000; at 533 or less no floor
    // remains.
    const std::int64_t floor = *provenMin_ - kMarginUs - *provenMin_ / kEarlyShare;
    if (floor <= 0)
        return std::nullopt;
    return floor;
}

bool LineTiming::early(std::int64_t us) const
{
    const auto floor = earliestUs();
    return floor && us < *floor;
}

std::int64_t LineTiming::settleUs() const
{
    // With 15000 seen this gives 30500; up to 9750 the fixed minimum holds.
    if (!provenMax_)
        return std::max(kUnprovenSettleUs, 2 * seenMax_ + kMarginUs);
    const std::int64_t slowest = std::max(*provenMax_, seenMax_);
    return slowest + kMarginUs + slowest / kSettleShare;
}

}  // namespace eep
