#pragma once
// One serial port as the analyser protocol uses it: 9600 baud, 8 data bits, odd parity,
// 1 stop bit, no flow control, DTR and RTS inactive, exclusive access, reads and writes
// bounded by total time-outs. All calls come from the thread that opened the port. On Linux
// the port is the device's own descriptor, kept off our other programs by an advisory lock
// that dies with its holder; on Windows it is a Win32 communications handle (Qt's serial port
// does not receive under Wine, where the Windows build is tested).

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#ifndef Q_OS_WIN
struct termios;
#endif

namespace devlink {

// A failure of the port after it was opened (read, write or buffer clearing refused by the
// system, or a peer that hung up). Carries the step that failed and the system's reason.
class SerialError : public std::runtime_error {
public:
    enum class Step { Read, Write, Clear, NotOpen };
    // The error number of the call that failed, or this for a line that was hung up (the
    // adapter pulled out, the peer gone) without one.
    static constexpr int kHangUp = -1;
    SerialError(Step step, const QString& reason);
    // The reason in Russian from the error number (devlink::portSystemReason).
    SerialError(Step step, int systemError);
    Step step() const { return step_; }
    QString reason() const { return reason_; }
    // The error number it was made from; 0 when it was made from a text.
    int systemError() const { return systemError_; }
    // "read: <reason>", for logs; the user is shown lineFailureMessage() instead.
    QString text() const { return QString::fromUtf8(what()); }

private:
    Step step_;
    QString reason_;
    int systemError_ = 0;
};

struct Timeouts {
    int readTotalConstant = 400;     // ms
    int readTotalMultiplier = 0;     // ms per requested byte
    int writeTotalConstant = 1000;   // ms
    int writeTotalMultiplier = 100;  // ms per byte
};

// The time-outs of the three users of the line.
inline constexpr Timeouts kSingleShotTimeouts{400, 0, 1000, 100};
inline constexpr Timeouts kBlockTransferTimeouts{800, 0, 1000, 100};
inline constexpr Timeouts kPollingTimeouts{50, 1, 1000, 100};

class SerialLine {
public:
    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    void setPortName(const QString& name);  // takes effect at the next open
    QString portName() const { return name_; }
    void setTimeouts(const Timeouts& t) { timeouts_ = t; }
    Timeouts timeouts() const { return timeouts_; }

    // Opens the named device exclusively and applies the line settings; false (with the
    // system's reason) when it cannot be opened or configured. The port then stays closed.
    bool open(QString* errorText = nullptr);
    bool isOpen() const;
    void close();  // does nothing when closed

    // The following throw SerialError on a failure of the system.
    void clearBuffers();
    // Writes and waits until sent or the write time-out has run out; returns the count sent.
    std::int64_t write(const void* data, std::int64_t count);
    std::int64_t write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Reads up to count bytes: returns as soon as count have arrived or when the read
    // time-out (constant + multiplier * count) has run out; 0 when nothing came. A wake-up
    // without a byte (another program on the port took it) is waited past, not an error; a
    // hang-up is (SerialError with kHangUp or the error number of the read).
    std::int64_t read(void* buffer, std::int64_t count);
    // Bytes that have arrived and not been read, without waiting.
    std::int64_t pending();
    // Of those, the ones that came with the last read from the driver (a read takes all there
    // is): no call to the system, for a check right after a read. What arrived later shows in
    // pending().
    std::int64_t pendingFromLastRead();
    // As pending(), but when none are there waits up to ms for a byte to arrive.
    std::int64_t pendingWithin(int ms) { return pendingWithin(std::chrono::milliseconds(ms)); }
    // The same to the microsecond: on a fast line a wait for a late reply is a fraction of a
    // millisecond, and rounding it up to whole ones would cost more than the exchanges.
    std::int64_t pendingWithin(std::chrono::microseconds wait);
    // Clears both buffers until the line has stayed quiet for quietMs (at most `rounds` times, so
    // that a babbling line is not waited out for ever); true when it went quiet.
    bool clearUntilQuiet(int quietMs, int rounds = 20);
    // The port checks parity on input. On Linux a character with a parity or framing error is
    // dropped instead of delivered (bad characters ignored); on Windows the driver checks the
    // odd parity it was set to, with no replacement character.
    bool dropsBadCharacters() const;
    // Receive loop: reads until length bytes are in or a read delivers nothing. Never stores
    // more than length bytes. Returns the count received.
    std::int64_t receive(void* buffer, std::int64_t length);

private:
    QString name_ = QStringLiteral("COM1");
    Timeouts timeouts_;
#ifdef Q_OS_WIN
    // Sets the port's time-outs to t unless they are so already (a call to the driver each);
    // false, with GetLastError's code, when the driver refused them.
    bool applyTimeouts(const Timeouts& t);
    [[noreturn]] void fail(SerialError::Step step);
    void* handle_ = nullptr;  // the HANDLE of the open port
    void* claim_ = nullptr;   // the named object that keeps our other programs off the port
    Timeouts applied_{-1, -1, -1, -1};
    // A byte a wait for the line took from the driver, handed out by the next read.
    QByteArray held_;
#else
    void restoreLatency();
    std::int64_t writeDirect(const void* data, std::int64_t count);
    std::int64_t readDirect(char* out, std::int64_t count);
    std::int64_t takeHeld(char* out, std::int64_t count);
    int fd_ = -1;
    // The device's settings before the open, given back at close.
    std::unique_ptr<::termios> saved_;
    // Bytes taken from the driver beyond those asked for, handed out by the next reads: a read
    // takes all there is, so that pendingFromLastRead() sees what came with it.
    QByteArray held_;
    bool lowLatencySet_ = false;  // we asked the adapter for low latency and owe it back
    bool exclusiveSet_ = false;   // we set the device's exclusive mode and clear it at close
#endif
};

// Closes a SerialLine on every way out of a scope.
class CloseGuard {
public:
    explicit CloseGuard(SerialLine& line) : line_(line) {}
    ~CloseGuard() { line_.close(); }

private:
    SerialLine& line_;
};

// The single exchange of the single-shot commands: set the name, open, clear both buffers,
// write the pieces, receive the reply with the receive loop, close, judge the reply: its echo
// of the header, the kind of its other bytes, and what came right behind it.
// WrongEcho: a reply of full length that is not the analyser's answer (another echo, a clock
// digit that is no nibble, our own request coming back, or a second answer behind the first).
enum class ExchangeOutcome { Ok, OpenFailed, ShortReply, WrongEcho };

struct ExchangeResult {
    ExchangeOutcome outcome = ExchangeOutcome::OpenFailed;
    QByteArray reply;   // bytes received (at most replyLength)
    QString openError;  // the system's reason when the port could not be opened
    int repeats = 0;    // times the frame was sent again after a failed attempt
};

// How often a failed exchange is tried again, the buffers cleared before each repeat, the same
// frame sent unchanged. Silence (no byte at all) is repeated only when the caller knows the
// analyser answers, so that an absent analyser is reported as fast as without repeats.
struct RepeatPolicy {
    int maxRepeats = 0;
    bool repeatSilence = false;
};
// How long a reply of replyLength bytes takes on the 9600-baud line, rounded up, plus 1 ms.
int quietTimeMs(int replyLength);
// Repeats after a failed exchange of a noisy line; reading or writing a byte again is harmless.
inline constexpr int kMaxRepeats = 3;

// The same exchange on a line that is already open and stays open (clear both buffers, write
// the pieces, receive, judge the echo, repeat as the policy allows): for a series of exchanges
// on one port. Errors raised by the port pass to the caller (SerialError); the line is left to
// the caller.
ExchangeResult exchangeOnOpenLine(SerialLine& line, const std::vector<QByteArray>& writes, int replyLength,
                                  const QByteArray& header, RepeatPolicy policy = {});

// Errors raised by the port after opening pass to the caller (SerialError), the port closed.
ExchangeResult singleExchange(SerialLine& line, const QString& portName, const std::vector<QByteArray>& writes,
                              int replyLength, const QByteArray& header, RepeatPolicy policy = {});

}  // namespace devlink
