#pragma once
// The block transfer worker: moves a list of address ranges between an analyser's memory and
// its own data buffer, one byte per exchange, on its own thread and its own port.
//
// TEEP creates it, fills the data buffer before a write, connects `progress` (blocking, so the
// worker waits while the user-interface thread runs the handler) and QThread::finished
// (queued: the end notification on the user-interface thread), starts it, and after the end
// reads the failure flag and, for a read, the data buffer. Between start and end TEEP touches
// only the termination request, an atomic flag; no lock is involved.

#include <QString>
#include <QThread>

#include "SerialLine.h"
#include "LineTiming.h"
#include "TransferPlan.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace eep {

// Decides after which bytes a transfer reports progress: about every hundredth of the total,
// after every byte below 100 bytes. advance() is called once after each byte and says whether
// to report: total 34,816 gives 100 reports, 1,038 gives 103, 5 gives 5.
class TransferProgressPacer {
public:
    explicit TransferProgressPacer(std::size_t total) : step_(total / 100), threshold_(step_) {}
    bool advance()
    {
        ++position_;
        if (position_ <= threshold_)
            return false;
        threshold_ += step_;
        return true;
    }
    std::size_t position() const { return position_; }

private:
    std::size_t step_;
    std::size_t threshold_;
    std::size_t position_ = 0;
};

}  // namespace eep

class TEEPRWThread : public QThread {
    Q_OBJECT
public:
    struct Range {
        std::uint16_t first = 0;
        std::uint16_t last = 0;  // inclusive
    };

    // Copies the ranges (pairs of first and last address; an odd last word is dropped) and
    // allocates the data buffer, zero-filled. Callers pass only ranges with first <= last.
    TEEPRWThread(const QString& portName, bool read, const std::vector<std::uint16_t>& rangeWords,
                 std::uint16_t deviceNumber, QObject* parent = nullptr);
    ~TEEPRWThread() override;

    bool isRead() const { return read_; }
    std::uint16_t deviceNumber() const { return deviceNumber_; }
    const std::vector<Range>& ranges() const { return ranges_; }
    std::size_t total() const { return data_.size(); }
    // Where a memory address lies in the data buffer; nothing when no range holds it.
    std::optional<std::size_t> positionOf(std::uint16_t address) const;
    // All ranges back to back. Touched by the owner only before start and after the end.
    std::vector<std::uint8_t>& data() { return data_; }
    const std::vector<std::uint8_t>& data() const { return data_; }
    // Set when the run begins, cleared only when every byte of every range was exchanged.
    bool failed() const { return failed_; }
    // The system's reason when the run could not open the port, or the text of a port error
    // that ended the run; empty otherwise.
    QString errorText() const { return errorText_; }
    // How the run ended, and the memory address of the exchange it ended at (for the failures of
    // an exchange). Read after the end; Done exactly when failed() is false.
    eep::TransferEnd end() const { return end_; }
    std::uint16_t endAddress() const { return endAddress_; }
    // Exchanges sent again after a failed attempt, and the separate faults that made them.
    // Read after the end.
    int repeats() const { return repeats_; }
    int faultEvents() const { return faultEvents_; }
    // Time the run spent waiting for its progress calls to be handled. Read after the end.
    double handOverSeconds() const { return handOverSeconds_; }
    // The analyser answered a command on this port and device number just before: its first
    // exchange is then repeated like any other. Set before the start.
    void setAnalyserHeard(bool heard) { analyserHeard_ = heard; }
    // The type byte the identification just reported: the value of memory byte
    // devlink::kTypeByteAddress, a byte known before it is read. Set before the start.
    void setAnchor(std::optional<std::uint8_t> typeByte) { anchor_ = typeByte; }
    // Checkpoints of the last run that had no two known bytes to verify with, and the exchanges
    // spent on verification. Read after the end.
    int unverifiedCheckpoints() const { return unverified_; }
    int verifications() const { return verifications_; }
    // The system's error of the port that ended the run, when one did (step and reason).
    bool portErrorWasWrite() const { return portErrorWasWrite_; }
    // Bytes exchanged so far; safe from any thread while the run goes on.
    std::size_t done() const { return done_.load(std::memory_order_relaxed); }

    // Termination request: the run ends after the byte exchange in progress. Safe from any
    // thread at any time. (Named apart from QThread::terminate, which kills the thread.)
    void requestTermination() { terminationRequested_.store(true); }
    bool terminationRequested() const { return terminationRequested_.load(); }

signals:
    // Emitted on the worker thread; connect it with Qt::BlockingQueuedConnection.
    void progress();

protected:
    void run() override;

    // One attempt each: the request with one write, the 2-byte reply with one read, and no
    // byte left over behind the reply. ReadByte stores the byte only on success; `timed`: its
    // times count for the line (the anchor read in a write transfer is a request of another
    // length, so they do not).
    eep::LineEvent ReadByte(devlink::SerialLine& line, std::uint16_t address, std::uint8_t* value,
                            bool timed = true);
    eep::LineEvent WriteByte(devlink::SerialLine& line, std::uint16_t address, std::uint8_t value);

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int kQuietRounds = 20;  // a babbling line is not waited out for ever
    // Early replies in a row, with nothing proven between, before the floor gives way: so many
    // that the transfer would otherwise end at the next one. Noise makes early replies now and
    // then, never pass after pass; a lower floor would let noise ahead of a reply through.
    static constexpr int kEarlyInRowToAllow = devlink::kMaxRepeats;

    void transfer(devlink::SerialLine& line);
    std::uint16_t addressAt(std::size_t position) const;
    eep::LineEvent exchange(devlink::SerialLine& line, std::size_t position);
    eep::LineEvent verify(devlink::SerialLine& line, const eep::KnownByte& known, std::uint8_t* answer);
    eep::LineEvent checkpoint(devlink::SerialLine& line);
    void clearQuiet(devlink::SerialLine& line);
    // Time until a reply to the last request, had it come late, would have arrived.
    Clock::duration untilSettled() const;
    // The steps every one-byte exchange shares: the request out, two bytes of the right kind
    // back, not sooner than the line allows (when `timed`); then nothing left behind them.
    eep::LineEvent sendAndReceive(devlink::SerialLine& line, const QByteArray& request, char* reply, bool timed);
    eep::LineEvent finishReply(devlink::SerialLine& line, bool timed);

    const QString portName_;
    const bool read_;
    const std::uint16_t deviceNumber_;
    std::vector<Range> ranges_;
    std::vector<std::uint8_t> data_;
    bool failed_ = true;
    QString errorText_;
    eep::TransferEnd end_ = eep::TransferEnd::Stopped;
    std::uint16_t endAddress_ = 0;
    int repeats_ = 0;
    int faultEvents_ = 0;
    int unverified_ = 0;
    int verifications_ = 0;
    double handOverSeconds_ = 0;
    bool analyserHeard_ = false;
    bool portErrorWasWrite_ = false;
    std::atomic<std::size_t> done_{0};
    std::optional<std::uint8_t> anchor_;
    eep::LineTiming timing_;       // request written to reply whole
    eep::LineTiming firstTiming_;  // request written to the reply's first byte
    Clock::time_point lastWriteAt_{};
    Clock::duration lastLatency_{};
    Clock::duration lastFirstLatency_{};
    int earlyInRow_ = 0;  // early replies since the last stretch proven
    std::atomic<bool> terminationRequested_{false};
};
