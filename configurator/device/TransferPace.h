#pragma once
// The time left in a transfer, from the pace measured so far, for the line beside the gauge.
// Shown only for a transfer that will last more than a few seconds, and changed at most once
// a second so that it does not flicker.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace eep {

// A transfer expected to take no longer than this shows no time left.
inline constexpr std::int64_t kPaceShownAboveMs = 5000;
// The first estimate waits for this much of the transfer, so that it rests on a measured pace.
inline constexpr std::int64_t kPaceFirstEstimateMs = 1000;
inline constexpr std::int64_t kPaceUpdateMs = 1000;

// The one estimate of the time left, for the window's gauge and ardvik-cli alike: the rest of
// the work at the pace of the part done, elapsed / done * (total - done), in the unit of
// elapsed; 0 once everything is done, negative while nothing is done or no time has passed.
double timeLeft(double done, double total, double elapsed);

// Seconds left (rounded up) after done of total bytes in elapsedMs; nothing when it cannot be
// told yet or the whole transfer is not expected to last longer than kPaceShownAboveMs.
std::optional<int> secondsLeft(std::size_t total, std::size_t done, std::int64_t elapsedMs);

// "Осталось 6:12", "Осталось 1:02:03".
QString remainingText(int seconds);

class TransferPace {
public:
    void start(std::size_t total, std::int64_t nowMs);
    // The text to show now, or nothing when the shown text is to stay as it is (not yet time,
    // or nothing to tell yet).
    std::optional<QString> update(std::size_t done, std::int64_t nowMs);

private:
    std::size_t total_ = 0;
    std::int64_t startMs_ = 0;
    std::optional<std::int64_t> shownAtMs_;
};

}  // namespace eep
