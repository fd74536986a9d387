// What a frame gets back and when: the faults that hit it, then its bytes on the line after
// the turnaround, a character time each on a timed wire.

#include "Emulator.h"

#include "DeviceFrame.h"
#include "Faults.h"
#include "PseudoTerminal.h"

#include <algorithm>

namespace emu {

// Decides what becomes of a complete frame and puts its reply on the line at planned times.
// handleFrame runs under mutex_ and just fills a plan of bytes with due times; parseFrames then
// releases the mutex and hands the plan to sendPlan, which waits in sleepUntil and writes. The
// order of the fault checks matters: hang-up and no-reply come before answer(), so the command has
// no effect, while lost-reply comes after it, when memory or clock may already have changed.
bool Emulator::handleFrame(const QByteArray& frame, Clock::time_point complete, std::vector<Planned>* plan)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.constData());
    std::uint16_t device = 0;
    devlink::decodeHeader(p, &device);
    const std::uint8_t command = p[4];
    Unit* unit = unitFor(device);
    if (!unit) {
        // Frames for other devices take no number, so they do not shift the frames that the faults
        // select.
        ++framesOthers_;
        if (options_.hexLog)
            logLine(QStringLiteral("-> %1  (прибору %2, не нам)").arg(devlink::toHex(frame)).arg(device));
        return false;
    }
    const std::uint64_t number = ++frames_;
    ++perCommand_[command];
    // Dropping 2,000 records at once spares shifting the whole vector for each frame once it is
    // full.
    if (frameRecords_.size() >= std::size_t(kLogLimit))
        frameRecords_.erase(frameRecords_.begin(), frameRecords_.begin() + kLogLimit / 10);
    frameRecords_.push_back({number, device, command, frame, {}, {}});
    // Taken after the erase and the push_back, since either can move the records and leave an
    // earlier reference dangling.
    FrameRecord& record = frameRecords_.back();
    if (options_.hexLog)
        logLine(QStringLiteral("-> %1  (кадр %2, команда %3)").arg(devlink::toHex(frame)).arg(number).arg(command));
    // With hangUpAfter 0 the first frame hangs up, with 5 the sixth. Later frames also exceed the
    // limit, so hangUpSpent_ is what lets the line work after reconnect().
    if (options_.hangUpAfter >= 0 && number > std::uint64_t(options_.hangUpAfter) && !hangUpSpent_) {
        hangUpSpent_ = true;
        record.faults << QStringLiteral("обрыв связи (--hang-up-after)");
        logLine(QStringLiteral("кадр %1: обрыв связи, порт закрыт (--hang-up-after %2)")
                    .arg(number)
                    .arg(options_.hangUpAfter));
        return true;
    }
    if (options_.noReply.matches(number)) {
        record.faults << QStringLiteral("без ответа (--no-reply)");
        logLine(QStringLiteral("кадр %1: без ответа (--no-reply)").arg(number));
        return false;
    }
    const QByteArray header = frame.left(4);
    const QByteArray reply = answer(*unit, command, frame.mid(5), header);
    // Also the case for a memory address outside the image, not just for a command this
    // personality lacks.
    if (reply.isEmpty()) {
        logLine(
            QStringLiteral("кадр %1: команда %2 не выполняется этим прибором, ответа нет").arg(number).arg(command));
        return false;
    }
    if (options_.lostReply.matches(number)) {
        record.faults << QStringLiteral("ответ потерян (--lost-reply)");
        logLine(QStringLiteral("кадр %1: выполнен, ответ потерян (--lost-reply)").arg(number));
        return false;
    }
    const FaultedReply faulted = applyFaults(options_, number, command, reply);
    record.reply = faulted.bytes;
    record.faults = faulted.faults;
    scheduleReply(faulted.bytes, faulted.pieces, complete, plan);
    if (options_.hexLog || !faulted.faults.isEmpty())
        logLine(QStringLiteral("<- %1%2").arg(
            devlink::toHex(faulted.bytes),
            faulted.faults.isEmpty()
                ? QString()
                : QStringLiteral("  [кадр %1: %2]").arg(number).arg(faulted.faults.join(QStringLiteral("; ")))));
    return false;
}

void Emulator::scheduleReply(const QByteArray& reply, int pieces, Clock::time_point complete,
                             std::vector<Planned>* plan)
{
    // Counted from the end of the request, not from now, so time spent on handling does not
    // lengthen the pause. A due time already past makes sendPlan write at once.
    Clock::time_point start = complete + std::chrono::milliseconds(options_.turnaroundMs);
    // A reply cannot start while the previous one still occupies the timed wire.
    if (options_.wireTiming)
        start = std::max(start, lineFreeAt_);
    const int total = int(reply.size());
    const auto gap = std::chrono::milliseconds(options_.splitGapMs);
    int sent = 0;
    Clock::time_point t = start;
    for (int k = 0; k < pieces; ++k) {
        // Cumulative rounding loses no byte: 7 bytes in 2 pieces end at 3 and 7, giving 3 and 4
        // bytes. With more pieces than bytes some are empty, which sendPlan tolerates.
        const int end = int((std::int64_t(total) * (k + 1)) / pieces);
        // On a timed wire t is the end of the last character sent, so the gap is real silence
        // between the pieces.
        if (k > 0)
            t += gap;
        if (options_.wireTiming) {
            for (int i = sent; i < end; ++i) {
                t += charTimeAt(options_.wireBaud);
                plan->push_back({reply.mid(i, 1), t});
            }
        } else {
            plan->push_back({reply.mid(sent, end - sent), t});
        }
        sent = end;
    }
    if (options_.wireTiming)
        lineFreeAt_ = t;
}

bool Emulator::sleepUntil(Clock::time_point t)
{
    // On a timed wire the last stretch before a character is spun: a sleeping thread wakes
    // tens of microseconds late, and that on every character of every reply.
    const auto spin = options_.wireTiming ? std::chrono::microseconds(300) : std::chrono::microseconds(0);
    {
        std::unique_lock lk(mutex_);
        // Waiting on changed_ rather than sleeping lets a stop request cut the wait short; other
        // notifications fail the predicate and the wait goes on.
        if (changed_.wait_until(lk, t - spin, [&] { return stopRequested_.load(); }))
            return false;
    }
    // Runs without the mutex, so other threads are not blocked during the spin.
    while (Clock::now() < t)
        if (stopRequested_.load())
            return false;
    return true;
}

void Emulator::sendPlan(const std::vector<Planned>& plan)
{
    std::size_t i = 0;
    while (i < plan.size()) {
        if (Clock::now() < plan[i].due && !sleepUntil(plan[i].due))
            return;  // stop requested
        // Everything that is due by now goes out in one write.
        QByteArray out;
        // One reading of the clock serves the whole batch. After a late wake-up the overdue
        // characters go out together, and the delay does not add up over the reply.
        const auto now = Clock::now();
        while (i < plan.size() && plan[i].due <= now)
            out += plan[i++].bytes;
        // A failed write abandons the rest of the plan.
        if (!out.isEmpty() && !pty_->writeAll(out))
            return;
    }
}

}  // namespace emu
