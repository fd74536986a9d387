// ardvik-cli as built, against emulated analysers sharing one pseudo-terminal: what a service
// engineer's script sees (exit status, standard output, files).

#include "CliAnalysers.h"
#include "DeviceFrame.h"
#include "Emulator.h"
#include "ExtIndication.h"
#include "MemoryMap.h"
#include "MyConsts.h"
#include "OperationsLog.h"
#include "PrintTemplate.h"
#include "SnapshotDiff.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>

#ifndef CLI_PROGRAM
#error "CLI_PROGRAM must name the built program"
#endif

using namespace std::chrono_literals;

namespace {

// Generous, so that a loaded machine cannot make an analyser look silent during a search.
const char* const kScanTimeout = "400";

using Result = ProgramRun;

// Bytes that one field takes in a notepad record, by its type letter. The diff test adds these up
// to find where each record starts: letters B, W and F, for example, make a record of 1 + 2 + 4 =
// 7 bytes. A letter not listed adds 0, which would shift the computed offsets of the records
// without any error.
int recordFieldSize(char letter)
{
    switch (letter) {
    case 'B': return 1;
    case 'W':
    case 'T': return 2;
    case 'D': return 3;
    case 'F':
    case 'I': return 4;
    default: return 0;
    }
}

// Parses the whole of standard output, so any text beside the JSON makes it fail. A failed parse
// gives an empty object, and the checks that follow then see empty arrays and zeros.
QJsonObject json(const Result& r)
{
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// Built from the array's pointer and length, so the array must outlive the view and must not be
// resized while it is in use.
cfg::ImageView view(const QByteArray& b)
{
    return cfg::ImageView(reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size()));
}
// Takes a non-const reference because data() first detaches the array from any copy sharing its
// bytes. Changes made through the span therefore stay in this array: in the diff test b starts as
// a copy of a, and a is left as it was.
cfg::ImageSpan span(QByteArray& b)
{
    return cfg::ImageSpan(reinterpret_cast<std::uint8_t*>(b.data()), std::size_t(b.size()));
}

// Three analysers on one line: a Movena-48 with the access flag (3), a Movena-47 (7), a Tarvo (12).
class CliBus : public CliAnalysers {
protected:
    void SetUp() override
    {
        emu::Options o;
        o.deviceNumber = 3;
        o.typeByte = 11;
        // Each entry gives the number and type byte of a further analyser; the memory of each is
        // reached later through memory(number).
        o.moreAnalysers = {{7, 3, {}}, {12, 64, {}}};
        start(o);
    }
};

}  // namespace

TEST(CliProgram, HelpNamesEveryCommandAndTheExitStatuses)
{
    const Result r = runCli({"--help"});
    EXPECT_EQ(r.exit, 0);
    // Only the presence of each word is checked, not its place or the text around it, so the help
    // can be reworded as long as these stay.
    for (const char* word :
         {"scan", "info", "backup", "--all", "clock", "--set", "template", "indication", "--get", "--put", "restore",
          "diff", "archive", "archive --help", "--json", "--from", "--to", "--timeout", "Ctrl+C", "Код завершения",
          "Примеры"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(word))) << word;
}

TEST_F(CliBus, ScanFindsExactlyTheThreeAnalysersWithTheirTypes)
{
    // The search ends at 20, past the highest analyser at 12, so the silent numbers between and
    // after the three are tried too.
    const Result r = runCli({"scan", port, "--to", "20", "--timeout", kScanTimeout, "--json"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonArray found = json(r)["analysers"].toArray();
    ASSERT_EQ(found.size(), 3) << r.out.toStdString();
    // Number, type and class of each analyser. The loop compares by position, so the program must
    // list them in ascending order of number.
    const int expected[3][3] = {{3, 11, 4}, {7, 3, 3}, {12, 64, 5}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject a = found[i].toObject();
        EXPECT_EQ(a["device"].toInt(), expected[i][0]);
        EXPECT_EQ(a["type"].toInt(), expected[i][1]);
        EXPECT_EQ(a["class"].toInt(), expected[i][2]);
        EXPECT_EQ(a["model"].toString(), cfg::ModelName(std::uint8_t(expected[i][1])));
    }
    EXPECT_EQ(found[0].toObject()["version"].toString(), QStringLiteral("MV48-5.5"));
    EXPECT_EQ(found[1].toObject()["version"].toString(), QStringLiteral("movena47"));

    // The same as text: one line per analyser.
    const Result text = runCli({"scan", port, "--from", "5", "--to", "12", "--timeout", kScanTimeout});
    // Both ends of the range count: 7 and 12 are found, 12 being the upper limit itself, while 3
    // lies below it. That is why the Movena-48 must be missing from the text.
    ASSERT_EQ(text.exit, 0);
    EXPECT_TRUE(text.out.contains(QStringLiteral("Найдено приборов: 2."))) << text.out.toStdString();
    EXPECT_FALSE(text.out.contains(QStringLiteral("Мовена-48")));
}

TEST_F(CliBus, BackupAllWritesOneFileEqualToEachAnalysersMemory)
{
    const Result r =
        runCli({"backup", port, "--all", "--to", "15", "--timeout", kScanTimeout, "--dir", dir.path(), "--json"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonArray files = json(r)["files"].toArray();
    ASSERT_EQ(files.size(), 3);
    // Counts what is really in the folder, so an extra file would be noticed even if the JSON did
    // not list it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    for (const QJsonValue& v : files) {
        const int device = v.toObject()["device"].toInt();
        const QString file = v.toObject()["file"].toString();
        SCOPED_TRACE(file.toStdString());
        // The underscore belongs to the check, so that a longer number beginning with the same
        // digits does not pass.
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QString::number(device) + QLatin1Char('_')));
        // A plain comparison inside EXPECT_TRUE: on a mismatch gtest reports false instead of
        // printing two whole memory images.
        EXPECT_TRUE(readFile(file) == emulator->memory(std::uint16_t(device)));
    }
}

TEST_F(CliBus, TemplatePutThenGetGivesTheSameTemplate)
{
    // A template edited elsewhere: the Movena-47's own, one line changed.
    QByteArray image = emulator->memory(7);
    // The template is decoded, changed and built back into the local copy of the image. The
    // emulator's own memory for analyser 7 is not touched.
    cfg::PrintTemplate t = cfg::ShowPrintTemplate(view(image));
    t.rows[0].text = QStringLiteral("ЦЕХ 2");
    ASSERT_TRUE(cfg::BuildPrintTemplate(span(image), t, 255).ok);
    const QString put = dir.filePath("put.prn"), got = dir.filePath("got.prn");
    // The file holds just the bytes of the print area, not a whole memory image.
    ASSERT_TRUE(writeFile(put, image.mid(devlink::kPrintArea.first, devlink::kPrintArea.size())));

    Result r = runCli({"template", port, "3", "--put", put});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // Looks into the emulator's memory directly, so the write is proved without relying on --get,
    // which is tested next against the same file.
    EXPECT_EQ(emulator->memory(3).mid(devlink::kPrintArea.first, devlink::kPrintArea.size()), readFile(put));
    r = runCli({"template", port, "3", "--get", got});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(got), readFile(put));

    // The indication the same way, and the access bracket around the write.
    const QString ind = dir.filePath("a.ind");
    QByteArray indBytes = emulator->memory(3).mid(devlink::kIndicatorArea.first, devlink::kIndicatorArea.size());
    ASSERT_TRUE(
        cfg::StoreIndicator(span(image), 2, 9, MyConsts::IndicatorNames()[9], 255).isNone());
    indBytes = image.mid(devlink::kIndicatorArea.first, devlink::kIndicatorArea.size());
    ASSERT_TRUE(writeFile(ind, indBytes));
    // The record of frames starts empty here, so f[0] below is the first frame of the indication
    // write.
    emulator->clearFrames();
    r = runCli({"indication", port, "3", "--put", ind});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(emulator->memory(3).mid(devlink::kIndicatorArea.first, devlink::kIndicatorArea.size()), indBytes);
    // Taken before the --get that follows; otherwise f.back() would be a frame of that read and
    // not the end of the write.
    const std::vector<emu::FrameRecord> f = emulator->frames();
    const QString gotInd = dir.filePath("got.ind");
    const Result back = runCli({"indication", port, "3", "--get", gotInd});
    ASSERT_EQ(back.exit, 0) << back.err.toStdString();
    EXPECT_EQ(readFile(gotInd), indBytes);
    // The whole output is compared, line end included, so any further line on standard output
    // fails the test.
    EXPECT_EQ(back.out, QStringLiteral("Прибор 3: внешняя индикация сохранена в файл %1\n").arg(gotInd));
    // Room for the opening frame, the start of access, at least one frame of work and the end of
    // access; it also guards the indexing below.
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(f[0].command, 8);
    // The cast matters where char is signed: the byte 0xC0 would otherwise compare as -64 and
    // never match.
    EXPECT_TRUE(f[1].command == 3 && std::uint8_t(f[1].request.back()) == 0xC0) << "access begun before the write";
    EXPECT_TRUE(f.back().command == 3 && std::uint8_t(f.back().request.back()) == 0x00) << "and ended after it";
}

TEST_F(CliBus, RestoreRefusesAnotherClassAndVerifiesByReadingBack)
{
    const QString tarvo = dir.filePath("tarvo.bin"), movena = dir.filePath("movena.bin");
    ASSERT_TRUE(writeFile(tarvo, emulator->memory(12)));
    // A copy of the analyser's memory before anything is tried. The refused restore must leave it
    // equal, and the accepted one is compared with it at the bytes that must not change.
    const QByteArray before = emulator->memory(3);
    emulator->clearFrames();
    // The snapshot comes from the Tarvo, class 5, while analyser 3 is of class 4. The mismatch
    // must end with status 2.
    Result r = runCli({"restore", port, "3", tarvo});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("другой модели"))) << r.err.toStdString();
    EXPECT_EQ(emulator->memory(3), before);
    // Equal memory alone would not rule out a write of the same values, so the frames are searched
    // for the write command too.
    for (const emu::FrameRecord& f : emulator->frames())
        EXPECT_NE(f.command, 1) << "nothing written";

    // A snapshot of the same class with another template, indication and tables.
    QByteArray snap = emu::generateMemoryImage(13);  // class 4 as well
    cfg::PrintTemplate t = cfg::ShowPrintTemplate(view(snap));
    t.rows[1].text = QStringLiteral("ВОССТАНОВЛЕНО");
    ASSERT_TRUE(cfg::BuildPrintTemplate(span(snap), t, 255).ok);
    ASSERT_TRUE(
        cfg::StoreIndicator(span(snap), 0, 5, MyConsts::IndicatorNames()[5], 255).isNone());
    // This byte and the next lie outside the two restored areas. They are set apart from the
    // analyser's values so that a restore writing too much would show.
    snap[16000] = char(0x77);  // a table byte: never written
    snap[2040] = 'q';          // version: never written
    ASSERT_TRUE(writeFile(movena, snap));
    emulator->clearFrames();
    r = runCli({"restore", port, "3", movena});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QByteArray after = emulator->memory(3);
    EXPECT_EQ(after.mid(devlink::kPrintArea.first, devlink::kPrintArea.size()),
              snap.mid(devlink::kPrintArea.first, devlink::kPrintArea.size()));
    EXPECT_EQ(after.mid(devlink::kIndicatorArea.first, devlink::kIndicatorArea.size()),
              snap.mid(devlink::kIndicatorArea.first, devlink::kIndicatorArea.size()));
    // Compared with the memory from before the restore, not with the snapshot: the changed bytes
    // of the snapshot must not have arrived.
    EXPECT_EQ(after[16000], before[16000]);
    EXPECT_EQ(after[2040], before[2040]);
    // Written, then read back: reads of the template area follow the last write.
    const std::vector<emu::FrameRecord> f = emulator->frames();
    // (The transfer may read some bytes twice to prove it is in step; each is read once at least.)
    std::size_t lastWrite = 0;
    // Ends with the index of the last write, so reads made before or between the writes do not
    // count as verification.
    for (std::size_t i = 0; i < f.size(); ++i)
        if (f[i].command == 1)
            lastWrite = i;
    // A set, because an address may be read more than once; count() is then 1 for any address read
    // and 0 for one missed.
    std::set<int> readAfter;
    // Each read frame counts for one address, the one encoded from byte 5 of the request.
    for (std::size_t i = lastWrite; i < f.size(); ++i)
        if (f[i].command == 10)
            readAfter.insert(devlink::decodeAddress(reinterpret_cast<const std::uint8_t*>(f[i].request.constData()) + 5));
    // The last address belongs to the area, hence <=. One unread byte in either area fails with
    // its address in the message.
    for (const devlink::MemoryArea a : {devlink::kPrintArea, devlink::kIndicatorArea})
        for (int address = a.first; address <= a.last; ++address)
            EXPECT_EQ(readAfter.count(address), 1u) << "address " << address << " not read back";
}

TEST(CliDiff, ShowsExactlyTheFourDifferences)
{
    QTemporaryDir dir;
    // Both images start equal, so exactly the changes made to b below can show up as differences.
    QByteArray a = emu::generateMemoryImage(11), b = a;
    cfg::PrintTemplate t = cfg::ShowPrintTemplate(view(b));
    t.rows[3].text = QStringLiteral("Новая строка");
    ASSERT_TRUE(cfg::BuildPrintTemplate(span(b), t, 255).ok);
    ASSERT_TRUE(
        cfg::StoreIndicator(span(b), 3, 2, MyConsts::IndicatorNames()[2], 255).isNone());
    // The oldest notepad record takes the values of the next one.
    const int pad = 20800, n = std::uint8_t(b[pad]);
    int size = 0;
    for (int k = 1; k <= n; ++k)
        size += recordFieldSize(b[pad + k]);
    const int count = std::uint8_t(b[pad + n + 1]), last = std::uint8_t(b[pad + n + 2]);
    // The records form a ring, so the one after the last written is the oldest. With 10 records
    // and last = 9, oldest is 0 and next is 1; the remainder keeps both inside the ring.
    const int records = pad + n + 3, oldest = (last + 1) % count, next = (last + 2) % count;
    // Copies the bytes at oldest over those at next. Both pieces are size bytes long, so the image
    // keeps its length and nothing behind them moves.
    b.replace(records + size * next, size, b.mid(records + size * oldest, size));
    // A byte outside the template, the indication and the notepad, to be listed among the other
    // bytes by its address with the old and new value.
    b[9000] = char(0x42);
    const QString fa = dir.filePath("a.bin"), fb = dir.filePath("b.bin");
    ASSERT_TRUE(writeFile(fa, a) && writeFile(fb, b));

    const Result r = runCli({"diff", fa, fb});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // One difference for each of the four changes: a changed line, indicator or record counts
    // once, however many bytes it covers.
    EXPECT_TRUE(r.out.contains(QStringLiteral("Различий: 4."))) << r.out.toStdString();
    for (const char* title : {"Шаблон печати:", "Внешняя индикация:", "Блокнот:", "Другие байты:"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(title))) << title;
    EXPECT_TRUE(r.out.contains(QStringLiteral("строка 4:")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("индикатор 4:")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("адрес 9000: FF → 42")));

    const Result j = runCli({"diff", fa, fb, "--json"});
    EXPECT_EQ(json(j)["differences"].toArray().size(), 4);
    // Stable keys and numbers with a decimal point, whatever the locale of the run (cron's C).
    const Result russian = runCli({"diff", fa, fb, "--json"}, 120000, QStringLiteral("ru_RU.UTF-8"));
    const Result plain = runCli({"diff", fa, fb, "--json"}, 120000, QStringLiteral("C.UTF-8"));
    EXPECT_EQ(russian.out, plain.out);
    QStringList areas;
    for (const QJsonValue& d : json(plain)["differences"].toArray())
        areas << d["area"].toString();
    // The order is fixed as well, and the next line relies on it by taking the notepad entry at
    // index 2.
    EXPECT_EQ(areas, (QStringList{"printTemplate", "indicator", "notepad", "bytes"}));
    const QString notepad = json(plain)["differences"][2]["before"].toString();
    // There must be a number with a fraction in the record; without one the check for a comma
    // below would pass while showing nothing.
    EXPECT_TRUE(notepad.contains(QRegularExpression(QStringLiteral("\\d\\.\\d")))) << notepad.toStdString();
    EXPECT_FALSE(notepad.contains(QRegularExpression(QStringLiteral("\\d,\\d")))) << notepad.toStdString();
    // The text is Russian in either locale.
    EXPECT_EQ(runCli({"diff", fa, fb}, 120000, QStringLiteral("C.UTF-8")).out, r.out);
    EXPECT_EQ(runCli({"diff", fa, fa}).out.contains(QStringLiteral("Снимки совпадают.")), true);
}

TEST_F(CliBus, CtrlCInTheMiddleOfABackupLeavesNoFileAndEndsTheExchange)
{
    const QString file = dir.filePath("stopped.bin");
    QProcess p;
    // Started directly, because runCli hands back a finished run and this test needs the process
    // while it is still working.
    p.start(QStringLiteral(CLI_PROGRAM), {"backup", port, "3", file});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Waiting for frames and not for a time makes the signal arrive during the transfer on a slow
    // machine as well as on a fast one.
    ASSERT_TRUE(emulator->waitForFrames(3000, 60000ms)) << "the snapshot is under way";
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    // 130 is 128 plus 2, the number of SIGINT, as shells report it. The program has to exit with
    // it by itself, since a process killed by the signal has no exit status of its own.
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains(QString::fromUtf8(MyConsts::sErrAborted)));
    EXPECT_FALSE(QFileInfo::exists(file));
    // Hidden files are listed too, as a temporary file whose name begins with a dot would
    // otherwise go unseen.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "no temporary file either";
    // The port is free again: another program can take it at once.
    const Result again = runCli({"info", port, "7"});
    EXPECT_EQ(again.exit, 0) << again.err.toStdString();
    // The count takes in the info run as well, and the total must still stay below this bound: the
    // stopped backup did not go on in the background.
    EXPECT_LT(emulator->framesReceived(), 34816u);
}

TEST_F(CliBus, ExitStatusesTellTheKindOfFailure)
{
    QTemporaryDir d;
    const QString text = d.filePath("t.prn");
    // Five bytes cannot be a template, so --put must reject the file with status 2, that of bad
    // files.
    ASSERT_TRUE(writeFile(text, "short"));
    struct Case {
        QStringList args;
        int exit;
        const char* message;  // part of standard error
    };
    // Status 1 is for the line and the analyser: no answer, no such port, an action the model does
    // not support. Status 2 is for what the caller gave: files that cannot be read or written, or
    // a missing argument.
    const Case cases[] = {
        {{"info", port, "7"}, 0, ""},
        {{"info", port, "9"}, 1, "прибор 9 не отвечает"},
        {{"info", "/dev/nonexistent-port", "7"}, 1, "Ошибка открытия порта"},
        {{"template", port, "12", "--get", d.filePath("x.prn")}, 1, "Версия прибора не поддерживает это действие"},
        {{"template", port, "3", "--put", text}, 2, "Ошибка чтения файла"},
        {{"template", port, "3", "--get", "/nonexistent-folder/x.prn"}, 2, "Ошибка записи файла"},
        {{"diff", d.filePath("none.bin"), d.filePath("none.bin")}, 2, "Ошибка чтения файла"},
        {{"info", port}, 2, "--help"},
        {{"clock", port, "7"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = runCli(c.args);
        EXPECT_EQ(r.exit, c.exit) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
}

TEST_F(CliBus, ClockIsSetFromTheComputer)
{
    // A time far in the past, so that a clock close to now afterwards can only come from the
    // command.
    emulator->setClock(QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    // The first analyser's clock is the one setClock sets; device 3.
    const Result r = runCli({"clock", port, "3", "--set", "--json"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QDateTime shown = QDateTime::fromString(json(r)["clock"].toString(), Qt::ISODate);
    // Five seconds either way leave room for the run itself; abs is needed because the clock may
    // be ahead or behind.
    EXPECT_LT(std::abs(shown.secsTo(QDateTime::currentDateTime())), 5);
    // The same check on the emulator's own clock, so the command cannot pass by printing the
    // computer's time without setting it.
    EXPECT_LT(std::abs(emulator->clock(3).secsTo(QDateTime::currentDateTime())), 5);
}

// What the commands did, in the operations log of the account that ran them (this test's own
// data folder, which the program inherits): each write with its analyser, area, file, result
// and verification, the snapshots read and saved, the clock set, and a write to a number where
// no analyser answers with the reason the engineer was told.
TEST_F(CliBus, EveryWriteSnapshotAndClockGoesIntoTheOperationsLog)
{
    const QString folder = ardvik::DefaultOpLogFolder();
    // Stops the test before any command is run if the log folder is not under XDG_DATA_HOME, which
    // the test program's main points at a temporary folder.
    ASSERT_TRUE(folder.startsWith(QDir::fromNativeSeparators(qEnvironmentVariable("XDG_DATA_HOME"))))
        << "the test's own folder, never the account's real one";
    // Runs a command and returns only the log lines it added, in the order they were written. The
    // log is read newest first, so with 5 lines before and 7 after, the first 2 are kept and then
    // reversed. The min keeps the unsigned subtraction from wrapping round if the second reading
    // is shorter.
    const auto linesOf = [&](const QStringList& args, Result* run) {
        const std::size_t before = ardvik::ReadOpLogDay(folder, QDate::currentDate()).size();
        *run = runCli(args);
        std::vector<ardvik::OpLogEntry> day = ardvik::ReadOpLogDay(folder, QDate::currentDate());
        day.resize(day.size() - std::min(before, day.size()));  // newest first: the new ones
        std::reverse(day.begin(), day.end());
        return day;
    };
    const QString put = dir.filePath("put.prn");
    ASSERT_TRUE(writeFile(put, emulator->memory(7).mid(devlink::kPrintArea.first, devlink::kPrintArea.size())));
    const QString snapshot = dir.filePath("snap.bin");

    struct Case {
        const char* name;
        QStringList args;
        int exit;
        QStringList events;
        QList<QPair<QString, QString>> fields;  // of the first line
    };
    // The events must match in full and in order, while the fields are looked up in the first line
    // alone: for the backup that is the reading, and its saving is checked after the loop.
    const Case cases[] = {
        {"template written",
         {"template", port, "3", "--put", put},
         0,
         {"Запись в прибор"},
         {{"прибор", "3"}, {"порт", port}, {"тип", "11"}, {"область", "шаблон печати"},
          {"исходный файл", QDir::toNativeSeparators(put)}, {"итог", "выполнено"}, {"проверена", "да"}}},
        {"snapshot read and saved",
         {"backup", port, "7", snapshot},
         0,
         {"Снимок прочитан из прибора", "Снимок сохранён"},
         {{"прибор", "7"}, {"тип", "3"}, {"итог", "выполнено"}}},
        {"clock set", {"clock", port, "3", "--set"}, 0, {"Время прибора установлено"}, {{"прибор", "3"}}},
        {"nobody answers", {"template", port, "9", "--put", put}, 1, {"Запись в прибор не начата"}, {{"прибор", "9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r;
        const auto lines = linesOf(c.args, &r);
        ASSERT_EQ(r.exit, c.exit) << r.err.toStdString();
        QStringList events;
        for (const auto& e : lines)
            events << e.event;
        // An ASSERT, since every case expects at least one event and lines[0] is used right after.
        ASSERT_EQ(events, c.events);
        EXPECT_EQ(lines[0].program, QStringLiteral("ardvik-cli"));
        for (const auto& [name, value] : c.fields)
            EXPECT_EQ(lines[0].Field(name), value) << name.toStdString();
        if (c.exit != 0) {
            // The reason in the log is the one the engineer read.
            const QString result = lines[0].Field(QStringLiteral("итог"));
            // Checked first because any text contains an empty one, so the comparison below would
            // pass with no reason logged.
            EXPECT_FALSE(result.isEmpty());
            EXPECT_TRUE(r.err.contains(result)) << r.err.toStdString() << " / " << result.toStdString();
        }
    }
    const auto saved = ardvik::ReadOpLogDay(folder, QDate::currentDate());
    // The day is read newest first, so this finds the latest saved snapshot.
    const auto it = std::find_if(saved.begin(), saved.end(),
                                 [](const ardvik::OpLogEntry& e) { return e.event == QStringLiteral("Снимок сохранён"); });
    // Without a match the iterator must not be dereferenced, so the test ends here.
    ASSERT_NE(it, saved.end());
    EXPECT_EQ(it->Field(QStringLiteral("файл")), QDir::toNativeSeparators(snapshot));
    EXPECT_FALSE(it->Field(QStringLiteral("версия")).isEmpty());
}

// A log that cannot be written stops no command: a backup (two events) says so once on stderr
// and does its work.
TEST_F(CliBus, ALogThatCannotBeWrittenIsToldOnceAndTheBackupIsMade)
{
    const QString blocker = dir.filePath("not-a-folder");
    // A plain file stands where the data folder should be, so no folder for the log can be made
    // beneath it.
    ASSERT_TRUE(writeFile(blocker, "x"));
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    // The program inherits this process's environment, so the change reaches it without an
    // argument.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
    const QString snapshot = dir.filePath("snap.bin");
    const Result r = runCli({"backup", port, "7", snapshot});
    // Put back before the first ASSERT, which would leave the test early and let later tests run
    // with the broken folder.
    qputenv("XDG_DATA_HOME", before);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(snapshot), emulator->memory(7));
    // The backup logs two events, reading and saving, so a message for each failed line would give
    // 2 here.
    EXPECT_EQ(r.err.count(QStringLiteral("Журнал действий не записывается (")), 1) << r.err.toStdString();
}
