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
    end_ = TransferEnd::Stopped;
    // The port object is made here so that it belongs to this thread; it is closed on every
    // way out, before the end notification reaches the user-interface thread.
    devlink::SerialLine line;
    line.setPortName(portName_);
    line.setTimeouts(devlink::kBlockTransferTimeouts);
    if (!line.open(&errorText_)) {
        end_ = TransferEnd::OpenFailed;
        requestTermination();
    }
    if (terminationRequested())
        return;
    try {
        devlink::CloseGuard guard(line);
        transfer(line);
    } catch (const devlink::SerialError& e) {
        // A port error ends the run as failed; the flag is still set.
        end_ = TransferEnd::PortError;
        errorText_ = e.reason();
        portErrorWasWrite_ = e.step() == devlink::SerialError::Step::Write;
    } catch (const std::exception& e) {
        end_ = TransferEnd::PortError;
        errorText_ = QString::fromUtf8(e.what());
    } catch (...) {
        end_ = TransferEnd::PortError;
    }
}

void TEEPRWThread::transfer(devlink::SerialLine& line)
{
    TransferProgressPacer pacer(data_.size());
    std::size_t position = 0;
    std::size_t sent = 0;  // positions sent at least once; sending one of them again is a repeat
    for (const Range& r : ranges_) {
        if (r.last < r.first)
            continue;
        line.clearBuffers();
        const std::size_t rangeStart = position;
        int tries = 0;                      // failed attempts of the exchange at position
        int rewinds = 0;                    // rewinds since the transfer last got further
        std::size_t verified = rangeStart;  // replies up to here were in step with the requests
        const std::size_t rangeEnd = rangeStart + std::size_t(r.last - r.first) + 1;
        while (position <= rangeEnd) {
            const bool checkpoint =
                position > verified && (position == rangeEnd || (position - rangeStart) % kCheckpointExchanges == 0);
            if (checkpoint) {
                // Replies that ran out of step on a slow line show only as bytes trailing the
                // last one: wait as long as a reply takes before trusting what came since the
                // last checkpoint.
                if (line.pendingWithin(settleMs()) > 0) {
                    if (rewinds >= devlink::kMaxRepeats) {
                        endAt(Fault::Surplus, std::uint16_t(r.first + (position - 1 - rangeStart)));
                        return;
                    }
                    ++rewinds;
                    clearQuiet(line);
                    position = verified;
                    tries = 0;
                    continue;
                }
                verified = position;
            }
            if (position == rangeEnd)
                break;
            const auto address = std::uint16_t(r.first + (position - rangeStart));
            if (position < sent)
                ++repeats_;
            else
                sent = position + 1;
            const auto began = std::chrono::steady_clock::now();
            const Fault fault = attempt(line, address, position);
            if (fault == Fault::None)
                noteLatency(std::chrono::steady_clock::now() - began);
            // The stop button still ends the transfer after the exchange in progress.
            if (fault != Fault::None && terminationRequested())
                return;
            if ((fault == Fault::Surplus || (fault == Fault::Stale && tries == 0)) && answered_
                && rewinds < devlink::kMaxRepeats) {
                // Bytes that came late show replies out of step with the requests since up to
                // two exchanges back (one when found behind this reply): a read reply has no
                // echo to tell whose it was, so those exchanges are done again.
                const std::size_t back = fault == Fault::Stale ? 2 : 1;
                ++rewinds;
                clearQuiet(line);
                position = std::max(verified, position >= back ? position - back : 0);
                tries = 0;
                continue;
            }
            if (fault != Fault::None) {
                // An analyser that never answered is reported at once: it may not be there.
                if (!answered_ || tries >= devlink::kMaxRepeats) {
                    endAt(fault, address);
                    return;
                }
                ++tries;
                clearQuiet(line);
                continue;
            }
            answered_ = true;
            tries = 0;
            // Tested after every byte, the last one included.
            if (terminationRequested())
                return;
            ++position;
            // A byte done again after a rewind has been reported already.
            if (position > done_.load(std::memory_order_relaxed)) {
                done_.store(position, std::memory_order_relaxed);
                rewinds = 0;
                if (pacer.advance())
                    emit progress();
            }
        }
    }
    failed_ = false;
    end_ = TransferEnd::Done;
}

void TEEPRWThread::noteLatency(std::chrono::steady_clock::duration d)
{
    // A slowly moving average: one late reply on a busy machine does not lengthen every wait.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    latencyUs_ = latencyUs_ == 0 ? us : latencyUs_ + (us - latencyUs_) / 16;
    // Replies out of step come early, so the average sinks then: the wait keeps its peak.
    peakLatencyUs_ = std::max(peakLatencyUs_, latencyUs_);
}

void TEEPRWThread::clearQuiet(devlink::SerialLine& line)
{
    // On a slow line part of a reply may still be on its way: clear until the line has been
    // quiet for as long as a reply takes, so that no half reply puts the next ones out of step.
    for (int i = 0; i < kQuietRounds; ++i) {
        line.clearBuffers();
        if (line.pendingWithin(settleMs()) == 0)
            return;
    }
}

int TEEPRWThread::settleMs() const
{
    // A trailing reply comes within about one exchange of the last: a dozen ms on a
    // 9600-baud line, the least wait on a fast one.
    return int(std::clamp<long long>(peakLatencyUs_ / 1000 + 1, 1, kSettleMaxMs));
}

TEEPRWThread::Fault TEEPRWThread::attempt(devlink::SerialLine& line, std::uint16_t address, std::size_t position)
{
    if (read_) {
        std::uint8_t value = 0;
        const Fault f = ReadByte(line, address, &value);
        if (f == Fault::None)
            data_[position] = value;
        return f;
    }
    return WriteByte(line, address, data_[position]);
}

void TEEPRWThread::endAt(Fault fault, std::uint16_t address)
{
    endAddress_ = address;
    requestTermination();
    if (!answered_ && (fault == Fault::NoReply || fault == Fault::ShortReply))
        end_ = TransferEnd::NoAnswer;
    else if (fault == Fault::NoReply)
        end_ = TransferEnd::Silent;
    else if (fault == Fault::WrongEcho)
        end_ = TransferEnd::NotConfirmed;
    else
        end_ = TransferEnd::Garbled;
}

TEEPRWThread::Fault TEEPRWThread::ReadByte(devlink::SerialLine& line, std::uint16_t address, std::uint8_t* value)
{
    const QByteArray request = devlink::memoryReadRequest(deviceNumber_, address);
    // A byte waiting before the request was asked for belongs to no reply of ours; whatever
    // follows would be taken one place late.
    if (line.pending() > 0)
        return Fault::Stale;
    if (line.write(request) < request.size())
        return Fault::WriteShort;
    std::uint8_t reply[2] = {};
    const auto got = line.read(reply, 2);
    if (got < 2)
        return got == 0 ? Fault::NoReply : Fault::ShortReply;
    // A read reply has no echo: bytes behind it are the only sign that it was not ours.
    if (line.pending() > 0)
        return Fault::Surplus;
    *value = devlink::decodeDataByte(reply[0], reply[1]);
    return Fault::None;
}

TEEPRWThread::Fault TEEPRWThread::WriteByte(devlink::SerialLine& line, std::uint16_t address, std::uint8_t value)
{
    const QByteArray request = devlink::memoryWriteRequest(deviceNumber_, address, value);
    if (line.pending() > 0)
        return Fault::Stale;
    if (line.write(request) < request.size())
        return Fault::WriteShort;
    char reply[2] = {};
    const auto got = line.read(reply, 2);
    if (got < 2)
        return got == 0 ? Fault::NoReply : Fault::ShortReply;
    if (reply[0] != request.at(9) || reply[1] != request.at(10))
        return Fault::WrongEcho;
    if (line.pending() > 0)
        return Fault::Surplus;
    return Fault::None;
}
