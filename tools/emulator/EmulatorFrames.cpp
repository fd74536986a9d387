// Bytes from the line into frames: what is not a frame start is skipped and counted, a
// partial frame waits for the rest; the counters of frames handled.

#include "Emulator.h"

#include "DeviceFrame.h"
#include "PseudoTerminal.h"

#include <algorithm>

namespace emu {

namespace {

// Gathers received bytes in rx_, cuts them into frames, and handles and answers one frame before
// looking at the next. handleInput stamps each byte with its time on the wire and calls
// parseFrames, which drops single bytes until a frame start fits. A frame then goes to handleFrame
// under mutex_ and its plan to sendPlan without it. rx_ and rxTimes_ are matched by index, so they
// must grow and shrink together.
bool isNibble(std::uint8_t b)
{
    return (b & 0xF0) == 0x80;
}

// Memory commands carry nibble-coded payloads: any other byte there means a broken frame.
bool hasNibblePayload(std::uint8_t command)
{
    return command == devlink::CmdWriteLow || command == devlink::CmdWriteHigh || command == devlink::CmdReadLow
        || command == devlink::CmdReadHigh;
}

}  // namespace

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

bool Emulator::waitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lk(mutex_);
    // A hang-up ends the wait early, since no more frames will come; the second test then still
    // reports whether the count had been reached.
    return changed_.wait_for(lk, timeout, [&] { return handled_ >= count || hungUp_.load(); }) && handled_ >= count;
}

void Emulator::handleInput(const QByteArray& chunk, Clock::time_point arrival)
{
    for (char c : chunk) {
        rx_.append(c);
        if (options_.wireTiming) {
            // Bytes read in one chunk are spread out as a real line would deliver them. At 9600
            // baud three bytes arriving together on an idle line end about 1.15, 2.29 and 3.44 ms
            // later.
            rxWire_ = std::max(rxWire_, arrival) + charTimeAt(options_.wireBaud);
            rxTimes_.push_back(rxWire_);
        } else {
            rxTimes_.push_back(arrival);
        }
    }
    lastByteAt_ = arrival;
    parseFrames();
}

void Emulator::parseFrames()
{
    QByteArray dropped;
    // Removes one byte at a time, so that a true frame start hidden behind a false one is still
    // found.
    auto drop = [&] {
        dropped.append(rx_[0]);
        rx_.remove(0, 1);
        rxTimes_.erase(rxTimes_.begin());
    };
    auto flushDropped = [&] {
        if (dropped.isEmpty())
            return;
        std::lock_guard lk(mutex_);
        discarded_ += std::uint64_t(dropped.size());
        logLine(QStringLiteral("пропущены байты вне кадра: %1").arg(devlink::toHex(dropped)));
        dropped.clear();
    };
    while (!rx_.isEmpty() && pty_->isOpen() && !stopRequested_.load()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(rx_.constData());
        const int size = int(rx_.size());
        if (!devlink::isHeaderByte0(p[0])) {
            drop();
            continue;
        }
        bool broken = false;
        // Checks as many header bytes as have arrived, so a bad start is dropped at once instead
        // of holding up the line until five bytes are there.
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
        // A negative length means the command byte is unknown, so these bytes cannot be a frame.
        if (payload < 0) {
            drop();
            continue;
        }
        if (hasNibblePayload(command)) {
            for (int k = 5; k < 5 + payload && k < size; ++k)
                if (!isNibble(p[k]))
                    broken = true;
            if (broken) {
                drop();
                continue;
            }
        }
        // The partial frame stays in rx_ and is examined again from its first byte when more input
        // comes.
        if (size < 5 + payload)
            break;
        // Puts the log line about skipped bytes ahead of the lines of the frame that follows them.
        // It locks mutex_ itself, so it must stay outside the locked block below.
        flushDropped();
        const QByteArray frame = rx_.left(5 + payload);
        // The time of the frame's last byte: with a payload of 6 the frame has 11 bytes and this
        // is index 10. The turnaround is counted from here.
        const Clock::time_point complete = rxTimes_[std::size_t(4 + payload)];
        rx_.remove(0, 5 + payload);
        rxTimes_.erase(rxTimes_.begin(), rxTimes_.begin() + 5 + payload);

        std::vector<Planned> plan;
        bool hangUp = false;
        {
            // The lock must end before sendPlan, because sleepUntil takes the same mutex.
            std::lock_guard lk(mutex_);
            hangUp = handleFrame(frame, complete, &plan);
        }
        if (hangUp) {
            doHangUp();
            return;
        }
        sendPlan(plan);
        {
            // Counted after sendPlan has returned, so a thread woken in waitForFrames does not run
            // ahead of the reply.
            std::lock_guard lk(mutex_);
            ++handled_;
        }
        changed_.notify_all();
    }
    flushDropped();
}

}  // namespace emu
