// The Win32 serial line under Wine against the Linux line: the same print-template read by
// ardvik-cli on the emulator's 9600-baud timed wire, the Windows build through a COM port of the
// Wine prefix mapped to the emulator's pseudo-terminal, the Linux build on the pseudo-terminal
// itself, alternating, several runs. Each program's start is measured apart (--version, the
// same number of runs) and taken off, so that the figure is the read alone.
//
// bench_wine_line --windows-build DIR [--smoke] [--repeats N] (scripts/bench.sh wine)

#include "BenchCommon.h"

#include "Emulator.h"
#include "WineCom.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

[[noreturn]] void fatal(const QString& text)
{
    std::fprintf(stderr, "bench_wine_line: %s\n", qPrintable(text));
    std::exit(1);
}

double timed(const QString& program, const QStringList& args)
{
    const auto t0 = bench::Clock::now();
    const winecom::Run r = winecom::run(program, args, 600000, QStringLiteral(WINE_RUN), QStringLiteral(SERIAL_SHIM));
    const double s = bench::secondsSince(t0);
    if (r.exit != 0)
        fatal(QStringLiteral("%1 %2 failed: %3").arg(program, args.join(u' '), QString::fromUtf8(r.out + r.err)));
    return s;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::Args args = bench::parseArgs(argc, argv, 3);
    std::string windowsBuild;
    std::string unknown;
    if (!bench::parseOptions(args.rest, {{"--windows-build", nullptr, 0, 0, &windowsBuild}}, &unknown)
        || windowsBuild.empty())
        fatal(QStringLiteral("usage: bench_wine_line --windows-build DIR [--smoke] [--repeats N]"));
    const QString winCli = QString::fromStdString(windowsBuild) + QStringLiteral("/tools/ardvik-cli.exe");
    const QString linCli = QStringLiteral(LINUX_CLI);

    emu::Options o;
    o.personality = emu::Personality::Ardvik;
    o.deviceNumber = 3;
    o.typeByte = args.smoke ? 3 : 11;
    o.wireTiming = true;
    emu::Emulator emulator(o);
    if (!emulator.start())
        fatal(QStringLiteral("emulator: %1").arg(emulator.errorString()));
    winecom::MappedPort com(emulator.slavePath());
    if (com.name().isEmpty())
        fatal(QStringLiteral("no COM port free in %1").arg(winecom::winePrefix()));

    QTemporaryDir dir;
    std::vector<double> win, lin, winStart, linStart;
    QByteArray first;
    for (int r = 0; r < args.repeats; ++r) {
        // Alternating order, so that a drift of the machine hits both alike.
        for (int k = 0; k < 2; ++k) {
            const bool windows = (k + r) % 2 == 0;
            const QString file = dir.filePath(QStringLiteral("%1-%2.prn").arg(windows ? "win" : "lin").arg(r));
            if (windows) {
                winStart.push_back(timed(winCli, {"--version"}));
                win.push_back(timed(winCli, {"template", com.name(), "3", "--get", file}));
            } else {
                linStart.push_back(timed(linCli, {"--version"}));
                lin.push_back(timed(linCli, {"template", emulator.slavePath(), "3", "--get", file}));
            }
            const QByteArray got = fileBytes(file);
            if (first.isEmpty())
                first = got;
            if (got.isEmpty() || got != first)
                fatal(QStringLiteral("the template read differs between the runs"));
        }
        std::printf("  template read %d/%d: Win32 line under Wine %.3f s (start %.3f s), Linux line %.3f s "
                    "(start %.3f s)\n",
                    r + 1, args.repeats, win.back(), winStart.back(), lin.back(), linStart.back());
    }
    const double winRead = bench::median(win) - bench::median(winStart);
    const double linRead = bench::median(lin) - bench::median(linStart);
    char extra[160];
    std::snprintf(extra, sizeof extra, "  [medians of %d runs each; starts %.3f s and %.3f s taken off]", args.repeats,
                  bench::median(winStart), bench::median(linStart));
    bench::reportRatio("template read, Win32 line under Wine", winRead, "s", "Linux line, same wire", linRead, 1.05,
                       extra);
    // The same with each program's start left in: Wine's start is no part of the line, but
    // the figure above must not hide in it.
    bench::reportRatio("whole ardvik-cli run, Wine vs Linux", bench::median(win), "s", "Linux ardvik-cli run",
                       bench::median(lin), 1.10, "  [program start included]");
    return 0;
}
