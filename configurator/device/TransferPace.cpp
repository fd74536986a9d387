/*
 * Projects the average pace since start() over the bytes still to go and words the result;
 * update() needs start() called first, with times from the same clock.
 */
#include "TransferPace.h"

namespace eep {

double timeLeft(double done, double total, double elapsed)
{
    if (done <= 0.0 || elapsed <= 0.0)
        return -1.0;
    if (done >= total)
        return 0.0;
    return elapsed / done * (total - done);
}

std::optional<int> secondsLeft(std::size_t total, std::size_t done, std::int64_t elapsedMs)
{
    if (total == 0 || done == 0 || done > total || elapsedMs < kPaceFirstEstimateMs)
        return std::nullopt;
    const double leftMs = timeLeft(double(done), double(total), double(elapsedMs));
    // Judged on the whole duration, not on the rest: 100 of 300 bytes in 2000 ms leave 4000 ms,
    // and 6000 ms in all is above the limit, so 4 is returned.
    if (double(elapsedMs) + leftMs <= double(kPaceShownAboveMs))
        return std::nullopt;
    return int((leftMs + 999.0) / 1000.0);
}

QString remainingText(int seconds)
{
    const int h = seconds / 3600;
    const int m = (seconds / 60) % 60;
    const int s = seconds % 60;
    if (h > 0)
        return QStringLiteral("Осталось %1:%2:%3").arg(h).arg(m, 2, 10, QChar(u'0')).arg(s, 2, 10, QChar(u'0'));
    return QStringLiteral("Осталось %1:%2").arg(m).arg(s, 2, 10, QChar(u'0'));
}

void TransferPace::start(std::size_t total, std::int64_t nowMs)
{
    total_ = total;
    startMs_ = nowMs;
    shownAtMs_.reset();
}

std::optional<QString> TransferPace::update(std::size_t done, std::int64_t nowMs)
{
    if (shownAtMs_ && nowMs - *shownAtMs_ < kPaceUpdateMs)
        return std::nullopt;
    const auto left = secondsLeft(total_, done, nowMs - startMs_);
    if (!left)
        return std::nullopt;
    // Noted only when a text is returned, so an estimate refused above is tried again at the next
    // call.
    shownAtMs_ = nowMs;
    return remainingText(*left);
}

}  // namespace eep
