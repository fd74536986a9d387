// ardvik-cli as a service engineer meets it in ordinary work: nothing already on disk is
// replaced, files are judged before the line is touched, a port held elsewhere is named as
// such, JSON is always there, and Ctrl+C never leaves an area of the analyser half written.

#include "CliAnalysers.h"
#include "Emulator.h"
#include "ExtIndication.h"
#include "MemoryMap.h"
#include "MyConsts.h"
#include "PrintTemplate.h"
#include "SerialLine.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

using CliRun = ProgramRun;

// Shared runner for the tests that wait for the program to finish. The Ctrl+C test does not use
// it, because it needs the process id while the program is still running and so drives its own
// QProcess.
CliRun safetyRun(const QStringList& args)
{
    return runCli(args, 180000);
}

// Cuts one memory area out of a whole image so that areas can be compared on their own. mid() does
// not fail on a short image: it returns fewer bytes, or none, so pass a full image.
QByteArray area(const QByteArray& image, devlink::MemoryArea a)
{
    return image.mid(a.first, a.size());
}

class OneAnalyser : public CliAnalysers {
protected:
    // Hides the base start() to fix the analyser at number 7 with type byte 11. A test that needs
    // other options, such as line faults, calls CliAnalysers::start(o) directly.
    void start(bool wireTiming)
    {
        emu::Options o;
        o.deviceNumber = 7;
        o.typeByte = 11;  // with the access flag
        // Timed exchange is asked for by the Ctrl+C test alone, where the signal has to land in
        // the middle of a transfer. The other tests run without it.
        o.wireTiming = wireTiming;
        CliAnalysers::start(o);
    }
};

}  // namespace

// Two backups run with a one-byte change between them, so a second run that overwrote the first
// would show both in the file count and in the contents.
TEST_F(OneAnalyser, AutomaticNamesNeverReplaceAnEarlierSnapshot)
{
    start(false);
    // Taken before the byte at 9000 is changed: this is what the first file must still hold at the
    // end.
    const QByteArray before = emulator->memory(7);
    ASSERT_EQ(safetyRun({"backup", port, "7", "--dir", dir.path()}).exit, 0);
    emulator->setMemoryByte(9000, 0x42);
    const CliRun second = safetyRun({"backup", port, "7", "--dir", dir.path(), "--json"});
    ASSERT_EQ(second.exit, 0) << second.err.toStdString();
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    // An assertion rather than an expectation, because files[0] and files[1] are indexed below.
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    // Within one minute the second one is base_2.bin; across a minute it has its own name.
    const QString secondFile = QJsonDocument::fromJson(second.out.toUtf8())["files"][0]["file"].toString();
    // The first snapshot is found by elimination: the JSON of the second run names its own file,
    // and the other of the two is the earlier one. Name order is not relied on to tell which came
    // first.
    const QString firstFile = dir.filePath(files[0] == QFileInfo(secondFile).fileName() ? files[1] : files[0]);
    EXPECT_EQ(readFile(firstFile), before) << "the snapshot before the change is kept";
    EXPECT_EQ(readFile(secondFile), emulator->memory(7));
    const CliRun diff = safetyRun({"diff", firstFile, secondFile});
    EXPECT_TRUE(diff.out.contains(QStringLiteral("адрес 9000"))) << diff.out.toStdString();

    // The same for a whole line, run twice.
    QTemporaryDir line;
    // The scan up to 9 takes in analyser 7, the one started here, so each run should add one file.
    // Two runs must leave two files; a replaced snapshot would leave one.
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(safetyRun({"backup", port, "--all", "--to", "9", "--timeout", "400", "--dir", line.path()}).exit, 0);
    EXPECT_EQ(QDir(line.path()).entryList(QDir::Files).size(), 2);
}

// Files and folders are judged before any exchange, with the reason; nothing goes over the line.
TEST_F(OneAnalyser, BadFilesAreRefusedBeforeTheLineWithTheReason)
{
    start(false);
    const QByteArray image = emulator->memory(7);
    const QString snap = dir.filePath("s.bin"), cut = dir.filePath("cut.bin"), other = dir.filePath("other.dat");
    const QString shortPrn = dir.filePath("short.prn"), plainFile = dir.filePath("plain");
    // The cut file keeps 34000 of the 34816 bytes of a snapshot, so it is 816 bytes short. The
    // same file serves for the refusal, for the --force row and for the restore that must not
    // start.
    ASSERT_TRUE(writeFile(snap, image) && writeFile(cut, image.left(34000)) && writeFile(other, QByteArray(5000, 'x'))
                && writeFile(shortPrn, "short") && writeFile(plainFile, "x"));
    ASSERT_TRUE(writeFile(dir.filePath("--dash.bin"), image));
    struct Case {
        QStringList args;
        int exit;
        const char* message;  // part of standard error
    };
    // Exit 2 stands for input refused before any exchange. The cut snapshot appears twice on
    // purpose: diff refuses it with 2, then takes it with --force and ends with 0.
    const Case cases[] = {
        {{"diff", other, snap}, 2, "это не снимок памяти: в снимке 34816 байт, а в файле 5000 байт"},
        {{"diff", snap, cut}, 2, "в файле 34000 байт (принять его всё же: --force)"},
        {{"diff", snap, cut, "--force"}, 0, ""},
        {{"diff", snap, dir.path()}, 2, "это папка, а не файл"},
        {{"diff", snap, "--", dir.filePath("--dash.bin")}, 0, ""},
        {{"restore", port, "7", dir.path()}, 2, "это папка, а не файл"},
        {{"restore", port, "7", cut}, 2, "это не снимок памяти"},
        {{"restore", port, "7", dir.filePath("none.bin")}, 2, "файл или папка не найдены"},
        {{"template", port, "7", "--put", shortPrn}, 2, "в файле 5 байт, а нужно ровно 1038 байт"},
        {{"template", port, "7", "--get", "/nonexistent-folder/x.prn"}, 2, "файл или папка не найдены"},
        {{"template", port, "7", "--get", dir.path()}, 2, "это папка, а не файл"},
        {{"backup", port, "7", plainFile + "/x.bin"}, 2, "часть пути не является папкой"},
        {{"backup", port, "--all", "--dir", plainFile + "/sub"}, 2, "часть пути не является папкой"},
        {{"backup", port, "7", dir.filePath("a.bin"), "--dir", dir.path()}, 2, "либо файл снимка, либо --dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Without this the frames of an earlier case would still be in the record and the check
        // for an untouched line would fail for the wrong reason.
        emulator->clearFrames();
        const CliRun r = safetyRun(c.args);
        EXPECT_EQ(r.exit, c.exit) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        // The rows that end with 0 are comparisons of two files and name no port, so the check is
        // made for the refusals, most of which do name one.
        if (c.exit != 0)
            EXPECT_TRUE(emulator->frames().empty()) << "refused before the line";
    }
    // Checked once after all the cases: none of the refused restores or template writes may have
    // changed a byte.
    EXPECT_EQ(emulator->memory(7), image);

    // A folder that --all would make is not made when the port does not open.
    const QString newFolder = dir.filePath("new");
    const CliRun r = safetyRun({"backup", "/dev/ardvik-no-such-port", "--all", "--dir", newFolder, "--json"});
    // Exit 1, not 2: the arguments are acceptable and it is the port that fails.
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("порт не найден"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(newFolder));
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_TRUE(o["files"].toArray().isEmpty());
    // This check proves that the JSON was there at all. Unreadable output parses to an empty
    // object, for which the empty "files" check above would pass, but "failed" would then have
    // size 0 instead of 1.
    EXPECT_EQ(o["failed"].toArray().size(), 1) << r.out.toStdString();
    // Compared with a QJsonValue rather than through toBool(), because a missing key is undefined
    // and not equal to false. The key itself must be present.
    EXPECT_EQ(o["interrupted"], QJsonValue(false));

    EXPECT_EQ(safetyRun({"--version"}).out.trimmed(), QStringLiteral("ardvik-cli версия %1").arg(QStringLiteral(ARDVIK_VERSION)));
}

TEST_F(OneAnalyser, APortHeldByAnotherProgramIsNamedBusyAndEveryFailureIsInTheJson)
{
    start(false);
    // The test process holds the port open while the CLI runs as a separate process, which makes a
    // real conflict over the port.
    devlink::SerialLine holder;
    holder.setPortName(port);
    ASSERT_TRUE(holder.open());
    CliRun r = safetyRun({"info", port, "7", "--json"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("порт занят другой программой"))) << r.err.toStdString();
    // A busy port must not be explained as missing access rights: neither the advice about the
    // dialout group nor the system's English text may appear.
    EXPECT_FALSE(r.err.contains(QStringLiteral("dialout"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("Permission"))) << r.err.toStdString();
    // The port has to be released before the next run, or that run would fail on the busy port and
    // never get as far as the silent analyser.
    holder.close();

    // The emulator answers as number 7, so a request to 9 stays without a reply.
    r = safetyRun({"info", port, "9", "--json"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("прибор 9 не отвечает"))) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    ASSERT_EQ(o["failed"].toArray().size(), 1) << r.out.toStdString();
    EXPECT_EQ(o["failed"][0]["device"].toInt(), 9);
    EXPECT_EQ(o["exit"].toInt(), 1);
}

// A transfer or a command that the line ends is told as the window tells a transfer, not as a
// bare "Операция прервана", and never in the system's English: on standard error and in the
// JSON alike.
TEST_F(OneAnalyser, AnExchangeEndedByTheLineIsToldAsTheWindowTellsIt)
{
    const QString indication = dir.filePath("a.ind");
    ASSERT_TRUE(writeFile(indication, area(emu::generateMemoryImage(3), devlink::kIndicatorArea)));
    // Frame 1 is the identification; the transfer's frames (or the next command) follow.
    emu::FrameSelection transfer;
    // Parsed before the table is built, because the lambdas in it copy this selection into the
    // options. "2-" has no upper end, so the fault lasts from frame 2 on and repeating a request
    // does not get round it.
    ASSERT_TRUE(emu::FrameSelection::parse(QStringLiteral("2-"), &transfer));
    struct Case {
        const char* name;
        std::function<void(emu::Options&)> fault;
        // The "-" in second place holds the position of the port, whose path is filled in after
        // the analyser of that case has started.
        QStringList args;
        const char* message;
        int typeByte = 3;  // no access flag: nothing but the transfer after the identification
    } cases[] = {
        {"garbled", [&](emu::Options& o) { o.garbage = transfer; }, {"template", "-", "7", "--get", dir.filePath("g.prn")},
         "Операция прервана: ответы прибора искажены. Проверьте кабель и помехи на линии."},
        {"silent", [&](emu::Options& o) { o.noReply = transfer; }, {"template", "-", "7", "--get", dir.filePath("s.prn")},
         "Операция прервана: прибор перестал отвечать во время обмена."},
        {"not confirmed", [&](emu::Options& o) { o.wrongEcho = transfer; }, {"indication", "-", "7", "--put", indication},
         "Операция прервана: прибор не подтвердил запись."},
        // The sentence depends on the step that met the hang-up first; the reason does not.
        {"port gone", [&](emu::Options& o) { o.hangUpAfter = 2; }, {"template", "-", "7", "--get", dir.filePath("h.prn")},
         "Сообщение системы: устройство отключено"},
        {"access begun on a garbled line", [&](emu::Options& o) { o.wrongEcho = transfer; },
         {"template", "-", "7", "--get", dir.filePath("a.prn")},
         "Операция прервана: ответы прибора искажены. Проверьте кабель и помехи на линии.", 11},
        {"clock set on a garbled line", [&](emu::Options& o) { o.wrongEcho = transfer; }, {"clock", "-", "7", "--set"},
         "Операция прервана: ответы прибора искажены. Проверьте кабель и помехи на линии."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu::Options o;
        o.deviceNumber = 7;
        o.typeByte = c.typeByte;
        c.fault(o);
        // The faults are start options, so each case starts its own analyser, and the frame
        // numbers in the faults refer to that case's exchange.
        CliAnalysers::start(o);
        QStringList args = c.args;
        args[1] = port;
        const CliRun r = safetyRun(args + QStringList{"--json"});
        EXPECT_EQ(r.exit, 1) << r.err.toStdString();
        const QJsonObject json = QJsonDocument::fromJson(r.out.toUtf8()).object();
        ASSERT_FALSE(json["failed"].toArray().isEmpty()) << r.out.toStdString();
        const QString error = json["failed"][0]["error"].toString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("прибор 7: Операция прервана: "))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
        // The sentence on standard error must be the JSON text with the program's prefix and a
        // line end directly after it, so neither place can say more than the other.
        EXPECT_TRUE(r.err.contains(QStringLiteral("ardvik-cli: ") + error + u'\n')) << r.err.toStdString();
        // Any Latin letter would mean system text leaking in. The check is on the JSON text
        // because the standard error line has the Latin program name in front.
        EXPECT_FALSE(error.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << error.toStdString();
    }
}

// Ctrl+C at several moments of a restore over a line at 9600 baud: each area ends wholly old
// or wholly new unless the message names it as incomplete, and the access is always ended.
TEST_F(OneAnalyser, CtrlCDuringARestoreLeavesNoAreaHalfWrittenUnnamed)
{
    start(true);
    const QByteArray old = emulator->memory(7);
    QByteArray snap = emu::generateMemoryImage(13);
    cfg::PrintTemplate t = cfg::ShowPrintTemplate(
        cfg::ImageView(reinterpret_cast<const std::uint8_t*>(snap.constData()), std::size_t(snap.size())));
    for (auto& row : t.rows)
        row.text = QStringLiteral("НОВАЯ");
    // The span points straight into the bytes of snap, and both calls below edit that image in
    // place. Don't resize or reassign snap while the span is in use.
    cfg::ImageSpan span(reinterpret_cast<std::uint8_t*>(snap.data()), std::size_t(snap.size()));
    ASSERT_TRUE(cfg::BuildPrintTemplate(span, t, 255).ok);
    ASSERT_TRUE(cfg::StoreIndicator(span, 0, 5, MyConsts::IndicatorNames()[5], 255).isNone());
    const QString file = dir.filePath("snap.bin");
    ASSERT_TRUE(writeFile(file, snap));
    // If both print areas were equal, the "wholly old or wholly new" check below would pass
    // whatever the restore did.
    ASSERT_NE(area(old, devlink::kPrintArea), area(snap, devlink::kPrintArea));

    struct Moment {
        const char* what;
        std::uint64_t frames;  // Ctrl+C once this many frames were answered
        int presses;
    };
    const Moment moments[] = {
        {"at the start", 1, 1},
        {"in the template, once", 300, 1},
        {"in the template, twice", 300, 2},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.what);
        // An earlier moment may have left new areas in the analyser, so each one starts again from
        // the old image.
        emulator->setMemory(7, old);
        emulator->clearFrames();
        // The wait below is relative to this count: with a base of 500 and 300 frames wanted, it
        // ends at 800. Read it before the program starts, or early frames would be missed.
        const std::uint64_t base = emulator->framesReceived();
        QProcess p;
        p.start(QStringLiteral(CLI_PROGRAM), {"restore", port, "7", file});
        ASSERT_TRUE(p.waitForStarted(5000));
        ASSERT_TRUE(emulator->waitForFrames(base + m.frames, 60000ms));
        for (int k = 0; k < m.presses; ++k) {
            ::kill(pid_t(p.processId()), SIGINT);
            // The pause keeps two presses apart. A second SIGINT sent while the first is still
            // pending would merge with it, and the program would see one press.
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // 130 is the shell convention for a program ended by Ctrl+C: 128 plus 2, the number of
        // SIGINT.
        EXPECT_EQ(p.exitCode(), 130) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Операция прервана (Ctrl+C)"))) << err.toStdString();
        const QByteArray now = emulator->memory(7);
        const std::pair<devlink::MemoryArea, const char*> areas[] = {{devlink::kPrintArea, "шаблон печати"},
                                                                      {devlink::kIndicatorArea, "внешняя индикация"}};
        for (const auto& [a, name] : areas) {
            // A mixed area equals neither image, so it fails here and passes only if the message
            // names it as incomplete.
            const bool whole = area(now, a) == area(old, a) || area(now, a) == area(snap, a);
            const bool named = err.contains(QString::fromUtf8(name) + QStringLiteral(" в приборе записан"));
            EXPECT_TRUE(whole || named) << name << "\n" << err.toStdString();
        }
        // One press lets the area being written run to its end, so nothing may be called
        // incomplete. The second press stops inside the template, and the message has to say so.
        if (m.presses == 1)
            EXPECT_FALSE(err.contains(QStringLiteral("не полностью"))) << "one Ctrl+C finishes the area";
        else
            EXPECT_TRUE(err.contains(QStringLiteral("шаблон печати в приборе записан не полностью")))
                << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("запустите снова: ardvik-cli restore"))) << err.toStdString();
        // The access was ended after the last write.
        const std::vector<emu::FrameRecord> f = emulator->frames();
        // Positions are kept as index plus one, so 0 means "not found". With the last write at
        // index 9 and the last end at 12, 13 > 10 holds. If nothing was written, an end is still
        // required, since 0 > 0 fails.
        std::size_t lastWrite = 0, lastEnd = 0;
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (f[i].command == 1)
                lastWrite = i + 1;
            // Command 3 counts as the end of access when its last request byte is 0x00; other
            // frames with this command are passed over.
            if (f[i].command == 3 && std::uint8_t(f[i].request.back()) == 0x00)
                lastEnd = i + 1;
        }
        EXPECT_GT(lastEnd, lastWrite) << "EndAccess after the last write";
    }
}
