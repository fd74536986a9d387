#pragma once
// An analyser on a pseudo-terminal: answers device frames like an analyser of the
// Ardvik/Movena families (memory, control byte, identification, clock) or like a Tarvo-2
// (result record polling), with deterministic faults and optional wire timing, so that the
// programs and their tests can run without an analyser.

#include "MemoryMap.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace emu {

class PseudoTerminal;

enum class Personality { Ardvik, Tarvo2 };

// Which frames a fault hits. Frames addressed to this analyser are numbered from 1 in order
// of arrival (all commands together).
struct FrameSelection {
    struct Range {
        std::uint64_t first = 0;
        std::uint64_t last = 0;  // 0: open end
    };
    std::vector<Range> ranges;
    std::uint64_t every = 0;  // every Nth frame (N, 2N, ...); 0: not used
    bool all = false;

    bool empty() const { return !all && every == 0 && ranges.empty(); }
    bool matches(std::uint64_t frameNumber) const;

    // "all", "K", "K-M", "K-", "every:N", several joined by commas. False on bad text.
    static bool parse(const QString& text, FrameSelection* out, QString* error = nullptr);
    QString toString() const;
};

enum class ControlFailure { None, Begin, End, Both };

// A further analyser on the same line: its own number, type, memory and clock.
struct Analyser {
    std::uint16_t deviceNumber = 0;
    int typeByte = -1;   // as Options::typeByte
    QString memoryFile;  // as Options::memoryFile
};

struct Options {
    Personality personality = Personality::Ardvik;
    std::uint16_t deviceNumber = 0;
    // Type byte answered to command 8; -1: byte 2045 of a loaded memory file when it is a
    // known type, else 11.
    int typeByte = -1;
    QString memoryFile;  // .bin to load; empty: generated content
    // More analysers answering on the same pseudo-terminal (a bus); faults, timing and frame
    // numbers are shared by all. Every other device number gets no answer.
    std::vector<Analyser> moreAnalysers;
    QString linkPath;  // publish the slave here; empty: no link

    // Faults.
    FrameSelection noReply;     // the frame is lost: not carried out, not answered
    FrameSelection lostReply;   // the frame is carried out, its reply lost on the line
    FrameSelection shortReply;  // only the first shortKeep bytes of the reply are sent
    int shortKeep = -1;         // -1: half the reply, rounded up
    FrameSelection wrongEcho;   // the last echo byte (or the write echo) is altered
    FrameSelection splitReply;  // the reply comes in splitPieces pieces, splitGapMs apart
    int splitPieces = 2;
    int splitGapMs = 20;
    FrameSelection surplus;  // surplusBytes extra bytes follow the reply
    int surplusBytes = 3;
    FrameSelection garbage;  // garbageBytes bytes come before the reply
    int garbageBytes = 2;
    int hangUpAfter = -1;  // >= 0: hang up when frame hangUpAfter + 1 arrives
    ControlFailure controlFailure = ControlFailure::None;

    // Timing.
    bool wireTiming = false;  // 9600 baud, 11 bits a character, both directions
    // The rate of the timed wire; a faster one keeps long benchmarks short while characters
    // still come one at a time.
    int wireBaud = 9600;
    int turnaroundMs = 0;  // pause between the end of a request and the reply

    bool hexLog = false;  // log every frame and reply in hex

    // Tarvo-2.
    int measurementIntervalSec = 90;  // 0: only at start and on triggerMeasurement()
    bool measurementAtStart = true;
    bool longCommand7 = false;  // command 7 answered with 92 bytes instead of 76
    std::uint8_t calibration = 3;

    // Called (on the emulator's thread) with every log line; the log is also kept inside.
    std::function<void(const QString&)> logSink;
};

// Time of one character on a 9600-baud line with parity: 11 bits.
inline constexpr std::chrono::nanoseconds kCharTime{11'000'000'000LL / 9600};
// Time of one character on a timed wire of `baud`.
inline constexpr std::chrono::nanoseconds charTimeAt(int baud)
{
    return std::chrono::nanoseconds(11'000'000'000LL / (baud > 0 ? baud : 9600));
}
// A partial frame is dropped when no byte follows within this time.
inline constexpr std::chrono::milliseconds kFrameGap{500};

// The result record's layout is the link's (MemoryMap.h).
using devlink::kTarvoRecordSize;
constexpr std::uint16_t kResultNew = devlink::kTarvoFlagNew;  // ResultFlags: measurement not yet acknowledged

// Type bytes that the configurator recognises.
bool isKnownType(int typeByte);
// Realistic memory content for an analyser with the given type byte.
QByteArray generateMemoryImage(std::uint8_t typeByte);
// Reads a memory image file: up to 34,816 bytes, the rest 0xFF. False when it cannot be read
// or is empty; *note tells about a short or long file.
bool loadMemoryImage(const QString& path, QByteArray* image, QString* error, QString* note);
// The analysers' 4-byte float for a value (nearest representable; tiny values give 0).
std::uint32_t encodeDeviceFloat(double value);
// The 115-byte result record of a Tarvo-2 measurement: plausible beer values varying with
// the measurement number.
QByteArray makeTarvoRecord(std::uint32_t measurementNumber, std::uint8_t calibration, bool pending);

// Parses the program's command line (without the program name). False with a message on
// bad input; *help set when help was asked for.
bool parseCommandLine(const QStringList& args, Options* options, bool* help, QString* error);
QString helpText();
// Every option the parser takes, "--help" included.
QStringList optionNames();

// One frame addressed to an emulated analyser, as it went over the line.
struct FrameRecord {
    std::uint64_t number = 0;  // 1, 2, ... in order of arrival (the numbers faults select)
    std::uint16_t device = 0;
    std::uint8_t command = 0;
    QByteArray request;  // the whole frame as received
    QByteArray reply;    // what was sent back, faults included; empty: no answer
    QStringList faults;  // faults applied to this frame ("без ответа (--no-reply)", ...)
};

class Emulator {
public:
    explicit Emulator(Options options);
    ~Emulator();  // stops
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Opens the pseudo-terminal, loads or generates the memory, publishes the link and starts
    // the thread. False with errorString() when that fails.
    bool start();
    void stop();
    bool isRunning() const { return running_.load(); }
    QString errorString() const;

    QString portPath() const;  // the link path if given, else the slave path
    QString slavePath() const;
    const Options& options() const { return options_; }
    std::uint8_t typeByte() const;  // of the first analyser

    // Memory (34,816 bytes) of the first analyser.
    QByteArray memory() const;
    void setMemory(const QByteArray& image);  // shorter images are padded with 0xFF
    std::uint8_t memoryByte(int address) const;
    void setMemoryByte(int address, std::uint8_t value);

    // Clock of the first analyser: ticks from the last setting.
    QDateTime clock() const;
    void setClock(const QDateTime& localTime);

    // Every analyser on the line, by device number: the first one first.
    std::vector<std::uint16_t> deviceNumbers() const;
    // Type byte, memory (empty for a number nobody answers to) and clock of one of them.
    std::uint8_t typeByte(std::uint16_t device) const;
    QByteArray memory(std::uint16_t device) const;
    void setMemory(std::uint16_t device, const QByteArray& image);
    QDateTime clock(std::uint16_t device) const;

    // The frames addressed to the emulated analysers (the latest 20,000), oldest first.
    std::vector<FrameRecord> frames() const;
    void clearFrames();

    // Counters of frames addressed to the emulated analysers.
    std::uint64_t framesReceived() const;
    std::uint64_t commandCount(std::uint8_t command) const;
    std::uint64_t framesForOthers() const;
    std::uint64_t bytesDiscarded() const;  // skipped while looking for a frame start
    // Waits until at least count own frames have been handled (answered or not), or timeout.
    bool waitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const;

    QStringList log() const;
    void clearLog();

    // The line was hung up (hang-up fault); the thread has ended.
    bool hungUp() const { return hungUp_.load(); }
    bool waitForHangUp(std::chrono::milliseconds timeout) const;
    // The analyser is back after a hang-up (or its line is replaced, as by re-plugging an
    // adapter): a new line published at the same link, with the memory, the measurements and
    // the counters kept; the hang-up fault does not fire again.
    // False with errorString() when the line cannot be made.
    bool reconnect();

    // Tarvo-2.
    void triggerMeasurement();                      // a new pending measurement now
    QByteArray tarvoRecord() const;                 // the 115-byte record answered to command 6
    void setTarvoRecord(const QByteArray& record);  // padded/truncated to 115 bytes
    std::uint16_t resultFlags() const;
    std::uint32_t measurementCount() const;
    // The measurements (numbers from 1) that command 9 acknowledged, in order.
    std::vector<std::uint32_t> acknowledgedMeasurements() const;

private:
    using Clock = std::chrono::steady_clock;
    // Log lines and frame records kept; the oldest tenth goes when full.
    static constexpr int kLogLimit = 20000;
    struct Planned {
        QByteArray bytes;
        Clock::time_point due;
    };

    // A new pseudo-terminal, published at the link if one is asked for; false with error_.
    bool openLine();
    // The line thread on a fresh line: nothing received yet, no stop asked for.
    void launch();
    void run();
    void handleInput(const QByteArray& chunk, Clock::time_point arrival);
    void parseFrames();
    // Handles one complete frame; fills the send plan; true when the line is to be hung up.
    // Caller holds mutex_.
    bool handleFrame(const QByteArray& frame, Clock::time_point complete, std::vector<Planned>* plan);
    void sendPlan(const std::vector<Planned>& plan);
    bool sleepUntil(Clock::time_point t);
    void doHangUp();
    void logLine(const QString& line);  // caller holds mutex_
    void newMeasurement();              // caller holds mutex_
    QByteArray command7Data() const;    // caller holds mutex_

    // One emulated analyser's own state.
    struct Unit {
        std::uint16_t number = 0;
        std::uint8_t type = 11;
        QByteArray memory;
        QDateTime clockBase;
        Clock::time_point clockSetAt;
    };
    Unit* unitFor(std::uint16_t device);              // caller holds mutex_
    const Unit* unitFor(std::uint16_t device) const;  // caller holds mutex_
    QByteArray answer(Unit& unit, std::uint8_t command, const QByteArray& payload, const QByteArray& header);
    // The reply's bytes on the line: after the turnaround, a character time each on a timed
    // wire, pieces apart by the split gap.
    void scheduleReply(const QByteArray& reply, int pieces, Clock::time_point complete, std::vector<Planned>* plan);

    Options options_;
    std::unique_ptr<PseudoTerminal> pty_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> hungUp_{false};
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    QString error_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Unit> units_;  // the first analyser first; never empty
    std::uint64_t frames_ = 0;
    std::uint64_t handled_ = 0;
    std::uint64_t framesOthers_ = 0;
    std::uint64_t discarded_ = 0;
    std::array<std::uint64_t, 256> perCommand_{};
    QStringList log_;
    std::vector<FrameRecord> frameRecords_;
    QByteArray tarvoRecord_;
    std::uint32_t measurements_ = 0;
    Clock::time_point nextMeasurement_;
    bool triggerPending_ = false;
    std::vector<std::uint32_t> acknowledged_;
    bool hangUpSpent_ = false;

    // Receiver state (emulator thread only).
    QByteArray rx_;
    std::vector<Clock::time_point> rxTimes_;  // when each byte's character ended on the wire
    Clock::time_point rxWire_{};
    Clock::time_point lineFreeAt_{};
    Clock::time_point lastByteAt_{};
};

}  // namespace emu
