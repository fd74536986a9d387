// The lab server on a real PostgreSQL started by the test: rows wait while it is away and go
// once when it is back; a push cut off by a killed server or station loses and doubles nothing;
// two stations push at once; a refused password or a missing right is said in Russian and the
// rows stay. The connection is TLS with the server's certificate checked against the test's CA; a
// database not in UTF8 is refused at connect; a row the server refuses is set aside and the rest
// arrives; a name changed while its row is being sent reaches the server. A station's login may
// only add its own station's rows and history entries, each entry once.
#include "ArchiveRecord.h"
#include "ArchiveSettings.h"
#include "ArchiveTestSupport.h"
#include "IniPlus.h"
#include "LabServer.h"
#include "PageWalk.h"
#include "PgServer.h"
#include "OperationsLog.h"
#include "ArchiveSender.h"
#include "ServeUntil.h"
#include "StationArchive.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace archive;
using archivetest::PgServer;

namespace {

// Runs pushes from SQLite station archives to a PostgreSQL cluster and compares what the station
// still holds with what the server has. The fixture starts one cluster for the suite and gives
// each test a database of its own; rows come from the archivetest generators, go out through
// PushOutbox or through the CLI as a separate process, and are counted by SQL on the server.
// Passwords travel in the process environment, which the tests change and SetUp puts back. The
// tables and the station group appear with the owner's first connect, so tests that use a
// station's login connect as the owner first. The README test builds a cluster of its own and
// doesn't use the fixture.
const QString kLabPassword = QStringLiteral("lab-secret");

// The cluster is shared by the tests, while the database, the temporary folder and the archives in
// it belong to one test. Roles and their memberships live in the cluster and not in the database,
// so a GRANT of a group made in one test is still there in the next unless it is taken back.
class LabServerTest : public ::testing::Test {
protected:
    // Leaves server_ null when the PostgreSQL programs are not found, which SetUp turns into a
    // skip. A failed start or role statement is kept as text in failure_ and reported by SetUp in
    // each test.
    static void SetUpTestSuite()
    {
        if (PgServer::BinDir().isEmpty())
            return;
        server_ = new PgServer;
        // The order matters: the cluster must be made before it starts, and started before the
        // roles can be created. The first failure stops the chain. The role lab may create roles
        // because its connect makes the station group; weak has a password of its own, the other
        // roles share one.
        if (!server_->Init() || !server_->Start()
            || !server_->Admin({QStringLiteral("CREATE ROLE lab LOGIN CREATEROLE PASSWORD '%1'").arg(kLabPassword),
                                QStringLiteral("CREATE ROLE weak LOGIN PASSWORD 'weak-secret'"),
                                QStringLiteral("CREATE ROLE plain LOGIN PASSWORD '%1'").arg(kLabPassword),
                                QStringLiteral("CREATE ROLE st1 LOGIN PASSWORD '%1'").arg(kLabPassword),
                                QStringLiteral("CREATE ROLE st2 LOGIN PASSWORD '%1'").arg(kLabPassword)}))
            failure_ = server_->Log();
    }
    static void TearDownTestSuite()
    {
        // Deleting null is harmless, so this also serves a run without PostgreSQL. The pointer is
        // cleared so that a repeated run of the suite starts from the same state.
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        // A fatal check or a skip in SetUp keeps the test body from running, so the tests may use
        // server_ without looking at it.
        if (!server_)
            GTEST_SKIP() << "PostgreSQL server binaries (package postgresql) are not installed: lab server tests skipped";
        ASSERT_TRUE(failure_.isEmpty()) << failure_.toStdString();
        ASSERT_TRUE(server_->Start()) << server_->Log().toStdString();  // a test before may have stopped it
        // "t_" and twelve hexadecimal digits: the name starts with a letter and needs no quotes in
        // SQL, which lets the tests paste it into statements as it is.
        database_ = QStringLiteral("t_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        ASSERT_TRUE(server_->Admin({QStringLiteral("CREATE DATABASE %1 OWNER lab").arg(database_)}))
            << server_->Log().toStdString();
        // libpq takes the password from here, in this process and in the CLI processes, which
        // inherit the environment. It is set for every test, as some of them put in another
        // password or remove it.
        qputenv("PGPASSWORD", kLabPassword.toUtf8());
    }

    ServerSettings settings(const QString& user = QStringLiteral("lab")) const
    {
        // No password among the settings: it comes from the environment or a password file. The
        // SSL mode keeps its default, which checks the certificate, so the test's CA file has to
        // be named as well.
        ServerSettings s{QStringLiteral("127.0.0.1"), server_->Port(), database_, user, QString()};
        s.sslRootCert = server_->CaCert();
        return s;
    }

    // Makes a station archive in the test's folder and fills it with generated rows, which also
    // puts them into its outbox. A row depends just on the station name and its index, so a test
    // can generate the list again to learn a row's key. The checks are EXPECT, since ASSERT can't
    // be used in a function that returns a value.
    std::unique_ptr<StationArchive> station(const QString& name, const QString& stationName, int rows)
    {
        auto a = std::make_unique<StationArchive>(dir_.filePath(name));
        QString error;
        EXPECT_TRUE(a->Open(&error)) << error.toStdString();
        int added = 0;
        EXPECT_TRUE(a->InsertAll(archivetest::Rows(stationName, rows), &added, &error)) << error.toStdString();
        // All rows counted as new, so no two of them share a key.
        EXPECT_EQ(added, rows);
        return a;
    }

    qint64 serverCount(const QString& where = QString()) const
    {
        // The condition is pasted right after the table name, so callers begin it with a space.
        return server_->Count(QStringLiteral("SELECT count(*) FROM ardvik_rows") + where, database_);
    }

    // ardvik-cli archive push for one station archive, with Tarvo2.Ini naming this server.
    std::unique_ptr<QProcess> startPush(const QString& db, const QString& more = QString())
    {
        // Named after the archive: "s.sqlite" gets "s.ini" beside it. The verify test relies on
        // this name to use the same file later.
        const QString ini = dir_.filePath(QStringLiteral("%1.ini").arg(QFileInfo(db).baseName()));
        QFile f(ini);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The extra text comes last, so its lines fall into the [Archive] section. The texts are
        // filled in by one arg call, which leaves a percent sign within a path alone.
        f.write(QStringLiteral("[Archive]\r\nHost=127.0.0.1\r\nPort=%1\r\nDatabase=%2\r\nUser=lab\r\nSslRootCert=%3\r\n%4")
                    .arg(server_->Port())
                    .arg(database_, server_->CaCert(), more)
                    .toUtf8());
        // Closed before the process starts, so that the CLI finds the whole text in the file.
        f.close();
        auto p = std::make_unique<QProcess>();
        p->setProgram(QStringLiteral(CLI_PROGRAM));
        p->setArguments({QStringLiteral("archive"), QStringLiteral("push"), QStringLiteral("--db"), db,
                         QStringLiteral("--ini"), ini});
        p->start();
        EXPECT_TRUE(p->waitForStarted());
        // Returned while still running: the caller waits for it or kills it. Destroying a QProcess
        // that still runs kills its process.
        return p;
    }

    // Null means that PostgreSQL is not installed.
    static PgServer* server_;
    // Empty when the cluster started and the roles were made.
    static QString failure_;
    QString database_;
    QTemporaryDir dir_;
};

PgServer* LabServerTest::server_ = nullptr;
QString LabServerTest::failure_;

}  // namespace

TEST_F(LabServerTest, RowsWaitWhileTheServerIsAwayAndGoOnceWhenItIsBack)
{
    auto a = station(QStringLiteral("s.sqlite"), QStringLiteral("Линия 1"), 300);
    // Stopped after the archive was filled: taking rows in needs no server.
    ASSERT_TRUE(server_->Stop());
    LabServer lab(settings());
    int sent = 0;
    QString error;
    // With 300 rows and 100 to a batch, not even the first batch can go, and the outbox keeps its
    // full count.
    EXPECT_FALSE(PushOutbox(*a, lab, &sent, &error, 100));
    EXPECT_EQ(error, QStringLiteral("сервер архива 127.0.0.1:%1 недоступен: соединение отклонено: сервер не запущен или "
                                    "порт закрыт")
                         .arg(server_->Port()));
    EXPECT_EQ(a->OutboxCount(), 300);
    EXPECT_EQ(WaitingText(a->OutboxCount()), QStringLiteral("Не отправлено на сервер: 300"));

    ASSERT_TRUE(server_->Start()) << server_->Log().toStdString();
    // The same LabServer object that failed a moment ago has to connect by itself once the server
    // is back.
    ASSERT_TRUE(PushOutbox(*a, lab, &sent, &error, 100)) << error.toStdString();
    EXPECT_EQ(sent, 300);
    EXPECT_EQ(a->OutboxCount(), 0);
    EXPECT_EQ(WaitingText(0), QString());
    EXPECT_EQ(serverCount(), 300);

    // Sent again (the outbox refilled as after a lost removal): the server keeps one of each.
    a.reset();
    // A new archive with the same station name and count generates the same 300 keys, all waiting
    // again, while the server already has them.
    a = station(QStringLiteral("s2.sqlite"), QStringLiteral("Линия 1"), 300);
    ASSERT_TRUE(PushOutbox(*a, lab, &sent, &error, 100)) << error.toStdString();
    EXPECT_EQ(serverCount(), 300);

    // What the server holds reads back as the station keeps it, Cyrillic search included.
    const std::vector<ArchiveRow> found = lab.Query({QStringLiteral("ПРОБА 7")}, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(found.size(), 33u);  // "Проба 7" and "Проба 70".."Проба 79", three times each
    // Another letter case than in the server's search, yet the same rows in the same order: both
    // sides fold the sample name before comparing.
    const std::vector<ArchiveRow> local = a->Query({QStringLiteral("проба 7")}, &error);
    ASSERT_EQ(local.size(), found.size());
    EXPECT_EQ(found[0].key, local[0].key);
    EXPECT_EQ(found[0].capturedAt, local[0].capturedAt);
    EXPECT_EQ(found[0].cells, local[0].cells);
    EXPECT_EQ(found[0].values.size(), local[0].values.size());
}

TEST_F(LabServerTest, PushCutOffByAKillLosesAndDoublesNothing)
{
    // Large enough for several batches, so that a kill can land between the first and the last.
    const int kRows = 6000;
    for (const bool killServer : {true, false}) {
        SCOPED_TRACE(killServer ? "server killed" : "station killed");
        ASSERT_TRUE(server_->Start()) << server_->Log().toStdString();
        // The second round needs an empty server. PostgreSQL refuses to drop a database while
        // someone is connected to it, so the connections of a round live inside the loop body. The
        // name stays the same, and settings() still fits.
        ASSERT_TRUE(server_->Admin({QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_),
                                    QStringLiteral("CREATE DATABASE %1 OWNER lab").arg(database_)}))
            << server_->Log().toStdString();
        const QString db = dir_.filePath(killServer ? QStringLiteral("k1.sqlite") : QStringLiteral("k2.sqlite"));
        auto a = station(QFileInfo(db).fileName(), QStringLiteral("Линия 1"), kRows);
        QString error;
        {
            LabServer lab(settings());
            ASSERT_TRUE(lab.Connect(&error)) << error.toStdString();  // the tables exist from here on
        }
        // Each batch is held on the server for a while, so the kill lands inside a push.
        ASSERT_TRUE(server_->Admin({QStringLiteral("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                                                   "$$ BEGIN PERFORM pg_sleep(0.3); RETURN NULL; END $$"),
                                    QStringLiteral("CREATE TRIGGER slow AFTER INSERT ON ardvik_rows FOR EACH STATEMENT "
                                                   "EXECUTE FUNCTION slow()")},
                                   database_))
            << server_->Log().toStdString();
        auto push = startPush(db);
        // Counts what other connections can see, that is committed rows: at 1000 at least one
        // batch is through and the rest is still to come.
        ASSERT_TRUE(serveUntil([&] { return serverCount() >= 1000; }, std::chrono::seconds(60)));
        if (killServer)
            ASSERT_TRUE(server_->Stop(true)) << server_->Log().toStdString();
        else
            push->kill();
        // Both rounds end here: with the server gone the push gives up by itself, and a killed
        // process has only to be collected.
        ASSERT_TRUE(push->waitForFinished(60000));
        if (killServer) {
            EXPECT_EQ(push->exitCode(), 1);
            EXPECT_TRUE(QString::fromLocal8Bit(push->readAllStandardError()).contains(QStringLiteral("Не отправлено на сервер:")));
            ASSERT_TRUE(server_->Start()) << server_->Log().toStdString();
        }
        const qint64 before = serverCount();
        // Strictly between none and all: this shows that the kill really landed inside the push,
        // without which the checks below would prove little.
        EXPECT_GT(before, 0);
        EXPECT_LT(before, kRows);
        // The archive is open in this process while the CLI works on the same file, so the count
        // shows what the push left behind there.
        EXPECT_GT(a->OutboxCount(), 0);
        // Without the delay the rest goes at full speed. It also removes the trigger before the
        // push that must complete.
        ASSERT_TRUE(server_->Admin({QStringLiteral("DROP TRIGGER slow ON ardvik_rows")}, database_));

        LabServer lab(settings());
        int sent = 0;
        ASSERT_TRUE(PushOutbox(*a, lab, &sent, &error)) << error.toStdString();
        EXPECT_EQ(a->OutboxCount(), 0);
        // The total shows that nothing was lost, the distinct keys below that nothing came twice.
        EXPECT_EQ(serverCount(), kRows);
        EXPECT_EQ(server_->Count(QStringLiteral("SELECT count(DISTINCT key) FROM ardvik_rows"), database_), kRows);
    }
}

TEST_F(LabServerTest, TwoStationsPushAtOnceOntoAFreshServer)
{
    auto one = station(QStringLiteral("one.sqlite"), QStringLiteral("Линия 1"), 3000);
    auto two = station(QStringLiteral("two.sqlite"), QStringLiteral("Линия 2"), 3000);
    // Neither has made the server's tables yet: both make them at the same moment.
    auto p1 = startPush(one->Path());
    auto p2 = startPush(two->Path());
    // Both processes already run, so waiting for them one after the other doesn't put their pushes
    // in sequence.
    ASSERT_TRUE(p1->waitForFinished(120000));
    ASSERT_TRUE(p2->waitForFinished(120000));
    EXPECT_EQ(p1->exitCode(), 0) << p1->readAllStandardError().toStdString();
    EXPECT_EQ(p2->exitCode(), 0) << p2->readAllStandardError().toStdString();
    EXPECT_EQ(serverCount(), 6000);
    // With the total of 6000 this leaves 3000 for the other station too, so neither push displaced
    // the other's rows.
    EXPECT_EQ(serverCount(QStringLiteral(" WHERE station = 'Линия 2'")), 3000);
    EXPECT_EQ(one->OutboxCount(), 0);
    EXPECT_EQ(two->OutboxCount(), 0);
}

TEST_F(LabServerTest, RefusedPasswordOrMissingRightIsSaidAndRowsStay)
{
    auto a = station(QStringLiteral("s.sqlite"), QStringLiteral("Линия 1"), 10);
    int sent = 0;
    QString error;
    {
        // Set before the connection is opened, which is when libpq reads it. PushOutbox opens the
        // connection, so the wrong password shows up in its error.
        qputenv("PGPASSWORD", "wrong");
        LabServer lab(settings());
        EXPECT_FALSE(PushOutbox(*a, lab, &sent, &error));
        EXPECT_EQ(error, QStringLiteral("сервер архива 127.0.0.1:%1 не принял пароль пользователя «lab» (пароль берётся "
                                        "из ~/.pgpass или переменной PGPASSWORD)")
                             .arg(server_->Port()));
        EXPECT_EQ(a->OutboxCount(), 10);
    }
    // A user who may log in but not make the tables (PostgreSQL 15: only the database owner may
    // create in its public schema).
    qputenv("PGPASSWORD", "weak-secret");
    {
        LabServer lab(settings(QStringLiteral("weak")));
        EXPECT_FALSE(PushOutbox(*a, lab, &sent, &error));
        // Just the beginning is compared, as the message may go on after it.
        EXPECT_TRUE(error.startsWith(QStringLiteral("на сервере нет таблиц архива, а пользователь «weak» не может их "
                                                    "создать: нужно право CREATE на схему public базы «%1»")
                                         .arg(database_)))
            << error.toStdString();
        EXPECT_EQ(a->OutboxCount(), 10);
    }
    qputenv("PGPASSWORD", kLabPassword.toUtf8());
    {
        // The owner's connect makes the tables and the station group. After that the same login
        // fails for another reason: the tables are there, but it is not a member of the group.
        LabServer owner(settings());
        ASSERT_TRUE(owner.Connect(&error)) << error.toStdString();
    }
    qputenv("PGPASSWORD", "weak-secret");
    {
        LabServer lab(settings(QStringLiteral("weak")));
        EXPECT_FALSE(PushOutbox(*a, lab, &sent, &error));
        EXPECT_EQ(error, QStringLiteral("пользователь «weak» не входит в группу станций ardvik_stations базы «%1»: "
                                        "администратор сервера выполняет GRANT ardvik_stations TO weak;")
                             .arg(database_));
        EXPECT_EQ(a->OutboxCount(), 10);
    }
    // The statement the message above asks for. The next LabServer is a new connection and finds
    // the membership in place.
    ASSERT_TRUE(server_->Admin({QStringLiteral("GRANT ardvik_stations TO weak")}, database_));
    {
        LabServer lab(settings(QStringLiteral("weak")));
        EXPECT_TRUE(PushOutbox(*a, lab, &sent, &error)) << error.toStdString();
        EXPECT_EQ(sent, 10);
    }
}

TEST_F(LabServerTest, PagesOfTheServerFollowEachOtherForwardAndBackWithTiesAndUndatedRows)
{
    auto a = std::make_unique<StationArchive>(dir_.filePath(QStringLiteral("tied.sqlite")));
    QString error;
    ASSERT_TRUE(a->Open(&error)) << error.toStdString();
    int added = 0;
    // A hundred rows, ten of them without a date: the day filter below finds the other ninety.
    ASSERT_TRUE(a->InsertAll(archivetest::TiedRows(QStringLiteral("Линия 1"), 100), &added, &error));
    LabServer lab(settings());
    int sent = 0;
    ASSERT_TRUE(PushOutbox(*a, lab, &sent, &error)) << error.toStdString();
    ASSERT_EQ(sent, 100);

    ArchiveFilter day;
    // Both ends on one date: the period includes its last day.
    day.from = day.to = QDate(2026, 3, 1);
    ArchiveFilter sample;
    sample.sample = QStringLiteral("проба 3");
    const struct {
        const char* name;
        ArchiveFilter filter;
        // Chosen so that no case ends on a full page: 100 rows by 7 leave 2 on the last page, 90
        // by 8 leave 2, and 13 by 4 leave 1.
        int pageRows;
        int rows;
    } cases[] = {
        {"all rows, 7 a page", {}, 7, 100},
        {"a day: the undated rows are not in it", day, 8, 90},
        {"a sample prefix", sample, 4, 13},
    };
    // Gives the server's paging the shape WalkPages expects, so the walk itself knows nothing of
    // where the pages come from.
    const archivetest::PageReader read = [&lab](const PageRequest& r, ArchivePage* p, QString* e) {
        return lab.Page(r, p, e);
    };
    for (const auto& c : cases) {
        std::vector<archivetest::WalkedPage> forward, backward;
        ASSERT_TRUE(archivetest::WalkPages(read, c.filter, c.pageRows, &forward, &backward, &error))
            << c.name << ": " << error.toStdString();
        // The walk back has to give the same pages with the same borders, not merely the same
        // rows.
        EXPECT_EQ(backward, forward) << c.name << ": the pages back are the pages forth";
        QSet<QString> keys;
        archivetest::WalkedRow previous;
        int count = 0;
        for (std::size_t p = 0; p < forward.size(); ++p) {
            // The last page may be short, the ones before it may not: a short page in the middle
            // would mean that rows with equal times were skipped at its border.
            if (p + 1 < forward.size())
                EXPECT_EQ(int(forward[p].size()), c.pageRows) << c.name << ": page " << p << " is full";
            for (const archivetest::WalkedRow& row : forward[p]) {
                keys.insert(row.second);
                // Capture order, the undated rows last.
                if (count++ > 0)
                    EXPECT_TRUE(row.first.isEmpty() ? true : !previous.first.isEmpty() && previous.first <= row.first)
                        << c.name << ": " << previous.first.toStdString() << " before " << row.first.toStdString();
                // Kept across pages, so the order is also checked between the last row of one page
                // and the first of the next.
                previous = row;
            }
        }
        EXPECT_EQ(count, c.rows) << c.name;
        // As many keys as rows: a row repeated at a page border would leave the set smaller than
        // the count.
        EXPECT_EQ(keys.size(), c.rows) << c.name << ": no row twice";
        // The count the server gives for a filter has to match what paging with the same filter
        // brings.
        EXPECT_EQ(lab.Count(c.filter, &error), c.rows) << c.name << error.toStdString();
    }
}

TEST_F(LabServerTest, TheConnectionIsTlsWithTheServersCertificateChecked)
{
    auto a = station(QStringLiteral("s.sqlite"), QStringLiteral("Линия 1"), 5);
    {
        // Makes the tables and the group, without which the GRANT below has nothing to name.
        LabServer owner(settings());
        QString error;
        ASSERT_TRUE(owner.Connect(&error)) << error.toStdString();
    }
    ASSERT_TRUE(server_->Admin({QStringLiteral("GRANT ardvik_stations TO plain")}, database_));
    const QString where = QStringLiteral("127.0.0.1:%1").arg(server_->Port());
    // A path in the test's own folder at which no file is made.
    const QString missing = dir_.filePath(QStringLiteral("none.crt"));
    const struct {
        const char* name;
        QString user, mode, rootCert;
        // Compared in full, with the address and file names filled in.
        QString error;  // empty: connects
    } cases[] = {
        {"verify-full with the lab's CA", QStringLiteral("lab"), QStringLiteral("verify-full"), server_->CaCert(), {}},
        {"verify-full with another CA", QStringLiteral("lab"), QStringLiteral("verify-full"), server_->OtherCaCert(),
         QStringLiteral("сертификат сервера не подтверждён (сервер архива %1): он не подписан центром сертификации из "
                        "файла %2 ([Archive] SslRootCert)")
             .arg(where, server_->OtherCaCert())},
        {"verify-full without the CA's file", QStringLiteral("lab"), QStringLiteral("verify-full"), missing,
         QStringLiteral("сертификат сервера не проверить (сервер архива %1): нет файла корневого сертификата %2 или он не "
                        "читается; укажите его в [Archive] SslRootCert")
             .arg(where, missing)},
        {"require: TLS, no check without a CA file", QStringLiteral("lab"), QStringLiteral("require"), missing, {}},
        {"disable, where the server wants TLS", QStringLiteral("lab"), QStringLiteral("disable"), {},
         QStringLiteral("сервер архива %1 не принимает соединение без шифрования ([Archive] SslMode=disable)").arg(where)},
        {"disable, where the server lets it in", QStringLiteral("plain"), QStringLiteral("disable"), {}, {}},
        {"a mode the program does not offer", QStringLiteral("lab"), QStringLiteral("verify-ca"), server_->CaCert(),
         QStringLiteral("неизвестное значение [Archive] SslMode=«verify-ca»: допустимы verify-full, require, disable")},
    };
    // The first case sends the five rows and the later ones find the outbox empty. They still
    // expect their errors, so PushOutbox has to connect even when there is nothing to send.
    for (const auto& c : cases) {
        ServerSettings s = settings(c.user);
        s.sslMode = c.mode;
        s.sslRootCert = c.rootCert;
        LabServer lab(s);
        int sent = 0;
        QString error;
        const bool ok = PushOutbox(*a, lab, &sent, &error);
        EXPECT_EQ(ok, c.error.isEmpty()) << c.name << ": " << error.toStdString();
        EXPECT_EQ(error, c.error) << c.name;
        // The warning depends on the settings alone: it comes for the mode disable whether or not
        // the server accepts the connection, and not for the unknown mode.
        EXPECT_EQ(SslWarning(s).isEmpty(), c.mode != QStringLiteral("disable")) << c.name;
    }
    // Several cases connected, but the rows arrived once.
    EXPECT_EQ(serverCount(), 5);

    // The settings as Tarvo2.Ini gives them, and the warning where the window and the CLI show it.
    const TIniPlus none = TIniPlus::FromBytes("[Archive]\r\nHost=lab\r\n");
    // Without a SslMode line the certificate is checked in full, and no CA file is assumed.
    EXPECT_EQ(ReadServerSettings(none).sslMode, QStringLiteral("verify-full"));
    EXPECT_EQ(ReadServerSettings(none).sslRootCert, QString());
    // The mode is written with a capital here, and the warning below must still appear.
    const ServerSettings plain =
        ReadServerSettings(TIniPlus::FromBytes("[Archive]\r\nHost=lab\r\nSslMode=Disable\r\nSslRootCert=/etc/ca.crt\r\n"));
    EXPECT_EQ(plain.sslRootCert, QStringLiteral("/etc/ca.crt"));
    const QString warning = QStringLiteral("Внимание: соединение с сервером архива не зашифровано ([Archive] "
                                           "SslMode=disable): пароль и измерения идут по сети открытым текстом");
    // Three waiting and none refused, over a plain connection: the count and the warning are
    // joined by a semicolon. In the next line two are refused, none wait and the connection is
    // encrypted, so just the refusal is said.
    EXPECT_EQ(ServerStatusText(3, 0, plain), QStringLiteral("Не отправлено на сервер: 3; ") + warning);
    EXPECT_EQ(ServerStatusText(0, 2, settings()), QStringLiteral("Отклонено сервером: 2"));
    // The CLI shows both: the warning that comes from the settings and the server's refusal of the
    // unencrypted connection.
    auto push = startPush(a->Path(), QStringLiteral("SslMode=disable\r\n"));
    ASSERT_TRUE(push->waitForFinished(60000));
    EXPECT_EQ(push->exitCode(), 1);
    const QString err = QString::fromLocal8Bit(push->readAllStandardError());
    EXPECT_TRUE(err.contains(warning)) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("не принимает соединение без шифрования"))) << err.toStdString();
}

TEST_F(LabServerTest, ADatabaseNotInUtf8IsRefusedAtConnectAndNothingIsSent)
{
    auto a = station(QStringLiteral("s.sqlite"), QStringLiteral("Линия 1"), 20);
    const QString latin = database_ + QStringLiteral("_latin1");
    // PostgreSQL makes a database in another encoding only from template0, and the C locale goes
    // with any encoding.
    ASSERT_TRUE(server_->Admin({QStringLiteral("CREATE DATABASE %1 OWNER lab ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C'"
                                               " TEMPLATE template0")
                                    .arg(latin)}))
        << server_->Log().toStdString();
    ServerSettings s = settings();
    s.database = latin;
    LabServer lab(s);
    int sent = 0;
    QString error;
    EXPECT_FALSE(PushOutbox(*a, lab, &sent, &error));
    // Both names are filled in by separate arg calls: the number of the port can't be mistaken for
    // a placeholder.
    EXPECT_EQ(error, QStringLiteral("база «%1» сервера архива 127.0.0.1:%2 хранит текст в кодировке LATIN1, а не UTF8: "
                                    "кириллицу она не сохранит; нужна база с ENCODING 'UTF8' (ничего не отправлено)")
                         .arg(latin)
                         .arg(server_->Port()));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(a->OutboxCount(), 20);
    // The encoding is looked at before any table is made, so the refused database stays as it was.
    EXPECT_EQ(server_->Count(QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'ardvik%'"), latin), 0);
}

TEST_F(LabServerTest, ARowTheServerRefusesIsSetAsideAndTheOthersArrive)
{
    const int kRows = 300;
    // The list is kept after the insert, since the checks below take the keys of the three altered
    // rows from it.
    std::vector<ArchiveRow> rows = archivetest::Rows(QStringLiteral("Линия 1"), kRows);
    // A NUL from the line in the sample name (the driver would cut it short), a value the jsonb
    // column refuses, a name the server's own rule refuses; in three different batches.
    rows[10].sample = QStringLiteral("Проба") + QChar(u'\0') + QStringLiteral("10");
    // The sample name is held twice, in its own field and in the first journal cell; both are
    // changed, here and at row 299.
    rows[10].cells[0] = rows[10].sample;
    rows[150].values[0].text += QChar(u'\0');
    rows[299].sample = rows[299].cells[0] = QStringLiteral("Брак");
    auto a = std::make_unique<StationArchive>(dir_.filePath(QStringLiteral("s.sqlite")));
    QString error;
    ASSERT_TRUE(a->Open(&error)) << error.toStdString();
    int added = 0;
    // The station's own archive takes all three: the refusal comes later, during the push.
    ASSERT_TRUE(a->InsertAll(rows, &added, &error)) << error.toStdString();
    {
        LabServer owner(settings());
        ASSERT_TRUE(owner.Connect(&error)) << error.toStdString();
    }
    // Added after the owner's connect has made the table, and before any row is there.
    ASSERT_TRUE(server_->Admin({QStringLiteral("ALTER TABLE ardvik_rows ADD CONSTRAINT no_reject CHECK (sample <> 'Брак')")},
                               database_));
    LabServer lab(settings());
    int sent = 0;
    // Rows set aside don't make the push fail: it returns true and the count covers the 297 that
    // arrived.
    ASSERT_TRUE(PushOutbox(*a, lab, &sent, &error, 100)) << error.toStdString();
    EXPECT_EQ(sent, kRows - 3);
    EXPECT_EQ(serverCount(), kRows - 3);
    // Refused rows leave the outbox and are counted apart, so they don't hold up the rows behind
    // them.
    EXPECT_EQ(a->OutboxCount(), 0);
    EXPECT_EQ(a->RefusedCount(), 3);
    const std::vector<RefusedRow> refused = a->RefusedRows(&error);
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0].row.key, rows[10].key);
    // Worded by the program and not by the server, unlike the next two, which carry the server's
    // message with its SQLSTATE in brackets.
    EXPECT_EQ(refused[0].reason, QStringLiteral("текст с нулевым символом (U+0000) сервер не хранит"));
    EXPECT_EQ(refused[1].row.key, rows[150].key);
    EXPECT_EQ(refused[1].reason,
              QStringLiteral("unsupported Unicode escape sequence: \\u0000 cannot be converted to text. (22P05)"));
    EXPECT_EQ(refused[2].row.key, rows[299].key);
    EXPECT_EQ(refused[2].reason,
              QStringLiteral("new row for relation \"ardvik_rows\" violates check constraint \"no_reject\" (23514)"));
    // Row 299 lies 299 seconds after 08:00:00, hence the time 08:04:59 in the text.
    EXPECT_EQ(RefusedText(refused[2]), QStringLiteral("сервер отклонил строку «%1» (проба «Брак», 01.03.2026 08:04:59): %2")
                                           .arg(rows[299].key, refused[2].reason));

    // The CLI lists them and says so in its exit code; a push changes nothing until a row changes.
    auto push = startPush(a->Path());
    ASSERT_TRUE(push->waitForFinished(60000));
    // Nothing was waiting and nothing failed to go, yet the code is 1 because three rows stay
    // refused.
    EXPECT_EQ(push->exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(push->readAllStandardOutput()),
              QStringLiteral("Отправлено на сервер: 0\nОтклонено сервером: 3\n"));
    const QStringList lines = QString::fromLocal8Bit(push->readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    // The NUL in the name is printed as a backslash and a zero, so "Проба", NUL and "10" read as
    // "Проба\010".
    EXPECT_EQ(lines[0], QStringLiteral("ardvik-cli: сервер отклонил строку «%1» (проба «Проба\\010», 01.03.2026 "
                                       "08:00:10): текст с нулевым символом (U+0000) сервер не хранит")
                            .arg(rows[10].key));
    EXPECT_EQ(lines[2], QStringLiteral("ardvik-cli: ") + RefusedText(refused[2]));

    // The name corrected on the station: tried again, and taken.
    ArchiveRow fixed = rows[299];
    // Just the name differs, so the archive recognises the row it already keeps and replaces the
    // name instead of adding a row.
    fixed.sample = fixed.cells[0] = QStringLiteral("Проба 299");
    bool isNew = true;
    ASSERT_TRUE(a->Insert(fixed, &isNew, &error)) << error.toStdString();
    // The corrected row moves from the refused ones back to the outbox; the other two are
    // untouched.
    EXPECT_EQ(a->RefusedCount(), 2);
    EXPECT_EQ(a->OutboxCount(), 1);
    ASSERT_TRUE(PushOutbox(*a, lab, &sent, &error)) << error.toStdString();
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(serverCount(QStringLiteral(" WHERE sample = 'Проба 299'")), 1);
}

TEST_F(LabServerTest, ANameChangedWhileItsRowIsBeingSentReachesTheServer)
{
    auto a = station(QStringLiteral("s.sqlite"), QStringLiteral("Линия 1"), 10);
    QString error;
    {
        // The lock below needs the table, which this connect makes.
        LabServer owner(settings());
        ASSERT_TRUE(owner.Connect(&error)) << error.toStdString();
    }
    // The table locked: the push has read the outbox and waits on the server with the old name.
    const QString name = QStringLiteral("locker");
    {
        // A connection of the test's own, as the administrator, whose transaction holds the lock
        // for as long as the test wants.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        locker.setHostName(QStringLiteral("127.0.0.1"));
        locker.setPort(server_->Port());
        locker.setDatabaseName(database_);
        locker.setUserName(QStringLiteral("postgres"));
        locker.setPassword(archivetest::kSuperPassword);
        ASSERT_TRUE(locker.open()) << locker.lastError().text().toStdString();
        ASSERT_TRUE(locker.transaction());
        QSqlQuery lock(locker);
        // This mode blocks inserts and updates by others but lets plain reads through. It lasts
        // until the transaction ends.
        ASSERT_TRUE(lock.exec(QStringLiteral("LOCK TABLE ardvik_rows IN EXCLUSIVE MODE"))) << lock.lastError().text().toStdString();
        auto push = startPush(a->Path());
        // Waits until the server itself reports the push as blocked on a lock. From then on its
        // rows are read from the station and on their way, so the rename below comes too late for
        // that batch.
        ASSERT_TRUE(serveUntil(
            [&] {
                return server_->Count(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                                                     "'Tarvo2' AND wait_event_type = 'Lock'"),
                                      database_)
                       == 1;
            },
            std::chrono::seconds(30)));
        // Row 4 of the same generated list: same date and values, another name, so Insert reports
        // it as known.
        ArchiveRow renamed = archivetest::Rows(QStringLiteral("Линия 1"), 10)[4];
        renamed.sample = renamed.cells[0] = QStringLiteral("Проба переименованная");
        bool isNew = true;
        ASSERT_TRUE(a->Insert(renamed, &isNew, &error)) << error.toStdString();
        EXPECT_FALSE(isNew);
        // Ends the lock. The push goes on with the old name and has to notice that the row has
        // changed in the meantime.
        ASSERT_TRUE(locker.commit());
        ASSERT_TRUE(push->waitForFinished(60000));
        EXPECT_EQ(push->exitCode(), 0) << push->readAllStandardError().toStdString();
        locker.close();
    }
    // Qt wants the connection object and its queries gone before the name is removed, hence the
    // block above.
    QSqlDatabase::removeDatabase(name);
    // One run of the CLI sent the old name and then the new one, with nothing left for a later
    // push.
    EXPECT_EQ(a->OutboxCount(), 0);
    EXPECT_EQ(serverCount(), 10);
    EXPECT_EQ(serverCount(QStringLiteral(" WHERE sample = 'Проба переименованная'")), 1);
}

TEST_F(LabServerTest, APasswordFileOthersMayReadIsNamed)
{
    auto a = station(QStringLiteral("s.sqlite"), QStringLiteral("Линия 1"), 3);
    const QString pgpass = dir_.filePath(QStringLiteral("pgpass"));
    QFile f(pgpass);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The libpq password file format: host, port, database, user and password with colons between
    // them.
    f.write(QStringLiteral("127.0.0.1:%1:%2:lab:%3\n").arg(server_->Port()).arg(database_, kLabPassword).toUtf8());
    f.close();
    // Mode 0644, readable by group and others, which makes libpq ignore the file on Unix.
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                 | QFileDevice::ReadOther));
    // PGPASSWORD would win over the file, so it has to go before the file can be tested.
    qunsetenv("PGPASSWORD");
    qputenv("PGPASSFILE", QFile::encodeName(pgpass));
    int sent = 0;
    QString error;
    {
        LabServer lab(settings());
        EXPECT_FALSE(PushOutbox(*a, lab, &sent, &error));
        EXPECT_EQ(error, QStringLiteral("для пользователя «lab» сервера архива 127.0.0.1:%1 не задан пароль: файл %2 доступен "
                                        "другим пользователям (права 0644); libpq такой файл не читает: chmod 600 %2")
                             .arg(server_->Port())
                             .arg(pgpass));
        EXPECT_EQ(a->OutboxCount(), 3);
    }
    // chmod 600 as it says: the same file now gives the password.
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    {
        LabServer lab(settings());
        EXPECT_TRUE(PushOutbox(*a, lab, &sent, &error)) << error.toStdString();
        EXPECT_EQ(sent, 3);
    }
    // SetUp puts back PGPASSWORD but not this variable, which would otherwise point later tests to
    // a file that is gone.
    qunsetenv("PGPASSFILE");
}

// What one station's login may do on the server: add its own station's rows, read all, and change
// the sample name and the voiding of its own rows only; every other change is refused by the
// server itself, whatever program the login is used from.
TEST_F(LabServerTest, AStationMayOnlyAddItsOwnRows)
{
    auto one = station(QStringLiteral("one.sqlite"), QStringLiteral("Линия 1"), 5);
    auto two = station(QStringLiteral("two.sqlite"), QStringLiteral("Линия 2"), 5);
    QString error;
    {
        LabServer owner(settings());
        ASSERT_TRUE(owner.Connect(&error)) << error.toStdString();
    }
    ASSERT_TRUE(server_->Admin({QStringLiteral("GRANT ardvik_stations TO st1, st2")}, database_)) << server_->Log().toStdString();
    int sent = 0;
    {
        // The first rows sent under a login bind the station to it. From here on "Линия 1" belongs
        // to st1, and "Линия 2" to st2 after the next block.
        LabServer lab(settings(QStringLiteral("st1")));
        ASSERT_TRUE(PushOutbox(*one, lab, &sent, &error)) << error.toStdString();
        EXPECT_EQ(sent, 5);
    }
    {
        LabServer lab(settings(QStringLiteral("st2")));
        ASSERT_TRUE(PushOutbox(*two, lab, &sent, &error)) << error.toStdString();
        EXPECT_EQ(sent, 5);
    }
    // A station whose rows name another station (Station= copied from it) sends none of them:
    // each is set aside with the reason, and the rows of its own name go.
    auto copied = station(QStringLiteral("copied.sqlite"), QStringLiteral("Линия 1"), 7);
    {
        int added = 0;
        // Row 15 lies outside the five that st2 has already sent, so it is new to the server and
        // counts as sent.
        ASSERT_TRUE(copied->InsertAll({archivetest::Rows(QStringLiteral("Линия 2"), 20)[15]}, &added, &error));
        ASSERT_EQ(added, 1);
        LabServer lab(settings(QStringLiteral("st2")));
        EXPECT_TRUE(PushOutbox(*copied, lab, &sent, &error)) << error.toStdString();
        EXPECT_EQ(sent, 1);
        EXPECT_EQ(copied->OutboxCount(), 0);
        const std::vector<RefusedRow> aside = copied->RefusedRows(&error);
        // The seven rows of "Линия 1" are set aside one by one while the push as a whole succeeds.
        ASSERT_EQ(aside.size(), 7u);
        EXPECT_EQ(aside[0].reason, QStringLiteral("станция «Линия 1» на сервере архива закреплена за пользователем «st1»: "
                                                  "пользователь «st2» не может отправлять её строки (у каждой станции своё "
                                                  "имя в [Archive] Station= и свой пользователь)"));
    }
    // Every row's text, as one number: nothing below may change it.
    const QString digest = QStringLiteral(
        "SELECT ('x' || substr(md5(string_agg(t::text, '|' ORDER BY key)), 1, 15))::bit(60)::bigint FROM ardvik_rows t");
    // The digest joins the text of the rows in key order, takes the MD5 and reads its first 15
    // hexadecimal digits, 60 bits, as a number. That fits a bigint without touching the sign, so
    // Count can return it.
    const qint64 before = server_->Count(digest, database_);
    ASSERT_GT(before, 0);
    const QString otherKey = archivetest::Rows(QStringLiteral("Линия 2"), 5)[0].key;
    const QString ownKey = archivetest::Rows(QStringLiteral("Линия 1"), 5)[0].key;
    // Tried as plain SQL over a connection of the test's own, so it is the server's rights and
    // policies that answer and not the program.
    const struct {
        const char* name;
        QString sql;
    } refused[] = {
        {"another station's values", QStringLiteral("UPDATE ardvik_rows SET vals = '[]' WHERE station = 'Линия 2'")},
        {"its own sample name directly", QStringLiteral("UPDATE ardvik_rows SET sample = 'x' WHERE station = 'Линия 1'")},
        {"a delete", QStringLiteral("DELETE FROM ardvik_rows")},
        {"a truncate", QStringLiteral("TRUNCATE ardvik_rows")},
        {"a forged row in another station's name",
         QStringLiteral("INSERT INTO ardvik_rows (key, station, host, port, device, sample, sample_folded, calibration, vals,"
                        " cells, journal) VALUES ('forged', 'Линия 2', 'h', 'p', 1, 'Вино', 'вино', 'к', '[]', '', 'j')")},
        {"a second binding", QStringLiteral("INSERT INTO ardvik_station_logins (login, station) VALUES ('st1', 'Линия 3')")},
        {"another login's binding", QStringLiteral("UPDATE ardvik_station_logins SET login = 'st1' WHERE login = 'st2'")},
        {"a binding removed", QStringLiteral("DELETE FROM ardvik_station_logins")},
    };
    const QString name = QStringLiteral("st1-direct");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(server_->Port());
        db.setDatabaseName(database_);
        db.setUserName(QStringLiteral("st1"));
        db.setPassword(kLabPassword);
        db.setConnectOptions(QStringLiteral("sslmode=require"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        for (const auto& c : refused) {
            QSqlQuery q(db);
            EXPECT_FALSE(q.exec(c.sql)) << c.name;
            // SQLSTATE 42501 is insufficient privilege, which PostgreSQL gives for a missing right
            // and for a row-level security violation alike. A mistake in the statement would carry
            // another code and not pass for a refusal.
            EXPECT_EQ(q.lastError().nativeErrorCode(), QStringLiteral("42501")) << c.name << ": "
                                                                               << q.lastError().text().toStdString();
        }
        // The function a rename goes through leaves another station's row, and a value of its own,
        // as they are.
        const struct {
            const char* name;
            // An SQL expression and not a value: the first replaces the name before the first tab,
            // the second lengthens the last cell.
            QString key, cells;  // the cells sent, from the server's
        } unchanged[] = {
            {"another station's sample name", otherKey,
             QStringLiteral("'Чужая' || substr(cells, strpos(cells, E'\\t'))")},
            {"a value of its own row", ownKey, QStringLiteral("cells || '9'")},
        };
        for (const auto& c : unchanged) {
            QSqlQuery q(db);
            // The arrays hold one element each, taken from the row itself, so just the name and
            // the cells differ from what the server has. The expression is pasted in, the key is
            // bound.
            ASSERT_TRUE(q.prepare(QStringLiteral("SELECT ardvik_change_rows(ARRAY[key], ARRAY['Чужая'], ARRAY['чужая'],"
                                                 " ARRAY[%1], ARRAY[journal], ARRAY[void_reason]) FROM ardvik_rows"
                                                 " WHERE key = ?")
                                      .arg(c.cells)));
            q.addBindValue(c.key);
            // The call itself succeeds even for a row it won't change, so the refusal shows up
            // only in the digest taken below.
            EXPECT_TRUE(q.exec() && q.next()) << c.name << ": " << q.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // Covers the refused statements and both function calls at once: had one of them changed a
    // row, the text behind the digest would differ.
    EXPECT_EQ(server_->Count(digest, database_), before) << "a station's login changed the server's rows";

    // Its own rows' name and voiding, sent by the program, do arrive.
    ArchiveRow renamed = archivetest::Rows(QStringLiteral("Линия 1"), 5)[1];
    renamed.sample = renamed.cells[0] = QStringLiteral("Проба переименованная");
    bool isNew = true;
    ASSERT_TRUE(one->Insert(renamed, &isNew, &error)) << error.toStdString();
    // Voiding marks the row with a reason and leaves it in the archive, so it goes to the server
    // as a change.
    ASSERT_TRUE(one->Void(archivetest::Rows(QStringLiteral("Линия 1"), 5)[2].key, QStringLiteral("пролито"), {}, &error))
        << error.toStdString();
    {
        LabServer lab(settings(QStringLiteral("st1")));
        ASSERT_TRUE(PushOutbox(*one, lab, &sent, &error)) << error.toStdString();
        // One renamed and one voided row; their history entries are not part of this number.
        EXPECT_EQ(sent, 2);
    }
    EXPECT_EQ(serverCount(QStringLiteral(" WHERE sample = 'Проба переименованная' AND station = 'Линия 1'")), 1);
    EXPECT_EQ(serverCount(QStringLiteral(" WHERE void_reason = 'пролито'")), 1);
    {
        // The server's search leaves the voided row out unless asked for it.
        LabServer lab(settings(QStringLiteral("st1")));
        ASSERT_TRUE(lab.Connect(&error)) << error.toStdString();
        ArchiveFilter mine;
        mine.station = QStringLiteral("Линия 1");
        // Five rows of the station less the voided one. The copied station's rows of the same name
        // never arrived and don't count.
        EXPECT_EQ(lab.Count(mine, &error), 4) << error.toStdString();
        EXPECT_EQ(lab.Query(mine, &error).size(), 4u) << error.toStdString();
        mine.withVoid = true;
        EXPECT_EQ(lab.Count(mine, &error), 5) << error.toStdString();
        const std::vector<ArchiveRow> all = lab.Query(mine, &error);
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const ArchiveRow& r) { return r.voidReason == QStringLiteral("пролито"); }), 1);
    }
    EXPECT_EQ(serverCount(QStringLiteral(" WHERE station = 'Линия 2' AND sample = 'Чужая'")), 0);
    // Their history entries, once each, even when the push is made again as after a crash
    // before the station noted them sent.
    const QString entries = QStringLiteral(
        "SELECT count(*) FROM ardvik_history WHERE station = 'Линия 1' AND ((field = 'sample' AND new_value ="
        " 'Проба переименованная' AND old_value = 'Проба 1') OR (field = 'void' AND new_value = 'пролито'))");
    // One entry for the rename, with the old and the new name, and one for the voiding.
    EXPECT_EQ(server_->Count(entries, database_), 2);
    for (int retry = 0; retry < 2; ++retry) {
        const QString conn = QStringLiteral("station-direct");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
            db.setDatabaseName(one->Path());
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // Sets the station's mark of the last history entry sent back to the beginning, so the
            // next push offers all its entries again.
            ASSERT_TRUE(q.exec(QStringLiteral("UPDATE history_sent SET last_id = 0"))) << q.lastError().text().toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase(conn);
        LabServer lab(settings(QStringLiteral("st1")));
        ASSERT_TRUE(PushOutbox(*one, lab, &sent, &error)) << error.toStdString();
        // The outbox is empty, so no rows go. The history entries do, and the server has to
        // recognise them.
        EXPECT_EQ(sent, 0);
    }
    EXPECT_EQ(server_->Count(entries, database_), 2);
    EXPECT_EQ(server_->Count(QStringLiteral("SELECT count(*) FROM ardvik_history"), database_), 2);
    // Nor may a station's login write history in another station's name.
    EXPECT_FALSE(server_->Admin({QStringLiteral("SET ROLE st1"),
                                 QStringLiteral("INSERT INTO ardvik_history (row_key, station, station_entry_id, field,"
                                                " old_value, new_value, at_utc, \"user\", host, source, reason) VALUES"
                                                " ('k', 'Линия 2', 1, 'void', '', 'подделка', now(), 'u', 'h', 'cli', '')")},
                                database_));
    // Tells the refusal by the policy apart from an insert that failed for some other reason.
    EXPECT_TRUE(server_->Log().contains(QStringLiteral("row-level security"))) << server_->Log().toStdString();
    EXPECT_EQ(server_->Count(QStringLiteral("SELECT count(*) FROM ardvik_history"), database_), 2);
}

// archive verify finds a row changed behind the program's back: on the station with its guard
// dropped, on the server by its owner; an untouched archive passes.
TEST_F(LabServerTest, VerifyFindsARowChangedBehindTheProgramsBack)
{
    auto a = station(QStringLiteral("s.sqlite"), QStringLiteral("Линия 1"), 6);
    QString error;
    int sent = 0;
    {
        LabServer lab(settings());
        ASSERT_TRUE(PushOutbox(*a, lab, &sent, &error)) << error.toStdString();
        ASSERT_EQ(sent, 6);
    }
    // The push's ini names the server; verify reads it.
    { auto push = startPush(a->Path()); ASSERT_TRUE(push->waitForFinished(60000)); }
    // The file startPush wrote for "s.sqlite", named after the archive.
    const QString ini = dir_.filePath(QStringLiteral("s.ini"));
    // Runs the CLI to its end and returns its exit code. The argument in front chooses what is
    // checked, a station's file or the server.
    auto verify = [&](const QStringList& where, QString* out, QString* err) {
        QProcess p;
        p.start(QStringLiteral(CLI_PROGRAM), QStringList{QStringLiteral("archive"), QStringLiteral("verify")} + where
                                                 + QStringList{QStringLiteral("--ini"), ini});
        EXPECT_TRUE(p.waitForFinished(60000));
        *out = QString::fromLocal8Bit(p.readAllStandardOutput());
        *err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    };
    const QStringList onStation{QStringLiteral("--db"), a->Path()};
    const QStringList onServer{QStringLiteral("--server")};
    QString out, err;
    // Both places pass before anything is altered, so the findings below come from the changes
    // made here.
    for (const QStringList& where : {onStation, onServer}) {
        EXPECT_EQ(verify(where, &out, &err), 0) << err.toStdString();
        EXPECT_EQ(out, QStringLiteral("Проверено измерений: 6, не совпадают с принятыми: 0\n")) << err.toStdString();
    }
    const std::vector<ArchiveRow> rows = archivetest::Rows(QStringLiteral("Линия 1"), 6);
    // On the station: the guard dropped, a value and a cell changed in place.
    a.reset();
    const QString conn = QStringLiteral("tamper");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        // The path was copied into the list before the archive object was released, so it is still
        // at hand.
        db.setDatabaseName(onStation[1]);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // The trigger has to go first, as it keeps captured rows from being changed. Row 1 was
        // generated with the value "1,01"; it becomes "1,71" in the values while its journal cell
        // stays. Row 2 gets a longer last cell and keeps its values.
        for (const QString& sql : {QStringLiteral("DROP TRIGGER rows_captured_stay"),
                                   QStringLiteral("UPDATE rows SET vals = replace(vals, '\"1,01\"', '\"1,71\"') WHERE key = '%1'")
                                       .arg(rows[1].key),
                                   QStringLiteral("UPDATE rows SET cells = cells || '1' WHERE key = '%1'").arg(rows[2].key)})
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    EXPECT_EQ(verify(onStation, &out, &err), 1);
    // Two altered rows give two, although one row can fail more than one comparison: the summary
    // counts rows.
    EXPECT_EQ(out, QStringLiteral("Проверено измерений: 6, не совпадают с принятыми: 2\n")) << err.toStdString();
    // Column 6 because journal columns count from 1 and the value sits at index 5 of the cells.
    // The message sets the altered value against the cell that still has the old one.
    EXPECT_TRUE(err.contains(QStringLiteral("ardvik-cli: строка «%1» (станция «Линия 1», проба «Проба 1», 01.03.2026 "
                                            "08:00:01) не совпадает с принятой: значение столбца 6 («1,71») не "
                                            "совпадает с ячейкой журнала («1,01»)")
                                 .arg(rows[1].key)))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("«%1»").arg(rows[2].key))) << err.toStdString();
    // On the server: its owner changes a value.
    ASSERT_TRUE(server_->Admin({QStringLiteral("SET ROLE lab"),
                                QStringLiteral("UPDATE ardvik_rows SET vals = replace(vals::text, '\"4,04\"', '\"4,94\"')::jsonb"
                                               " WHERE key = '%1'")
                                    .arg(rows[4].key)},
                               database_))
        << server_->Log().toStdString();
    EXPECT_EQ(verify(onServer, &out, &err), 1);
    // One and not three: the server's rows are checked against themselves, so the changes on the
    // station don't show here.
    EXPECT_EQ(out, QStringLiteral("Проверено измерений: 6, не совпадают с принятыми: 1\n")) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("«%1»").arg(rows[4].key))) << err.toStdString();
}

namespace {

// The SQL of one setup step as the README states it: the ```sql block after its marker, one
// statement a line.
QStringList ReadmeStep(const QString& readme, const QString& marker)
{
    // Each search starts where the one before ended, and a miss is handed on as -1 to the final
    // check.
    const qsizetype at = readme.indexOf(QStringLiteral("<!-- server-setup: %1 -->").arg(marker));
    const qsizetype open = at < 0 ? -1 : readme.indexOf(QStringLiteral("```"), at);
    // Without a line end the search gives -1 and this becomes 0, which is why the next line tests
    // for zero or less.
    const qsizetype first = open < 0 ? -1 : readme.indexOf(u'\n', open) + 1;  // after the fence and its language
    // Starts one character back, at the line end of the opening fence, so that an empty block
    // finds its closing fence too.
    const qsizetype close = first <= 0 ? -1 : readme.indexOf(QStringLiteral("\n```"), first - 1);
    if (close < 0)
        return {};
    QStringList statements;
    // A statement has to fit on one line. Blank lines are dropped, and so is a closing semicolon.
    for (const QString& line : readme.mid(first, close - first).split(u'\n', Qt::SkipEmptyParts))
        statements << line.trimmed().chopped(line.trimmed().endsWith(u';') ? 1 : 0);
    return statements;
}

}  // namespace

// The README's server setup on a fresh cluster, its SQL as the README states it: the owner's
// first push makes the tables and the group, then two stations, each with its own login, push.
TEST(LabServerSetup, TheReadmeStepsLetTwoStationsPush)
{
    // This test stands outside the fixture and has to look for the programs itself.
    if (PgServer::BinDir().isEmpty())
        GTEST_SKIP() << "PostgreSQL server binaries (package postgresql) are not installed";
    PgServer pg;
    // A fresh cluster with TLS on (step 1) lets in only its administrator (on a lab's server over
    // the local socket; here over TLS, as this helper connects).
    const QByteArray administratorOnly = "local all all trust\nhostssl all postgres 127.0.0.1/32 scram-sha-256\n";
    // The access rules are written after the cluster is made and before it starts, so they hold
    // from the first connection on.
    ASSERT_TRUE(pg.Init() && pg.WriteHba(administratorOnly) && pg.Start()) << pg.Log().toStdString();
    QFile file(QStringLiteral(README_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString readme = QString::fromUtf8(file.readAll());
    const QStringList administrator = ReadmeStep(readme, QStringLiteral("administrator"));
    const QStringList hba = ReadmeStep(readme, QStringLiteral("pg_hba"));
    const QStringList reload = ReadmeStep(readme, QStringLiteral("reload"));
    const QStringList stations = ReadmeStep(readme, QStringLiteral("stations"));
    // An empty list means that the marker or its block was not found in the README, so a renamed
    // marker stops the test here.
    ASSERT_FALSE(administrator.isEmpty());
    ASSERT_EQ(hba.size(), 1) << hba.join(u'\n').toStdString();
    ASSERT_TRUE(hba[0].startsWith(QStringLiteral("hostssl "))) << hba[0].toStdString();
    ASSERT_TRUE(hba[0].contains(QStringLiteral("192.168.1.0/24"))) << "the lab's network the test puts its own in for";
    // The address is replaced below, and without this check a README with another network would
    // leave the line unchanged.
    ASSERT_FALSE(reload.isEmpty());
    ASSERT_FALSE(stations.isEmpty());
    ASSERT_TRUE(pg.Admin(administrator)) << pg.Log().toStdString();

    QTemporaryDir dir;
    struct Pushed {
        // Not a code the CLI would give by itself, so an unset result can't be taken for success.
        int exit = -1;
        QString out, err;
    };
    // ardvik-cli archive push for an archive, as a login, with its password; the server's
    // certificate and name checked (verify-full, the default).
    auto push = [&](const QString& name, const QString& user, const QString& password, const QString& stationName,
                    int rows) {
        const QString db = dir.filePath(name + QStringLiteral(".sqlite"));
        // The owner pushes twice under the same name. The second time the archive is kept and just
        // the ini is written again.
        if (!QFileInfo::exists(db)) {
            StationArchive a(db);
            QString error;
            EXPECT_TRUE(a.Open(&error)) << error.toStdString();
            int added = 0;
            // The owner has no rows of its own: its archive is opened, which makes the file, and
            // stays empty.
            if (rows > 0)
                EXPECT_TRUE(a.InsertAll(archivetest::Rows(stationName, rows), &added, &error)) << error.toStdString();
        }
        const QString ini = dir.filePath(name + QStringLiteral(".ini"));
        QFile f(ini);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The host is given by name here, and the default mode also checks that name against the
        // certificate.
        f.write(QStringLiteral("[Archive]\r\nHost=localhost\r\nPort=%1\r\nDatabase=ardvik\r\nUser=%2\r\nStation=%3\r\n"
                               "SslRootCert=%4\r\n")
                    .arg(pg.Port())
                    .arg(user, stationName, pg.CaCert())
                    .toUtf8());
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Goes into the child's environment alone, so the three logins don't disturb each other or
        // the rest of the suite.
        env.insert(QStringLiteral("PGPASSWORD"), password);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CLI_PROGRAM), {QStringLiteral("archive"), QStringLiteral("push"), QStringLiteral("--db"), db,
                                              QStringLiteral("--ini"), ini});
        EXPECT_TRUE(p.waitForFinished(60000));
        return Pushed{p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
                      QString::fromLocal8Bit(p.readAllStandardError())};
    };
    // Before step 3 the owner is not let in.
    const Pushed early = push(QStringLiteral("owner"), QStringLiteral("ardvik_owner"), QStringLiteral("owner-secret"),
                              QStringLiteral("Сервер"), 0);
    // The access rules still name no one but the administrator, so the right password doesn't
    // help.
    EXPECT_NE(early.exit, 0);
    EXPECT_TRUE(early.err.contains(QStringLiteral("не пускает"))) << early.err.toStdString();

    // Step 3: the README's line first, for this machine's network, then the reload.
    QString line = hba[0];
    line.replace(QStringLiteral("192.168.1.0/24"), QStringLiteral("127.0.0.1/32"));
    // The whole file is written anew, so the administrator's lines are repeated: without them the
    // helper could no longer connect to run the reload.
    ASSERT_TRUE(pg.WriteHba("local all all trust\n" + line.toUtf8() + "\nhostssl all postgres 127.0.0.1/32 scram-sha-256\n"));
    // PostgreSQL reads its access rules again on a reload; writing the file alone changes nothing
    // for a running server.
    ASSERT_TRUE(pg.Admin(reload)) << pg.Log().toStdString();

    const Pushed owner = push(QStringLiteral("owner"), QStringLiteral("ardvik_owner"), QStringLiteral("owner-secret"),
                              QStringLiteral("Сервер"), 0);
    // A push of no rows still connects, which makes the tables and the group the next step refers
    // to.
    EXPECT_EQ(owner.exit, 0) << owner.err.toStdString();
    EXPECT_EQ(owner.out, QStringLiteral("Отправлено на сервер: 0\n"));
    // Run in the archive's database and after the owner's push, since it grants the group made
    // there.
    ASSERT_TRUE(pg.Admin(stations, QStringLiteral("ardvik"))) << pg.Log().toStdString();
    const Pushed one = push(QStringLiteral("one"), QStringLiteral("station1"), QStringLiteral("station1-secret"),
                            QStringLiteral("Линия 1"), 5);
    EXPECT_EQ(one.exit, 0) << one.err.toStdString();
    EXPECT_EQ(one.out, QStringLiteral("Отправлено на сервер: 5\n"));
    const Pushed two = push(QStringLiteral("two"), QStringLiteral("station2"), QStringLiteral("station2-secret"),
                            QStringLiteral("Линия 2"), 4);
    EXPECT_EQ(two.exit, 0) << two.err.toStdString();
    EXPECT_EQ(two.out, QStringLiteral("Отправлено на сервер: 4\n"));
    // Five rows of the first station and four of the second.
    EXPECT_EQ(pg.Count(QStringLiteral("SELECT count(*) FROM ardvik_rows"), QStringLiteral("ardvik")), 9);
    // One binding for each station. The owner sent no rows and so has none.
    EXPECT_EQ(pg.Count(QStringLiteral("SELECT count(*) FROM ardvik_station_logins"), QStringLiteral("ardvik")), 2);
    // The passwords were made hashed with SCRAM, as the line asks.
    EXPECT_EQ(pg.Count(QStringLiteral("SELECT count(*) FROM pg_authid WHERE rolname IN ('ardvik_owner', 'station1',"
                                      " 'station2') AND rolpassword LIKE 'SCRAM-SHA-256$%'"),
                       QStringLiteral("ardvik")),
              3);
}

// A server set up by the version before, with UPDATE granted to a station's login as its README
// asked: the owner's connect takes that right back, and the rows already there stay.
TEST_F(LabServerTest, AnOlderServersUpdateRightIsTakenBack)
{
    // The tables as version 1 made them, one row in.
    ASSERT_TRUE(server_->Admin(
        {QStringLiteral("SET ROLE lab"),
         QStringLiteral("CREATE TABLE ardvik_archive_schema (version integer NOT NULL)"),
         QStringLiteral("INSERT INTO ardvik_archive_schema VALUES (1)"),
         QStringLiteral("CREATE TABLE ardvik_rows (key text PRIMARY KEY, station text NOT NULL, host text NOT NULL,"
                        " port text NOT NULL, device integer NOT NULL, captured_at timestamp, sample text NOT NULL,"
                        " sample_folded text NOT NULL, calibration text NOT NULL, vals jsonb NOT NULL,"
                        " cells text NOT NULL, raw bytea, journal text NOT NULL,"
                        " received_at timestamptz NOT NULL DEFAULT now())"),
         QStringLiteral("INSERT INTO ardvik_rows (key, station, host, port, device, sample, sample_folded, calibration,"
                        " vals, cells, journal) VALUES ('old', 'Линия 1', 'h', 'p', 1, 'Вино', 'вино', '1', '[]', '', 'j')"),
         QStringLiteral("INSERT INTO ardvik_rows (key, station, host, port, device, captured_at, sample, sample_folded,"
                        " calibration, vals, cells, journal) VALUES ('dated', 'Линия 1', 'h', 'p', 1, '2026-03-01 08:00:00',"
                        " 'Пиво', 'пиво', '1', '[]', '', 'j')"),
         QStringLiteral("GRANT INSERT, SELECT, UPDATE ON ardvik_rows TO weak")},
        database_))
        << server_->Log().toStdString();
    QString error;
    {
        // Connecting as the owner is enough to bring the older tables up to date; no push is
        // needed.
        LabServer owner(settings());
        ASSERT_TRUE(owner.Connect(&error)) << error.toStdString();
    }
    EXPECT_EQ(server_->Count(QStringLiteral("SELECT max(version) FROM ardvik_archive_schema"), database_),
              LabServer::kSchemaVersion);
    // The row sent before instants were kept has one now, from the server's zone, marked as assumed:
    // it is among the dated rows of the pages, not after them.
    EXPECT_EQ(serverCount(QStringLiteral(" WHERE key = 'dated' AND captured_utc = captured_at::timestamptz AND offset_assumed")),
              1);
    // Nothing at all granted to weak directly: the old INSERT and SELECT are gone along with
    // UPDATE.
    EXPECT_EQ(server_->Count(QStringLiteral("SELECT count(*) FROM information_schema.role_table_grants WHERE grantee = 'weak'"),
                             database_),
              0);
    // The same seen from the other side: acting as weak, the update is refused.
    EXPECT_FALSE(server_->Admin({QStringLiteral("SET ROLE weak"), QStringLiteral("UPDATE ardvik_rows SET sample = 'x'")},
                                database_));
    // The undated row came through the upgrade with its name as it was.
    EXPECT_EQ(serverCount(QStringLiteral(" WHERE key = 'old' AND sample = 'Вино'")), 1);
}

TEST_F(LabServerTest, PagesAndSearchesFollowTheInstantsNotTheStationsClocks)
{
    auto a = std::make_unique<StationArchive>(dir_.filePath(QStringLiteral("zones.sqlite")));
    QString error;
    ASSERT_TRUE(a->Open(&error)) << error.toStdString();
    // Returned as a set that also carries what ExpectInstantOrder needs to judge the order, so it
    // is kept whole.
    const archivetest::ZonedRows zoned = archivetest::RowsOfTwoZones();
    int added = 0;
    ASSERT_TRUE(a->InsertAll(zoned.rows, &added, &error)) << error.toStdString();
    LabServer lab(settings());
    int sent = 0;
    ASSERT_TRUE(PushOutbox(*a, lab, &sent, &error)) << error.toStdString();
    ASSERT_EQ(sent, int(zoned.rows.size()));
    // The page reader and the search are handed in as functions, which keeps the expected order in
    // one place and leaves the source of the rows open.
    archivetest::ExpectInstantOrder([&lab](const PageRequest& r, ArchivePage* p, QString* e) { return lab.Page(r, p, e); },
                                    [&lab](const ArchiveFilter& f) {
                                        // An error text of its own, checked on the spot, as the
                                        // caller sees just the rows.
                                        QString e;
                                        auto rows = lab.Query(f, &e);
                                        EXPECT_TRUE(e.isEmpty()) << e.toStdString();
                                        return rows;
                                    },
                                    zoned, "server");
    // The instant and offset come back from the server as the station kept them.
    const std::vector<ArchiveRow> found = lab.Query({}, &error);
    ASSERT_EQ(found.size(), zoned.rows.size());
    for (const ArchiveRow& r : found) {
        // Matched by key, because the search returns the rows in order of their instants and not
        // as they were inserted.
        const auto kept = std::find_if(zoned.rows.begin(), zoned.rows.end(), [&](const ArchiveRow& z) { return z.key == r.key; });
        ASSERT_NE(kept, zoned.rows.end());
        EXPECT_EQ(r.capturedUtc, kept->capturedUtc) << r.sample.toStdString();
        // Compared as optionals: a row without an offset has to come back without one.
        EXPECT_EQ(r.utcOffset, kept->utcOffset) << r.sample.toStdString();
        EXPECT_TRUE(r.receivedAt.isValid()) << r.sample.toStdString();
    }
}

// What COPY's text format escapes (tabs, line ends, backslashes, its \N for NULL) and every byte
// of a record arrive as the station kept them, a station's own login sending them.
TEST_F(LabServerTest, EveryCharacterAndByteArrivesAsTheStationKeptIt)
{
    std::vector<ArchiveRow> rows = archivetest::TiedRows(QStringLiteral("Линия 1"), 10);  // row 9 has no date
    rows[0].sample = rows[0].cells[0] = QStringLiteral("перевод\nвозврат\rчерта\\ и \\N");
    // The two characters that COPY reads as NULL when they are not escaped; here they are a
    // sample's name.
    rows[1].sample = rows[1].cells[0] = QStringLiteral("\\N");
    // The folder and file names begin with n and t, so after the backslashes they look like the
    // escapes for a line end and a tab.
    rows[2].journal = QStringLiteral("C:\\журналы\\new\\t.txt");
    rows[3].raw.clear();
    // Values 0 to 255, each once, so the zero byte and those above 127 are among them.
    for (int b = 0; b < 256; ++b)
        rows[3].raw += char(b);
    rows[4].calibration = QStringLiteral("\"кавычки\" {скобки} ,запятая\tтаб");
    rows[5].values[0].text = QStringLiteral("1\\2\t3");
    rows[6].raw = QByteArray();  // none
    auto a = std::make_unique<StationArchive>(dir_.filePath(QStringLiteral("chars.sqlite")));
    QString error;
    ASSERT_TRUE(a->Open(&error)) << error.toStdString();
    int added = 0;
    ASSERT_TRUE(a->InsertAll(rows, &added, &error)) << error.toStdString();
    // A voided row is sent as well, and its reason needs the same escaping as the other texts.
    ASSERT_TRUE(a->Void(rows[7].key, QStringLiteral("причина с \\ и\tтабуляцией"), ThisActor(ChangeSource::Command), &error))
        << error.toStdString();
    {
        LabServer owner(settings());
        ASSERT_TRUE(owner.Connect(&error)) << error.toStdString();
    }
    ASSERT_TRUE(server_->Admin({QStringLiteral("GRANT ardvik_stations TO st1")}, database_)) << server_->Log().toStdString();
    LabServer lab(settings(QStringLiteral("st1")));
    int sent = 0;
    ASSERT_TRUE(PushOutbox(*a, lab, &sent, &error)) << error.toStdString();
    EXPECT_EQ(sent, 10);
    EXPECT_EQ(a->RefusedCount(), 0);
    // The rows went through the connection's staging table (while the login is still connected).
    EXPECT_EQ(server_->Count(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = 'ardvik_push' AND relpersistence = 't'"),
                             database_),
              PushesByCopy() ? 1 : 0);

    ArchiveFilter all;
    // Without this the voided row would be missing on both sides and its reason never compared.
    all.withVoid = true;
    const std::vector<ArchiveRow> kept = a->Query(all, &error);
    const std::vector<ArchiveRow> arrived = lab.Query(all, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(arrived.size(), kept.size());
    // Points into the list of arrived rows, which must not change while the map is in use.
    std::map<QString, const ArchiveRow*> byKey;
    for (const ArchiveRow& r : arrived)
        byKey[r.key] = &r;
    for (const ArchiveRow& k : kept) {
        ASSERT_TRUE(byKey.count(k.key)) << k.key.toStdString();
        const ArchiveRow& s = *byKey[k.key];
        const std::string row = k.key.toStdString();
        EXPECT_EQ(s.key, k.key) << row;
        EXPECT_EQ(s.sample, k.sample) << row;
        EXPECT_EQ(s.cells, k.cells) << row;
        EXPECT_EQ(s.journal, k.journal) << row;
        EXPECT_EQ(s.calibration, k.calibration) << row;
        EXPECT_EQ(s.raw, k.raw) << row;
        // Equality takes a null and an empty array for the same, so the absence of record bytes is
        // checked separately.
        EXPECT_EQ(s.raw.isNull(), k.raw.isNull()) << row;
        EXPECT_EQ(s.capturedAt, k.capturedAt) << row;
        EXPECT_EQ(s.capturedUtc, k.capturedUtc) << row;
        EXPECT_EQ(s.utcOffset, k.utcOffset) << row;
        EXPECT_EQ(s.voidReason, k.voidReason) << row;
        EXPECT_EQ(s.content, k.content) << row;
        ASSERT_EQ(s.values.size(), k.values.size()) << row;
        for (std::size_t v = 0; v < k.values.size(); ++v)
            EXPECT_EQ(s.values[v].text, k.values[v].text) << row;
    }
}

// Rows the server took are in the operations log, with how many went and how many still wait:
// from ardvik-cli's push, and from the window's sending thread, which says so by its signal.
TEST_F(LabServerTest, RowsTheServerTookAreLoggedAndSignalled)
{
    auto a = station(QStringLiteral("cli.sqlite"), QStringLiteral("Линия 1"), 4);
    const QString db = a->Path();
    // Releases the archive before the CLI opens the same file.
    a.reset();
    auto push = startPush(db);
    ASSERT_TRUE(push->waitForFinished(120000));
    ASSERT_EQ(push->exitCode(), 0) << push->readAllStandardError().toStdString();
    const QString folder = ardvik::DefaultOpLogFolder();
    // The log must lie in the folder the run was given by its environment; otherwise the test
    // would read and fill the log of whoever runs it.
    ASSERT_TRUE(folder.startsWith(QDir::fromNativeSeparators(qEnvironmentVariable("XDG_DATA_HOME"))));
    const std::vector<ardvik::OpLogEntry> day = ardvik::ReadOpLogDay(folder, QDate::currentDate());
    ASSERT_FALSE(day.empty());
    EXPECT_EQ(day.front().event, QStringLiteral("Отправлено на сервер лаборатории"));
    EXPECT_EQ(day.front().program, QStringLiteral("ardvik-cli"));
    EXPECT_EQ(day.front().Field(QStringLiteral("строк")), QStringLiteral("4"));
    EXPECT_EQ(day.front().Field(QStringLiteral("ещё ждут")), QStringLiteral("0"));

    auto b = station(QStringLiteral("window.sqlite"), QStringLiteral("Линия 2"), 3);
    const QString path = b->Path();
    b.reset();
    // Opens the archive by its path, which is why the test's own object was released first.
    ArchiveSender sender(path, settings());
    std::vector<std::pair<int, qint64>> sent;
    bool waited = false;
    QObject::connect(&sender, &ArchiveSender::Sent, [&](int rows, qint64 waiting) { sent.push_back({rows, waiting}); });
    // Used as the sign that a round of sending is over. The numbers it carries are not looked at
    // here.
    QObject::connect(&sender, &ArchiveSender::Waiting, [&](qint64, qint64, const QString&) { waited = true; });
    sender.Start();
    QDeadlineTimer limit(120000);
    // The signals need a running event loop. Each turn waits up to 100 ms, and the whole loop ends
    // after two minutes at the latest.
    while (!waited && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // The handlers write to locals that are declared after the sender and so destroyed before it.
    // The sending has to stop first.
    sender.WaitForStop();
    ASSERT_TRUE(waited);
    // One signal for the three rows, and it came before Waiting ended the loop.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3);
    EXPECT_EQ(sent[0].second, 0);
}

TEST_F(LabServerTest, ASearchReadsTheRowsQtSqlWouldRead)
{
    auto a = std::make_unique<StationArchive>(dir_.filePath(QStringLiteral("read.sqlite")));
    QString error;
    ASSERT_TRUE(a->Open(&error)) << error.toStdString();
    // Offsets seen and assumed, record bytes of every value, a row without a date, a voided row.
    std::vector<ArchiveRow> rows = archivetest::RowsOfTwoZones().rows;
    for (ArchiveRow& r : archivetest::Rows(QStringLiteral("Линия 2"), 200))
        rows.push_back(std::move(r));
    QByteArray every(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        every[i] = char(i);
    rows[0].raw = every;
    // Both the local time and the instant are cleared, so the row counts as undated on the server.
    rows[1].capturedAt = QDateTime();
    rows[1].capturedUtc = QDateTime();
    // Quotes, a tab, a backslash and a character outside the 16-bit range, the ones a reader of
    // raw text can get wrong.
    rows[2].sample = QStringLiteral("Проба \"тёмная\"\t\\😀?");
    int added = 0;
    ASSERT_TRUE(a->InsertAll(rows, &added, &error)) << error.toStdString();
    ASSERT_TRUE(a->Void(rows[4].key, QStringLiteral("проба пролита"), {QStringLiteral("оператор"), QStringLiteral("h")}, &error))
        << error.toStdString();
    LabServer lab(settings());
    int sent = 0;
    ASSERT_TRUE(PushOutbox(*a, lab, &sent, &error)) << error.toStdString();
    ASSERT_EQ(sent, int(rows.size()));

    const QString name = QStringLiteral("qt-sql-reference");
    {
        // A second way to the same rows, through Qt's own driver. It serves as the reference that
        // the program's reading is compared with.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(server_->Port());
        db.setDatabaseName(database_);
        db.setUserName(QStringLiteral("lab"));
        db.setPassword(kLabPassword);
        db.setConnectOptions(QStringLiteral("sslmode=require"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        ArchiveFilter withVoid;
        withVoid.withVoid = true;
        // Starts from the filter with voided rows, so the limit is tested on the full list.
        ArchiveFilter limited = withVoid;
        limited.limit = 7;
        ArchiveFilter period;
        period.from = QDate(2026, 3, 1);
        period.to = QDate(2026, 3, 1);
        ArchiveFilter sample;
        // In lower case and cut after the quote and one letter, so it has to find the sample by
        // its folded prefix.
        sample.sample = QStringLiteral("проба \"т");
        const struct {
            const char* name;
            ArchiveFilter filter;
        } cases[] = {{"everything, undated and voided rows too", withVoid},
                     {"valid rows only", {}},
                     {"a day", period},
                     {"a sample with a quote", sample},
                     {"a limit", limited}};
        ASSERT_TRUE(lab.Connect(&error)) << error.toStdString();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The same filter, run as a query on the reference connection, with each record turned
            // into a row by ServerRowFromRecord.
            const std::vector<ArchiveRow> qt = archivetest::RowsThroughQtSql(
                db, c.filter, ArchiveSource::Server, [](const QSqlQuery& q) { return ServerRowFromRecord(q); });
            const std::vector<ArchiveRow> read = lab.Query(c.filter, &error);
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            ASSERT_EQ(read.size(), qt.size());
            // Two empty lists would agree as well, so each case has to find something.
            EXPECT_FALSE(read.empty());
            for (std::size_t i = 0; i < read.size(); ++i)
                archivetest::ExpectSameRow(read[i], qt[i], i);
        }
    }
    // Comes after the block, when the connection object is gone, as Qt asks.
    QSqlDatabase::removeDatabase(name);
}
