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
    // The port object is made here so that it belongs to this thread; it is closed on every
    // way out, before the end notification reaches the user-interface thread.
    devlink::SerialLine line;
    line.setPortName(portName_);
    line.setTimeouts(devlink::kBlockTransferTimeouts);
    if (!line.open(&errorText_))
        requestTermination();
    if (terminationRequested())
        return;
    try {
        devlink::CloseGuard guard(line);
        transfer(line);
    } catch (const std::exception& e) {
        // A port error ends the run as failed; the flag is still set.
        errorText_ = QString::fromUtf8(e.what());
    } catch (...) {
        errorText_ = QStringLiteral("unknown error");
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
        for (std::uint32_t address = r.first; address <= r.last; ++address) {
            if (read_)
                data_[position] = ReadByte(line, std::uint16_t(address));
            else
                WriteByte(line, std::uint16_t(address), data_[position]);
            // Tested after every byte, the last one included.
            if (terminationRequested())
                return;
            ++position;
            if (pacer.advance())
                emit progress();
        }
        // Bytes nobody asked for: the replies were out of step with the requests somewhere in
        // this range, and a read reply has no echo to show which bytes were whose.
        if (line.pending() > 0)
            return;
    }
    failed_ = false;
}

std::uint8_t TEEPRWThread::ReadByte(devlink::SerialLine& line, std::uint16_t address)
{
    const QByteArray request = devlink::memoryReadRequest(deviceNumber_, address);
    // A byte waiting before the request was asked for belongs to no reply of ours; whatever
    // follows would be taken one place late.
    if (line.pending() > 0 || line.write(request) < request.size()) {
        requestTermination();
        return 0;
    }
    std::uint8_t reply[2] = {};
    if (line.read(reply, 2) < 2) {
        requestTermination();
        return 0;
    }
    return devlink::decodeDataByte(reply[0], reply[1]);
}

void TEEPRWThread::WriteByte(devlink::SerialLine& line, std::uint16_t address, std::uint8_t value)
{
    const QByteArray request = devlink::memoryWriteRequest(deviceNumber_, address, value);
    if (line.pending() > 0 || line.write(request) < request.size()) {
        requestTermination();
        return;
    }
    char reply[2] = {};
    if (line.read(reply, 2) < 2 || reply[0] != request.at(9) || reply[1] != request.at(10))
        requestTermination();
}
