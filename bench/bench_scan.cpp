// bench_scan [--smoke] [--repeats N] [--timeout MS]
//
// The search of a line for analysers: device numbers 0..255 on a 9600-baud timed wire where
// nobody answers, against 256 x (read time-out + frame time), the least a search can take when
// every number waits out its time-out. Target: within 5 % of that.

#include "BenchCommon.h"
#include "BusScan.h"
#include "Emulator.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::Args args = bench::parseArgs(argc, argv, 3);
    int timeoutMs = cfg::kScanTimeoutMs;
    for (std::size_t i = 0; i + 1 < args.rest.size(); ++i)
        if (args.rest[i] == "--timeout")
            timeoutMs = std::atoi(args.rest[i + 1].c_str());

    emu::Options o;
    o.deviceNumber = 4000;  // outside the searched range: nobody answers
    o.wireTiming = true;
    emu::Emulator e(o);
    if (!e.start()) {
        std::fprintf(stderr, "bench_scan: %s\n", qPrintable(e.errorString()));
        return 1;
    }
    const int last = args.smoke ? 7 : 255;
    const int count = last + 1;
    // Identification: a 5-byte request and the 5-byte reply that would fit the time-out.
    const double frameTime = 10.0 * std::chrono::duration<double>(emu::kCharTime).count();
    const double least = count * (timeoutMs / 1000.0 + frameTime);

    std::vector<double> runs;
    for (int r = 0; r < args.repeats; ++r) {
        cfg::BusScan scan(e.portPath(), 0, last, timeoutMs);
        int found = 0;
        const auto t0 = bench::Clock::now();
        while (!scan.atEnd())
            found += scan.step() ? 1 : 0;
        const double t = bench::secondsSince(t0);
        if (scan.portFailed() || found != 0) {
            std::fprintf(stderr, "bench_scan: the search went wrong (%s, %d found)\n", qPrintable(scan.portError()),
                         found);
            return 1;
        }
        runs.push_back(t);
        std::printf("  scan 0..%d %d/%d: %.3f s (%.2f ms a number)\n", last, r + 1, args.repeats, t,
                    1000.0 * t / count);
    }
    char extra[96];
    std::snprintf(extra, sizeof extra, "  [%d numbers, time-out %d ms, frame %.2f ms]", count, timeoutMs,
                  1000.0 * frameTime);
    bench::reportRatio("scan of 256 silent numbers", bench::median(runs), "s", "n x (time-out + frame)", least, 1.05,
                       extra);
    return 0;
}
