// ardvik-cli archive as built: import without doubles, a damaged journal refused whole, the
// search as text, CSV and JSON with stable keys and numbers as numbers, and the exit statuses.
#include "ArchiveExport.h"
#include "ArchiveTestSupport.h"
#include "ProgramRun.h"
#include "StationArchive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Puts the archive action in front of the arguments, so a test gives only what follows it. Runs
// share nothing but the files they name, above all the one after --db, and so the order of the
// calls in a test matters.
ProgramRun Cli(const QStringList& args)
{
    return runProgram(QStringLiteral(CLI_PROGRAM), QStringList{QStringLiteral("archive")} + args, 60000);
}

// A path as the program names it in its messages.
QString Shown(const QString& path)
{
    // On Windows the program's messages carry backslashes while QTemporaryDir gives forward
    // slashes; without this conversion the comparisons of whole messages would fail there.
    return QDir::toNativeSeparators(path);
}

}  // namespace

// Three journal rows go into one database, which the later steps share: a second import must add
// none, the searches must pick the right ones of the three, and a refused journal must leave the
// count at 3. The table at the end then checks refusals by exit status and by a part of their
// text.
TEST(ArchiveCli, ImportQueryAndExitStatuses)
{
    // The station's time zone, which gives the offset of its wall-clock times. (A Windows program
    // takes the system's zone: under Wine the TZ the test is started with, see CMakeLists.txt.)
    qputenv("TZ", "Europe/Moscow");
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("a.sqlite"));
    const QString journal = dir.filePath(QStringLiteral("journal.txt"));
    // The rows fall on 7 March, 16 April (40 days on) and 17 April (41 days on), each at 09:00;
    // the search by dates further down relies on these gaps.
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
    // Two names hold the same word in different case, and the values have a decimal comma; the
    // searches below depend on both.
    ASSERT_TRUE(archivetest::WriteJournal(
        journal, {archivetest::Cells(QStringLiteral("Пиво светлое"), t, QStringLiteral("4,50")),
                  archivetest::Cells(QStringLiteral("ПИВО тёмное"), t.addDays(40), QStringLiteral("5,25")),
                  archivetest::Cells(QStringLiteral("Квас"), t.addDays(41), QStringLiteral("1,00"))}));
    // The column captions come from the settings file, here the built-in one.
    const QString ini = QStringLiteral(DEFAULT_SETTINGS);
    ProgramRun r = Cli({QStringLiteral("import"), journal, QStringLiteral("--db"), db, QStringLiteral("--station"),
                        QStringLiteral("Линия 1"), QStringLiteral("--ini"), ini});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // Only the end of the line is compared, because it begins with the path of the temporary
    // folder.
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("journal.txt: измерений 3, добавлено 3\n"))) << r.out.toStdString();
    r = Cli({QStringLiteral("import"), journal, QStringLiteral("--db"), db, QStringLiteral("--station"),
             QStringLiteral("Линия 1"), QStringLiteral("--ini"), ini});
    // The same rows from the same station are counted as read, 3, but none goes in again.
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("измерений 3, добавлено 0\n"))) << r.out.toStdString();

    // The lower-case word has to find both «Пиво светлое» and «ПИВО тёмное». SQLite's own LIKE
    // folds case for ASCII letters only, so a plain LIKE would not pass here.
    r = Cli({QStringLiteral("query"), QStringLiteral("--sample"), QStringLiteral("пиво"), QStringLiteral("--json"),
             QStringLiteral("--db"), db});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).array();
    // Stops the test here, since the next line indexes the array.
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject first = rows[0].toObject();
    EXPECT_EQ(first[QStringLiteral("sample")].toString(), QStringLiteral("Пиво светлое"));
    EXPECT_EQ(first[QStringLiteral("captured_at")].toString(), QStringLiteral("2026-03-07T09:00:00+03:00"));
    EXPECT_EQ(first[QStringLiteral("station")].toString(), QStringLiteral("Линия 1"));
    // The journal's text 4,50 has to come out as a JSON number, not a string. 4.5 is exact in
    // binary, so the comparison below needs no tolerance.
    EXPECT_TRUE(first[QStringLiteral("values")].toObject()[QStringLiteral("Спирт,%")].isDouble())
        << r.out.toStdString();
    EXPECT_EQ(first[QStringLiteral("values")].toObject()[QStringLiteral("Спирт,%")].toDouble(), 4.5);

    // The two ends are written in the two accepted date forms. The last day counts whole: the row
    // of 16 April at 09:00 is in, while those of 7 March and 17 April are out.
    r = Cli({QStringLiteral("query"), QStringLiteral("--from"), QStringLiteral("2026-04-01"), QStringLiteral("--to"),
             QStringLiteral("16.04.2026"), QStringLiteral("--csv-c"), QStringLiteral("--db"), db});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // Lines end in CR LF; skipping empty parts drops the piece after the last one, which leaves
    // the header and one row.
    const QStringList lines = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    // In this style the comma separates the fields and the value gets a decimal point: 5,25
    // becomes 5.25. What precedes the station is left out of the comparison.
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",Линия 1,,ПИВО тёмное,2026-04-16T09:00:00+03:00,1,20.00,5.25,")))
        << lines[1].toStdString();

    // One line per value for a LIMS.
    r = Cli({QStringLiteral("query"), QStringLiteral("--sample"), QStringLiteral("квас"), QStringLiteral("--csv-long"),
             QStringLiteral("--db"), db});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList values = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The header and one line for each of the three values of the single matching measurement.
    ASSERT_EQ(values.size(), 4) << r.out.toStdString();
    EXPECT_EQ(values[0], QStringLiteral("key,station,device,sample,captured_at,received_at,parameter,unit,value,changes"));
    // The caption «Спирт,%» is split at its comma: «Спирт» goes under parameter and % under unit,
    // followed by the value 1.00 and 0 changes. The empty fields are the device and the time of
    // receipt.
    EXPECT_TRUE(values[2].endsWith(QStringLiteral(",Линия 1,,Квас,2026-04-17T09:00:00+03:00,,Спирт,%,1.00,0")))
        << values[2].toStdString();

    // The whole name must match, yet case still does not count: «КВАС» finds «Квас».
    r = Cli({QStringLiteral("query"), QStringLiteral("--sample"), QStringLiteral("КВАС"), QStringLiteral("--exact"),
             QStringLiteral("--db"), db});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Найдено измерений: 1\n"))) << r.out.toStdString();

    // A damaged journal: refused whole, in Russian, status 1.
    const QString damaged = dir.filePath(QStringLiteral("damaged.txt"));
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The second line holds a zero byte just before its line end, which is what the message below
    // calls binary data.
    static const char kDamaged[] = "A\t07.03.2026\t10:00:00\r\nB\t07.03.2026\t10:01:00\x00\r\n";
    // The length is given because a write of a plain C string would stop at the zero byte; the 1
    // taken off is the literal's own terminator.
    f.write(kDamaged, sizeof kDamaged - 1);
    // Closing flushes QFile's buffer, so the program started next reads the whole text.
    f.close();
    r = Cli({QStringLiteral("import"), damaged, QStringLiteral("--db"), db, QStringLiteral("--station"), QStringLiteral("Линия 1")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("повреждён: строка 2 содержит двоичные данные; ничего не добавлено")))
        << r.err.toStdString();
    r = Cli({QStringLiteral("query"), QStringLiteral("--db"), db});
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Найдено измерений: 3\n"))) << r.out.toStdString();

    // Status 2 stands for a command that cannot be carried out as given: options that clash, an
    // unreadable date, an unknown action, no file named, no server set. Status 1 is for a
    // well-formed command whose archive file is absent. The push is given a journal as its
    // settings file, which names no server.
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

// Two imports into one database. A file without a single line of journal shape is refused with
// status 1, while a journal whose last line is cut still gives its whole lines and ends with
// status 0, the loss being reported on both outputs.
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
                         .arg(Shown(passwd)));
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    // The refused import still left an archive that can be searched: the answer is 0 measurements,
    // not the complaint about a missing archive file.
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
    // Keeps "1," of the value "1,25" and drops everything after it, the line end included.
    const qsizetype cut = bytes.indexOf("1,25") + 2;
    // Were the value not found, indexOf would give -1 and the cut would be 1, so this also catches
    // a failed search before the file is shortened.
    ASSERT_GT(cut, 2);
    ASSERT_TRUE(f.resize(cut));
    f.close();
    r = Cli({QStringLiteral("import"), journal, QStringLiteral("--db"), db});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // The counts go to standard output, with the cut line in neither of the first two numbers;
    // which line it was goes to standard error.
    EXPECT_EQ(r.out, QStringLiteral("%1: измерений 1, добавлено 1, строк не добавлено: 1\n").arg(Shown(journal)));
    EXPECT_EQ(r.err, QStringLiteral("ardvik-cli: %1: строка 2 оборвана (нет конца строки): не добавлена\n").arg(Shown(journal)));
}

// Follows one measurement through its changes: imported under a name, met again without a name and
// with a corrected one, set aside with a reason, then read back from its history. The finished
// database is last copied to a write-protected folder and searched there. The history must list
// exactly two changes, so an extra change in an earlier step would break the later counts.
TEST(ArchiveCli, HistoryVoidAndAReadOnlySearchOfAWriteProtectedCopy)
{
    // The station's time zone, which gives a journal row its assumed offset.
    qputenv("TZ", "Europe/Moscow");
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("a.sqlite"));
    const QString ini = QStringLiteral(DEFAULT_SETTINGS);
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
    // The three journals differ only in cell 0, the sample name. Time and values are the same, so
    // the imports meet as one measurement instead of adding three.
    const QStringList unnamed = archivetest::Cells(QString(), t, QStringLiteral("4,50"));
    QStringList named = unnamed;
    named[0] = QStringLiteral("Пиво");
    QStringList corrected = unnamed;
    corrected[0] = QStringLiteral("Пиво светлое");
    const QString older = dir.filePath(QStringLiteral("older.txt"));
    const QString journal = dir.filePath(QStringLiteral("journal.txt"));
    const QString fixed = dir.filePath(QStringLiteral("fixed.txt"));
    ASSERT_TRUE(archivetest::WriteJournal(older, {unnamed}));
    ASSERT_TRUE(archivetest::WriteJournal(journal, {named}));
    ASSERT_TRUE(archivetest::WriteJournal(fixed, {corrected}));
    // The station is left to the caller, because one of the imports below has to run without it.
    auto import = [&](const QString& file, const QStringList& more = {}) {
        return Cli(QStringList{QStringLiteral("import"), file, QStringLiteral("--db"), db, QStringLiteral("--ini"), ini} + more);
    };
    ProgramRun r = import(journal, {QStringLiteral("--station"), QStringLiteral("Линия 1")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // Another station's journal, or this computer's name where the archive has another: asked.
    r = import(fixed);
    EXPECT_EQ(r.exit, 2);
    // The message goes on with the name of the computer running the test, which is not known here,
    // so the text is checked in two pieces around it.
    EXPECT_TRUE(r.err.contains(QStringLiteral("в архиве измерения станции «Линия 1», а журнал добавлялся бы от станции «")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith(QStringLiteral("»: укажите, чей это журнал, параметром --station ИМЯ; ничего не добавлено\n")))
        << r.err.toStdString();
    // The older copy names nothing; the corrected one changes the name and says which.
    r = import(older, {QStringLiteral("--station"), QStringLiteral("Линия 1")});
    EXPECT_EQ(r.out, QStringLiteral("%1: измерений 1, добавлено 0\n").arg(Shown(older))) << r.out.toStdString();
    r = import(fixed, {QStringLiteral("--station"), QStringLiteral("Линия 1")});
    // The result of this search is kept apart from r, which still holds the output of the
    // corrected import; that output is compared below and needs the key.
    const QString key = QJsonDocument::fromJson(Cli({QStringLiteral("query"), QStringLiteral("--json"), QStringLiteral("--db"), db}).out.toUtf8())
                            .array()[0]
                            .toObject()[QStringLiteral("key")]
                            .toString();
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(r.out, QStringLiteral("%1: измерений 1, добавлено 0, изменено 1\n  ключ %2: проба «Пиво» → «Пиво светлое»\n")
                         .arg(Shown(fixed), key));

    // Set aside: gone from the search unless asked for, in its history with the reason.
    r = Cli({QStringLiteral("void"), key, QStringLiteral("--db"), db});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("не указана причина: --reason ТЕКСТ"))) << r.err.toStdString();
    r = Cli({QStringLiteral("void"), key, QStringLiteral("--reason"), QStringLiteral("кювета не промыта"), QStringLiteral("--db"), db});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Измерение %1 признано недействительным: кювета не промыта\n").arg(key));
    // The plain search now finds 0 although the row is still stored; --with-void brings it back
    // with the reason at the end of its line.
    r = Cli({QStringLiteral("query"), QStringLiteral("--db"), db});
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Найдено измерений: 0\n"))) << r.out.toStdString();
    r = Cli({QStringLiteral("query"), QStringLiteral("--with-void"), QStringLiteral("--db"), db});
    EXPECT_TRUE(r.out.contains(QStringLiteral("  [недействительно: кювета не промыта]\nНайдено измерений: 1\n")))
        << r.out.toStdString();

    r = Cli({QStringLiteral("history"), key, QStringLiteral("--db"), db});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // The heading, the reason for setting aside, the two changes and their count.
    ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
    // A journal row carries no offset of its own. The one shown comes from TZ and is therefore
    // marked as assumed. The name is the corrected one.
    EXPECT_EQ(lines[0], QStringLiteral("Измерение %1: станция «Линия 1», измерено 07.03.2026 09:00:00 (UTC+03:00, "
                                       "предположительно), проба «Пиво светлое»")
                            .arg(key));
    EXPECT_EQ(lines[1], QStringLiteral("Признано недействительным: кювета не промыта"));
    // The text between the opening bracket and the source varies from run to run, so each change
    // is checked by its beginning and its end.
    EXPECT_TRUE(lines[2].contains(QStringLiteral("  проба: «Пиво» → «Пиво светлое»  ("))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(", импорт журнала)"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("  признано недействительным, причина: кювета не промыта  ("))) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(", командная строка)"))) << lines[3].toStdString();
    // The renaming and the setting aside. The import without a name and the void refused for want
    // of a reason left no entry.
    EXPECT_EQ(lines[4], QStringLiteral("Изменений: 2"));
    r = Cli({QStringLiteral("history"), key, QStringLiteral("--json"), QStringLiteral("--db"), db});
    const QJsonObject h = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(h[QStringLiteral("void")].toString(), QStringLiteral("кювета не промыта"));
    EXPECT_EQ(h[QStringLiteral("captured_at")].toString(), QStringLiteral("2026-03-07T09:00:00+03:00"));
    const QJsonArray entries = h[QStringLiteral("history")].toArray();
    ASSERT_EQ(entries.size(), 2) << r.out.toStdString();
    EXPECT_EQ(entries[0].toObject()[QStringLiteral("old")].toString(), QStringLiteral("Пиво"));
    EXPECT_EQ(entries[0].toObject()[QStringLiteral("source")].toString(), QStringLiteral("import"));
    // The time of a change is given in UTC, unlike captured_at above, which keeps the station's
    // offset.
    EXPECT_TRUE(entries[1].toObject()[QStringLiteral("at")].toString().endsWith(u'Z'));
    r = Cli({QStringLiteral("history"), QStringLiteral("nosuchkey"), QStringLiteral("--db"), db});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, QStringLiteral("ardvik-cli: в архиве нет измерения с ключом «nosuchkey»\n"));

    // The evidence copy: 0444 in a folder nobody may write, searched as nobody, left as it was.
    const QString folder = dir.filePath(QStringLiteral("evidence"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString copy = QDir(folder).filePath(QStringLiteral("a.sqlite"));
    {
        // The block must end before the copy is made: QFile::copy takes the main file alone, and
        // changes still in the WAL beside it would be missing from the copy.
        archive::StationArchive a(db);  // its WAL checkpointed into the file as it closes
        QString error;
        ASSERT_TRUE(a.Open(&error));
    }
    ASSERT_TRUE(QFile::copy(db, copy));
    // The only measurement is set aside by now, so without --with-void the search would find 0.
    // The archive action is spelled out because this list does not go through Cli and may follow
    // the arguments of setpriv.
    const QStringList query = {QStringLiteral("archive"), QStringLiteral("query"), QStringLiteral("--with-void"),
                               QStringLiteral("--db"), copy};
#ifdef Q_OS_WIN
    // Windows has no folder modes and no other account here: the copy's read-only attribute is
    // what makes it write-protected.
    ASSERT_TRUE(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    r = runProgram(QStringLiteral(CLI_PROGRAM), query, 60000);
#else
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0444), 0);
    // Without write permission on the folder SQLite cannot create its -wal and -shm files beside
    // the copy, so the search has to manage without them.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // QTemporaryDir makes its folder for the owner alone; another account could not even reach the
    // copy inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // Root is not held back by file modes, and the protection would then test nothing. Run as
    // root, the program is therefore started under user and group 65534 with no further groups;
    // any other user is bound by the modes already.
    r = ::geteuid() == 0 ? runProgram(QStringLiteral("setpriv"),
                                      QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                  QStringLiteral("--clear-groups"), QStringLiteral(CLI_PROGRAM)}
                                          + query,
                                      60000)
                         : runProgram(QStringLiteral(CLI_PROGRAM), query, 60000);
#endif
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Найдено измерений: 1\n"))) << r.out.toStdString() << r.err.toStdString();
    // The copy must still be alone in its folder: no WAL, shared-memory or journal file may be
    // left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("a.sqlite")})
        << QDir(folder).entryList(QDir::Files).join(u' ').toStdString();
#ifdef Q_OS_WIN
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // removable again
#else
    ::chmod(QFile::encodeName(folder).constData(), 0755);
#endif
}

// Writes 3000 rows, reads them back through the library and formats them as one list, then
// requires the program's output for the same database to equal that text character for character
// in both CSV styles.
TEST(ArchiveCli, AStreamedSearchOfManyRowsWritesWhatTheListWould)
{
    qputenv("TZ", "Europe/Moscow");
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("a.sqlite"));
    std::vector<archive::ArchiveRow> rows = archivetest::Rows(QStringLiteral("Линия 1"), 3000);
    // The semicolon and the quotes call for quoting, and the next name begins like a spreadsheet
    // formula; both ways of writing have to treat them alike.
    rows[5].sample = QStringLiteral("Проба; \"тёмная\"");
    rows[6].sample = QStringLiteral("=1+2");
    std::vector<archive::ArchiveRow> found;
    {
        // The store is closed at the end of this block, before the program opens the same file;
        // the rows it found outlive it as the source of the expected text.
        archive::StationArchive store(db);
        QString error;
        ASSERT_TRUE(store.Open(&error)) << error.toStdString();
        int added = 0;
        ASSERT_TRUE(store.InsertAll(rows, &added, &error)) << error.toStdString();
        ASSERT_EQ(added, 3000);
        found = store.Query({}, &error);
        // Query returns rows and not a success flag, so a failure shows only in the error text.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(found.size(), 3000u);
    }
    // Has to be the zone put in TZ above, or the times in the expected text would differ from the
    // program's.
    const QTimeZone moscow("Europe/Moscow");
    const struct {
        const char* option;
        archive::CsvStyle style;
    } cases[] = {{"--csv", archive::CsvStyle::Russian}, {"--csv-c", archive::CsvStyle::C}};
    for (const auto& c : cases) {
        // Names the option in any failure message, as both styles run through the same lines.
        SCOPED_TRACE(c.option);
        const ProgramRun r = Cli({QStringLiteral("query"), QString::fromLatin1(c.option), QStringLiteral("--db"), db});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        const QString expected = QString::fromUtf8(archive::FormatCsv(found, c.style, moscow));
        EXPECT_EQ(r.out.size(), expected.size());
        // Compared as a bool so that a failure prints the position of the first difference instead
        // of two texts of 3000 rows. The mismatch with both ends given stops at the shorter text:
        // if one breaks off after 120 equal characters, it reports 120.
        EXPECT_TRUE(r.out == expected) << "the first difference at "
                                       << std::mismatch(r.out.begin(), r.out.end(), expected.begin(), expected.end()).first - r.out.begin();
    }
}
