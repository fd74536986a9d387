#include "EEPRWThread.h"

#include "DeviceFrame.h"
#include "MemoryMap.h"
#include "SerialLine.h"

#include <algorithm>
#include <chrono>
#include <exception>

TEEPRWThread::TEEPRWThread(const QString& portName, bool read, const std::vector<std::uint16_t>& rangeWords,
                           std::uint16_t deviceNumber, QObject* parent)
    : QThread(parent), portName_(portName), read_(read), deviceNumber_(deviceNumber)
{
    const std::size_t count = rangeWords.size() / 2;
    ranges_.reserve(count);
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Range r{rangeWords[2 * i], rangeWords[2 * i + 1]};
        ranges_.push_back(r);
        if (r.last >= r.first)
            total += std::size_t(r.last - r.first) + 1;
    }
    data_.assign(total, 0);
}

TEEPRWThread::~TEEPRWThread()
{
    requestTermination();
    wait();
}

void TEEPRWThread::run()
{
    failed_ = true;
    end_ = eep::TransferEnd::Stopped;
    // The port object is made here so that it belongs to this thread; it is closed on every
    // way out, before the end notification reaches the user-interface thread.
    devlink::SerialLine line;
    line.setPortName(portName_);
    line.setTimeouts(devlink::kBlockTransferTimeouts);
    if (!line.open(&errorText_)) {
        end_ = eep::TransferEnd::OpenFailed;
        return;
    }
    if (terminationRequested())
        return;
    try {
        devlink::CloseGuard guard(line);
        transfer(line);
    } catch (const devlink::SerialError& e) {
        // A port error ends the run as failed; the flag is still set.
        end_ = eep::TransferEnd::PortError;
        errorText_ = e.reason();
        portErrorWasWrite_ = e.step() == devlink::SerialError::Step::Write;
    } catch (const std::exception& e) {
        end_ = eep::TransferEnd::PortError;
        errorText_ = QString::fromUtf8(e.what());
    } catch (...) {
        end_ = eep::TransferEnd::PortError;
    }
}

void TEEPRWThread::transfer(devlink::SerialLine& line)
{
    std::vector<std::size_t> sizes;
    for (const Range& r : ranges_)
        sizes.push_back(r.last >= r.first ? std::size_t(r.last - r.first) + 1 : 0);
    // A write that covers the type byte may change it: its own bytes are known anyway.
    const auto anchor = read_ || !positionOf(devlink::kTypeByteAddress) ? anchor_ : std::nullopt;
    eep::TransferPlan plan(sizes, analyserHeard_, data_, !read_, anchor);
    eep::TransferProgressPacer pacer(data_.size());
    std::size_t verified = 0;
    int rewinds = 0;
    for (;;) {
        const eep::PlanStep step = plan.next();
        if (step.kind == eep::PlanStep::Kind::End) {
            repeats_ = plan.repeats();
            faultEvents_ = plan.faultEvents();
            unverified_ = plan.unverifiedCheckpoints();
            end_ = step.end;
            failed_ = step.end != eep::TransferEnd::Done;
            if (failed_)
                endAddress_ = addressAt(std::min(step.position, data_.size() - 1));
            return;
        }
        if (step.kind == eep::PlanStep::Kind::Checkpoint) {
            plan.report(checkpoint(line));
        } else if (step.kind == eep::PlanStep::Kind::Verify) {
            ++verifications_;
            std::uint8_t answer = 0;
            const eep::LineEvent e = verify(line, step.known, &answer);
            plan.report(e, e == eep::LineEvent::Mismatch ? std::optional(answer) : std::nullopt);
        } else {
            if (step.clear == eep::PlanStep::Clear::Buffers)
                line.clearBuffers();
            else if (step.clear == eep::PlanStep::Clear::UntilQuiet)
                clearQuiet(line);
            plan.report(exchange(line, step.position));
        }
        // The times of a stretch count once it is proven in step, and never when it was not.
        if (plan.verified() != verified) {
            verified = plan.verified();
            timing_.proven();
            firstTiming_.proven();
            earlyInRow_ = 0;
        }
        if (plan.rewinds() != rewinds) {
            rewinds = plan.rewinds();
            timing_.discard();
            firstTiming_.discard();
        }
        repeats_ = plan.repeats();
        faultEvents_ = plan.faultEvents();
        // The stop button ends the transfer after the exchange in progress; once the last byte
        // is in, only the proof that it was in step is left, and that is finished.
        const bool proving = plan.position() == plan.total() && plan.next().kind != eep::PlanStep::Kind::Exchange;
        if (terminationRequested() && !proving) {
            end_ = eep::TransferEnd::Stopped;
            return;
        }
        // Progress counts new ground only: a byte done again after a rewind was reported.
        while (done_.load(std::memory_order_relaxed) < plan.furthest()) {
            done_.fetch_add(1, std::memory_order_relaxed);
            if (pacer.advance()) {
                const auto began = Clock::now();
                emit progress();
                handOverSeconds_ += std::chrono::duration<double>(Clock::now() - began).count();
            }
        }
    }
}

std::optional<std::size_t> TEEPRWThread::positionOf(std::uint16_t address) const
{
    std::size_t position = 0;
    for (const Range& r : ranges_) {
        if (r.last < r.first)
            continue;
        if (r.first <= address && address <= r.last)
            return position + std::size_t(address - r.first);
        position += std::size_t(r.last - r.first) + 1;
    }
    return std::nullopt;
}

std::uint16_t TEEPRWThread::addressAt(std::size_t position) const
{
    for (const Range& r : ranges_) {
        if (r.last < r.first)
            continue;
        const std::size_t count = std::size_t(r.last - r.first) + 1;
        if (position < count)
            return std::uint16_t(r.first + position);
        position -= count;
    }
    return ranges_.empty() ? 0 : ranges_.back().last;
}

eep::LineEvent TEEPRWThread::exchange(devlink::SerialLine& line, std::size_t position)
{
    const std::uint16_t address = addressAt(position);
    if (read_) {
        std::uint8_t value = 0;
        const eep::LineEvent e = ReadByte(line, address, &value);
        if (e == eep::LineEvent::Good)
            data_[position] = value;
        return e;
    }
    return WriteByte(line, address, data_[position]);
}

eep::LineEvent TEEPRWThread::verify(devlink::SerialLine& line, const eep::KnownByte& known, std::uint8_t* answer)
{
    // A read asks again for a byte whose value is known; a write writes a byte it wrote
    // before once more, whose echo is known. The anchor is always read: in a write transfer
    // its time is of another length of request, so it is not held against the writes'.
    if (known.anchor || read_) {
        const auto address = known.anchor ? std::uint16_t(devlink::kTypeByteAddress) : addressAt(known.position);
        std::uint8_t value = 0;
        const eep::LineEvent e = ReadByte(line, address, &value, read_);
        if (e != eep::LineEvent::Good)
            return e;
        *answer = value;
        return value == known.value ? eep::LineEvent::Good : eep::LineEvent::Mismatch;
    }
    return WriteByte(line, addressAt(known.position), known.value);
}

eep::LineEvent TEEPRWThread::checkpoint(devlink::SerialLine& line)
{
    // Replies out of step by more than the verification can see show as bytes trailing the
    // last one: wait until a reply to the last request would have come, then look. To the
    // microsecond: on a fast line the wait is well under a millisecond.
    return line.pendingWithin(std::chrono::ceil<std::chrono::microseconds>(untilSettled())) > 0
               ? eep::LineEvent::Trailing
               : eep::LineEvent::Quiet;
}

TEEPRWThread::Clock::duration TEEPRWThread::untilSettled() const
{
    const auto left = lastWriteAt_ + std::chrono::microseconds(timing_.settleUs()) - Clock::now();
    return std::max(left, Clock::duration::zero());
}

void TEEPRWThread::clearQuiet(devlink::SerialLine& line)
{
    // Part of a reply may still be on its way: clear until the line has been quiet for as long
    // as the slowest reply takes, so that no half reply puts the next ones out of step.
    const auto quiet = std::chrono::microseconds(timing_.settleUs());
    for (int i = 0; i < kQuietRounds; ++i) {
        line.clearBuffers();
        const auto wait = std::max<Clock::duration>(quiet, untilSettled());
        if (line.pendingWithin(std::chrono::ceil<std::chrono::microseconds>(wait)) == 0)
            return;
    }
}

eep::LineEvent TEEPRWThread::sendAndReceive(devlink::SerialLine& line, const QByteArray& request, char* reply,
                                            bool timed)
{
    // A byte waiting before the request was asked for belongs to no reply of ours; whatever
    // follows would be taken one place late.
    if (line.pending() > 0)
        return eep::LineEvent::Stale;
    const auto written = line.write(request);
    lastWriteAt_ = Clock::now();
    if (written < request.size())
        return eep::LineEvent::WriteShort;
    // The two bytes one at a time, each within what is left of the one read time-out: when the
    // first came tells more than when the reply was whole. A byte left over from a reply before
    // (half a reply late) comes right after the request, where the reply's own first byte
    // cannot; the second byte would then come on time and hide it.
    if (line.read(reply, 1) < 1)
        return eep::LineEvent::NoReply;
    const auto firstAt = Clock::now();
    const devlink::Timeouts timeouts = line.timeouts();
    devlink::Timeouts rest = timeouts;
    rest.readTotalConstant = std::max(
        1, timeouts.readTotalConstant - int(std::chrono::duration_cast<std::chrono::milliseconds>(firstAt - lastWriteAt_).count()));
    line.setTimeouts(rest);
    const auto got = line.read(reply + 1, 1);
    line.setTimeouts(timeouts);
    if (got < 1)
        return eep::LineEvent::ShortReply;
    lastLatency_ = Clock::now() - lastWriteAt_;
    lastFirstLatency_ = firstAt - lastWriteAt_;
    // Bytes of another kind are noise on the line, not an analyser that refused the byte; a
    // read reply has no echo, so its kind of byte is all there is to see.
    if (!devlink::isNibbleByte(std::uint8_t(reply[0])) || !devlink::isNibbleByte(std::uint8_t(reply[1])))
        return eep::LineEvent::BadReply;
    // Sooner than any reply proven in step: the reply of an earlier request, or noise.
    const auto firstUs = std::chrono::duration_cast<std::chrono::microseconds>(lastFirstLatency_).count();
    const auto wholeUs = std::chrono::duration_cast<std::chrono::microseconds>(lastLatency_).count();
    if (timed && (firstTiming_.early(firstUs) || timing_.early(wholeUs))) {
        // Early again and again with nothing proven between: the line is faster than when it
        // was first measured, not out of step every time.
        if (++earlyInRow_ >= kEarlyInRowToAllow) {
            firstTiming_.allow(firstUs);
            timing_.allow(wholeUs);
        }
        return eep::LineEvent::Early;
    }
    return eep::LineEvent::Good;
}

eep::LineEvent TEEPRWThread::finishReply(devlink::SerialLine& line, bool timed)
{
    // Bytes that came with the reply, seen without asking the system again; any that come
    // later are caught before the next request or at the next checkpoint.
    if (line.pendingFromLastRead() > 0)
        return eep::LineEvent::Surplus;
    if (timed) {
        timing_.note(std::chrono::duration_cast<std::chrono::microseconds>(lastLatency_).count());
        firstTiming_.note(std::chrono::duration_cast<std::chrono::microseconds>(lastFirstLatency_).count());
    }
    return eep::LineEvent::Good;
}

eep::LineEvent TEEPRWThread::ReadByte(devlink::SerialLine& line, std::uint16_t address, std::uint8_t* value,
                                      bool timed)
{
    char reply[2] = {};
    auto event = sendAndReceive(line, devlink::memoryReadRequest(deviceNumber_, address), reply, timed);
    if (event == eep::LineEvent::Good)
        event = finishReply(line, timed);
    if (event == eep::LineEvent::Good)
        *value = devlink::decodeDataByte(std::uint8_t(reply[0]), std::uint8_t(reply[1]));
    return event;
}

eep::LineEvent TEEPRWThread::WriteByte(devlink::SerialLine& line, std::uint16_t address, std::uint8_t value)
{
    const QByteArray request = devlink::memoryWriteRequest(deviceNumber_, address, value);
    char reply[2] = {};
    const auto event = sendAndReceive(line, request, reply, true);
    if (event != eep::LineEvent::Good)
        return event;
    if (reply[0] != request.at(9) || reply[1] != request.at(10)) {
        // Bytes still coming behind a wrong echo mean noise ran ahead of it: the line garbled
        // the reply, the analyser did not refuse the byte.
        const auto wait = std::chrono::ceil<std::chrono::microseconds>(untilSettled());
        return line.pendingWithin(wait) > 0 ? eep::LineEvent::Surplus : eep::LineEvent::WrongEcho;
    }
    return finishReply(line, true);
}
