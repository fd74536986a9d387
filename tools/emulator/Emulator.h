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
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    std::uint64_t oneIn = 0;  // each frame with probability 1/N, drawn from the seed; 0: not used
    bool all = false;

    bool empty() const { return !all && every == 0 && oneIn == 0 && ranges.empty(); }
    // The random part is drawn from (seed, frame number, stream): each option that selects
    // frames has a stream of its own, so that two options at random:N hit different frames.
    bool matches(std::uint64_t frameNumber, int seed = 1, std::uint64_t stream = 0) const;

    // "all", "K", "K-M", "K-", "every:N", "random:N", several joined by commas. False on bad text.
    static bool parse(const QString& text, FrameSelection* out, QString* error = nullptr);
    QString toString() const;
};

// A number drawn from (seed, frame number, purpose) alone: the same frames of the same run
// meet the same faults however the line's timing goes.
std::uint64_t noiseDraw(int seed, std::uint64_t frameNumber, std::uint64_t purpose);

// Values of the stray bytes before a reply and of the surplus bytes after it.
enum class NoiseValues {
    Fill,    // 55 00 FF 2A...: none of them can start a frame or pass as a data nibble
    Random,  // any of the 256 values
    Nibble,  // 80..8F: what a read reply is made of
    Reply,   // the reply's own bytes in order, repeated: a stale or repeated answer
};

// Whether the analyser hears the line while it sends.
enum class Hearing {
    Full,  // a request that comes during a reply is answered after it
    Half,  // the receiver is off while the analyser sends: what comes meanwhile is lost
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
    NoiseValues noiseValues = NoiseValues::Fill;  // of the garbage and surplus bytes
    int noiseSeed = 1;                            // of every random draw
    // An RS-485 converter's own echo: the selected request's bytes come back to the program
    // as each character ends on the wire, before any reply. 0: the whole request, N: its last N.
    FrameSelection localEcho;
    int localEchoBytes = 0;
    int hangUpAfter = -1;  // >= 0: hang up when frame hangUpAfter + 1 arrives
    ControlFailure controlFailure = ControlFailure::None;

    // Timing.
    bool wireTiming = false;  // 9600 baud, 11 bits a character, both directions
    // The rate of the timed wire; a faster one keeps long benchmarks short while characters
    // still come one at a time.
    int wireBaud = 9600;
    int turnaroundMs = 0;  // pause between the end of a request and the reply
    int turnaroundJitterMs = 0;  // each turnaround longer by a draw of 0..this
    int splitGapMaxMs = 0;       // above splitGapMs: each split gap drawn in splitGapMs..this
    Hearing hearing = Hearing::Full;

    bool hexLog = false;  // log every frame and reply in hex

    // Tarvo-2.
    int measurementIntervalSec = 90;  // 0: only at start and on triggerMeasurement()
    bool measurementAtStart = true;
    bool longCommand7 = false;  // command 7 answered with 92 bytes instead of 76
    std::uint8_t calibration = 3;
    // >= 0: a new measurement ends this many ms after the reply to each command 6 that carried
    // a measurement not yet acknowledged (0: as the reply's last byte goes out), so that a 9
    // meant for the one just read finds the next one.
    int measureAfterResultMs = -1;
    int badValueSlot = -1;            // 0..26: that value of every measurement is no device float
    bool rejectMeasurements = false;  // every measurement flagged invalid (bit 0 of ResultFlags)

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
// A known type as the emulator names it: its model name, and its access flag when it has one
// ("Мовена-47 с разрешением доступа").
QString typeDescription(const devlink::DeviceType& t);
// The help's list of the known types, those of one description together ("10,12 - ...").
QString typeListHelp();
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
    QByteArray echo;     // the converter's local echo of the request (--local-echo)
    // The pause between the request's end and the reply (jitter included) and those between
    // the pieces of a split reply, as drawn.
    std::chrono::microseconds turnaround{0};
    std::vector<std::chrono::microseconds> pieceGaps;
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
    std::uint64_t bytesUnheard() const;    // lost while the analyser sent (Hearing::Half)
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
    // What the line thread writes when it is due; a frame counts as handled once the last of
    // what it sends is out.
    struct Outgoing {
        QByteArray bytes;
        bool endsFrame = false;
    };
    // A reply on the wire: from its first character's start to its last character's end.
    struct Sending {
        Clock::time_point start;
        Clock::time_point end;
        std::uint64_t frame = 0;
        std::uint64_t unheard = 0;  // bytes lost meanwhile (Hearing::Half)
    };

    // A new pseudo-terminal, published at the link if one is asked for; false with error_.
    bool openLine();
    // The line thread on a fresh line: nothing received yet, nothing to send, no stop asked for.
    void launch();
    void run();
    // The poll's time-out: the next thing due (frame gap, measurement, outgoing byte).
    Clock::duration nextWait(Clock::time_point now);
    // Takes the bytes read at `arrival` one character at a time; false when the line was hung up.
    bool handleInput(const QByteArray& chunk, Clock::time_point arrival);
    // Whether a character ending at `end` meets the analyser sending; counts it if so.
    bool unheard(Clock::time_point end, char byte);
    void reportUnheard();
    // Handles the complete frames at the head of rx_; false when the line was hung up.
    bool parseFrames();
    void flushDropped();
    // Handles one complete frame whose characters ended at `times`; fills the send plan; true
    // when the line is to be hung up. Caller holds mutex_.
    bool handleFrame(const QByteArray& frame, const std::vector<Clock::time_point>& times, std::vector<Planned>* plan);
    // Puts a frame's plan on the schedule, with its end marker after all earlier frames'.
    void schedule(const std::vector<Planned>& plan, Clock::time_point complete);
    // Writes what is due, spinning the last stretch on a timed wire.
    void serveOutgoing();
    // How long before an outgoing character is due the line thread stops sleeping and spins:
    // a sleeping thread wakes tens of microseconds late, and that on every character of every
    // reply of a timed wire.
    Clock::duration spinAhead() const
    {
        return options_.wireTiming ? Clock::duration(std::chrono::microseconds(300)) : Clock::duration::zero();
    }
    void doHangUp();
    void logLine(const QString& line);  // caller holds mutex_
    void newMeasurement();              // caller holds mutex_
    // The measurement --measure-after-6 asked for, when it is due by `now`. Caller holds mutex_.
    void measureIfDue(Clock::time_point now);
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
    // The reply's bytes on the line: after the turnaround, behind any reply still going out, a
    // character time each on a timed wire, pieces apart by their gaps. Caller holds mutex_.
    void scheduleReply(const QByteArray& reply, int pieces, const std::vector<std::chrono::microseconds>& gaps,
                       std::chrono::microseconds turnaround, std::uint64_t frame, Clock::time_point complete,
                       std::vector<Planned>* plan);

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
    std::uint64_t unheard_ = 0;
    std::array<std::uint64_t, 256> perCommand_{};
    QStringList log_;
    std::vector<FrameRecord> frameRecords_;
    QByteArray tarvoRecord_;
    std::uint32_t measurements_ = 0;
    Clock::time_point nextMeasurement_;
    bool triggerPending_ = false;
    std::optional<Clock::time_point> measurementAfterResult_;  // --measure-after-6: when it ends
    std::vector<std::uint32_t> acknowledged_;
    bool hangUpSpent_ = false;

    // Receiver state (emulator thread only).
    QByteArray rx_;
    std::vector<Clock::time_point> rxTimes_;  // when each byte's character ended on the wire
    Clock::time_point rxWire_{};
    Clock::time_point lastByteAt_{};
    QByteArray dropped_;       // skipped bytes not logged yet
    QByteArray unheardBytes_;  // lost bytes not logged yet, all during the reply to:
    std::uint64_t unheardFrame_ = 0;
    // Sender state (emulator thread only).
    std::multimap<Clock::time_point, Outgoing> outgoing_;  // by due time, in order of planning
    Clock::time_point lineFreeAt_{};                       // the last reply's last character ends
    Clock::time_point lastFrameEnd_{};                     // the latest end marker planned
    std::deque<Sending> sending_;                          // replies on the wire or still to come
};

}  // namespace emu
