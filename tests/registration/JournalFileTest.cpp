// The journal file as the window reads and writes it across a run.

#include "FileBytes.h"
#include "JournalFile.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

// Builds a journal row of 32 cells with the given columns filled. The full width matters because
// ParseJournal returns rows that wide and the tests compare whole lists. Column 0 is not stored in
// the file, so it stays empty here.
QStringList row(std::initializer_list<std::pair<int, QString>> cells)
{
    QStringList r;
    for (int i = 0; i < 32; ++i)
        r << QString();
    for (const auto& [c, t] : cells)
        r[c] = t;
    return r;
}

// Thirty tabs separate 31 empty fields, which are columns 1 to 31. A text put in front of it
// becomes column 1 of that line.
const QByteArray kEntryLine = QByteArray(30, '\t') + "\r\n";

}  // namespace

TEST(JournalFile, RowsRoundTripWithTheEntryRow)
{
    // The register's own journal: three measurements, then "Проба 4" typed into the entry row
    // ahead of its measurement.
    const QByteArray sample = readAll(sampleFile("journal.txt"));
    const std::vector<QStringList> rows = ParseJournal(sample);
    ASSERT_EQ(rows.size(), 4u);  // the last line, with no date, is the entry row again
    EXPECT_EQ(rows[3][1], QStringLiteral("Проба 4"));
    EXPECT_EQ(rows[0][29], QStringLiteral("1,96"));
    EXPECT_EQ(sample.count("\r\n"), 4);
    EXPECT_TRUE(sample.endsWith(cp1251(QStringLiteral("Проба 4")) + kEntryLine));
    EXPECT_EQ(FormatJournal(rows), sample);

    // Cases the sample does not show: a row with no sample name and only the last value.
    const std::vector<QStringList> edge = {
        row({{1, QStringLiteral("Пиво 1")}, {2, "01.02.2024"}, {3, "10:00:00"}, {4, "3"}, {5, "12,50"}}),
        row({{2, "01.02.2024"}, {3, "10:05:00"}, {4, "3"}, {31, "1,00"}}),
        row({}),
    };
    const QByteArray bytes = FormatJournal(edge);
    EXPECT_EQ(bytes.count("\r\n"), 3);
    EXPECT_TRUE(bytes.endsWith("1,00\r\n" + kEntryLine));
    EXPECT_EQ(ParseJournal(bytes), edge);
}

TEST(JournalFile, ReadingRules)
{
    // A last line without a date is taken as the entry row itself, as "c" is. If it has a date, or
    // there is no line at all, an empty row is added.
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<QStringList> expected;
    } cases[] = {
        {"empty file", "", {row({})}},
        {"entry line only", kEntryLine, {row({})}},
        {"last line with a date gets a new entry row",
         "a\t01.01.2024\r\n",
         {row({{1, "a"}, {2, "01.01.2024"}}), row({})}},
        {"LF lines", "a\tb\nc", {row({{1, "a"}, {2, "b"}}), row({{1, "c"}})}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseJournal(c.bytes), c.expected) << c.name;

    QByteArray forty;
    for (int f = 1; f <= 40; ++f)
        forty += (f > 1 ? "\t" : "") + QByteArray::number(f);
    // Fields 1 to 31 go to columns 1 to 31, and the rest are joined to column 31 without tabs:
    // "31" + "32" up to "40". Field 2 is "2", so the date column is filled and an empty entry row
    // follows, making two rows.
    const auto rows = ParseJournal(forty);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][30], QStringLiteral("30"));
    EXPECT_EQ(rows[0][31], QStringLiteral("31323334353637383940"));
}

TEST(JournalFile, MissingFileIsAnEmptyJournalAndAFailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    std::vector<QStringList> rows;
    QString error;
    ASSERT_TRUE(ReadJournalFile(dir.filePath("none.txt"), &rows, &error));
    EXPECT_EQ(rows, std::vector<QStringList>{row({})});

    const QString path = dir.filePath("j.txt");
    ASSERT_TRUE(WriteJournalFile(path, {row({{1, "x"}})}, &error));
    ASSERT_TRUE(ReadJournalFile(path, &rows, &error));
    EXPECT_EQ(rows, std::vector<QStringList>{row({{1, "x"}})});
    // The parent folder does not exist and the write does not create it, so it must fail and give
    // a reason.
    EXPECT_FALSE(WriteJournalFile(dir.filePath("no/folder/j.txt"), rows, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(JournalFile, LettersCodePage1251LacksAreStoredAsQuestionMarks)
{
    EXPECT_EQ(JournalStorableText(QStringLiteral("Проба №5 «А»")), QStringLiteral("Проба №5 «А»"));
    // The emoji is two UTF-16 units in a QString but must become one question mark, not two.
    EXPECT_EQ(JournalStorableText(QStringLiteral("café ✓ 😀")), QStringLiteral("caf? ? ?"));
    const QByteArray bytes = FormatJournal({row({{1, QStringLiteral("é1")}, {2, QStringLiteral("1٫5")}})});
    // Two filled cells take one tab between them and 29 more after them, 30 in all.
    EXPECT_EQ(bytes, QByteArray("?1\t1?5") + QByteArray(29, '\t') + "\r\n");
}

TEST(JournalFile, NewNamesTheFirstFreeNumberInTheFolderOfTheCurrentName)
{
    const QStringList taken = {QStringLiteral("/j/Новый1.txt"), QStringLiteral("/j/Новый2.txt"),
                               QStringLiteral("Новый1.txt")};
    // The free number is looked for through this predicate, so the test needs no files on the
    // disk.
    auto exists = [&](const QString& name) { return taken.contains(name); };
    EXPECT_EQ(NewJournalName(QStringLiteral("/j/Пиво.txt"), exists), QStringLiteral("/j/Новый3.txt"));
    // A bare name is checked and returned without a folder: the bare "Новый1.txt" is taken, so the
    // answer is 2, whatever "/j" holds.
    EXPECT_EQ(NewJournalName(QStringLiteral("Новый.txt"), exists), QStringLiteral("Новый2.txt"));
    EXPECT_EQ(NewJournalName(QStringLiteral("/x/y/a.txt"), exists), QStringLiteral("/x/y/Новый1.txt"));
    EXPECT_EQ(NewJournalName(QStringLiteral("sub/a.txt"), exists), QStringLiteral("sub/Новый1.txt"));
}

TEST(JournalFile, ReadInPiecesGivesTheSameLinesAsTheWholeFile)
{
    // Over a megabyte, so the file is read in several pieces; line ends of every kind, one of
    // them placed so that its CR and LF fall into different pieces, and a last line that has a
    // date and no line end.
    const auto collect = [](std::vector<QString>* out) {
        return [out](std::vector<QString>&& lines) { out->insert(out->end(), lines.begin(), lines.end()); };
    };
    QByteArray bytes;
    const QByteArray cp1251Sample = QStringEncoder("windows-1251")(QStringLiteral("Проба"));
    int n = 0;
    while (bytes.size() < (1 << 20) - 40) {
        ++n;
        bytes += cp1251Sample + QByteArray::number(n - 1) + "\t01.02.2026\t10:00:00\t3\t1,25"
            + (n % 3 == 0       ? "\n"
                   : n % 3 == 1 ? "\r\n"
                                : "\r");
    }
    bytes.resize((1 << 20) - 1);
    bytes += "\r\n" + QByteArray(40, 'x') + "\t01.02.2026";
    QTemporaryDir dir;
    const QString path = dir.filePath("big.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    std::vector<QString> whole, pieces;
    ParseJournalLines(bytes, 1000, 1, collect(&whole));
    QString error;
    ASSERT_TRUE(ReadJournalLines(path, 1000, 1, collect(&pieces), &error)) << error.toStdString();
    ASSERT_EQ(pieces.size(), whole.size());
    EXPECT_TRUE(pieces == whole);
    EXPECT_EQ(whole.back(), QString("%1\t").arg(whole.size()));  // a new, empty entry row

    // A missing file is the entry row alone; a folder cannot be read.
    pieces.clear();
    ASSERT_TRUE(ReadJournalLines(dir.filePath("none.txt"), 1000, 1, collect(&pieces), &error));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_FALSE(ReadJournalLines(dir.path(), 1000, 1, collect(&pieces), &error));
    EXPECT_FALSE(error.isEmpty());
}
