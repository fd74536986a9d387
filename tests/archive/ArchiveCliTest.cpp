// ardvik-cli archive as built: import without doubles, a damaged journal refused whole, the
// search as text, CSV and JSON with stable keys and numbers as numbers, and the exit statuses.
#include "ArchiveTestSupport.h"
#include "ProgramRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

ProgramRun Cli(const QStringList& args)
{
    return runProgram(QStringLiteral(CLI_PROGRAM), QStringList{QStringLiteral("archive")} + args, 60000);
}

}  // namespace

TEST(ArchiveCli, ImportQueryAndExitStatuses)
{
    // The station's time zone, which gives the offset of its wall-clock times.
    qputenv("TZ", "Europe/Moscow");
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("a.sqlite"));
    const QString journal = dir.filePath(QStringLiteral("journal.txt"));
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
    ASSERT_TRUE(archivetest::WriteJournal(
        journal, {archivetest::Cells(QStringLiteral("Пиво светлое"), t, QStringLiteral("4,50")),
                  archivetest::Cells(QStringLiteral("ПИВО тёмное"), t.addDays(40), QStringLiteral("5,25")),
                  archivetest::Cells(QStringLiteral("Квас"), t.addDays(41), QStringLiteral("1,00"))}));
    // The column captions come from the settings file, here the built-in one.
    const QString ini = QStringLiteral(DEFAULT_SETTINGS);
    ProgramRun r = Cli({QStringLiteral("import"), journal, QStringLiteral("--db"), db, QStringLiteral("--station"),
                        QStringLiteral("Линия 1"), QStringLiteral("--ini"), ini});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("journal.txt: измерений 3, добавлено 3\n"))) << r.out.toStdString();
    r = Cli({QStringLiteral("import"), journal, QStringLiteral("--db"), db, QStringLiteral("--station"),
             QStringLiteral("Линия 1"), QStringLiteral("--ini"), ini});
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("измерений 3, добавлено 0\n"))) << r.out.toStdString();

    r = Cli({QStringLiteral("query"), QStringLiteral("--sample"), QStringLiteral("пиво"), QStringLiteral("--json"),
             QStringLiteral("--db"), db});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject first = rows[0].toObject();
    EXPECT_EQ(first[QStringLiteral("sample")].toString(), QStringLiteral("Пиво светлое"));
    EXPECT_EQ(first[QStringLiteral("captured_at")].toString(), QStringLiteral("2026-03-07T09:00:00+03:00"));
    EXPECT_EQ(first[QStringLiteral("station")].toString(), QStringLiteral("Линия 1"));
    EXPECT_TRUE(first[QStringLiteral("values")].toObject()[QStringLiteral("Спирт,%")].isDouble())
        << r.out.toStdString();
    EXPECT_EQ(first[QStringLiteral("values")].toObject()[QStringLiteral("Спирт,%")].toDouble(), 4.5);

    r = Cli({QStringLiteral("query"), QStringLiteral("--from"), QStringLiteral("2026-04-01"), QStringLiteral("--to"),
             QStringLiteral("16.04.2026"), QStringLiteral("--csv-c"), QStringLiteral("--db"), db});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",Линия 1,,ПИВО тёмное,2026-04-16T09:00:00+03:00,1,20.00,5.25,")))
        << lines[1].toStdString();

    // One line per value for a LIMS.
    r = Cli({QStringLiteral("query"), QStringLiteral("--sample"), QStringLiteral("квас"), QStringLiteral("--csv-long"),
             QStringLiteral("--db"), db});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList values = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(values.size(), 4) << r.out.toStdString();
    EXPECT_EQ(values[0], QStringLiteral("key,station,device,sample,captured_at,received_at,parameter,unit,value,changes"));
    EXPECT_TRUE(values[2].endsWith(QStringLiteral(",Линия 1,,Квас,2026-04-17T09:00:00+03:00,,Спирт,%,1.00,0")))
        << values[2].toStdString();

    r = Cli({QStringLiteral("query"), QStringLiteral("--sample"), QStringLiteral("КВАС"), QStringLiteral("--exact"),
             QStringLiteral("--db"), db});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Найдено измерений: 1\n"))) << r.out.toStdString();

    // A damaged journal: refused whole, in Russian, status 1.
    const QString damaged = dir.filePath(QStringLiteral("damaged.txt"));
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    static const char kDamaged[] = "A\t07.03.2026\t10:00:00\r\nB\t07.03.2026\t10:01:00\x00\r\n";
    f.write(kDamaged, sizeof kDamaged - 1);
    f.close();
    r = Cli({QStringLiteral("import"), damaged, QStringLiteral("--db"), db, QStringLiteral("--station"), QStringLiteral("Линия 1")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("повреждён: строка 2 содержит двоичные данные; ничего не добавлено")))
        << r.err.toStdString();
    r = Cli({QStringLiteral("query"), QStringLiteral("--db"), db});
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Найдено измерений: 3\n"))) << r.out.toStdString();

    const struct {
        QStringList args;
        int code;
        const char* said;
    } errors[] = {
        {{QStringLiteral("query"), QStringLiteral("--csv"), QStringLiteral("--json")}, 2, "--csv и --json вместе не бывают"},
        {{QStringLiteral("query"), QStringLiteral("--from"), QStringLiteral("вчера")}, 2, "дата «вчера» после --from не читается"},
        {{QStringLiteral("frobnicate")}, 2, "неизвестное действие «frobnicate»"},
        {{QStringLiteral("import")}, 2, "не указан ни один файл журнала"},
        {{QStringLiteral("query"), QStringLiteral("--db"), dir.filePath(QStringLiteral("none.sqlite"))}, 1, "нет файла архива"},
        {{QStringLiteral("push"), QStringLiteral("--db"), db, QStringLiteral("--ini"), journal}, 2, "сервер архива не задан"},
    };
    for (const auto& e : errors) {
        r = Cli(e.args);
        EXPECT_EQ(r.exit, e.code) << e.said;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(e.said))) << r.err.toStdString();
    }
}

TEST(ArchiveCli, ImportRefusesWhatIsNoJournalAndReportsACutLine)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("a.sqlite"));
    // A file of accounts, each line with the content a journal line has no room for.
    const QString passwd = QStringLiteral(PASSWD_FIXTURE);
    ProgramRun r = Cli({QStringLiteral("import"), passwd, QStringLiteral("--db"), db});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, QStringLiteral("ardvik-cli: файл «%1» — не журнал Tarvo2: ни в одной строке нет 31 поля, разделённого "
                                    "табуляцией; ничего не добавлено\n")
                         .arg(passwd));
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    r = Cli({QStringLiteral("query"), QStringLiteral("--db"), db});
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Найдено измерений: 0\n"))) << r.out.toStdString();

    // A journal cut in the middle of its last value: the whole lines go in, the cut one is said.
    const QString journal = dir.filePath(QStringLiteral("cut.txt"));
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
    ASSERT_TRUE(archivetest::WriteJournal(journal, {archivetest::Cells(QStringLiteral("Пиво"), t, QStringLiteral("4,50")),
                                                    archivetest::Cells(QStringLiteral("Квас"), t.addSecs(60), QStringLiteral("1,25"))}));
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    const qsizetype cut = bytes.indexOf("1,25") + 2;
    ASSERT_GT(cut, 2);
    ASSERT_TRUE(f.resize(cut));
    f.close();
    r = Cli({QStringLiteral("import"), journal, QStringLiteral("--db"), db});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("%1: измерений 1, добавлено 1, строк не добавлено: 1\n").arg(journal));
    EXPECT_EQ(r.err, QStringLiteral("ardvik-cli: %1: строка 2 оборвана (нет конца строки): не добавлена\n").arg(journal));
}
