#pragma once
// The scripted analyser of the polling tests, on a pseudo-terminal (POSIX only).

#include "PollingTestSupport.h"
#include "PseudoTerminal.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace polltest {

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
