#pragma once
// Shared pieces of the polling tests: building result records on the wire, waiting on the
// event loop, and a scripted analyser on a pseudo-terminal.

#include "DeviceFrame.h"
#include "MeasurementResult.h"
#include "PseudoTerminal.h"
#include "ServeUntil.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace polltest {

using Record = std::array<std::uint8_t, tarvo::kResultRecordSize>;

// A record from its fields; slots not named hold the word 0.
inline Record makeRecord(std::uint32_t mask, std::uint16_t flags, std::uint8_t calibration,
                         const std::map<int, std::uint32_t>& words = {})
{
    Record r{};
    for (int i = 0; i < 4; ++i)
        r[devlink::kTarvoMaskAt + i] = std::uint8_t(mask >> (8 * i));
    r[devlink::kTarvoFlagsAt] = std::uint8_t(flags);
    r[devlink::kTarvoFlagsAt + 1] = std::uint8_t(flags >> 8);
    r[devlink::kTarvoCalibrationAt] = calibration;
    for (const auto& [slot, word] : words)
        for (int i = 0; i < 4; ++i)
            r[devlink::tarvoValueAt(slot) + i] = std::uint8_t(word >> (8 * i));
    return r;
}

// Upper nibble given to reply byte i.
using HighBits = std::function<std::uint8_t(int)>;
inline HighBits highBits(std::uint8_t fixed)
{
    return [fixed](int) { return fixed; };
}

// The 234-byte reply to command 6: nibble pairs, then the echo.
inline QByteArray resultReply(const Record& r, std::uint16_t deviceNumber, const HighBits& high = highBits(0x80))
{
    QByteArray out;
    for (int i = 0; i < tarvo::kResultRecordSize; ++i) {
        out.append(char((r[i] & 0x0F) | high(2 * i)));
        out.append(char((r[i] >> 4) | high(2 * i + 1)));
    }
    const devlink::AddressHeader h = devlink::addressHeader(deviceNumber);
    out.append(reinterpret_cast<const char*>(h.data()), 4);
    return out;
}

inline tarvo::TPollReply pollReply(const QByteArray& bytes, std::uint8_t status)
{
    tarvo::TPollReply reply;
    reply.Status = status;
    for (int i = 0; i < bytes.size() && i < tarvo::kPollReplySize; ++i)
        reply.Data[i] = std::uint8_t(bytes[i]);
    return reply;
}

inline QByteArray echo(std::uint16_t deviceNumber)
{
    const devlink::AddressHeader h = devlink::addressHeader(deviceNumber);
    return QByteArray(reinterpret_cast<const char*>(h.data()), 4);
}

// Filler data bytes followed by the echo: a reply of `length` bytes in all.
inline QByteArray dataThenEcho(int length, std::uint16_t deviceNumber, char fill = char(0x85))
{
    return QByteArray(length - 4, fill) + echo(deviceNumber);
}

// An analyser played by the test: every 5-byte request is recorded and answered with the next
// reply of the script; past the end of the script it stays silent.
class ScriptedPeer {
public:
    explicit ScriptedPeer(emu::PseudoTerminal& pty) : pty_(pty) {}
    ~ScriptedPeer() { stop(); }

    void start(std::vector<QByteArray> replies)
    {
        replies_ = std::move(replies);
        thread_ = std::thread([this] { loop(); });
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<QByteArray> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<int> commands() const
    {
        std::vector<int> out;
        for (const QByteArray& r : requests())
            out.push_back(std::uint8_t(r[4]));
        return out;
    }

private:
    void loop()
    {
        QByteArray pending;
        std::size_t next = 0;
        while (!stop_) {
            pending += pty_.readSome(std::chrono::milliseconds(10));
            while (pending.size() >= 5) {
                const QByteArray request = pending.left(5);
                pending.remove(0, 5);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(request);
                }
                if (next < replies_.size())
                    pty_.writeAll(replies_[next]);
                ++next;
            }
        }
    }

    emu::PseudoTerminal& pty_;
    std::vector<QByteArray> replies_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<QByteArray> requests_;
};

}  // namespace polltest
