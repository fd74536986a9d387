// The operations log's appends under a full disc, a kill and a race: a write cut short does
// not take the next line with it, a killed appender loses nothing it was told was written, and
// two processes appending at once never mix their lines.
#include "OperationsLog.h"

#include "FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using OpLogEntry = ardvik::OpLogEntry;

constexpr uid_t kNobody = 65534;

QByteArray wholeFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class OperationsLogUnderStress : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.filePath(QStringLiteral("ardvik/operations")); }
};

TEST_F(OperationsLogUnderStress, AWriteCutShortByAFullDiscDoesNotTakeTheNextLineWithIt)
{
    ardvik::OperationsLog log(QStringLiteral("Tarvo2"), folder());
    ASSERT_TRUE(log.Append(QStringLiteral("первое")));
    const QString file = QDir(folder()).filePath(ardvik::OpLogFileName(QDate::currentDate()));
    const qint64 size = QFileInfo(file).size();
    QStringList told;
    log.OnFailure = [&](const QString& s) { told << s; };
    {
        // Room for half a line more.
        FileSizeLimit full(rlim_t(size + 40));
        EXPECT_FALSE(log.Append(QStringLiteral("второе, оборванное"), {{QStringLiteral("x"), QString(80, u'y')}}));
        EXPECT_FALSE(log.Append(QStringLiteral("третье, не вошедшее")));
    }
    EXPECT_EQ(told.size(), 1);
    EXPECT_TRUE(told.value(0).contains(QStringLiteral("(")));
    ASSERT_TRUE(log.Append(QStringLiteral("четвёртое")));
    const ardvik::OpLogContent content = ardvik::ParseOpLog(wholeFile(file));
    ASSERT_EQ(content.entries.size(), 2u) << wholeFile(file).toStdString();
    EXPECT_EQ(content.entries[0].event, QStringLiteral("первое"));
    EXPECT_EQ(content.entries[1].event, QStringLiteral("четвёртое"));
    EXPECT_EQ(content.damaged, 1);
}

// The appender as the operator's account (nobody when the tests run as root), in `folder`.
QProcess* startAppender(QObject* parent, const QString& folder, const QString& program, int count)
{
    auto* p = new QProcess(parent);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList args = {folder, program, QString::number(count)};
    if (::getuid() == 0)
        p->start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                        QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                                        QStringLiteral(OPLOG_APPENDER)}
                                                + args);
    else
        p->start(QStringLiteral(OPLOG_APPENDER), args);
    return p;
}

// The folder, made and given to the operator's account.
void prepareFolder(const QString& base, const QString& folder)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    if (::getuid() != 0)
        return;
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    for (QString p = folder; p.startsWith(base) && p != base; p = QFileInfo(p).path())
        ASSERT_EQ(::chown(QFile::encodeName(p).constData(), kNobody, kNobody), 0);
}

// The numbers each program's lines carry, in the file's order.
std::map<QString, std::vector<long>> numbersByProgram(const std::vector<OpLogEntry>& entries)
{
    std::map<QString, std::vector<long>> out;
    for (const OpLogEntry& e : entries)
        out[e.program].push_back(e.Field(QStringLiteral("номер")).toLong());
    return out;
}

TEST_F(OperationsLogUnderStress, AKilledAppenderLeavesEveryLineItWasToldWasWritten)
{
    prepareFolder(dir.path(), folder());
    QObject owner;
    QProcess* p = startAppender(&owner, folder(), QStringLiteral("ardvik-cli"), 0);
    ASSERT_TRUE(p->waitForStarted());
    long confirmed = 0;
    QByteArray pending;
    while (confirmed < 300) {
        ASSERT_TRUE(p->waitForReadyRead(30000)) << p->readAllStandardError().toStdString();
        pending += p->readAllStandardOutput();
        while (pending.contains('\n')) {
            const qsizetype nl = pending.indexOf('\n');
            confirmed = pending.left(nl).toLong();
            pending.remove(0, nl + 1);
        }
    }
    ::kill(pid_t(p->processId()), SIGKILL);
    ASSERT_TRUE(p->waitForFinished());
    EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);

    const QStringList files = QDir(folder()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const ardvik::OpLogContent content = ardvik::ParseOpLog(wholeFile(QDir(folder()).filePath(files[0])));
    // At most the line under way when the signal came is missing or torn.
    EXPECT_LE(content.damaged, 1);
    const std::vector<long> numbers = numbersByProgram(content.entries)[QStringLiteral("ardvik-cli")];
    ASSERT_GE(long(numbers.size()), confirmed);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], long(i) + 1);
    if (::getuid() == 0)
        EXPECT_EQ(content.entries.front().user, QStringLiteral("nobody"));
}

TEST_F(OperationsLogUnderStress, TwoProgramsAppendingAtOnceNeverMixTheirLines)
{
    // The log is per account: two programs of one account (a window and ardvik-cli, say) share
    // its folder and its month file.
    prepareFolder(dir.path(), folder());
    constexpr int kEach = 1500;
    QObject owner;
    QProcess* a = startAppender(&owner, folder(), QStringLiteral("ConfigArdvik"), kEach);
    QProcess* b = startAppender(&owner, folder(), QStringLiteral("ardvik-cli"), kEach);
    for (QProcess* p : {a, b}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    const QStringList files = QDir(folder()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const ardvik::OpLogContent content = ardvik::ParseOpLog(wholeFile(QDir(folder()).filePath(files[0])));
    EXPECT_EQ(content.damaged, 0);
    ASSERT_EQ(content.entries.size(), std::size_t(2 * kEach));
    auto numbers = numbersByProgram(content.entries);
    for (const QString& program : {QStringLiteral("ConfigArdvik"), QStringLiteral("ardvik-cli")}) {
        SCOPED_TRACE(program.toStdString());
        const std::vector<long>& n = numbers[program];
        ASSERT_EQ(n.size(), std::size_t(kEach));
        for (std::size_t i = 0; i < n.size(); ++i)
            ASSERT_EQ(n[i], long(i) + 1);
    }
}

}  // namespace
