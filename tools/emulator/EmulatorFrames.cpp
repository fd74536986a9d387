// Bytes from the line into frames: each character timed from its arrival, lost when the
// analyser does not hear while it sends; what is not a frame start is skipped and counted, a
// partial frame waits for the rest; the counters of frames handled.

#include "Emulator.h"

#include "DeviceFrame.h"
#include "PseudoTerminal.h"

#include <algorithm>

namespace emu {

namespace {

// Memory commands carry nibble-coded payloads: any other byte there means a broken frame.
bool hasNibblePayload(std::uint8_t command)
{
    return command == devlink::CmdWriteLow || command == devlink::CmdWriteHigh || command == devlink::CmdReadLow
        || command == devlink::CmdReadHigh;
}

}  // namespace

// Hands out a copy taken under mutex_, so the caller can walk it while the line thread adds and
// trims records.
std::vector<FrameRecord> Emulator::frames() const
{
    std::lock_guard lk(mutex_);
    return frameRecords_;
}

void Emulator::clearFrames()
{
    std::lock_guard lk(mutex_);
    frameRecords_.clear();
}

std::uint64_t Emulator::framesReceived() const
{
    std::lock_guard lk(mutex_);
    return frames_;
}

std::uint64_t Emulator::commandCount(std::uint8_t command) const
{
    std::lock_guard lk(mutex_);
    return perCommand_[command];
}

std::uint64_t Emulator::framesForOthers() const
{
    std::lock_guard lk(mutex_);
    return framesOthers_;
}

std::uint64_t Emulator::bytesDiscarded() const
{
    std::lock_guard lk(mutex_);
    return discarded_;
}

std::uint64_t Emulator::bytesUnheard() const
{
    std::lock_guard lk(mutex_);
    return unheard_;
}

// True only if handled_ reached count; a hang-up ends the wait early but does not by itself make
// the result true. handled_ rises in serveOutgoing after the frame's bytes are written, so on
// success the replies are already out. Frames for other analysers count here too, although
// framesReceived leaves them out.
bool Emulator::waitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lk(mutex_);
    return changed_.wait_for(lk, timeout, [&] { return handled_ >= count || hungUp_.load(); }) && handled_ >= count;
}

// Returns false once a frame has ended in a hang-up; the remaining bytes of the chunk are then not
// looked at.
bool Emulator::handleInput(const QByteArray& chunk, Clock::time_point arrival)
{
    // Replies that ended before these bytes came cannot have been heard over.
    while (!sending_.empty() && sending_.front().end < arrival)
        sending_.pop_front();
    lastByteAt_ = arrival;
    // One character at a time: a frame complete within the chunk is answered before the next
    // byte is taken, so that byte meets the reply on the wire as it would on a real line.
    for (char c : chunk) {
        Clock::time_point end = arrival;
        if (options_.wireTiming) {
            // Characters queue up behind one another. With character time c, three bytes arriving
            // at t end at t+c, t+2c and t+3c; the max restarts the count from the arrival after an
            // idle line.
            rxWire_ = std::max(rxWire_, arrival) + charTimeAt(options_.wireBaud);
            end = rxWire_;
        }
        if (unheard(end, c))
            continue;
        // rx_ and rxTimes_ grow and shrink together: entry k of one belongs to byte k of the
        // other.
        rx_.append(c);
        rxTimes_.push_back(end);
        if (!parseFrames())
            return false;
    }
    reportUnheard();
    flushDropped();
    return true;
}

// Decides by the end of the character, in an interval open at its start. For a reply lasting from
// 100 to 110 ms, a byte ending at 100 is heard, one ending at 100.5 or 110 is lost.
bool Emulator::unheard(Clock::time_point end, char byte)
{
    if (options_.hearing != Hearing::Half)
        return false;
    for (Sending& s : sending_) {
        if (s.start < end && end <= s.end) {
            // Bytes lost under an earlier reply are logged first, under that reply's number.
            // reportUnheard takes mutex_ itself, so it is called before the lock below.
            if (unheardFrame_ != s.frame)
                reportUnheard();
            unheardFrame_ = s.frame;
            unheardBytes_.append(byte);
            ++s.unheard;
            std::lock_guard lk(mutex_);
            ++unheard_;
            FrameRecord* record = nullptr;
            // Searched from the newest, where a reply still being sent is soonest found. The
            // record may be gone after trimming or clearFrames; the counters then still rise.
            for (auto it = frameRecords_.rbegin(); it != frameRecords_.rend() && !record; ++it)
                if (it->number == s.frame)
                    record = &*it;
            if (record) {
                const QString prefix = QStringLiteral("приём выключен на время ответа");
                // The old line is replaced, so after three lost bytes the record holds one fault
                // saying 3 and not three faults.
                record->faults.removeIf([&](const QString& f) { return f.startsWith(prefix); });
                record->faults << QStringLiteral("%1: потеряно байт запроса: %2").arg(prefix).arg(s.unheard);
            }
            return true;
        }
    }
    return false;
}

void Emulator::reportUnheard()
{
    if (unheardBytes_.isEmpty())
        return;
    std::lock_guard lk(mutex_);
    logLine(QStringLiteral("кадр %1: приём выключен на время ответа: запрос потерян, байты: %2")
                .arg(unheardFrame_)
                .arg(devlink::toHex(unheardBytes_)));
    unheardBytes_.clear();
}

// discarded_ rises here and not when a byte is dropped, so a run of skipped bytes makes one log
// line and one step of the counter.
void Emulator::flushDropped()
{
    if (dropped_.isEmpty())
        return;
    std::lock_guard lk(mutex_);
    discarded_ += std::uint64_t(dropped_.size());
    logLine(QStringLiteral("пропущены байты вне кадра: %1").arg(devlink::toHex(dropped_)));
    dropped_.clear();
}

// Tries to read a frame at the first byte of rx_. On a mismatch only that byte goes, so a real
// frame beginning inside a false start is still found. False means the port was hung up.
bool Emulator::parseFrames()
{
    auto drop = [&] {
        dropped_.append(rx_[0]);
        rx_.remove(0, 1);
        rxTimes_.erase(rxTimes_.begin());
    };
    while (!rx_.isEmpty() && pty_->isOpen() && !stopRequested_.load()) {
        // Taken again on each turn, because removing bytes from rx_ makes the earlier pointer and
        // size stale.
        const auto* p = reinterpret_cast<const std::uint8_t*>(rx_.constData());
        const int size = int(rx_.size());
        if (!devlink::isHeaderByte0(p[0])) {
            drop();
            continue;
        }
        bool broken = false;
        // Checks as many header bytes as have come, so a false start is rejected without waiting
        // for the rest.
        for (int k = 1; k < 4 && k < size; ++k)
            if (!devlink::isHeaderByteN(p[k]))
                broken = true;
        if (broken) {
            drop();
            continue;
        }
        if (size < 5)
            break;
        const std::uint8_t command = p[4];
        const int payload = devlink::requestPayloadLength(command);
        if (payload < 0) {
            drop();
            continue;
        }
        if (hasNibblePayload(command)) {
            for (int k = 5; k < 5 + payload && k < size; ++k)
                if (!devlink::isNibbleByte(p[k]))
                    broken = true;
            if (broken) {
                drop();
                continue;
            }
        }
        // The bytes stay in rx_ with their times, and the next call starts again from the same
        // first byte.
        if (size < 5 + payload)
            break;
        // Logged before the frame is handled, so the log keeps the order of the line.
        reportUnheard();
        flushDropped();
        const QByteArray frame = rx_.left(5 + payload);
        // Copied before the erase below; the last entry is the end of the request, from which the
        // turnaround is counted.
        const std::vector<Clock::time_point> times(rxTimes_.begin(), rxTimes_.begin() + 5 + payload);
        rx_.remove(0, 5 + payload);
        rxTimes_.erase(rxTimes_.begin(), rxTimes_.begin() + 5 + payload);

        std::vector<Planned> plan;
        bool hangUp = false;
        {
            // handleFrame works on the shared counters and records under this lock, which ends
            // with the block, before doHangUp or schedule runs.
            std::lock_guard lk(mutex_);
            hangUp = handleFrame(frame, times, &plan);
        }
        if (hangUp) {
            doHangUp();
            return false;
        }
        // Called for an empty plan as well: the end mark it adds is what lets waitForFrames count
        // a frame without a reply.
        schedule(plan, times.back());
    }
    return true;
}

}  // namespace emu
