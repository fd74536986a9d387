// The operations log's lines, its reader and its appends: read back as written, damage skipped,
// a month file per month, a failing folder told once without stopping anyone.
#include "OperationsLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>


namespace {

using ardvik::OpLogEntry;

// The offset is fixed in seconds east of UTC (10800 is +03:00), so the expected dates and times do
// not depend on the time zone of the machine running the tests.
QDateTime at(int y, int mo, int d, int h, int mi, int s, int offsetSeconds)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::OffsetFromUTC, offsetSeconds);
}

// User, host and program are the same for every entry built here, so cases differ only in time,
// event and fields.
OpLogEntry entry(QDateTime time, QString event, ardvik::OpLogFields fields = {})
{
    return {time, QStringLiteral("оператор"), QStringLiteral("lab-pc"), QStringLiteral("Tarvo2"), std::move(event),
            std::move(fields)};
}

// A file that cannot be opened gives the same empty bytes as an empty one; the callers notice by
// asserting how many entries were parsed.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void expectSame(const OpLogEntry& a, const OpLogEntry& b)
{
    // QDateTime equality compares instants, so 10:00 at +03:00 equals 07:00 UTC. The offset
    // therefore needs its own check on the next line, or a reader that lost it would pass.
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.time.offsetFromUtc(), b.time.offsetFromUtc());
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.event, b.event);
    // Stops before the loop could index past the end of b.fields. ASSERT returns from this helper
    // alone; the calling test goes on to its next case, marked as failed.
    ASSERT_EQ(a.fields.size(), b.fields.size());
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        EXPECT_EQ(a.fields[i].name, b.fields[i].name);
        EXPECT_EQ(a.fields[i].value, b.fields[i].value);
    }
}

TEST(OperationsLogLines, EveryTextComesBackAsWritten)
{
    struct Case {
        const char* name;
        OpLogEntry entry;
    };
    // The negative offset is -12600 seconds, or -03:30, which catches a sign applied to the hours
    // but not to the minutes. The field with a null QString may come back empty, since Qt compares
    // the two as equal.
    const Case cases[] = {
        {"plain, Moscow time", entry(at(2027, 1, 3, 10, 15, 2, 3 * 3600), QStringLiteral("Опрос включён"))},
        {"negative offset with minutes", entry(at(2027, 1, 3, 0, 0, 0, -(3 * 3600 + 30 * 60)), QStringLiteral("x"))},
        {"separators and escapes inside texts",
         entry(at(2027, 1, 3, 23, 59, 59, 0), QStringLiteral("a\tb\nc\\d\re"),
               {{QStringLiteral("файл"), QStringLiteral("C:\\журналы\\новый\t1.txt")},
                {QStringLiteral("итог"), QStringLiteral("не записано: a=b\nвторая строка")},
                {QStringLiteral("пусто"), QString()}})},
        {"a name with '=' keeps its value whole",
         entry(at(2027, 2, 1, 1, 2, 3, 0), QStringLiteral("e"), {{QStringLiteral("a=b"), QStringLiteral("c")}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray line = ardvik::OpLogLine(c.entry);
        EXPECT_TRUE(line.endsWith('\n'));
        // With the check above, this means the sole line feed is the final one, so those inside
        // the event and the field values must have been written in another form.
        EXPECT_EQ(line.count('\n'), 1) << "one line whatever the texts hold";
        const ardvik::OpLogContent back = ardvik::ParseOpLog(line);
        ASSERT_EQ(back.entries.size(), 1u);
        EXPECT_EQ(back.damaged, 0);
        // An '=' in a field name is written as '-', so the name "a=b" is expected back as "a-b"
        // with the value "c". An '=' inside a value stays as it is. Only this copy is changed, not
        // the case itself.
        OpLogEntry expected = c.entry;
        for (auto& f : expected.fields)
            f.name.replace(QLatin1Char('='), QLatin1Char('-'));
        expectSame(back.entries[0], expected);
    }
}

TEST(OperationsLogLines, DamagedLinesAreSkippedAndTheRestIsRead)
{
    const QByteArray good1 = ardvik::OpLogLine(entry(at(2027, 1, 3, 9, 0, 0, 10800), QStringLiteral("первое")));
    const QByteArray good2 = ardvik::OpLogLine(entry(at(2027, 1, 3, 9, 0, 1, 10800), QStringLiteral("второе")));
    // Writing to the copy detaches it from good2, which the cases below still cut up whole. The
    // replacement depends on the byte found there, so the byte changes even if it was already 'x'.
    QByteArray flipped = good2;
    flipped[30] = flipped[30] == 'x' ? 'y' : 'x';
    struct Case {
        const char* name;
        QByteArray middle;  // between the two good lines; nothing after the second for "torn"
        // Set for a middle part without a line end: a good line placed after it would run on from
        // the torn one and be lost with it.
        bool atEnd;
        int damaged;
    };
    // Cutting at the last tab removes the check, the final part of a line, and leaves the other
    // parts intact. An empty line is the one case not counted as damage.
    const Case cases[] = {
        {"a torn last line (no line end)", good2.left(good2.size() / 2), true, 1},
        {"a changed byte", flipped, false, 1},
        {"no check", good2.left(good2.lastIndexOf('\t')) + '\n', false, 1},
        {"zeros a power cut left", QByteArray(64, '\0') + '\n', false, 1},
        {"another program's text", "hello world\n", false, 1},
        {"the empty line a torn write's successor starts with", "\n", false, 0},
        {"a torn line ended by its successor's fresh start", good2.left(40) + '\n', false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.atEnd ? good1 + c.middle : good1 + c.middle + good1;
        const ardvik::OpLogContent content = ardvik::ParseOpLog(bytes);
        EXPECT_EQ(content.damaged, c.damaged);
        // The good line after the damage must be read too, so two entries are expected, or one
        // when the damage comes last.
        ASSERT_EQ(content.entries.size(), c.atEnd ? 1u : 2u);
        EXPECT_EQ(content.entries[0].event, QStringLiteral("первое"));
    }
}

TEST(OperationsLogLines, ADayIsItsOwnLinesNewestFirst)
{
    // Listed oldest first, as appends would leave them. The last entry, 00:10 at +04:00 on the
    // 4th, is 23:10 at +03:00 on the 3rd, so converting it to the other entries' offset would put
    // it on the wrong day.
    const std::vector<OpLogEntry> all = {
        entry(at(2027, 1, 2, 23, 59, 59, 10800), QStringLiteral("вчера")),
        entry(at(2027, 1, 3, 8, 0, 0, 10800), QStringLiteral("утро")),
        entry(at(2027, 1, 3, 12, 0, 0, 10800), QStringLiteral("полдень 1")),
        entry(at(2027, 1, 3, 12, 0, 0, 10800), QStringLiteral("полдень 2")),
        entry(at(2027, 1, 3, 18, 30, 0, 10800), QStringLiteral("вечер")),
        // Written while the computer kept another offset: its own local date counts.
        entry(at(2027, 1, 4, 0, 10, 0, 14400), QStringLiteral("завтра")),
    };
    struct Case {
        QDate day;
        QStringList events;
    };
    // The two noon entries have equal times, so their order comes from their place in the input:
    // the later one is shown first. A day without entries gives an empty list.
    const Case cases[] = {
        {QDate(2027, 1, 3), {"вечер", "полдень 2", "полдень 1", "утро"}},
        {QDate(2027, 1, 2), {"вчера"}},
        {QDate(2027, 1, 4), {"завтра"}},
        {QDate(2027, 1, 5), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        QStringList events;
        for (const OpLogEntry& e : ardvik::EntriesOfDay(all, c.day))
            events << e.event;
        EXPECT_EQ(events, c.events);
    }
}

class OperationsLogAppend : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Only the path is made here, not the folders, so the first Append has to create both levels
    // under the temporary directory.
    QString folder() const { return dir.filePath(QStringLiteral("ardvik/operations")); }
};

TEST_F(OperationsLogAppend, EachMonthHasItsFileAndEachLineSaysWhoAndWhere)
{
    ardvik::OperationsLog log(QStringLiteral("ConfigArdvik"), folder());
    // The first two times are three seconds apart but fall in different months, so they must land
    // in different files.
    const QDateTime times[] = {at(2027, 1, 31, 23, 59, 58, 10800), at(2027, 2, 1, 0, 0, 1, 10800),
                               at(2027, 2, 14, 9, 30, 0, 10800)};
    for (const QDateTime& t : times) {
        // Now supplies the time that Append stamps on the line and picks the month file by. The
        // time is captured by value, so the stored function does not depend on the loop variable.
        log.Now = [t] { return t; };
        ASSERT_TRUE(log.Append(QStringLiteral("Запись в прибор"), {{QStringLiteral("прибор"), QStringLiteral("5")}}));
    }
    const QStringList files = QDir(folder()).entryList(QDir::Files, QDir::Name);
    // Comparing the whole list also shows that no other visible file was left in the folder.
    EXPECT_EQ(files, QStringList({QStringLiteral("2027-01.log"), QStringLiteral("2027-02.log")}));
    const auto jan = ardvik::ParseOpLog(readAll(QDir(folder()).filePath(QStringLiteral("2027-01.log"))));
    const auto feb = ardvik::ParseOpLog(readAll(QDir(folder()).filePath(QStringLiteral("2027-02.log"))));
    ASSERT_EQ(jan.entries.size(), 1u);
    ASSERT_EQ(feb.entries.size(), 2u);
    const OpLogEntry& e = jan.entries[0];
    EXPECT_EQ(e.time, times[0]);
    EXPECT_EQ(e.time.offsetFromUtc(), 10800);
    EXPECT_EQ(e.program, QStringLiteral("ConfigArdvik"));
    EXPECT_EQ(e.user, ardvik::CurrentUserName());
    // Without this, the comparison above would also pass if the account name came out empty on
    // both sides.
    EXPECT_FALSE(e.user.isEmpty());
    EXPECT_EQ(e.host, ardvik::CurrentHostName());
    EXPECT_EQ(e.Field(QStringLiteral("прибор")), QStringLiteral("5"));
#ifndef Q_OS_WIN
    // Another account on the computer does not read what this one did.
    EXPECT_EQ(QFileInfo(QDir(folder()).filePath(QStringLiteral("2027-01.log"))).permissions()
                  & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
#endif
    // Starts at a value no count can have, so the 0 checked below must have been stored by
    // ReadOpLogDay.
    int damaged = -1;
    const auto day = ardvik::ReadOpLogDay(folder(), QDate(2027, 2, 14), &damaged);
    // February's file holds two entries; the one of the 1st must be left out.
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(damaged, 0);
}

TEST_F(OperationsLogAppend, AFailingFolderIsToldOnceAndTheCallerGoesOn)
{
    // A file stands where the folder should be: nothing can be created under it.
    const QString blocker = dir.filePath(QStringLiteral("ardvik"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ardvik::OperationsLog log(QStringLiteral("Tarvo2"), folder());
    QStringList told;
    log.OnFailure = [&](const QString& s) { told << s; };
    // Each append must return false, yet the three failures together give a single message.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(log.Append(QStringLiteral("Строка принята")));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Журнал действий не записывается (")));
    EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(folder())));
    EXPECT_FALSE(log.LastFailure().isEmpty());
    // The folder can be made again: the next event goes in, and a later failure is told anew.
    ASSERT_TRUE(QFile::remove(blocker));
    // This success makes the folder again, clears LastFailure and rearms OnFailure, which is why
    // the failure further down is told as a second message.
    EXPECT_TRUE(log.Append(QStringLiteral("Строка принята")));
    EXPECT_TRUE(log.LastFailure().isEmpty());
    // The folder and its log file must go first, because a plain file cannot be created under a
    // name a directory holds.
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(log.Append(QStringLiteral("Строка принята")));
    EXPECT_EQ(told.size(), 2);
}

}  // namespace
