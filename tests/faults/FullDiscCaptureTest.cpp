// The register's per-user folders (recovery files and archive) on a small file system of their
// own that fills up while it captures from the emulated analyser, is freed, and then the program
// is killed (SIGKILL) before any save: after the restart and its recovery, every measurement the
// analyser saw acknowledged is in the journal and in the archive exactly once.
//
// A real ENOSPC: a tmpfs mounted in a user and mount namespace of its own, where the register
// runs as a child (as nobody when the test runs as root). The namespace lives as long as the
// shell that mounted it, which starts the register, kills it, starts it again and copies the
// archive out; the test steers it through files in a folder outside the tmpfs.
#include "EmulatedRows.h"
#include "Emulator.h"
#include "JournalFile.h"
#include "Tarvo2Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kWhileFull = 6;   // measurements taken while the disc is full
constexpr int kAfterFree = 4;   // and after it was freed, before the kill

// Runs in the new namespaces: $1 mount point, $2 control folder, $3 child, $4 program folder,
// $5 port, $6 tmpfs size.
const char* const kScript = R"(
home=$1; ctl=$2; child=$3; prog=$4; port=$5
mount -t tmpfs -o size=$6 tmpfs "$home" || exit 90
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
waitfor() { while [ ! -e "$ctl/$1" ]; do sleep 0.02; done; }
"$child" "$prog" "$port" hold 0 2>"$ctl/hold.err" &
pid=$!
waitfor fill
head -c 1G /dev/zero >"$home/ballast" 2>/dev/null
df -k "$home" >"$ctl/filled.df"
touch "$ctl/filled"
waitfor free
rm -f "$home/ballast"
touch "$ctl/freed"
waitfor kill
kill -9 $pid
wait $pid
"$child" "$prog" "$port" finish 0 2>"$ctl/finish.err"
echo $? >"$ctl/finish.rc"
for f in "$home"/data/Tarvo2/archive.sqlite*; do cp "$f" "$ctl/"; done
touch "$ctl/done"
)";

pid_t spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

int waitExit(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The same account as the tests elsewhere: a user, never root.
std::vector<std::string> asUser(std::vector<std::string> args)
{
    if (::geteuid() != 0)
        return args;
    std::vector<std::string> out = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

bool until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(FullDiscCapture, EveryAcknowledgedMeasurementComesBackExactlyOnceAfterAFullDiscAndAKill)
{
    if (waitExit(spawn(asUser({"unshare", "-Urm", "sh", "-c", "mount -t tmpfs tmpfs /mnt"}))) != 0)
        GTEST_SKIP() << "no user and mount namespaces here (unshare -Urm): the full-disc test needs a tmpfs of its own";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString programDir = dir.filePath("program"), ctl = dir.filePath("ctl"), home = dir.filePath("home");
    for (const QString& d : {programDir, ctl, home})
        ASSERT_TRUE(QDir().mkpath(d));
    for (const QString& d : {dir.path(), programDir, ctl, home})
        ::chmod(QFile::encodeName(d).constData(), 0777);

    emu::Options o;
    o.personality = emu::Personality::Tarvo2;
    o.measurementIntervalSec = 0;
    o.measurementAtStart = false;
    o.linkPath = dir.filePath("ttyTARVO");
    emu::Emulator analyser(o);
    ASSERT_TRUE(analyser.start()) << analyser.errorString().toStdString();
    ::chmod(QFile::encodeName(analyser.slavePath()).constData(), 0666);

    const auto at = [&](const char* name) { return QFileInfo::exists(QDir(ctl).filePath(name)); };
    const auto tell = [&](const char* name) {
        QFile f(QDir(ctl).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    // One measurement at a time, as an operator works, until the analyser saw it acknowledged.
    const auto measure = [&](std::size_t n) {
        analyser.triggerMeasurement();
        return until([&] { return analyser.acknowledgedMeasurements().size() >= n; });
    };

    const pid_t shell = spawn(asUser({"unshare", "-Urm", "sh", "-c", kScript, "sh", home.toStdString(),
                                      ctl.toStdString(), CAPTURE_CHILD, programDir.toStdString(),
                                      analyser.portPath().toStdString(), "2m"}));
    ASSERT_GT(shell, 0);
    // Polling (its start takes long on a busy machine), then the disc fills.
    ASSERT_TRUE(until([&] { return analyser.commandCount(6) > 0; })) << "the register does not poll";
    tell("fill");
    ASSERT_TRUE(until([&] { return at("filled"); }));
    {
        QFile df(QDir(ctl).filePath("filled.df"));
        ASSERT_TRUE(df.open(QIODevice::ReadOnly));
        const QByteArray said = df.readAll();
        ASSERT_TRUE(said.contains(" 100% ")) << "the tmpfs is not full: " << said.toStdString();
    }
    std::size_t acknowledged = 0;
    for (int i = 0; i < kWhileFull; ++i)
        ASSERT_TRUE(measure(++acknowledged)) << "measurement " << acknowledged << " while the disc is full";
    tell("free");
    ASSERT_TRUE(until([&] { return at("freed"); }));
    for (int i = 0; i < kAfterFree; ++i)
        ASSERT_TRUE(measure(++acknowledged)) << "measurement " << acknowledged << " after the disc was freed";
    // Killed at once after the last acknowledgement: no save has been made.
    tell("kill");
    EXPECT_EQ(waitExit(shell), 0);
    ASSERT_TRUE(at("done"));
    QFile rc(QDir(ctl).filePath("finish.rc"));
    ASSERT_TRUE(rc.open(QIODevice::ReadOnly));
    EXPECT_EQ(rc.readAll().trimmed(), "0") << "the restart did not recover and save";

    QFile said(QDir(ctl).filePath("hold.err"));
    ASSERT_TRUE(said.open(QIODevice::ReadOnly));
    // What the window said while the disc was full, and that nothing was at risk any more when
    // it was killed.
    QStringList window;
    for (const QString& line : QString::fromUtf8(said.readAll()).split(u'\n'))
        if (line.startsWith(QStringLiteral("window: ")))
            window << line;
    ASSERT_FALSE(window.isEmpty());
    const QString all = window.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("(Новый.txt) — Не защищено от сбоя измерений: %1 |").arg(kWhileFull)))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("| Измерения не удаётся сохранить в файл восстановления (диск заполнен): до "
                                            "записи журнала они хранятся только в окне. |")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("| Ждут записи в архив: %1").arg(kWhileFull))) << all.toStdString();
    EXPECT_FALSE(window.last().contains(QStringLiteral("Не защищено"))) << window.last().toStdString();
    const QLocale locale(QLocale::Russian, QLocale::Russia);
    QMap<QString, std::uint32_t> byValues;
    for (std::uint32_t n = 1; n <= analyser.measurementCount(); ++n)
        byValues.insert(EmulatedValueText(n, o.calibration, locale), n);
    const auto count = [&](const std::vector<QStringList>& rows, int firstValue) {
        std::map<std::uint32_t, int> times;
        for (const QStringList& row : rows) {
            if (row.value(firstValue - 3).isEmpty())
                continue;  // the entry row: no date
            const QString key = row.mid(firstValue).join(u'\t');
            EXPECT_TRUE(byValues.contains(key)) << "a row no measurement gave: " << row.join(u'|').toStdString();
            ++times[byValues.value(key)];
        }
        return times;
    };

    QFile journal(QDir(programDir).filePath(tarvo::kDefaultJournalName));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const std::map<std::uint32_t, int> inJournal = count(tarvo::ParseJournal(journal.readAll()), tarvo::kFirstValueColumn);

    std::vector<QStringList> archived;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
        db.setDatabaseName(QDir(ctl).filePath("archive.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT cells FROM rows")));
        while (q.next())
            archived.push_back(q.value(0).toString().split(u'\t'));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copy"));
    // The archive's cells are journal columns 1..31.
    const std::map<std::uint32_t, int> inArchive = count(archived, tarvo::kFirstValueColumn - 1);

    int journalRows = 0, archiveRows = 0;
    for (const std::uint32_t n : analyser.acknowledgedMeasurements()) {
        EXPECT_EQ(inJournal.count(n) ? inJournal.at(n) : 0, 1) << "acknowledged measurement " << n << " in the journal";
        EXPECT_EQ(inArchive.count(n) ? inArchive.at(n) : 0, 1) << "acknowledged measurement " << n << " in the archive";
    }
    for (const auto& [n, times] : inJournal)
        journalRows += times;
    for (const auto& [n, times] : inArchive)
        archiveRows += times;
    RecordProperty("acknowledged", int(analyser.acknowledgedMeasurements().size()));
    RecordProperty("journal_rows", journalRows);
    RecordProperty("archive_rows", archiveRows);
    std::printf("acknowledged %zu, in the journal %d, in the archive %d\n", analyser.acknowledgedMeasurements().size(),
                journalRows, archiveRows);
    analyser.stop();
}

}  // namespace
