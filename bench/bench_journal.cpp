// Tarvo2's journal at 100,000 rows: opening it into the window's grid and saving it, each
// against a minimal loop doing the same file work; appending 1,000 rows captured by polling the
// emulated analyser, into that journal against into an empty one; the cost of keeping each
// captured row on the disc (recovery file and archive) against the same capture with its files in
// memory, with another writer on the disk, and on a line with the 9600-baud wire time, where a
// cycle takes what the analyser's line takes; and the peak memory
// of the program with the journal open (measured in a child process) against the decoded text's size.
//
// bench_journal [--smoke] [--repeats N] [--rows N] [--captures N] [--wire-captures N] [--only line]
// bench_journal --memory-child FILE   (used by the benchmark itself)

#include "BenchCommon.h"
#include "BenchTarvo2.h"

#include "Dialogs.h"
#include "Emulator.h"
#include "FPConvert.h"
#include "JournalFile.h"
#include "MainForm.h"
#include "MeasurementResult.h"
#include "OpTarvo.h"
#include "ResultCapture.h"
#include "Tarvo2Settings.h"

#include "ClGrid.h"
#include "numedit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

const QLocale kLocale(QLocale::Russian, QLocale::Russia);

[[noreturn]] void fatal(const QString& text)
{
    std::fprintf(stderr, "bench_journal: %s\n", qPrintable(text));
    std::exit(1);
}

// A wall clock a minute further at every reading and a monotonic clock three minutes further,
// so the pause between two record requests is always over.
class RushingClock : public tarvo::TClock {
public:
    QDateTime Now() const override { return base_.addSecs(60 * ++wallTicks_); }
    std::chrono::steady_clock::time_point Monotonic() const override
    {
        return std::chrono::steady_clock::time_point(std::chrono::minutes(3 * ++monoTicks_));
    }

private:
    QDateTime base_{QDate(2024, 3, 9), QTime(8, 0)};
    mutable std::atomic<long long> wallTicks_{0};
    mutable std::atomic<long long> monoTicks_{0};
};

// The cells a captured measurement number n gives, as the window would enter them, with a
// sample name typed into most rows.
QStringList journalRow(int n, const QDateTime& when)
{
    const QByteArray rec = emu::makeTarvoRecord(std::uint32_t(n), 3, true);
    const auto* p = reinterpret_cast<const std::uint8_t*>(rec.constData());
    tarvo::TMeasurementResult r;
    const std::uint8_t* m = p + devlink::kTarvoMaskAt;
    r.ValueMask =
        std::uint32_t(m[0]) | std::uint32_t(m[1]) << 8 | std::uint32_t(m[2]) << 16 | std::uint32_t(m[3]) << 24;
    r.ResultFlags = std::uint16_t(p[devlink::kTarvoFlagsAt] | p[devlink::kTarvoFlagsAt + 1] << 8);
    r.Calibration = p[devlink::kTarvoCalibrationAt];
    for (int k = 0; k < tarvo::kResultValueCount; ++k) {
        const std::uint8_t* f = p + devlink::tarvoValueAt(k);
        devlink::TryConvertDeviceFloat(std::uint32_t(f[0]) | std::uint32_t(f[1]) << 8 | std::uint32_t(f[2]) << 16
                                           | std::uint32_t(f[3]) << 24,
                                       &r.Values[std::size_t(k)]);
    }
    QStringList row;
    for (int c = 0; c < tarvo::kColumnCount; ++c)
        row << QString();
    if (n % 5 != 0)
        row[1] = QStringLiteral("Проба %1, танк %2").arg(n).arg(1 + n % 12);
    for (const auto& [col, text] : tarvo::ResultCells(r, when, kLocale))
        row[col] = text;
    return row;
}

QByteArray makeJournal(int rows)
{
    std::vector<QStringList> journal;
    journal.reserve(std::size_t(rows) + 1);
    const QDateTime start(QDate(2023, 1, 10), QTime(7, 30));
    for (int n = 1; n <= rows; ++n)
        journal.push_back(journalRow(n, start.addSecs(qint64(n) * 150)));
    QStringList entry;
    for (int c = 0; c < tarvo::kColumnCount; ++c)
        entry << QString();
    journal.push_back(entry);
    return tarvo::FormatJournal(journal);
}

// ---- the minimal loops --------------------------------------------------------------------

using Fields = std::vector<std::vector<QString>>;

// Read the file, decode it from code page 1251 and split it into lines and fields.
Fields minimalRead(const QString& path, qsizetype* decodedChars = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fatal(QStringLiteral("cannot read %1").arg(path));
    const QByteArray bytes = f.readAll();
    const QString text = QStringDecoder("windows-1251")(bytes);
    if (decodedChars)
        *decodedChars = text.size();
    Fields rows;
    const QChar* s = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        std::vector<QString> row;
        row.reserve(tarvo::kColumnCount - 1);
        qsizetype start = i;
        for (;; ++i) {
            if (i == n || s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n') {
                row.emplace_back(s + start, i - start);
                if (i == n || s[i] != u'\t')
                    break;
                start = i + 1;
            }
        }
        if (i < n && s[i] == u'\r')
            ++i;
        if (i < n && s[i] == u'\n')
            ++i;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Join the fields with TABs and CR LF, encode to code page 1251 and write the file.
void minimalWrite(const Fields& rows, const QString& path)
{
    QString text;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c)
                text += u'\t';
            text += row[c];
        }
        text += QLatin1String("\r\n");
    }
    const QByteArray bytes = QStringEncoder("windows-1251")(text);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        fatal(QStringLiteral("cannot write %1").arg(path));
}

// ---- the window ---------------------------------------------------------------------------

struct Window {
    // durable false: the recovery files and the archive in memory (/dev/shm, where a sync costs
    // nothing): the same capture, the same code, without the disc's price. (A folder that cannot
    // be made is no baseline: what it refuses is owed and tried again.)
    explicit Window(const QTemporaryDir& dir, bool durable = true)
        : memory(QStringLiteral("/dev/shm/bench-journal-XXXXXX"))
    {
        QDir(dir.path()).mkpath(QStringLiteral("program"));
        QDir(dir.path()).mkpath(QStringLiteral("user"));
        tarvo::TForm1Options o;
        o.programDir = dir.filePath(QStringLiteral("program"));
        o.userConfigDir = dir.filePath(QStringLiteral("user"));
        const QString base = durable || !memory.isValid() ? dir.path() : memory.path();
        o.recoveryDir = QDir(base).filePath(QStringLiteral("recovery"));
        o.archivePath = QDir(base).filePath(QStringLiteral("archive/archive.sqlite"));
        o.clock = &clock;
        form = bench::showTarvo2(o, &dialogs);
    }
    ~Window()
    {
        if (form->OpTarvo1->Running()) {
            form->OpTarvo1->Stop();
            form->OpTarvo1->WaitForStop();
        }
    }
    QTemporaryDir memory;
    // Every question answered No and errors noted, as nobody is there to click.
    tarvo::TUnattendedDialogs dialogs;
    RushingClock clock;
    std::unique_ptr<tarvo::TForm1> form;
};

// Another program on the same disk: writes 1 MiB blocks into its own file and syncs each until
// stopped, so the capture's syncs queue behind real traffic.
class DiskWriter {
public:
    explicit DiskWriter(const QString& path) : path_(path) { thread_ = std::thread([this] { run(); }); }
    ~DiskWriter() { stop(); }
    // Stops the writer; the bytes it wrote and synced.
    double stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return double(written_);
    }

private:
    void run()
    {
        const QByteArray block(1 << 20, 'x');
        QFile f(path_);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        while (!stop_) {
            if (f.size() >= (64 << 20)) {
                f.resize(0);
                f.seek(0);
            }
            if (f.write(block) != block.size() || !f.flush())
                return;
            ::fdatasync(f.handle());
            written_ += block.size();
        }
    }
    QString path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> written_{0};
};

double openIntoWindow(Window& w, const QString& path)
{
    QElapsedTimer t;
    t.start();
    if (!w.form->OpenJournal(path))
        fatal(QStringLiteral("OpenJournal failed: %1").arg(w.dialogs.errors.join(QLatin1Char(' '))));
    QApplication::processEvents();  // the grid laid out and painted
    return double(t.nsecsElapsed()) / 1e9;
}

// Polls the emulated Tarvo-2 until `count` captured rows have entered the journal shown. The
// longest run of the result handler (the user-interface thread busy) goes to *longestHandler;
// the longest the event loop went without serving a 1 ms timer (anything on that thread, and
// the machine's other load) to *longestGap; the longest from a record read by a 6 to the echo of
// its 9 (a measurement ending in between is acknowledged unread) to *sixToNine, median first.
double captureRows(Window& w, int count, double* longestHandler = nullptr, double* longestGap = nullptr,
                   std::pair<double, double>* sixToNine = nullptr, bool wireTiming = false)
{
    emu::Options o;
    o.personality = emu::Personality::Tarvo2;
    // The lab's line: every character takes its 9600-baud time both ways.
    o.wireTiming = wireTiming;
    o.deviceNumber = 1;
    o.measurementIntervalSec = 0;
    o.measurementAtStart = true;
    emu::Emulator em(o);
    if (!em.start())
        fatal(QStringLiteral("emulator: %1").arg(em.errorString()));
    TOpTarvo* op = w.form->OpTarvo1;
    op->Port = em.portPath();
    w.form->NumberEdit1->SetValue(1);
    // A new measurement as soon as the last one has been acknowledged.
    auto putResult = op->OnPutResult;
    double longest = 0;
    std::vector<double> gaps;
    QElapsedTimer sinceSix;
    op->OnPutResult = [&, putResult](QObject* s) {
        if (op->PollCommand == devlink::CmdPollAck && sinceSix.isValid())
            gaps.push_back(double(sinceSix.nsecsElapsed()) / 1e9);
        if (op->PollCommand == devlink::CmdPollResult)
            sinceSix.start();
        QElapsedTimer handler;
        handler.start();
        putResult(s);
        longest = std::max(longest, double(handler.nsecsElapsed()) / 1e9);
        if (op->PollCommand == 0)
            em.triggerMeasurement();
    };
    TColorStringGrid* grid = w.form->MainGrid;
    const int target = grid->RowCount() + count;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer sinceTick;
    double gap = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        gap = std::max(gap, double(sinceTick.nsecsElapsed()) / 1e9);
        sinceTick.restart();
    });
    sinceTick.start();
    tick.start();
    QElapsedTimer t;
    t.start();
    w.form->actOpr->trigger();
    QElapsedTimer safety;
    safety.start();
    while (grid->RowCount() < target) {
        if (!op->Running() || safety.elapsed() > 300'000)
            fatal(
                QStringLiteral("polling ended after %1 of %2 rows").arg(grid->RowCount() - target + count).arg(count));
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    w.form->actOpr->trigger();
    op->WaitForStop();
    op->OnPutResult = putResult;
    if (longestHandler)
        *longestHandler = longest;
    if (longestGap)
        *longestGap = gap;
    if (sixToNine && !gaps.empty())
        *sixToNine = {bench::median(gaps), *std::max_element(gaps.begin(), gaps.end())};
    return seconds;
}

// Captured rows on the lab's line: the emulator answers with the 9600-baud wire time, so a
// cycle (a 6 with its 230-byte reply, then the 9) takes about 0.3 s, and what the durable append
// adds between the 6 and the 9 is measured against the time the line itself takes. The two
// variants take turns; no other writer beside (that case is the figure before it).
void lineCapture(const bench::Args& args, int wireCaptures)
{
    char extra[96];
    {
        std::vector<double> durable, plain;
        for (int r = 0; r < args.repeats; ++r) {
            const bool durableFirst = r % 2 == 1;
            for (int v = 0; v < 2; ++v) {
                const bool d = (v == 0) == durableFirst;
                QTemporaryDir home;
                Window w(home, d);
                (d ? durable : plain).push_back(captureRows(w, wireCaptures, nullptr, nullptr, nullptr, true));
                if (d && (!w.dialogs.errors.isEmpty() || w.form->StatusText().contains(QStringLiteral("архив"))))
                    fatal(QStringLiteral("durable capture on the line: %1").arg(w.form->StatusText()));
            }
            std::printf("  %d/%d: %d rows on a 9600-baud line durable %.3f s, without %.3f s\n", r + 1, args.repeats,
                        wireCaptures, durable.back(), plain.back());
        }
        std::snprintf(extra, sizeof extra, "  [%d captured rows, emulator with 9600-baud wire timing]", wireCaptures);
        bench::reportRatio("capture on the line, durable", bench::median(durable), "s", "files in memory",
                           bench::median(plain), 1.01, extra);
        bench::reportLimit("added per row on the line",
                           std::max(0.0, bench::median(durable) - bench::median(plain)) / wireCaptures * 1000, "ms",
                           10, extra);
    }
}

// ---- peak memory in a child process ---------------------------------------------------------

// The peak resident size of this process image. Not getrusage's ru_maxrss: that keeps the
// parent's peak across fork and exec, and the parent holds journals of its own.
long maxRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int memoryChild(const QString& path)
{
    QTemporaryDir dir;
    const long before = maxRssKb();
    Window w(dir);
    const long windowUp = maxRssKb();
    openIntoWindow(w, path);
    std::printf("MEMORY %ld %ld %ld %d\n", before, windowUp, maxRssKb(), w.form->MainGrid->RowCount());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--memory-child") == 0)
        return memoryChild(QString::fromLocal8Bit(argv[2]));

    bench::Args args = bench::parseArgs(argc, argv, 3);
    int rows = args.smoke ? 300 : 100'000;
    int captures = args.smoke ? 5 : 1000;
    int wireCaptures = args.smoke ? 2 : 40;
    std::string only;  // "line": the capture on the timed line alone
    std::string unknown;
    if (!bench::parseOptions(args.rest,
                             {{"--rows", &rows, 1},
                              {"--captures", &captures, 1},
                              {"--wire-captures", &wireCaptures, 1},
                              {"--only", nullptr, 0, 0, &only}},
                             &unknown)
        || (!only.empty() && only != "line"))
        fatal(QStringLiteral("unknown argument %1\nusage: bench_journal [--smoke] [--repeats N] [--rows N] "
                             "[--captures N] [--wire-captures N] [--only line]")
                  .arg(QString::fromStdString(unknown.empty() ? only : unknown)));
    if (only == "line") {
        lineCapture(args, wireCaptures);
        return 0;
    }

    QTemporaryDir dir;
    if (!dir.isValid())
        fatal(QStringLiteral("no temporary folder"));
    const QString journal = dir.filePath(QStringLiteral("journal.txt"));
    {
        const QByteArray bytes = makeJournal(rows);
        QFile f(journal);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            fatal(QStringLiteral("cannot write %1").arg(journal));
        std::printf("  journal: %d rows, %lld bytes\n", rows, static_cast<long long>(bytes.size()));
    }
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    const QString savedMinimal = dir.filePath(QStringLiteral("saved-minimal.txt"));

    // Open and save, taking turns with the minimal loops.
    std::vector<double> openT, readT, saveT, writeT;
    qsizetype decodedChars = 0;
    for (int r = 0; r < args.repeats; ++r) {
        auto t0 = bench::Clock::now();
        const Fields fields = minimalRead(journal, &decodedChars);
        readT.push_back(bench::secondsSince(t0));
        if (fields.size() != std::size_t(rows) + 1)
            fatal(QStringLiteral("the minimal loop found %1 lines").arg(fields.size()));

        QTemporaryDir home;
        Window w(home);
        openT.push_back(openIntoWindow(w, journal));
        if (w.form->MainGrid->RowCount() != rows + 2)
            fatal(QStringLiteral("the grid holds %1 rows").arg(w.form->MainGrid->RowCount()));

        QElapsedTimer t;
        t.start();
        if (!w.form->SaveJournal(saved))
            fatal(QStringLiteral("SaveJournal failed"));
        saveT.push_back(double(t.nsecsElapsed()) / 1e9);

        t0 = bench::Clock::now();
        minimalWrite(fields, savedMinimal);
        writeT.push_back(bench::secondsSince(t0));
        std::printf("  %d/%d: open %.3f s (minimal read %.3f s), save %.3f s (minimal write %.3f s)\n", r + 1,
                    args.repeats, openT.back(), readT.back(), saveT.back(), writeT.back());
    }
    {
        QFile a(journal), b(saved);
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
            fatal(QStringLiteral("the saved journal differs from the one opened"));
    }
    char extra[96];
    std::snprintf(extra, sizeof extra, "  [%d rows]", rows);
    bench::reportRatio("journal open into the grid", bench::median(openT), "s", "read+decode+split",
                       bench::median(readT), 2.0, extra);
    bench::reportRatio("journal save", bench::median(saveT), "s", "join+encode+write", bench::median(writeT), 2.0,
                       extra);

    // Captured rows: into the large journal and into an empty one, by the same polling.
    {
        std::vector<double> big, empty;
        for (int r = 0; r < args.repeats; ++r) {
            {
                QTemporaryDir home;
                Window w(home);
                empty.push_back(captureRows(w, captures));
            }
            {
                QTemporaryDir home;
                Window w(home);
                openIntoWindow(w, journal);
                big.push_back(captureRows(w, captures));
            }
            std::printf("  %d/%d: %d captured rows into the %d-row journal %.3f s, into an empty one %.3f s\n", r + 1,
                        args.repeats, captures, rows, big.back(), empty.back());
        }
        std::snprintf(extra, sizeof extra, "  [%d rows by polling the emulator; no target]", captures);
        const double b = bench::median(big), e = bench::median(empty);
        std::printf("RESULT %-34s %10.4f %-3s | baseline %10.4f %-3s (%s) | ratio %6.3f | target  none  | -%s\n",
                    "captured rows into the journal", b, "s", e, "s", "into an empty one", b / e, extra);
    }

    // Captured rows kept durably (written and synced to this machine's disk, in the recovery file
    // before the acknowledgement and in the measurement archive right after it) against the same capture without
    // them; both while another program writes and syncs a large file on the same disk, as a
    // backup or a second program would. The first append to a new recovery file and a new
    // archive is inside every run.
    {
        std::vector<double> durable, plain, stall;
        QTemporaryDir scratch;
        for (int r = 0; r < args.repeats; ++r) {
            double longest = 0, gap = 0;
            std::pair<double, double> sixToNine;
            // Not in the smoke run: it would load the disk under the tests running beside it.
            std::optional<DiskWriter> writer;
            if (!args.smoke)
                writer.emplace(scratch.filePath(QStringLiteral("other-program.bin")));
            {
                QTemporaryDir home;
                Window w(home, false);
                plain.push_back(captureRows(w, captures));
            }
            {
                QTemporaryDir home;
                Window w(home, true);
                durable.push_back(captureRows(w, captures, &longest, &gap, &sixToNine));
                if (w.form->MainGrid->RowCount() < captures + 2)
                    fatal(QStringLiteral("durable capture: %1 rows").arg(w.form->MainGrid->RowCount() - 2));
                if (!w.dialogs.errors.isEmpty() || w.form->StatusText().contains(QStringLiteral("архив")))
                    fatal(QStringLiteral("durable capture: %1").arg(w.form->StatusText()));
            }
            stall.push_back(longest);
            const double otherMb = writer ? writer->stop() / 1048576.0 : 0.0;
            std::printf("  %d/%d: %d rows durable %.3f s (longest handler %.1f ms, event-loop gap %.1f ms, 6 to 9 "
                        "%.1f ms, longest %.1f ms), without %.3f s; the other writer synced %.0f MiB\n",
                        r + 1, args.repeats, captures, durable.back(), longest * 1000, gap * 1000,
                        sixToNine.first * 1000, sixToNine.second * 1000, plain.back(), otherMb);
        }
        std::snprintf(extra, sizeof extra, "  [%d captured rows, emulator without wire timing, a writer beside]",
                      captures);
        bench::reportRatio("capture with the durable append", bench::median(durable), "s", "files in memory",
                           bench::median(plain), 1.2, extra);
        bench::reportLimit("added per row (recovery + archive)",
                           std::max(0.0, bench::median(durable) - bench::median(plain)) / captures * 1000, "ms", 10,
                           extra);
        bench::reportLimit("longest result handler (UI stall)", *std::max_element(stall.begin(), stall.end()) * 1000,
                           "ms", 50, extra);
    }

    lineCapture(args, wireCaptures);

    // Peak memory of the program with the journal open.
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-child"), journal});
        if (!child.waitForFinished(300'000) || child.exitCode() != 0)
            fatal(QStringLiteral("the memory child failed: %1")
                      .arg(QString::fromLocal8Bit(child.readAllStandardError())));
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() != 5 || parts[0] != "MEMORY")
            fatal(QStringLiteral("the memory child said nothing useful"));
        const double beforeMb = parts[1].toDouble() / 1024, windowMb = parts[2].toDouble() / 1024,
                     peakMb = parts[3].toDouble() / 1024;
        const double textMb = double(decodedChars) * sizeof(QChar) / (1024.0 * 1024.0);
        std::snprintf(extra, sizeof extra, "  [window before opening %.1f MB; increase %.1f MB = %.2f x]", windowMb,
                      peakMb - windowMb, (peakMb - windowMb) / textMb);
        (void)beforeMb;
        bench::reportRatio("peak memory, journal open", peakMb, "MB", "decoded text", textMb, 3.0, extra);
    }
    return 0;
}
