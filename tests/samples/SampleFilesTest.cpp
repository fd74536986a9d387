// The sample files of tests/data, read back by the readers of the programs that use them, and
// made again by scripts/sample-files.sh with the same bytes: a change to a writer or a reader of
// one of these formats shows here, and the samples never go stale.
#include "CaptureRecovery.h"
#include "ExtIndication.h"
#include "FileChecks.h"
#include "IniPlus.h"
#include "JournalFile.h"
#include "MemoryMap.h"
#include "ModelClass.h"
#include "MyConsts.h"
#include "PrintTemplate.h"
#include "SnapshotDiff.h"
#include "Tarvo2Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// SAMPLE_DATA must be a string literal from the build, because QStringLiteral takes nothing else.
// The path is only put together here; whether the file exists shows when it is read.
QString sample(const char* name)
{
    return QDir(QStringLiteral(SAMPLE_DATA)).filePath(QString::fromUtf8(name));
}

// A failed open is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The test then runs on with an empty array.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The image starts as zeros, so after a failed load, which is recorded with its reason, the caller
// still gets a defined array.
TEEP::ImageArray snapshot(const char* name)
{
    TEEP::ImageArray image{};
    QString reason;
    EXPECT_TRUE(cli::LoadSnapshot(sample(name), false, &image, &reason)) << reason.toStdString();
    return image;
}

// Built from the image's address and length, so keep the image alive for as long as the view is
// used.
cfg::ImageView view(const TEEP::ImageArray& image)
{
    return cfg::ImageView(image.data(), image.size());
}

// Goes from the indicator's address to an index in the name list. A negative index gives a null
// string, which matches no expected name and keeps the list from being indexed below zero.
QString indicatorName(cfg::ImageView image, int indicator)
{
    const int index = cfg::ShowIndicator(image, cfg::IndicatorAddress(indicator));
    return index < 0 ? QString() : MyConsts::IndicatorNames()[index];
}

}  // namespace

TEST(SampleFiles, JournalIsCodePage1251WithCrLfAndATypedAheadEntryRow)
{
    const QByteArray bytes = bytesOf(sample("journal.txt"));
    ASSERT_FALSE(bytes.isEmpty());
    // Equal counts mean that no line feed stands without a carriage return before it.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "every line ends with CR LF";
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // The space before the 4 also ends the escape \xE0; a digit straight after it would be read as
    // part of the hex number.
    EXPECT_TRUE(bytes.contains("\xCF\xF0\xEE\xE1\xE0 4")) << "\"Проба 4\" in code page 1251";

    std::vector<QStringList> rows;
    QString error;
    ASSERT_TRUE(tarvo::ReadJournalFile(sample("journal.txt"), &rows, &error)) << error.toStdString();
    // ASSERT, because the lines below index rows 0 to 3.
    ASSERT_EQ(rows.size(), 4u) << "three measurements, then the entry row";
    EXPECT_EQ(rows[0][tarvo::kSampleColumn], QStringLiteral("Проба 1"));
    EXPECT_EQ(rows[0][tarvo::kDateColumn], QStringLiteral("07.03.2026"));
    EXPECT_EQ(rows[0][tarvo::kTimeColumn], QStringLiteral("09:05:12"));
    EXPECT_EQ(rows[2][tarvo::kTimeColumn], QStringLiteral("09:19:12"));
    EXPECT_FALSE(rows[0][tarvo::kFirstValueColumn].isEmpty());
    EXPECT_EQ(rows[3][tarvo::kSampleColumn], QStringLiteral("Проба 4")) << "typed ahead of its measurement";
    EXPECT_TRUE(rows[3][tarvo::kDateColumn].isEmpty());
    // The entry row goes through the round trip too, so its empty cells and the sample name typed
    // into it must come out as they were read.
    EXPECT_EQ(tarvo::FormatJournal(rows), bytes) << "written again, the same bytes";
}

TEST(SampleFiles, RecoveryFileKeepsTheJournalsRowsAndSkipsItsTornTail)
{
    const QByteArray bytes = bytesOf(sample("recovery.rec"));
    EXPECT_FALSE(bytes.endsWith('\n')) << "the last line was cut off";
    const tarvo::RecoveryContent content = tarvo::ParseRecovery(bytes);
    EXPECT_EQ(content.journalPath, QStringLiteral("/home/lab/Tarvo2/Новый.txt"));
    EXPECT_EQ(content.damagedLines, 1);
    ASSERT_EQ(content.rows.size(), 3u);

    // The rows are the journal's measurements, cells 1..31.
    std::vector<QStringList> journal;
    QString error;
    ASSERT_TRUE(tarvo::ReadJournalFile(sample("journal.txt"), &journal, &error));
    // mid(1) drops cell 0 and the rest is joined with tabs. The loop runs over the recovered rows,
    // so the journal's fourth row, the entry row, is not compared.
    for (std::size_t i = 0; i < content.rows.size(); ++i)
        EXPECT_EQ(content.rows[i].text, journal[i].mid(1).join(QLatin1Char('\t'))) << "row " << i;
    // One key stands for a run of rows: the acknowledged key is that of the last acknowledged row,
    // here the second of three, and the third row's key is the unacknowledged one.
    EXPECT_EQ(content.acknowledgedKey, content.rows[1].key) << "the first two acknowledged";
    EXPECT_EQ(content.unacknowledgedKey, content.rows[2].key);
}

TEST(SampleFiles, SettingsFileReadsAsStartUpReadsIt)
{
    EXPECT_TRUE(bytesOf(sample("Tarvo2.Ini")).contains("FileName=\xCD\xEE\xE2\xFB\xE9.txt\r\n"))
        << "code page 1251, CR LF";
    const TIniPlus ini(sample("Tarvo2.Ini"));
    ASSERT_FALSE(ini.ReadError());
    // The fallbacks COM1 and x.txt differ from what the file holds, so the values expected below
    // can only have come from the file.
    const tarvo::StartSettings s = tarvo::ReadStartSettings(ini, QStringLiteral("COM1"), QStringLiteral("x.txt"));
    EXPECT_EQ(s.port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(s.journalName, QStringLiteral("Новый.txt"));
    EXPECT_EQ(s.deviceNumber, 5);
    EXPECT_EQ(s.columnNames[tarvo::kSampleColumn], QStringLiteral("Проба"));
    // Columns 7 and 12 are the hidden ones in the sample; every other value column must be shown.
    for (int col = tarvo::kFirstValueColumn; col < tarvo::kColumnCount; ++col)
        EXPECT_EQ(s.shown[std::size_t(col)], col != 7 && col != 12) << "column " << col;
}

TEST(SampleFiles, OneSnapshotPerModelClass)
{
    struct Row {
        const char* file;
        int type;
        int cls;
        bool flag;
    };
    // The type byte is not the class: type 12 gives class 3 and type 64 gives class 5. Only the
    // two class 3 images carry the access flag.
    const Row rows[] = {
        {"snapshot-class2.bin", 2, 2, false},        {"snapshot-class3.bin", 12, 3, true},
        {"snapshot-class3-edited.bin", 12, 3, true}, {"snapshot-class4.bin", 8, 4, false},
        {"snapshot-class5.bin", 64, 5, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const TEEP::ImageArray image = snapshot(r.file);
        EXPECT_EQ(image[devlink::kTypeByteAddress], r.type);
        const cfg::Classification c = cfg::ModelClassOfImage(view(image));
        EXPECT_EQ(c.modelClass, r.cls);
        EXPECT_EQ(c.accessFlag, r.flag);
    }
}

TEST(SampleFiles, TemplateAndIndicationAreTheAnalysersAreas)
{
    const TEEP::ImageArray before = snapshot("snapshot-class3.bin");
    const TEEP::ImageArray after = snapshot("snapshot-class3-edited.bin");
    // A blank image of full size; the two files are laid into it at their own areas, and
    // everything outside those areas stays zero.
    std::vector<std::uint8_t> image(devlink::kImageSize, 0);
    ASSERT_TRUE(
        cfg::ReadImagePart(image, sample("template.prn"), devlink::kPrintArea.first, devlink::kPrintArea.size()));
    ASSERT_TRUE(cfg::ReadImagePart(image, sample("indication.ind"), devlink::kIndicatorArea.first,
                                   devlink::kIndicatorArea.size()));
    EXPECT_EQ(bytesOf(sample("template.prn")).size(), devlink::kPrintArea.size());
    EXPECT_EQ(bytesOf(sample("indication.ind")).size(), devlink::kIndicatorArea.size());
    // An area's last address belongs to it, hence the + 1 for the end of the range.
    for (const devlink::MemoryArea area : {devlink::kIndicatorArea, devlink::kPrintArea})
        EXPECT_TRUE(std::equal(image.begin() + area.first, image.begin() + area.last + 1, before.begin() + area.first))
            << "the file of the area at " << area.first << " holds what the snapshot holds there";

    const cfg::PrintTemplate shown = cfg::ShowPrintTemplate(image);
    EXPECT_EQ(shown.copies, 1);
    EXPECT_FALSE(shown.rows[0].text.isEmpty());
    // The edited snapshot differs in the copies, 1 against 2, and in indicators 0 and 1, which
    // have changed places; the template's rows are the same.
    EXPECT_EQ(cfg::ShowPrintTemplate(view(after)).copies, 2);
    EXPECT_EQ(cfg::ShowPrintTemplate(view(after)).rows, shown.rows);

    EXPECT_EQ(indicatorName(image, 0), QStringLiteral("Жир"));
    EXPECT_EQ(indicatorName(image, 1), QStringLiteral("Белок"));
    EXPECT_EQ(indicatorName(view(after), 0), QStringLiteral("Белок"));
    EXPECT_EQ(indicatorName(view(after), 1), QStringLiteral("Жир"));
}

TEST(SampleFiles, DiffTextIsTheComparisonOfItsTwoSnapshots)
{
    // Both images are temporaries that live until this statement ends. The locale is fixed so that
    // the machine's own cannot change the text.
    const cfg::SnapshotComparison c =
        cfg::CompareSnapshots(view(snapshot("snapshot-class3.bin")), view(snapshot("snapshot-class3-edited.bin")),
                              false, QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(c.items.size(), 3u) << "copies and two indicators";
    const QStringList lines =
        cfg::ComparisonText(c, QStringLiteral("snapshot-class3.bin"), QStringLiteral("snapshot-class3-edited.bin"));
    EXPECT_EQ(QString::fromUtf8(bytesOf(sample("diff.txt"))), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

TEST(SampleFiles, ScanJsonNamesEachAnalyserFromTheTypeTable)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytesOf(sample("scan.json")), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject o = doc.object();
    // The default of -1 makes a missing or non-numeric "exit" fail instead of passing as 0.
    EXPECT_EQ(o["exit"].toInt(-1), 0);
    const QJsonArray list = o["analysers"].toArray();
    ASSERT_EQ(list.size(), 4);
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject a = list[i].toObject();
        const std::uint8_t type = std::uint8_t(a["type"].toInt());
        // Device numbers start at 1 and classes at 2: entry 0 is device 1 of class 2, entry 3 is
        // device 4 of class 5.
        EXPECT_EQ(a["device"].toInt(), i + 1);
        EXPECT_EQ(a["class"].toInt(), i + 2) << "one of each class, in order";
        EXPECT_EQ(a["class"].toInt(), cfg::ModelClassOfType(type).modelClass);
        EXPECT_EQ(a["model"].toString(), cfg::ModelName(type));
    }
}

// Nothing in the samples depends on the time or place of the run, so the script makes them (and
// the fuzz seeds made from them) again byte for byte. A writer changed on purpose: run
// scripts/sample-files.sh and commit the files.
TEST(SampleFiles, ScriptMakesTheSameBytesAgain)
{
    QTemporaryDir dir, seeds;
    ASSERT_TRUE(dir.isValid() && seeds.isValid());
    QProcess script;
    // Starts from the system's environment because setProcessEnvironment replaces the whole of it;
    // with BUILD_DIR alone the script would lose PATH.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD_DIR"), QStringLiteral(SAMPLE_BUILD));
    script.setProcessEnvironment(env);
    // Error output is merged in, so the message for a non-zero exit code shows it as well.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral(SAMPLE_SCRIPT), dir.path(), seeds.path()});
    // The limit is in milliseconds, 100 seconds; a script that could not be started also gives
    // false.
    ASSERT_TRUE(script.waitForFinished(100000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAll().toStdString();

    const QStringList committed = QDir(QStringLiteral(SAMPLE_DATA)).entryList(QDir::Files, QDir::Name);
    // Both lists are sorted by name, so a file missing on either side fails here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), committed);
    // Two empty folders would compare as equal; the minimum rules that out.
    EXPECT_GE(committed.size(), 12);
    for (const QString& name : committed)
        EXPECT_TRUE(bytesOf(QDir(dir.path()).filePath(name))
                    == bytesOf(QDir(QStringLiteral(SAMPLE_DATA)).filePath(name)))
            << name.toStdString() << " differs from what the script makes";

    // The fuzz seeds made from the samples: those of the script's, each as committed.
    int seedCount = 0;
    const QDir made(seeds.path());
    // Seeds lie one folder deep, as target/name, and the same relative path is looked up among the
    // committed ones. The walk follows what the script made, so a committed seed it does not make
    // is not compared.
    for (const QString& target : made.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& name : QDir(made.filePath(target)).entryList(QDir::Files)) {
            ++seedCount;
            const QString committedSeed = QDir(QStringLiteral(SAMPLE_SEEDS)).filePath(target + QLatin1Char('/') + name);
            EXPECT_TRUE(QFile::exists(committedSeed)) << committedSeed.toStdString();
            EXPECT_TRUE(bytesOf(made.filePath(target + QLatin1Char('/') + name)) == bytesOf(committedSeed))
                << committedSeed.toStdString() << " differs from what the script makes";
        }
    }
    // Without this minimum the test would pass if the script made no seeds and the loops had
    // nothing to check.
    EXPECT_GE(seedCount, 9);
}
