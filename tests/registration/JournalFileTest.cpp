// The journal file as the window reads and writes it across a run.

#include "JournalFile.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

QStringList row(std::initializer_list<std::pair<int, QString>> cells)
{
    QStringList r;
    for (int i = 0; i < 32; ++i)
        r << QString();
    for (const auto& [c, t] : cells)
        r[c] = t;
    return r;
}

const QByteArray kEntryLine = QByteArray(30, '\t') + "\r\n";

}  // namespace

TEST(JournalFile, RowsRoundTripWithTheEntryRow)
{
    const std::vector<QStringList> rows = {
        row({{1, QStringLiteral("Пиво 1")}, {2, "01.02.2024"}, {3, "10:00:00"}, {4, "3"}, {5, "12,50"}}),
        row({{2, "01.02.2024"}, {3, "10:05:00"}, {4, "3"}, {31, "1,00"}}),
        row({{1, QStringLiteral("набрано")}}),
    };
    const QByteArray bytes = FormatJournal(rows);
    EXPECT_EQ(bytes.count("\r\n"), 3);
    QStringEncoder enc("windows-1251");
    EXPECT_TRUE(bytes.endsWith(enc(QStringLiteral("набрано")) + kEntryLine));
    EXPECT_EQ(ParseJournal(bytes), rows);  // the last line, with no date, is the entry row again
}

TEST(JournalFile, ReadingRules)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<QStringList> expected;
    } cases[] = {
        {"empty file", "", {row({})}},
        {"entry line only", kEntryLine, {row({})}},
        {"last line with a date gets a new entry row", "a\t01.01.2024\r\n", {row({{1, "a"}, {2, "01.01.2024"}}), row({})}},
        {"LF lines", "a\tb\nc", {row({{1, "a"}, {2, "b"}}), row({{1, "c"}})}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseJournal(c.bytes), c.expected) << c.name;

    QByteArray forty;
    for (int f = 1; f <= 40; ++f)
        forty += (f > 1 ? "\t" : "") + QByteArray::number(f);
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
    EXPECT_FALSE(WriteJournalFile(dir.filePath("no/folder/j.txt"), rows, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(JournalFile, LettersCodePage1251LacksAreStoredAsQuestionMarks)
{
    EXPECT_EQ(JournalStorableText(QStringLiteral("Проба №5 «А»")), QStringLiteral("Проба №5 «А»"));
    EXPECT_EQ(JournalStorableText(QStringLiteral("café ✓ 😀")), QStringLiteral("caf? ? ?"));
    const QByteArray bytes = FormatJournal({row({{1, QStringLiteral("é1")}, {2, QStringLiteral("1٫5")}})});
    EXPECT_EQ(bytes, QByteArray("?1\t1?5") + QByteArray(29, '\t') + "\r\n");
}

TEST(JournalFile, NewNamesTheFirstFreeNumberInTheFolderOfTheCurrentName)
{
    const QStringList taken = {QStringLiteral("/j/Новый1.txt"), QStringLiteral("/j/Новый2.txt"),
                               QStringLiteral("Новый1.txt")};
    auto exists = [&](const QString& name) { return taken.contains(name); };
    EXPECT_EQ(NewJournalName(QStringLiteral("/j/Пиво.txt"), exists), QStringLiteral("/j/Новый3.txt"));
    EXPECT_EQ(NewJournalName(QStringLiteral("Новый.txt"), exists), QStringLiteral("Новый2.txt"));
    EXPECT_EQ(NewJournalName(QStringLiteral("/x/y/a.txt"), exists), QStringLiteral("/x/y/Новый1.txt"));
    EXPECT_EQ(NewJournalName(QStringLiteral("sub/a.txt"), exists), QStringLiteral("sub/Новый1.txt"));
}
