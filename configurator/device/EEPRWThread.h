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

#include <atomic>
#include <cstdint>
#include <vector>

namespace devlink {
class SerialLine;
}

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
    // All ranges back to back. Touched by the owner only before start and after the end.
    std::vector<std::uint8_t>& data() { return data_; }
    const std::vector<std::uint8_t>& data() const { return data_; }
    // Set when the run begins, cleared only when every byte of every range was exchanged.
    bool failed() const { return failed_; }
    // The system's reason when the run could not open the port, or the text of a port error
    // that ended the run; empty otherwise.
    QString errorText() const { return errorText_; }

    // Termination request: the run ends after the byte exchange in progress. Safe from any
    // thread at any time. (Named apart from QThread::terminate, which kills the thread.)
    void requestTermination() { terminationRequested_.store(true); }
    bool terminationRequested() const { return terminationRequested_.load(); }

signals:
    // Emitted on the worker thread; connect it with Qt::BlockingQueuedConnection.
    void progress();

protected:
    void run() override;
    // One exchange each; a failed exchange requests termination (ReadByte then gives 0).
    std::uint8_t ReadByte(devlink::SerialLine& line, std::uint16_t address);
    void WriteByte(devlink::SerialLine& line, std::uint16_t address, std::uint8_t value);

private:
    void transfer(devlink::SerialLine& line);

    const QString portName_;
    const bool read_;
    const std::uint16_t deviceNumber_;
    std::vector<Range> ranges_;
    std::vector<std::uint8_t> data_;
    bool failed_ = true;
    QString errorText_;
    std::atomic<bool> terminationRequested_{false};
};
