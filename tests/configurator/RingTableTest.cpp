/*
 * Checks how a measurement table in an analyser's memory image becomes text rows and then an
 * export file. The table tests place a raw table in a blank image with putTable, pass it to
 * cfg::ShowTable and compare the header and rows it returns. Other tests feed raw bytes or doubles
 * straight to the date, time and number formatters, and the export tests read the written file
 * back byte by byte. The fixture gives every table test a fresh image, so what one test writes
 * never reaches the next.
 */
#include "ImageBytes.h"
#include "MyConsts.h"
#include "RingTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// The C locale writes a decimal point and no digit grouping, so the expected texts hold whatever
// language the machine is set to.
const QLocale kC = QLocale::c();

// Device floats, byte 0 first.
const Bytes kOne = {0x00, 0x00, 0x40, 0x00};
// Byte 2 holds the leading part of the number, with 0x40 standing for 1, and byte 3 the power of
// two. Here 0x60 / 0x40 = 1.5, times 2^0.
const Bytes kOneAndHalf = {0x00, 0x00, 0x60, 0x00};
// 0x50 / 0x40 = 1.25, times 2^3 = 10.
const Bytes kTen = {0x00, 0x00, 0x50, 0x03};
// 0x48 / 0x40 = 1.125, times 2^6 = 72.
const Bytes kSeventyTwo = {0x00, 0x00, 0x48, 0x06};
const Bytes kInvalid = {0x01, 0x00, 0x00, 0x00};

// Joins field byte strings into one record. There is no padding between the parts, just as the
// fields lie in the table.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes a table at `a`: letters, N, L, then the records in order.
void putTable(Bytes& image, std::size_t a, const std::string& letters, int count, int last,
              const std::vector<Bytes>& records)
{
    // The table is built apart and copied in one go, so the bounds check below covers the head and
    // the records together. `count` and `last` are written as given and need not agree with
    // `records`; the tests use this for truncated tables and out-of-range indexes.
    Bytes t;
    t.push_back(std::uint8_t(letters.size()));
    t.insert(t.end(), letters.begin(), letters.end());
    t.push_back(std::uint8_t(count));
    t.push_back(std::uint8_t(last));
    for (const Bytes& r : records)
        t.insert(t.end(), r.begin(), r.end());
    // A fatal assertion returns from this helper only; the calling test runs on with its image
    // unchanged.
    ASSERT_LE(a + t.size(), image.size());
    std::copy(t.begin(), t.end(), image.begin() + std::ptrdiff_t(a));
}

class RingTableTest : public ::testing::Test {
protected:
    // Zero-filled, so until a test writes a table the letter count at any address is 0, which
    // reads as no table.
    Bytes image = Bytes(devlink::kImageSize, 0);
    static constexpr int A = devlink::kLastMeasTable.first;
};

TEST_F(RingTableTest, RecordsRunFromTheOneAfterTheLastWritten)
{
    // Every record is 9 bytes: a two-byte number, a float and a three-byte date. The number is
    // little-endian, so 100 + i with high byte 1 gives 356 + i, and the last date byte also
    // carries i. A row can thus be traced back to its record.
    std::vector<Bytes> records;
    const Bytes floats[] = {kOne, kOneAndHalf, kTen, kSeventyTwo};
    for (int i = 0; i < 4; ++i)
        records.push_back(cat({{std::uint8_t(100 + i), 0x01}, floats[i], {0x31, 0x12, std::uint8_t(0x10 + i)}}));
    // N = 4 and L = 1: record 1 is the newest, so the oldest is (1 + 1) % 4 = 2 and the rows show
    // records 2, 3, 0, 1.
    putTable(image, A, "WFD", 4, 1, records);

    const auto t = cfg::ShowTable(image, A, 3, false, kC);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->columnCount, 4);
    // The row count includes the header, so four records make five rows, while `rows` holds the
    // records alone.
    EXPECT_EQ(t->rowCount(), 5);
    EXPECT_EQ(t->header, (QStringList{u8("№ ст"), u8("№ гр."), u8("Температура"), u8("Дата")}));
    const QList<QStringList> expected = {
        {"1", "358", "10.00", "31/12/12"},
        {"2", "359", "72.00", "31/12/13"},
        {"3", "356", "1.00", "31/12/10"},
        {"4", "357", "1.50", "31/12/11"},
    };
    EXPECT_EQ(t->rows, expected);
}

TEST_F(RingTableTest, HeaderListsByModelClassAndAccessFlag)
{
    // The 31 fields plus the row-number column give 32 columns, which the cases below compare with
    // the head lists, blank where a list has run out.
    putTable(image, A, "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", 0, 0, {});  // 31 fields
    struct Case {
        int modelClass;
        bool access;
        const QStringList* list;
    };
    // Class 2 has no head list, so the empty list makes the loop expect a blank header in every
    // column after the first.
    static const QStringList none;
    const Case cases[] = {{3, false, &MyConsts::TableHeadA()},
                          {4, true, &MyConsts::TableHeadB()},
                          {5, false, &MyConsts::TableHeadC()},
                          {5, true, &MyConsts::TableHeadC()},
                          {2, false, &none}};
    for (const Case& c : cases) {
        // Adds the model class to any failure message, since the column number alone would not
        // tell which case failed.
        SCOPED_TRACE("class " + std::to_string(c.modelClass));
        const auto t = cfg::ShowTable(image, A, c.modelClass, c.access, kC);
        ASSERT_TRUE(t.has_value());
        ASSERT_EQ(t->header.size(), 32);
        for (int col = 1; col < 32; ++col)
            EXPECT_EQ(t->header[col], col - 1 < c.list->size() ? c.list->at(col - 1) : QString()) << "column " << col;
    }
    // A narrower table shows only the headers that fit.
    putTable(image, A, "WW", 0, 0, {});
    const auto narrow = cfg::ShowTable(image, A, 5, false, kC);
    ASSERT_TRUE(narrow.has_value());
    EXPECT_EQ(narrow->header, (QStringList{u8("№ ст"), u8("№ гр."), u8("Температура")}));
}

TEST_F(RingTableTest, FirstFieldIClosesUpTheColumns)
{
    putTable(image, A, "IWFT", 1, 0, {cat({{1, 2, 3, 4}, {0x2A, 0x00}, kTen, {0x05, 0x09}})});
    const auto t = cfg::ShowTable(image, A, 4, false, kC);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->columnCount, 4);  // n - 1 columns after the number column
    EXPECT_EQ(t->header, (QStringList{u8("№ ст"), u8("№ гр."), u8("Температура"), u8("Время")}));
    EXPECT_EQ(t->rows, (QList<QStringList>{{"1", "42", "10.00", "09:05"}}));
}

// Fields before the I field stay under their own headers (the row number is not overwritten).
TEST_F(RingTableTest, FieldsBeforeAnIFieldKeepTheirColumns)
{
    putTable(image, A, "WDIFT", 1, 0, {cat({{0x07, 0x00}, {0x01, 0x02, 0x03}, {9, 9, 9, 9}, kOne, {0x30, 0x12}})});
    const auto t = cfg::ShowTable(image, A, 3, false, kC);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->columnCount, 5);
    EXPECT_EQ(t->header, (QStringList{u8("№ ст"), u8("№ гр."), u8("Дата"), u8("Жир"), u8("Время")}));
    EXPECT_EQ(t->rows, (QList<QStringList>{{"1", "7", "01/02/03", "1.00", "12:30"}}));
}

TEST_F(RingTableTest, UnknownLettersTakeNoBytesAndStayEmpty)
{
    putTable(image, A, "BXW", 2, 5, {{0x01, 0x10, 0x00}, {0x02, 0x20, 0x00}});  // L >= N: from 0
    const auto t = cfg::ShowTable(image, A, 3, false, kC);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->rows, (QList<QStringList>{{"1", "1", "", "16"}, {"2", "2", "", "32"}}));
}

TEST_F(RingTableTest, InvalidFloatEmptiesItsRowOnly)
{
    // L = 2 is the last of three records, so the order starts again at (2 + 1) % 3 = 0 and rows
    // follow the records as written.
    putTable(image, A, "WFW", 3, 2,
             {cat({{1, 0}, kOne, {5, 0}}), cat({{2, 0}, kInvalid, {6, 0}}), cat({{3, 0}, kTen, {7, 0}})});
    const auto t = cfg::ShowTable(image, A, 3, false, kC);
    ASSERT_TRUE(t.has_value());
    // Row 2 loses even the number 2 that precedes the bad float and keeps just its row number. Row
    // 3 is still read from the right place.
    const QList<QStringList> expected = {{"1", "1", "1.00", "5"}, {"2", "", "", ""}, {"3", "3", "10.00", "7"}};
    EXPECT_EQ(t->rows, expected);
}

TEST_F(RingTableTest, NoTableOrNoRecords)
{
    EXPECT_FALSE(cfg::ShowTable(image, A, 3, false, kC).has_value());  // n = 0
    // A letter count of 255 is refused just like 0.
    image[A] = 255;
    EXPECT_FALSE(cfg::ShowTable(image, A, 3, false, kC).has_value());  // erased
    EXPECT_FALSE(cfg::ShowTable(image, -1, 3, false, kC).has_value());
    EXPECT_FALSE(cfg::ShowTable(image, int(devlink::kImageSize), 3, false, kC).has_value());

    // With letters but no records the table does exist: the result has a value, and its header
    // still tells the columns.
    putTable(image, A, "WFD", 0, 0, {});
    const auto t = cfg::ShowTable(image, A, 3, false, kC);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->rowCount(), 1);  // only the header row
    EXPECT_EQ(t->columnCount, 4);
}

TEST_F(RingTableTest, TableCrossingTheImageEndShowsWholeRecordsOnly)
{
    // 3-byte records; the image ends inside record 2.
    const std::size_t a = devlink::kImageSize - (1 + 1 + 2 + 3 * 2 + 1);
    // N = 4 and L = 3 start the order at record 0. Records 0 and 1 fit, record 2 has one byte left
    // in the image and record 3 none, so two rows remain.
    putTable(image, a, "D", 4, 3, {{0x01, 0x01, 0x01}, {0x02, 0x02, 0x02}});
    image.back() = 0x03;  // first byte of record 2, which is cut off
    const auto t = cfg::ShowTable(image, int(a), 3, false, kC);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->rows, (QList<QStringList>{{"1", "01/01/01"}, {"2", "02/02/02"}}));

    // A head that is itself cut off is no table.
    image.assign(devlink::kImageSize, 0);
    // Four letters are announced but two bytes remain, so the other letters, N and L would lie
    // past the end.
    image[devlink::kImageSize - 3] = 4;
    image[devlink::kImageSize - 2] = 'W';
    image[devlink::kImageSize - 1] = 'W';
    EXPECT_FALSE(cfg::ShowTable(image, int(devlink::kImageSize - 3), 3, false, kC).has_value());
}

TEST(TableDateTime, FormatsByModelClass)
{
    struct Case {
        const char* name;
        bool date;
        int modelClass;
        Bytes bytes;
        const char* text;
    };
    // Bytes run minute, hour and day, month, year. Class 5 holds plain binary; the lower classes
    // hold BCD, where each nibble is written as its own decimal number, so 0x1A becomes "1" and
    // "10", giving 110. In class 5 the leading hour or day is not padded, while the later parts
    // take at least two digits. An hour or month out of range gives an empty text.
    const Case cases[] = {
        {"class 5 time", false, 5, {5, 9}, "9:05"},
        {"class 5 hour 24", false, 5, {30, 24}, ""},
        {"class 5 hour 23", false, 5, {59, 23}, "23:59"},
        {"class 4 BCD 20:30", false, 4, {0x30, 0x20}, "20:30"},
        {"class 4 BCD 21:30 (evening hours shown)", false, 4, {0x30, 0x21}, "21:30"},
        {"class 4 BCD 23:59", false, 4, {0x59, 0x23}, "23:59"},
        {"class 4 BCD hour 0x24", false, 4, {0x00, 0x24}, ""},
        {"class 3 BCD hour 0x1A", false, 3, {0x00, 0x1A}, "110:00"},
        {"class 3 date", true, 3, {0x31, 0x12, 0x09}, "31/12/09"},
        {"class 3 month 0x13", true, 3, {0x31, 0x13, 0x09}, ""},
        {"class 2 date", true, 2, {0x05, 0x03, 0x07}, "05/03/07"},
        {"class 3 nibble above 9", true, 3, {0x0A, 0x01, 0x00}, "010/01/00"},
        {"class 5 date", true, 5, {5, 3, 7}, "5/03/07"},
        {"class 5 year 126", true, 5, {31, 12, 126}, "31/12/126"},
        {"class 5 month 0", true, 5, {1, 0, 7}, ""},
        {"class 5 month 13", true, 5, {1, 13, 7}, ""},
    };
    for (const Case& c : cases) {
        const QString text = c.date ? cfg::FormatTableDate(c.bytes.data(), c.modelClass)
                                    : cfg::FormatTableTime(c.bytes.data(), c.modelClass);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.name;
    }
}

TEST(DeviceValue, NineSignificantDigitsThenTwoDecimals)
{
    struct Case {
        double value;
        const char* text;
    };
    // Rounding happens twice. 1.005 is stored slightly below its written value, so rounding
    // straight to two decimals would give 1.00; nine digits first make it 1.00500000, which then
    // goes up to 1.01. A negative value that rounds to zero loses its sign. The exponent form
    // starts when the rounded value needs ten integer digits.
    const Case cases[] = {
        {0.0, "0.00"},
        {72.0, "72.00"},
        {-2.5, "-2.50"},
        {12345678.987, "12345679.00"},  // 9 digits first, not 12345678.99
        {1.005, "1.01"},
        {0.125, "0.13"},
        {-0.001, "0.00"},
        {0.004999, "0.00"},
        {2.938735877055719e-39, "0.00"},  // smallest device float
        {123456789.4, "123456789.00"},
        {999999999.4, "999999999.00"},
        {999999999.6, "1.00000000E+09"},  // rounds to 10 integer digits
        {12345678901.0, "1.23456789E+10"},
        {-12345678901.0, "-1.23456789E+10"},
        {1.7014116317805963e38, "1.70141163E+38"},  // largest device float
    };
    for (const Case& c : cases)
        EXPECT_EQ(ardvik::FormatDeviceValueText(c.value, QLocale::c()), QString::fromLatin1(c.text)) << c.value;

    const QLocale german(QLocale::German, QLocale::Germany);
    // The locale changes the decimal sign but adds no thousands separators, and the exponent keeps
    // its form.
    EXPECT_EQ(ardvik::FormatDeviceValueText(12345678.987, german), QStringLiteral("12345679,00"));
    EXPECT_EQ(ardvik::FormatDeviceValueText(12345678901.0, german), QStringLiteral("1,23456789E+10"));
}

TEST(TableExport, SeparatorByExtension)
{
    EXPECT_EQ(cfg::ExportSeparator(QStringLiteral("/tmp/t.csv")), QLatin1Char(';'));
    // The extension is compared with case, so just the lowercase .csv gets a semicolon. What
    // counts is the end of the name including its dot: t.csv.txt and a file called csv both get
    // tabs.
    EXPECT_EQ(cfg::ExportSeparator(QStringLiteral("/tmp/t.CSV")), QLatin1Char('\t'));
    EXPECT_EQ(cfg::ExportSeparator(QStringLiteral("/tmp/t.Csv")), QLatin1Char('\t'));
    EXPECT_EQ(cfg::ExportSeparator(QStringLiteral("/tmp/t.txt")), QLatin1Char('\t'));
    EXPECT_EQ(cfg::ExportSeparator(QStringLiteral("/tmp/t.csv.txt")), QLatin1Char('\t'));
    EXPECT_EQ(cfg::ExportSeparator(QStringLiteral("/tmp/csv")), QLatin1Char('\t'));
}

TEST(TableExport, WritesNonEmptyRowsInCodePage1251)
{
    QTemporaryDir dir;
    Bytes image(devlink::kImageSize, 0);
    putTable(image, devlink::kLastMeasTable5.first, "WF", 2, 1, {cat({{1, 0}, kInvalid}), cat({{2, 0}, kOneAndHalf})});
    // The locale is applied here, when the cells become text, so the exported 1,50 has its comma
    // before ExportTable sees it.
    const auto t = cfg::ShowTable(image, devlink::kLastMeasTable5.first, devlink::Class5, false,
                                  QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(t.has_value());

    struct Case {
        const char* file;
        const char* sep;
    };
    for (const Case& c : {Case{"t.csv", ";"}, Case{"t.CSV", "\t"}, Case{"t.txt", "\t"}}) {
        const QString name = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(cfg::ExportTable(*t, name));
        QFile f(name);
        // Opened without text mode, so the CR LF line ends are compared as they lie in the file.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Header "№ ст", "№ гр.", "Температура" in 1251; the row emptied by the invalid float
        // (record 0, the oldest, shown as row 1) is left out.
        const QByteArray expected = QByteArray("\xB9 \xF1\xF2") + c.sep + "\xB9 \xE3\xF0." + c.sep
            + "\xD2\xE5\xEC\xEF\xE5\xF0\xE0\xF2\xF3\xF0\xE0\r\n" + "2" + c.sep + "2" + c.sep + "1,50\r\n";
        EXPECT_EQ(f.readAll(), expected) << c.file;
    }
}

TEST(TableExport, GridCellsAsTheyAre)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("g.txt"));
    // Four row shapes with three visible columns: a blank second cell drops row 1 although its
    // third cell holds x, the short row 2 is filled up with an empty cell, and the fourth cell of
    // row 3 is cut off.
    const QList<QStringList> cells = {{"a", "b", "c"}, {"1", "", "x"}, {"2", "y"}, {"3", "z", "w", "hidden"}};
    ASSERT_TRUE(cfg::ExportTable(cells, 3, name));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a\tb\tc\r\n2\ty\t\r\n3\tz\tw\r\n"));

    // The export creates no folders, so a path through a missing one returns false.
    EXPECT_FALSE(cfg::ExportTable(cells, 3, dir.filePath(QStringLiteral("no/folder/g.txt"))));
}

}  // namespace
