#include "EEPRWThread.h"

#include "DeviceFrame.h"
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
    eep::TransferPlan plan(sizes, analyserHeard_);
    eep::TransferProgressPacer pacer(data_.size());
    for (;;) {
        const eep::PlanStep step = plan.next();
        if (step.kind == eep::PlanStep::Kind::End) {
            repeats_ = plan.repeats();
            faultEvents_ = plan.faultEvents();
            end_ = step.end;
            failed_ = step.end != eep::TransferEnd::Done;
            if (failed_)
                endAddress_ = addressAt(std::min(step.position, data_.size() - 1));
            return;
        }
        if (step.kind == eep::PlanStep::Kind::Checkpoint) {
            plan.setLongestInterval(longestInterval());
            plan.report(checkpoint(line));
            continue;
        }
        if (step.clear == eep::PlanStep::Clear::Buffers)
            line.clearBuffers();
        else if (step.clear == eep::PlanStep::Clear::UntilQuiet)
            clearQuiet(line);
        plan.report(exchange(line, step.position));
        repeats_ = plan.repeats();
        faultEvents_ = plan.faultEvents();
        // The stop button ends the transfer after the exchange in progress, the last included.
        if (terminationRequested()) {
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

eep::LineEvent TEEPRWThread::checkpoint(devlink::SerialLine& line)
{
    // Replies that ran out of step on a slow line show only as bytes trailing the last one:
    // wait until a reply to the last request would have come, then look.
    // To the microsecond: on a fast line the wait is well under a millisecond, and it comes
    // hundreds of times in a transfer.
    return line.pendingWithin(std::chrono::ceil<std::chrono::microseconds>(untilSettled())) > 0
               ? eep::LineEvent::Trailing
               : eep::LineEvent::Quiet;
}

void TEEPRWThread::noteLatency(Clock::duration d)
{
    // A slowly moving average (the plain mean of the first ones): one late reply on a busy
    // machine does not lengthen every wait, nor does the slow first exchange of a run.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    latencySamples_ = std::min(latencySamples_ + 1, kLatencyWarmUp);
    latencyUs_ += (us - latencyUs_) / latencySamples_;
    // Replies out of step come earlier (about four fifths of the time on a slow line): the
    // quarter added in settleTime() covers that. A peak would keep one busy moment of the
    // machine in every later wait.
}

TEEPRWThread::Clock::duration TEEPRWThread::settleTime() const
{
    // Before the first good exchange nothing says how slow the line is: a fault there (half a
    // reply still on its way) waits the longest, or its tail would be read as the next reply.
    if (latencySamples_ == 0)
        return std::chrono::milliseconds(kSettleMaxMs);
    // A reply late by one exchange comes about one exchange time after its request: a dozen ms
    // on a 9600-baud line. A quarter more and half a millisecond cover the jitter of a line.
    const long long us = latencyUs_ + latencyUs_ / 4 + 500;
    return std::chrono::microseconds(std::min<long long>(us, kSettleMaxMs * 1000LL));
}

std::size_t TEEPRWThread::longestInterval() const
{
    if (latencySamples_ < kLatencyWarmUp)
        return eep::TransferPlan::kMaxCheckInterval;
    // A checkpoint waits about settleTime() less the exchange just done. Intervals at least
    // kCheckpointShare such waits long keep the checkpoints a small part of the transfer; on a
    // slow line that is the usual interval, on a fast one (where the wait is mostly the fixed
    // margin for jitter) a longer one, whose rewind still costs only a few dozen waits.
    const long long exchangeUs = std::max<long long>(latencyUs_, 1);
    const long long waitUs = std::chrono::duration_cast<std::chrono::microseconds>(settleTime()).count() - exchangeUs;
    std::size_t n = eep::TransferPlan::kMaxCheckInterval;
    while (n < eep::TransferPlan::kLongestCheckInterval && static_cast<long long>(n) * exchangeUs < kCheckpointShare * waitUs)
        n *= 2;
    return n;
}

TEEPRWThread::Clock::duration TEEPRWThread::untilSettled() const
{
    const auto left = lastWriteAt_ + settleTime() - Clock::now();
    return std::max(left, Clock::duration::zero());
}

int TEEPRWThread::msUntilSettled() const
{
    return int(std::chrono::ceil<std::chrono::milliseconds>(untilSettled()).count());
}

void TEEPRWThread::clearQuiet(devlink::SerialLine& line)
{
    // Part of a reply may still be on its way: clear until the line has been quiet for as long
    // as a reply takes, so that no half reply puts the next ones out of step.
    const int quietMs = int(std::chrono::ceil<std::chrono::milliseconds>(settleTime()).count());
    for (int i = 0; i < kQuietRounds; ++i) {
        line.clearBuffers();
        if (line.pendingWithin(std::max(quietMs, msUntilSettled())) == 0)
            return;
    }
}

namespace {

bool isNibble(char b)
{
    return (std::uint8_t(b) & 0xF0) == 0x80;
}

}  // namespace

eep::LineEvent TEEPRWThread::sendAndReceive(devlink::SerialLine& line, const QByteArray& request, char* reply,
                                            Clock::duration* latency)
{
    // A byte waiting before the request was asked for belongs to no reply of ours; whatever
    // follows would be taken one place late.
    if (line.pending() > 0)
        return eep::LineEvent::Stale;
    const auto written = line.write(request);
    lastWriteAt_ = Clock::now();
    if (written < request.size())
        return eep::LineEvent::WriteShort;
    const auto got = line.read(reply, 2);
    if (got < 2)
        return got == 0 ? eep::LineEvent::NoReply : eep::LineEvent::ShortReply;
    *latency = Clock::now() - lastWriteAt_;
    // Bytes of another kind are noise on the line, not an analyser that refused the byte; a
    // read reply has no echo, so its kind of byte is all there is to see.
    if (!isNibble(reply[0]) || !isNibble(reply[1]))
        return eep::LineEvent::BadReply;
    return eep::LineEvent::Good;
}

eep::LineEvent TEEPRWThread::finishReply(devlink::SerialLine& line, Clock::duration latency)
{
    // Bytes that came with the reply, seen without asking the system again; any that come
    // later are caught before the next request or at the next checkpoint.
    if (line.pendingFromLastRead() > 0)
        return eep::LineEvent::Surplus;
    noteLatency(latency);
    return eep::LineEvent::Good;
}

eep::LineEvent TEEPRWThread::ReadByte(devlink::SerialLine& line, std::uint16_t address, std::uint8_t* value)
{
    char reply[2] = {};
    Clock::duration latency{};
    auto event = sendAndReceive(line, devlink::memoryReadRequest(deviceNumber_, address), reply, &latency);
    if (event == eep::LineEvent::Good)
        event = finishReply(line, latency);
    if (event == eep::LineEvent::Good)
        *value = devlink::decodeDataByte(std::uint8_t(reply[0]), std::uint8_t(reply[1]));
    return event;
}

eep::LineEvent TEEPRWThread::WriteByte(devlink::SerialLine& line, std::uint16_t address, std::uint8_t value)
{
    const QByteArray request = devlink::memoryWriteRequest(deviceNumber_, address, value);
    char reply[2] = {};
    Clock::duration latency{};
    const auto event = sendAndReceive(line, request, reply, &latency);
    if (event != eep::LineEvent::Good)
        return event;
    if (reply[0] != request.at(9) || reply[1] != request.at(10))
        return eep::LineEvent::WrongEcho;
    return finishReply(line, latency);
}
