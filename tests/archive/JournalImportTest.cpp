// Which lines of a file are measurements when a journal is imported, and which files are no
// journal at all: tables of named lines and of named files.
#include "ArchiveTestSupport.h"
#include "JournalImport.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace archive;

namespace {

// Two tables of named cases run through the importer's checks. A single line is joined from its
// cells by Line, given to CheckJournalLine with a flag for its line end, and compared by kind,
// column and cell count. A whole file goes as bytes to ReadJournalImport, turned into Windows-1251
// by Cp1251 where the case calls for it, and is compared by the start of its error text and its
// number of rows. The cases share no state, so one can be added to either table on its own.
QString Line(QStringList cells)
{
    // Missing trailing cells become empty fields: a lone name turns into that name and thirty
    // tabs, 31 fields. A longer list is not shortened.
    while (cells.size() < kCellCount)
        cells << QString();
    return cells.join(u'\t');
}

QByteArray Cp1251(const QByteArray& utf8Text)
{
    // The literals in these tests are UTF-8, so the text is decoded first and then encoded byte
    // for letter, as the journal holds it.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QStringEncoder cp1251("windows-1251");
    return cp1251(utf8(utf8Text));
}

}  // namespace

TEST(JournalImport, LineRule)
{
    const QString measured = Line({"Пиво", "07.03.2026", "09:00:00", "1", "20,00", "4,50", "", "", "0,99820"});
    const struct {
        const char* name;
        QString line;
        // Whether the line end was there. The same measured text counts as a measurement with it
        // and as cut without it, while an empty entry row stays empty either way.
        bool ended;
        JournalLineKind kind;
        // For a bad value, its field counted from 1: "4,5x" after five good fields gives 6. For a
        // wrong field count, the number of fields found, such as 32 for one tab too many. Zero for
        // the other kinds.
        int column;
    } cases[] = {
        {"measurement", measured, true, JournalLineKind::Measurement, 0},
        {"measurement without sample", Line({"", "07.03.2026", "09:00:00", "1", "20,00"}), true,
         JournalLineKind::Measurement, 0},
        {"empty entry row", Line({}), true, JournalLineKind::Empty, 0},
        {"blank line", QString(), true, JournalLineKind::Empty, 0},
        {"sample typed ahead in the entry row", Line({"Следующая"}), true, JournalLineKind::Empty, 0},
        {"typed ahead with a calibration", Line({"Следующая", "", "", "2"}), true, JournalLineKind::Empty, 0},
        {"values without a date", Line({"Пиво", "", "", "1", "20,00"}), true, JournalLineKind::NoDate, 0},
        {"cut in the middle of a value", measured.left(measured.indexOf(u"4,50") + 2), false, JournalLineKind::Cut, 0},
        {"whole but the line end", measured, false, JournalLineKind::Cut, 0},
        {"empty entry row without line end", Line({}), false, JournalLineKind::Empty, 0},
        {"value not a number", Line({"Пиво", "07.03.2026", "09:00:00", "1", "20,00", "4,5x"}), true,
         JournalLineKind::BadValue, 6},
        {"value nan", Line({"Пиво", "07.03.2026", "09:00:00", "1", "nan"}), true, JournalLineKind::BadValue, 5},
        {"negative value", Line({"Пиво", "07.03.2026", "09:00:00", "1", "-1,25"}), true, JournalLineKind::Measurement, 0},
        {"unreadable date", Line({"Пиво", "32.13.2026", "09:00:00"}), true, JournalLineKind::BadDate, 0},
        {"fewer fields", QStringLiteral("Пиво\t07.03.2026\t09:00:00\t1\t20,00"), true, JournalLineKind::FieldCount, 5},
        {"more fields", measured + QStringLiteral("\tx"), true, JournalLineKind::FieldCount, 32},
        {"no tabs", QStringLiteral("root:x:0:0:root:/root:/bin/bash"), true, JournalLineKind::FieldCount, 1},
    };
    for (const auto& c : cases) {
        const JournalLineCheck check = CheckJournalLine(c.line, c.ended);
        EXPECT_EQ(int(check.kind), int(c.kind)) << c.name;
        EXPECT_EQ(check.column, c.column) << c.name;
        if (c.kind == JournalLineKind::Measurement)
            EXPECT_EQ(check.cells.size(), kCellCount) << c.name;
    }
}

TEST(JournalImport, FilesThatAreNoJournalAreRefusedWhole)
{
    // Kept in UTF-8 here, so the same line serves the good cases through Cp1251 and the
    // wrong-encoding case as it stands.
    const QByteArray good = archivetest::JournalLine({"Молоко", "07.03.2026", "09:00:00", "1", "20,00", "4,50"});
    const QByteArray entry = archivetest::JournalLine({});
    QByteArray binary(600, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 37);
    const struct {
        const char* name;
        QByteArray bytes;  // as the file holds them
        // Compared as a prefix, so a case may give just the opening words of a long message.
        const char* error;  // empty: imported
        // Stays 0 whenever an error is expected: the file with one damaged line has three good
        // ones around it and still yields none.
        int rows;
    } cases[] = {
        {"journal", Cp1251(good + good + entry), "", 2},
        {"empty file", QByteArray(), "", 0},
        {"only the entry row", Cp1251(entry), "", 0},
        {"passwd", "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n",
         "файл «j.txt» — не журнал Tarvo2: ни в одной строке нет 31 поля, разделённого табуляцией; ничего не добавлено", 0},
        {"binary", binary, "файл журнала «j.txt» повреждён: строка 1 содержит двоичные данные; ничего не добавлено", 0},
        {"utf-8", good + good + entry,
         "файл «j.txt» записан в кодировке UTF-8, а журнал Tarvo2 — в Windows-1251: имена проб исказились бы; ничего не "
         "добавлено",
         0},
        {"utf-8 with BOM, Latin only", "\xEF\xBB\xBF" + archivetest::JournalLine({"Milk", "07.03.2026", "09:00:00"}),
         "файл «j.txt» записан в кодировке UTF-8", 0},
        {"ASCII journal", archivetest::JournalLine({"Milk", "07.03.2026", "09:00:00"}), "", 1},
        {"a damaged line", Cp1251(good + "Кефир\t07.03.2026\r\n" + good + entry),
         "файл журнала «j.txt» повреждён: в строке 2 полей 2 вместо 31; ничего не добавлено", 0},
    };
    for (const auto& c : cases) {
        const JournalImport r = ReadJournalImport(c.bytes, archivetest::Captions(), QStringLiteral("s"), QStringLiteral("h"),
                                                  QStringLiteral("/j/j.txt"), QStringLiteral("j.txt"));
        // Tests the first character, which is the terminating zero for an empty string, the mark
        // of a file that must import without an error.
        if (*c.error)
            EXPECT_TRUE(r.error.startsWith(QString::fromUtf8(c.error))) << c.name << ": " << r.error.toStdString();
        else
            EXPECT_EQ(r.error, QString()) << c.name;
        EXPECT_EQ(int(r.rows.size()), c.rows) << c.name;
    }
    // A UTF-8 journal would have come in with every Cyrillic name garbled.
    const JournalImport wrong = ReadJournalImport(good + entry, archivetest::Captions(), {}, {}, {}, {});
    EXPECT_TRUE(wrong.rows.empty());
}
