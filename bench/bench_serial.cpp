// The configurator's serial stack against the line's limits, with the emulated analyser on a
// pseudo-terminal:
//   1. a full-image read through TEEP with no wire delay, against a bare loop of raw reads
//      and writes on the same pseudo-terminal and the same emulator;
//   2. a print-template read with the emulator timing the wire at 9600 baud, against the
//      wire's own minimum;
//   3. the longest stall of the event loop during the full-image read, from a 5 ms timer
//      that measures its own lateness;
//   4. a full-image read with a garbled reply every 1,000 exchanges against the same read on a
//      clean line;
//   5. a byte-paced read of 8,192 bytes with stray bytes ahead of every 1,000th reply against
//      the same read on a clean byte-paced line (a faster wire than 9600 baud keeps it short;
//      characters still come one at a time).
//
// bench_serial [--smoke] [--repeats N] [--wire-repeats N] [--turnaround MS] [--exchanges N]
// (--exchanges: a shorter full read; --only bare|teep: one contender of the full read alone and
// nothing else, for profiling; --only full|template|noisy|paced: that figure alone)

#include "BenchCommon.h"

#include "DeviceFrame.h"
#include "EEP.h"
#include "Emulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kDevice = 0;
constexpr int kLastAddress = devlink::kImageSize - 1;  // 34,815
constexpr int kTemplateFirst = 192;
constexpr int kTemplateLast = 1229;

[[noreturn]] void fatal(const QString& text)
{
    std::fprintf(stderr, "bench_serial: %s\n", qPrintable(text));
    std::exit(1);
}

// The bare loop: the port opened raw, the same 9-byte requests written and the 2-byte replies
// read with nothing else around them. Returns the seconds taken; the bytes read go to *out.
double bareRead(const QString& path, int first, int last, QByteArray* out, double* cpu = nullptr)
{
    const int count = last - first + 1;
    std::vector<std::array<char, 9>> requests(std::size_t(count), std::array<char, 9>{});
    for (int i = 0; i < count; ++i) {
        const QByteArray r = devlink::memoryReadRequest(kDevice, std::uint16_t(first + i));
        std::memcpy(requests[std::size_t(i)].data(), r.constData(), 9);
    }
    out->resize(count);

    const double cpu0 = bench::processCpuSeconds();
    const auto t0 = bench::Clock::now();
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        fatal(QStringLiteral("bare loop: cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B9600);
    ::tcsetattr(fd, TCSANOW, &tio);
    ::tcflush(fd, TCIOFLUSH);
    for (int i = 0; i < count; ++i) {
        const char* req = requests[std::size_t(i)].data();
        for (int sent = 0; sent < 9;) {
            const ssize_t n = ::write(fd, req + sent, std::size_t(9 - sent));
            if (n <= 0)
                fatal(QStringLiteral("bare loop: write failed"));
            sent += int(n);
        }
        unsigned char reply[2];
        for (int got = 0; got < 2;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 800) <= 0)
                fatal(QStringLiteral("bare loop: no reply at address %1").arg(first + i));
            const ssize_t n = ::read(fd, reply + got, std::size_t(2 - got));
            if (n <= 0)
                fatal(QStringLiteral("bare loop: read failed"));
            got += int(n);
        }
        (*out)[i] = char(devlink::decodeDataByte(reply[0], reply[1]));
    }
    ::close(fd);
    const double seconds = bench::secondsSince(t0);
    if (cpu)
        *cpu = bench::processCpuSeconds() - cpu0;
    return seconds;
}

struct TeepRun {
    double seconds = 0;
    double longestStallMs = 0;  // lateness of the 5 ms timer beyond its interval
    int progressEvents = 0;
    double cpuSeconds = 0;  // of the whole process, the emulator's thread included
    int repeats = 0;        // exchanges sent again
    int faults = 0;         // separate faults of the line
    double handOverSeconds = 0;  // the worker waiting for its progress calls
};

// A read of first..last through TEEP, driven by a local event loop as the window drives it,
// with a 5 ms timer on the same loop measuring how late it fires.
TeepRun teepRead(const QString& port, int first, int last, QByteArray* out)
{
    TeepRun run;
    TEEP eep;
    eep.Port = port;
    eep.DeviceNumber = kDevice;
    // As the window and ardvik-cli identify before every action (not timed).
    if (eep.ReadDeviceType() == 0)
        fatal(QStringLiteral("the analyser did not identify itself"));

    QEventLoop loop;
    bool error = true;
    bool completed = false;
    QElapsedTimer clock;
    eep.OnProgressReadWrite = [&](QObject*) { ++run.progressEvents; };
    eep.OnCompleteReadWrite = [&](QObject*, bool e) {
        run.seconds = double(clock.nsecsElapsed()) / 1e9;
        error = e;
        completed = true;
        loop.quit();
    };

    constexpr int kTickMs = 5;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QElapsedTimer sinceTick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double gapMs = double(sinceTick.nsecsElapsed()) / 1e6;
        sinceTick.restart();
        run.longestStallMs = std::max(run.longestStallMs, gapMs - kTickMs);
    });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &loop, &QEventLoop::quit);
    safety.start(600'000);

    const double cpu0 = bench::processCpuSeconds();
    clock.start();
    sinceTick.start();
    tick.start();
    eep.StartRead({std::uint16_t(first), std::uint16_t(last)});
    if (!eep.Busy())
        fatal(QStringLiteral("TEEP did not start the read"));
    loop.exec();
    tick.stop();
    run.cpuSeconds = bench::processCpuSeconds() - cpu0;
    if (!completed)
        fatal(QStringLiteral("TEEP read did not end within the safety time-out"));
    if (error)
        fatal(QStringLiteral("TEEP read failed: %1 %2 (%3 exchanges again, %4 faults)")
                  .arg(eep.LastTransferMessage(), eep.LastTransferError())
                  .arg(eep.LastTransferRepeats())
                  .arg(eep.LastTransferFaults()));
    run.repeats = eep.LastTransferRepeats();
    run.faults = eep.LastTransferFaults();
    run.handOverSeconds = eep.LastTransferHandOverSeconds();
    *out = QByteArray(reinterpret_cast<const char*>(eep.Image.data()) + first, last - first + 1);
    return run;
}

void checkBytes(const char* what, const QByteArray& got, const QByteArray& memory, int first)
{
    if (got != memory.mid(first, got.size()))
        fatal(QStringLiteral("%1: the bytes read differ from the emulator's memory").arg(QLatin1String(what)));
}

// garbageEvery: stray bytes ahead of every Nth reply (their values the filler none of the
// checks mistakes); nibbleOneIn: two stray bytes that look like data ahead of one reply in N,
// at random, as a real line's noise.
std::unique_ptr<emu::Emulator> startEmulator(bool wireTiming, int turnaroundMs, std::uint64_t garbageEvery = 0,
                                             int wireBaud = 9600, std::uint64_t nibbleOneIn = 0)
{
    emu::Options o;
    o.wireBaud = wireBaud;
    o.garbage.every = garbageEvery;
    if (nibbleOneIn) {
        o.garbage.oneIn = nibbleOneIn;
        o.garbageBytes = 2;
        o.noiseValues = emu::NoiseValues::Nibble;
    }
    o.personality = emu::Personality::Ardvik;
    o.deviceNumber = kDevice;
    o.typeByte = 11;
    o.wireTiming = wireTiming;
    o.turnaroundMs = turnaroundMs;
    auto e = std::make_unique<emu::Emulator>(o);
    if (!e->start())
        fatal(QStringLiteral("emulator: %1").arg(e->errorString()));
    return e;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::Args args = bench::parseArgs(argc, argv, 5);
    int wireRepeats = 5;
    int turnaroundMs = 1;
    int fullExchanges = 0;  // 0: the whole image (smoke: 256)
    std::string only;       // "bare" or "teep": one contender of the full read alone; "full": the full read only
    std::string unknown;
    if (!bench::parseOptions(args.rest,
                             {{"--wire-repeats", &wireRepeats, 1},
                              {"--exchanges", &fullExchanges, 1, devlink::kImageSize},
                              {"--only", nullptr, 0, 0, &only},
                              {"--turnaround", &turnaroundMs, 0}},
                             &unknown))
        fatal(QStringLiteral("unknown argument %1\nusage: bench_serial [--smoke] [--repeats N] "
                             "[--wire-repeats N] [--turnaround MS] [--exchanges N] [--only bare|teep|full|template|noisy|paced]")
                  .arg(QString::fromStdString(unknown)));
    if (args.smoke)
        wireRepeats = 1;

    const bool section = only == "full" || only == "template" || only == "noisy" || only == "paced";
    if (!only.empty() && !section) {
        const int last = (fullExchanges > 0 ? fullExchanges : devlink::kImageSize) - 1;
        auto em = startEmulator(false, 0);
        for (int r = 0; r < args.repeats; ++r) {
            QByteArray got;
            const double t = only == "bare" ? bareRead(em->slavePath(), 0, last, &got)
                                            : teepRead(em->portPath(), 0, last, &got).seconds;
            checkBytes(only.c_str(), got, em->memory(), 0);
            std::printf("  %s: %.3f s, %.0f exchanges/s\n", only.c_str(), t, (last + 1) / t);
        }
        return 0;
    }

    // 1 and 3: full-image read, no wire delay. The two contenders take turns, so a drift of the
    // machine's speed hits both alike.
    if (only.empty() || only == "full") {
        const int last = fullExchanges > 0 ? fullExchanges - 1 : args.smoke ? 255 : kLastAddress;
        const int exchanges = last + 1;
        auto em = startEmulator(false, 0);
        const QByteArray memory = em->memory();
        std::vector<double> bare, teep, stalls, bareCpu, teepCpu;
        for (int r = 0; r < args.repeats; ++r) {
            for (int k = 0; k < 2; ++k) {
                QByteArray got;
                if ((k + r) % 2 == 0) {
                    double cpu = 0;
                    bare.push_back(bareRead(em->slavePath(), 0, last, &got, &cpu));
                    bareCpu.push_back(cpu);
                    checkBytes("bare loop", got, memory, 0);
                } else {
                    const TeepRun run = teepRead(em->portPath(), 0, last, &got);
                    checkBytes("TEEP", got, memory, 0);
                    teep.push_back(run.seconds);
                    stalls.push_back(run.longestStallMs);
                    teepCpu.push_back(run.cpuSeconds);
                }
            }
            std::printf("  full read %d/%d: TEEP %.3f s (cpu %.3f s), bare loop %.3f s (cpu %.3f s), "
                        "longest stall %.2f ms\n",
                        r + 1, args.repeats, teep.back(), teepCpu.back(), bare.back(), bareCpu.back(), stalls.back());
        }
        const double t = bench::median(teep), b = bench::median(bare);
        // Each round's own ratio as well: on a machine whose speed drifts, the two runs of a round
        // met the most alike conditions.
        std::vector<double> rounds;
        for (std::size_t i = 0; i < teep.size() && i < bare.size(); ++i)
            rounds.push_back(teep[i] / bare[i]);
        char extra[160];
        std::snprintf(extra, sizeof extra, "  [%d exchanges: TEEP %.0f/s, bare %.0f/s; median of the rounds' ratios %.3f]",
                      exchanges, exchanges / t, exchanges / b, bench::median(rounds));
        bench::reportRatio("full-image read via TEEP", t, "s", "bare raw loop", b, 1.3, extra);
        bench::reportLimit("event-loop stall during full read", *std::max_element(stalls.begin(), stalls.end()), "ms",
                           50, "  [worst of all runs]");
    }

    // 2: print-template read on a timed wire. The baseline is the wire itself: 9 request and
    // 2 reply characters of 11 bits at 9600 baud per byte, and the turnaround.
    if (only.empty() || only == "template") {
        const int first = kTemplateFirst;
        const int last = args.smoke ? kTemplateFirst + 7 : kTemplateLast;
        const int exchanges = last - first + 1;
        auto em = startEmulator(true, turnaroundMs);
        const QByteArray memory = em->memory();
        const double wire = exchanges * ((9 + 2) * 11.0 / 9600.0 + turnaroundMs / 1000.0);
        // The bare loop on the same timed wire is not the target's baseline; it shows how much
        // of any excess lies in the emulator and the pseudo-terminal rather than in TEEP.
        std::vector<double> runs, bare, handOver;
        for (int r = 0; r < wireRepeats; ++r) {
            // Alternating order, so that a drift of the machine hits both alike.
            for (int k = 0; k < 2; ++k) {
                QByteArray got;
                if ((k + r) % 2 == 0) {
                    const TeepRun run = teepRead(em->portPath(), first, last, &got);
                    runs.push_back(run.seconds);
                    handOver.push_back(run.handOverSeconds);
                    checkBytes("TEEP on the timed wire", got, memory, first);
                } else {
                    bare.push_back(bareRead(em->slavePath(), first, last, &got));
                    checkBytes("bare loop on the timed wire", got, memory, first);
                }
            }
            std::printf("  template read %d/%d: TEEP %.3f s (progress hand-overs %.1f ms), bare loop %.3f s "
                        "(wire minimum %.3f s)\n",
                        r + 1, wireRepeats, runs.back(), handOver.back() * 1000, bare.back(), wire);
        }
        std::printf("  bare loop on the timed wire: %.4f s, %.3f x the wire minimum\n", bench::median(bare),
                    bench::median(bare) / wire);
        char extra[128];
        std::snprintf(extra, sizeof extra, "  [%d bytes, turnaround %d ms, TEEP %.3f x the wire minimum]", exchanges,
                      turnaroundMs, bench::median(runs) / wire);
        bench::reportRatio("print-template read, 9600 baud", bench::median(runs), "s", "bare loop, same wire",
                           bench::median(bare), 1.03, extra);
    }

    // 4: a noisy line. Every 1,000th reply comes after two stray bytes; the transfer notices
    // the bytes left behind the reply and asks again.
    if (only.empty() || only == "noisy") {
        const int last = fullExchanges > 0 ? fullExchanges - 1 : args.smoke ? 2999 : kLastAddress;
        constexpr std::uint64_t kFaultEvery = 1000;
        auto clean = startEmulator(false, 0);
        auto noisy = startEmulator(false, 0, kFaultEvery);
        noisy->setMemory(clean->memory());
        const QByteArray memory = clean->memory();
        std::vector<double> quiet, faulty;
        int repeats = 0;
        for (int r = 0; r < args.repeats; ++r) {
            QByteArray got;
            quiet.push_back(teepRead(clean->portPath(), 0, last, &got).seconds);
            checkBytes("TEEP on a clean line", got, memory, 0);
            const TeepRun run = teepRead(noisy->portPath(), 0, last, &got);
            checkBytes("TEEP on a noisy line", got, memory, 0);
            faulty.push_back(run.seconds);
            repeats = run.repeats;
            std::printf("  noisy full read %d/%d: %.3f s with %d repeats, clean %.3f s\n", r + 1, args.repeats,
                        faulty.back(), repeats, quiet.back());
        }
        char extra[128];
        std::snprintf(extra, sizeof extra, "  [%d exchanges, %d repeated]", last + 1, repeats);
        bench::reportRatio("full read, a fault every 1,000", bench::median(faulty), "s", "clean line",
                           bench::median(quiet), 1.3, extra);
    }
    // 5: a noisy byte-paced line. Two stray bytes that look like data ahead of one reply in
    // 1,000 at random, on a wire that gives one character at a time; the replies run a reply
    // late until the transfer sees it, and it goes back to the last point proven in step.
    if (only.empty() || only == "paced") {
        const int exchanges = args.smoke ? 1200 : 8192;
        constexpr int kBaud = 115200;
        constexpr std::uint64_t kFaultEvery = 1000;
        auto clean = startEmulator(true, 0, 0, kBaud);
        auto noisy = startEmulator(true, 0, 0, kBaud, kFaultEvery);
        noisy->setMemory(clean->memory());
        const QByteArray memory = clean->memory();
        std::vector<double> quiet, faulty;
        TeepRun last;
        for (int r = 0; r < wireRepeats; ++r) {
            for (int k = 0; k < 2; ++k) {
                QByteArray got;
                if ((k + r) % 2 == 0) {
                    quiet.push_back(teepRead(clean->portPath(), 0, exchanges - 1, &got).seconds);
                    checkBytes("TEEP on a clean byte-paced line", got, memory, 0);
                } else {
                    last = teepRead(noisy->portPath(), 0, exchanges - 1, &got);
                    checkBytes("TEEP on a noisy byte-paced line", got, memory, 0);
                    faulty.push_back(last.seconds);
                }
            }
            std::printf("  byte-paced read %d/%d: noisy %.3f s (%d faults, %d exchanges again), clean %.3f s\n", r + 1,
                        wireRepeats, faulty.back(), last.faults, last.repeats, quiet.back());
        }
        char extra[160];
        std::snprintf(extra, sizeof extra, "  [%d exchanges at %d baud, %d faults, %d exchanges again]", exchanges,
                      kBaud, last.faults, last.repeats);
        bench::reportRatio("byte-paced read, a fault every 1,000", bench::median(faulty), "s", "clean byte-paced line",
                           bench::median(quiet), 1.05, extra);
    }
    return 0;
}
