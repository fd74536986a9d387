// What a frame gets back and when: the faults that hit it, then its bytes on the line after
// the turnaround, a character time each on a timed wire, written by the line thread when due.

#include "Emulator.h"

#include "DeviceFrame.h"
#include "Faults.h"
#include "PseudoTerminal.h"

#include <algorithm>

namespace emu {

// Runs with mutex_ held and returns true only for a hang-up. The order of the checks gives the
// faults their meaning: a frame lost by --no-reply leaves before answer() and changes nothing, one
// hit by --lost-reply leaves after it, so the command was carried out. The bytes to send are only
// put into plan; schedule queues them.
bool Emulator::handleFrame(const QByteArray& frame, const std::vector<Clock::time_point>& times,
                           std::vector<Planned>* plan)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.constData());
    std::uint16_t device = 0;
    devlink::decodeHeader(p, &device);
    const std::uint8_t command = p[4];
    Unit* unit = unitFor(device);
    // A frame for another number gets no number of its own, so it does not shift the frame lists
    // of the fault options.
    if (!unit) {
        ++framesOthers_;
        if (options_.hexLog)
            logLine(QStringLiteral("-> %1  (прибору %2, не нам)").arg(devlink::toHex(frame)).arg(device));
        return false;
    }
    // A measurement that ended before this frame came is what the frame finds.
    measureIfDue(times.back());
    const std::uint64_t number = ++frames_;
    ++perCommand_[command];
    // A tenth goes at once, so that a full log does not shift the whole vector on each frame. The
    // position in the vector therefore says nothing about the frame number.
    if (frameRecords_.size() >= std::size_t(kLogLimit))
        frameRecords_.erase(frameRecords_.begin(), frameRecords_.begin() + kLogLimit / 10);
    frameRecords_.push_back({number, device, command, frame, {}, {}, {}, {}, {}});
    // Taken after the push_back, which may move the records.
    FrameRecord& record = frameRecords_.back();
    if (options_.hexLog)
        logLine(QStringLiteral("-> %1  (кадр %2, команда %3)").arg(devlink::toHex(frame)).arg(number).arg(command));
    // With 0 the first frame already hangs up, with 500 frame 501 does; a negative value switches
    // this off. hangUpSpent_ keeps it to one time.
    if (options_.hangUpAfter >= 0 && number > std::uint64_t(options_.hangUpAfter) && !hangUpSpent_) {
        hangUpSpent_ = true;
        record.faults << QStringLiteral("обрыв связи (--hang-up-after)");
        logLine(QStringLiteral("кадр %1: обрыв связи, порт закрыт (--hang-up-after %2)")
                    .arg(number)
                    .arg(options_.hangUpAfter));
        return true;
    }
    // The converter hears the request whatever the analyser makes of it: each byte comes back
    // when its character has ended on the wire.
    if (hits(options_, options_.localEcho, Draw::LocalEcho, number)) {
        const int size = int(frame.size());
        // Zero means the whole request. With 3 of 7 bytes, bytes 4 to 6 come back, each at its own
        // arrival time.
        const int count = options_.localEchoBytes > 0 ? std::min(options_.localEchoBytes, size) : size;
        for (int i = size - count; i < size; ++i)
            plan->push_back({frame.mid(i, 1), times[std::size_t(i)]});
        record.echo = frame.right(count);
        record.faults << QStringLiteral("местное эхо запроса, байт: %1").arg(count);
        logLine(QStringLiteral("кадр %1: местное эхо запроса, байт: %2").arg(number).arg(count));
    }
    // Checked after the echo, whose bytes stay in the plan: a frame the analyser misses is still
    // echoed.
    if (hits(options_, options_.noReply, Draw::NoReply, number)) {
        record.faults << QStringLiteral("без ответа (--no-reply)");
        logLine(QStringLiteral("кадр %1: без ответа (--no-reply)").arg(number));
        return false;
    }
    const QByteArray header = frame.left(4);
    // Read before answer() runs, so that readNew describes the record as the command found it.
    const std::uint16_t flags = std::uint16_t(std::uint8_t(tarvoRecord_[devlink::kTarvoFlagsAt])
                                              | (std::uint8_t(tarvoRecord_[devlink::kTarvoFlagsAt + 1]) << 8));
    const bool readNew =
        options_.personality == Personality::Tarvo2 && command == devlink::CmdPollResult && (flags & kResultNew);
    const QByteArray reply = answer(*unit, command, frame.mid(5), header);
    // Counted from the reply's end: lineFreeAt_ once it is scheduled (below), or now when lost.
    const auto measureAfter = [&](Clock::time_point replyEnd) {
        if (!readNew || options_.measureAfterResultMs < 0)
            return;
        // Another read of the still unacknowledged measurement sets the time anew, counted from
        // the later reply.
        measurementAfterResult_ = replyEnd + std::chrono::milliseconds(options_.measureAfterResultMs);
        logLine(QStringLiteral("кадр %1: следующее измерение закончится через %2 мс после ответа (--measure-after-6)")
                    .arg(number)
                    .arg(options_.measureAfterResultMs));
    };
    // Leaving here also keeps an empty reply away from applyFaults, which indexes its first and
    // last byte.
    if (reply.isEmpty()) {
        logLine(
            QStringLiteral("кадр %1: команда %2 не выполняется этим прибором, ответа нет").arg(number).arg(command));
        return false;
    }
    if (hits(options_, options_.lostReply, Draw::LostReply, number)) {
        record.faults << QStringLiteral("ответ потерян (--lost-reply)");
        logLine(QStringLiteral("кадр %1: выполнен, ответ потерян (--lost-reply)").arg(number));
        measureAfter(times.back());
        return false;
    }
    const FaultedReply faulted = applyFaults(options_, number, command, reply);
    record.reply = faulted.bytes;
    record.faults << faulted.faults;
    record.turnaround = drawTurnaround(options_, number);
    record.pieceGaps = faulted.gaps;
    scheduleReply(faulted.bytes, faulted.pieces, faulted.gaps, record.turnaround, number, times.back(), plan);
    // Needs lineFreeAt_ as scheduleReply has just set it: the end of this very reply.
    measureAfter(lineFreeAt_);
    if (options_.hexLog || !faulted.faults.isEmpty())
        logLine(QStringLiteral("<- %1%2").arg(
            devlink::toHex(faulted.bytes),
            faulted.faults.isEmpty()
                ? QString()
                : QStringLiteral("  [кадр %1: %2]").arg(number).arg(faulted.faults.join(QStringLiteral("; ")))));
    return false;
}

// Turns the pieces into planned writes and moves lineFreeAt_ to the end of the reply. It also
// leaves the interval in sending_, by which unheard() decides what the analyser misses.
void Emulator::scheduleReply(const QByteArray& reply, int pieces, const std::vector<std::chrono::microseconds>& gaps,
                             std::chrono::microseconds turnaround, std::uint64_t frame, Clock::time_point complete,
                             std::vector<Planned>* plan)
{
    // A reply still going out is finished first: the line carries one character at a time.
    const Clock::time_point start = std::max(complete + turnaround, lineFreeAt_);
    const int total = int(reply.size());
    int sent = 0;
    Clock::time_point t = start;
    for (int k = 0; k < pieces; ++k) {
        // Spreads the remainder without losing a byte: 7 bytes in 3 pieces end at 2, 4 and 7. The
        // last piece ends exactly at total.
        const int end = int((std::int64_t(total) * (k + 1)) / pieces);
        // gaps[k - 1] stands before piece k; a gap not given counts as zero.
        if (k > 0)
            t += std::size_t(k - 1) < gaps.size() ? gaps[std::size_t(k - 1)] : std::chrono::microseconds(0);
        // On a timed wire a byte is due when its character has ended, the first one a character
        // time after start. Otherwise the whole piece is due at once.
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
    lineFreeAt_ = t;
    sending_.push_back({start, t, frame, 0});
}

// Queues the bytes and an end mark that is never earlier than the mark of the frame before. If a
// reply ends at 110 ms and the next frame, without a reply, is complete at 105, its mark is also
// set to 110.
void Emulator::schedule(const std::vector<Planned>& plan, Clock::time_point complete)
{
    Clock::time_point last = std::max(complete, lastFrameEnd_);
    for (const Planned& p : plan) {
        outgoing_.emplace(p.due, Outgoing{p.bytes, false});
        last = std::max(last, p.due);
    }
    outgoing_.emplace(last, Outgoing{{}, true});
    lastFrameEnd_ = last;
}

// Sends what is due and returns when the next entry is further away than spinAhead(); that entry
// stays queued for a later call. A stop request ends it with entries left over.
void Emulator::serveOutgoing()
{
    while (!outgoing_.empty() && !stopRequested_.load()) {
        const Clock::time_point due = outgoing_.begin()->first;
        if (due > Clock::now()) {
            if (due - Clock::now() > spinAhead())
                return;
            // Close to the due time it spins instead of sleeping, for a finer start than a sleep
            // would give.
            while (Clock::now() < due)
                if (stopRequested_.load())
                    return;
        }
        // Everything that is due by now goes out in one write.
        QByteArray out;
        int framesDone = 0;
        // Taken once, so the batch has a fixed limit; bytes that fell behind go out together.
        const auto now = Clock::now();
        while (!outgoing_.empty() && outgoing_.begin()->first <= now) {
            out += outgoing_.begin()->second.bytes;
            framesDone += outgoing_.begin()->second.endsFrame ? 1 : 0;
            outgoing_.erase(outgoing_.begin());
        }
        if (!out.isEmpty())
            pty_->writeAll(out);
        if (framesDone > 0) {
            {
                std::lock_guard lk(mutex_);
                // Raised after the write, so that a waiter in waitForFrames sees a frame counted
                // only when its bytes have been handed to the port.
                handled_ += std::uint64_t(framesDone);
            }
            changed_.notify_all();
        }
    }
}

}  // namespace emu
