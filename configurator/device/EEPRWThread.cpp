#include "EEPRWThread.h"

#include "DeviceFrame.h"
#include "SerialLine.h"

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
    for (const Range& r : ranges_) {
        if (r.last < r.first)
            continue;
        line.clearBuffers();
        const std::size_t rangeStart = position;
        std::uint32_t address = r.first;
        int tries = 0;             // failed attempts of the exchange at position
        std::size_t stepBacks = 0;  // repeats of an earlier exchange owed to late bytes
        while (address <= r.last) {
            const Fault fault = attempt(line, std::uint16_t(address), position);
            // The stop button still ends the transfer after the exchange in progress.
            if (fault != Fault::None && terminationRequested())
                return;
            if (fault == Fault::Stale && tries == 0 && position > rangeStart
                && stepBacks < std::size_t(devlink::kMaxRepeats)) {
                // Bytes waiting before a request came late from the exchange before it: that
                // reply may have been someone else's, so that exchange is done again.
                ++stepBacks;
                ++repeats_;
                line.clearBuffers();
                --address;
                --position;
                tries = 0;
                continue;
            }
            if (fault != Fault::None) {
                // An analyser that never answered is reported at once: it may not be there.
                if (!answered_ || tries >= devlink::kMaxRepeats) {
                    endAt(fault, std::uint16_t(address));
                    return;
                }
                ++tries;
                ++repeats_;
                line.clearBuffers();
                continue;
            }
            answered_ = true;
            tries = 0;
            // Tested after every byte, the last one included.
            if (terminationRequested())
                return;
            ++position;
            ++address;
            // A byte done again after a step back has been reported already.
            if (position > done_.load(std::memory_order_relaxed)) {
                done_.store(position, std::memory_order_relaxed);
                stepBacks = 0;
                if (pacer.advance())
                    emit progress();
            }
        }
    }
    failed_ = false;
    end_ = TransferEnd::Done;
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
