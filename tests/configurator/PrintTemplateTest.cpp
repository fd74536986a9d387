/*
 * Checks how a print template travels between the editor's rows and the analyser's memory image,
 * and how parts of that image travel to and from files. BuildPrintTemplate() encodes rows and
 * counts into the print area, or refuses and leaves the image untouched; ShowPrintTemplate()
 * decodes the same bytes, so many tests build first and then read back. The remaining tests cover
 * the code page 866 conversion, the bounds of ReadImagePart() and WriteImagePart(), and
 * PartFileProblem(), which judges a file by extension, length and content. Each test gets a fresh
 * fixture, so no image carries over between them.
 */
#include "ImageBytes.h"
#include "ImageArea.h"
#include "MyConsts.h"
#include "PrintTemplate.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

using devlink::kImageSize;

// Parameter that closes a template: the row holding it is the last one, and the decoder puts it
// after the last line it found.
const QString kEnd = QString::fromUtf8("<Конец чека>");

using Bytes = std::vector<std::uint8_t>;

class PrintTemplateTest : public ::testing::Test {
protected:
    // The size needs parentheses: braces with these two values would ask for a two-element vector.
    // Tests that depend on zeros after their own bytes rely on this fill.
    Bytes image = Bytes(kImageSize, 0);

    // Pads the listed rows with empty ones up to kPrintRows, so a test names only the rows it
    // cares about and can still index all of them.
    cfg::PrintTemplate editor(std::initializer_list<cfg::PrintRow> rows, int before = 1, int after = 1, int copies = 1)
    {
        cfg::PrintTemplate t;
        t.rows = rows;
        t.rows.resize(cfg::kPrintRows);
        t.blankBefore = before;
        t.blankAfter = after;
        t.copies = copies;
        return t;
    }
    // Copies without a bounds check: address plus length must stay within the image.
    void put(int address, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), image.begin() + address); }
    Bytes area() const
    {
        // `last` is the address of the final byte itself, hence the + 1 for the exclusive end: 192
        // to 1229 gives 1038 bytes.
        return Bytes(image.begin() + devlink::kPrintArea.first, image.begin() + devlink::kPrintArea.last + 1);
    }
};

TEST_F(PrintTemplateTest, FatLineEncodesToTheDocumentedBytes)
{
    std::fill(image.begin() + devlink::kPrintArea.first, image.begin() + devlink::kPrintArea.last + 1,
              0x55);  // stale bytes
    // A marker at address 1230, just past the area, to show a write that runs over.
    image[devlink::kPrintArea.last + 1] = 0xAA;
    // With a parenthesis after it, u8 is an ordinary name being called, not the literal prefix.
    // That is why it can also be applied to a const char* from a table of cases.
    const auto t = editor({{u8("ЖИР:"), u8("<Жир>")}, {QString(), kEnd}}, 3, 2, 1);
    const auto r = cfg::BuildPrintTemplate(image, t, 4);
    ASSERT_TRUE(r.ok);

    // The arguments 3, 2, 1 can be found again here: copies 1 at offset 0, blank lines before at
    // offset 6, blank lines after at offset 19. The first row starts at offset 9, which is address
    // 201.
    Bytes expected = {0x01, 0x1B, 0x74, 0x11, 0x1B, 0x64, 0x03, 0x00, 0x01, 0x86, 0x88, 0x90, 0x3A,
                      0x00, 0x07, 0x0D, 0x0A, 0x1B, 0x64, 0x02, 0x1D, 0x56, 0x01, 0x00, 0x00};
    // Zeros fill the rest of the 1038 bytes, so the comparison also proves that the stale 0x55
    // bytes were cleared.
    expected.resize(devlink::kPrintArea.size(), 0x00);
    EXPECT_EQ(area(), expected);
    EXPECT_EQ(image[devlink::kPrintArea.last + 1], 0xAA);  // nothing beyond the area
}

TEST_F(PrintTemplateTest, FatLineDecodes)
{
    ASSERT_TRUE(cfg::BuildPrintTemplate(image, editor({{u8("ЖИР:"), u8("<Жир>")}, {QString(), kEnd}}, 3, 2, 1), 4).ok);
    const auto t = cfg::ShowPrintTemplate(image);
    ASSERT_EQ(t.rows.size(), cfg::kPrintRows);
    EXPECT_EQ(t.rows[0], (cfg::PrintRow{u8("ЖИР:"), u8("<Жир>")}));
    EXPECT_EQ(t.rows[1], (cfg::PrintRow{QString(), kEnd}));
    for (int r = 2; r < cfg::kPrintRows; ++r)
        EXPECT_EQ(t.rows[r], cfg::PrintRow{}) << "row " << r + 1;
    EXPECT_EQ(t.blankBefore, 3);
    EXPECT_EQ(t.blankAfter, 2);
    EXPECT_EQ(t.copies, 1);
}

TEST_F(PrintTemplateTest, ParameterWithoutTextRoundTrips)
{
    ASSERT_TRUE(cfg::BuildPrintTemplate(image, editor({{QString(), u8("<Белок>")}, {QString(), kEnd}}), 255).ok);
    // A row without text starts directly with the zero that introduces its parameter, so it takes
    // four bytes, 201 to 204, with CR LF included.
    EXPECT_EQ(Bytes(image.begin() + 201, image.begin() + 205), (Bytes{0x00, 0x08, 0x0D, 0x0A}));
    const auto t = cfg::ShowPrintTemplate(image);
    EXPECT_EQ(t.rows[0], (cfg::PrintRow{QString(), u8("<Белок>")}));
    EXPECT_EQ(t.rows[1].parameter, kEnd);
}

TEST_F(PrintTemplateTest, TemplateWithoutEndMarkerStoresAllRowsAndReadsBack48)
{
    cfg::PrintTemplate t = editor({}, 2, 7, 3);
    // The row number is part of the text, so a row that was lost or shifted shows up in the
    // comparison.
    for (int r = 0; r < cfg::kPrintRows; ++r)
        t.rows[r].text = QStringLiteral("ABCDEFG%1").arg(r + 1);
    t.rows[20].text.clear();  // an empty row is CR LF alone
    ASSERT_TRUE(cfg::BuildPrintTemplate(image, t, 4).ok);

    const Bytes a = area();
    int lines = 0;
    // Counts CR LF pairs; the k + 1 bound keeps the look-ahead inside the area. The cleared row
    // still counts, which is why 49 are expected.
    for (std::size_t k = 0; k + 1 < a.size(); ++k)
        lines += a[k] == 0x0D && a[k + 1] == 0x0A;
    EXPECT_EQ(lines, 49);

    // Row 49's text lies where the old decoder took the blank-line count from ("C" = 67).
    const auto back = cfg::ShowPrintTemplate(image, 1);
    for (int r = 0; r < 48; ++r)
        EXPECT_EQ(back.rows[r].text, t.rows[r].text) << "row " << r + 1;
    // The decoder stops after 48 lines and gives the last row to the end marker, although the text
    // of row 49 is stored in the image.
    EXPECT_EQ(back.rows[48], (cfg::PrintRow{QString(), kEnd}));
    EXPECT_EQ(back.blankBefore, 2);
    EXPECT_EQ(back.blankAfter, 7);  // from the trailer's ESC d
    EXPECT_EQ(back.copies, 3);
}

TEST_F(PrintTemplateTest, RowLimitWithoutTrailerKeepsTheBlankLinesAfter)
{
    Bytes lines;
    // 48 lines of three bytes fill addresses 201 to 344 and bring the decoder exactly to its row
    // limit.
    for (int r = 0; r < 48; ++r)
        lines.insert(lines.end(), {'x', 0x0D, 0x0A});
    put(201, lines);  // then zeros: no ESC d anywhere after the lines
    const auto t = cfg::ShowPrintTemplate(image, 5);
    EXPECT_EQ(t.rows[47].text, QStringLiteral("x"));
    EXPECT_EQ(t.rows[48].parameter, kEnd);
    // With no count to be found, the second argument of ShowPrintTemplate() comes back unchanged.
    EXPECT_EQ(t.blankAfter, 5);
}

TEST_F(PrintTemplateTest, AreaStartingWithTwoZerosIsAnEmptyTemplate)
{
    image[devlink::kPrintArea.first] = 0;  // copies 0 shows as 1
    // The 4 passed here must not come back: in this case the count is taken from the image and not
    // from the argument.
    const auto t = cfg::ShowPrintTemplate(image, 4);
    EXPECT_EQ(t.rows[0], (cfg::PrintRow{QString(), kEnd}));
    for (int r = 1; r < cfg::kPrintRows; ++r)
        EXPECT_EQ(t.rows[r], cfg::PrintRow{});
    EXPECT_EQ(t.copies, 1);
    EXPECT_EQ(t.blankBefore, 1);
    EXPECT_EQ(t.blankAfter, 1);  // byte 204, 0, brought to 1
}

// Erased or damaged areas: decoding stops at 1229. The bytes after the area would give a line
// and a blank-line count if they were read.
TEST_F(PrintTemplateTest, DecoderNeverReadsBeyondTheArea)
{
    struct Case {
        const char* name;
        std::uint8_t fill;
        Bytes tail;  // placed so that it ends at 1229
    };
    const Case cases[] = {
        {"erased", 0xFF, {}},
        {"text without LF", 'A', {}},
        {"zero at the last byte", 'A', {0x00}},
        {"ESC at the last byte", 'A', {0x1B}},
        {"ESC d at the end", 'A', {0x1B, 0x64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears everything from the area to the end of the image first, so nothing from the
        // previous case remains; then the area alone gets the fill byte.
        std::fill(image.begin() + devlink::kPrintArea.first, image.end(), 0);
        std::fill(image.begin() + devlink::kPrintArea.first, image.begin() + devlink::kPrintArea.last + 1, c.fill);
        // Counted back from 1230, so a two-byte tail lands on 1228 and 1229 and the decoder meets
        // the unfinished sequence at the very edge.
        put(devlink::kPrintArea.last + 1 - int(c.tail.size()), c.tail);
        put(devlink::kPrintArea.last + 1, {0x0A, 0x09, 0x1B, 0x64, 0x09, 0x0A});
        const auto t = cfg::ShowPrintTemplate(image, 6);
        EXPECT_EQ(t.rows[0], (cfg::PrintRow{QString(), kEnd}));
        // The 6 is the value passed in. A 9 would mean that the count had been picked up from the
        // bytes placed after the area.
        EXPECT_EQ(t.blankAfter, 6);
        EXPECT_EQ(t.copies, 15);  // 0xFF and "A" both above 15
    }
}

TEST_F(PrintTemplateTest, ParameterCheckByAnalyserType)
{
    struct Case {
        int type;
        const char* parameter;
        bool ok;
    };
    // The escape \x43 is a Latin C between two Cyrillic letters, and the name has to match with
    // it. The same parameter can be refused for one type and accepted for another: "<Лактоза>"
    // fails for 3 and passes for 4 and 255.
    const Case cases[] = {
        {3, "<Температура>", true}, {3, "<Лактоза>", false},  {1, "<Г\x43О>", false},  {2, "<Соли>", false},
        {4, "<Лактоза>", true},     {255, "<Лактоза>", true}, {255, "<Г\x43О>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " type " + std::to_string(c.type));
        // A fill that is neither zero nor template content, so any byte stored by a refused build
        // would differ from the copy in `before`.
        std::fill(image.begin(), image.end(), 0x33);
        const Bytes before = image;
        // The doubtful parameter stands in the second row, after a valid one, so a refusal must
        // name row 2 and comes when a row has already been accepted.
        const auto t = editor({{u8("a"), u8("<Жир>")}, {u8("b"), u8(c.parameter)}, {QString(), kEnd}});
        const auto r = cfg::BuildPrintTemplate(image, t, std::uint8_t(c.type));
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_TRUE(r.message.isNone());
            EXPECT_EQ(cfg::ShowPrintTemplate(image).rows[1].parameter, u8(c.parameter));
        } else {
            EXPECT_EQ(r.message.kind, cfg::UiMessage::Kind::Error);
            EXPECT_EQ(r.message.text, u8("Параметр ") + u8(c.parameter) + u8(" не существует в этой версии прибора"));
            // Rows and columns are counted from 1 here: rows[1] is row 2, and the parameter is
            // column 2.
            EXPECT_EQ(r.focusRow, 2);
            EXPECT_EQ(r.focusColumn, 2);
            EXPECT_EQ(image, before);  // a refused template is not stored
        }
    }
}

// The lines from 201 and the 8-byte trailer must end by 1229.
TEST_F(PrintTemplateTest, TemplateThatDoesNotFitIsRefusedNamingTheRow)
{
    struct Case {
        const char* name;
        int rows;
        int textLength;
        bool withParameter;
        int failingRow;  // 0: fits
    };
    // From 201 to 1229 there are 1021 bytes left for lines once the 8-byte trailer is taken off.
    // One row of 1019 plus CR LF fits exactly; a parameter costs two more, hence 1017. Rows of 30
    // take 32 each: 31 of them need 992 bytes, while the 32nd brings the total to 1024 and is the
    // one named.
    const Case cases[] = {
        {"one row ending the trailer at 1229", 1, 1019, false, 0},
        {"one row a byte too long", 1, 1020, false, 1},
        {"with parameter, exact", 1, 1017, true, 0},
        {"with parameter, a byte too long", 1, 1018, true, 1},
        {"many rows, 31 fit", 49, 30, false, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(image.begin(), image.end(), 0x33);
        const Bytes before = image;
        cfg::PrintTemplate t = editor({});
        // The letter is one byte in code page 866, so textLength is also the number of bytes
        // stored.
        for (int r = 0; r < c.rows; ++r)
            t.rows[r] = {QString(c.textLength, u'Ж'), c.withParameter ? u8("<Жир>") : QString()};
        // With all 49 rows in use there is no row left for the end marker, and the index would be
        // out of range.
        if (c.rows < cfg::kPrintRows)
            t.rows[c.rows].parameter = kEnd;
        const auto r = cfg::BuildPrintTemplate(image, t, 255);
        if (c.failingRow == 0) {
            ASSERT_TRUE(r.ok);
            // The trailer occupies 1222 to 1229, ending on the last byte of the area.
            EXPECT_EQ(Bytes(image.begin() + devlink::kPrintArea.last - 7, image.begin() + devlink::kPrintArea.last + 1),
                      (Bytes{0x1B, 0x64, 0x01, 0x1D, 0x56, 0x01, 0x00, 0x00}));
            EXPECT_EQ(image[devlink::kPrintArea.last + 1], 0x33);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message.text, MyConsts::TemplateRowDoesNotFitMessage(c.failingRow));
            EXPECT_TRUE(r.message.text.contains(QString::number(c.failingRow)));
            EXPECT_EQ(r.focusRow, c.failingRow);
            EXPECT_EQ(image, before);
        }
    }
}

TEST_F(PrintTemplateTest, SpinValuesOutsideTheirRangeComeBackInRange)
{
    // The bytes give 0 copies, 0x20 = 32 blank lines before and 0 after, which come back as 1, 15
    // and 1. The second ESC d lies at 201, where the first line would start, so there are no
    // lines, and the 9 passed in is not used.
    put(devlink::kPrintArea.first,
        {0x00, 0x1B, 0x74, 0x11, 0x1B, 0x64, 0x20, 0x00, 0x01, 0x1B, 0x64, 0x00, 0x1D, 0x56, 0x01, 0x00, 0x00});
    const auto t = cfg::ShowPrintTemplate(image, 9);
    EXPECT_EQ(t.copies, 1);
    EXPECT_EQ(t.blankBefore, 15);
    EXPECT_EQ(t.blankAfter, 1);
    EXPECT_EQ(t.rows[0].parameter, kEnd);
}

// In the control character case each of tab, CR, LF and ESC becomes one space. Its literal is
// split before the "d" because \x1bd would be read as a single hex escape.
TEST(CodePage866, ConversionAndSubstitution)
{
    EXPECT_EQ(cfg::ToCodePage866(u8("ЖИР:")), QByteArray("\x86\x88\x90\x3A"));
    EXPECT_EQ(cfg::ToCodePage866(u8("Ёё №")), QByteArray("\xF0\xF1\x20\xFC"));
    // No counterpart: one substitute byte each, so the length stays that of the text.
    EXPECT_EQ(cfg::ToCodePage866(u8("«€»–")), QByteArray("\"?\"-"));
    // Control characters would end the line or start the trailer.
    EXPECT_EQ(cfg::ToCodePage866(u8("a\tb\r\nc\x1b"
                                    "d")),
              QByteArray("a b  c d"));
    EXPECT_EQ(cfg::FromCodePage866(QByteArray("\x86\x88\x90\x3A")), u8("ЖИР:"));
}

TEST_F(PrintTemplateTest, LineBreakInsideACellStaysOneRow)
{
    ASSERT_TRUE(cfg::BuildPrintTemplate(image, editor({{u8("a\r\nb"), QString()}, {QString(), kEnd}}), 255).ok);
    const auto t = cfg::ShowPrintTemplate(image);
    // CR and LF each turn into a space. Stored as they are, they would end the line early and push
    // the end marker to a later row.
    EXPECT_EQ(t.rows[0].text, u8("a  b"));
    EXPECT_EQ(t.rows[1].parameter, kEnd);
}

// The image is filled with 0x11 and most files with other bytes, so each check can tell what came
// from a file. The temporary folder is removed along with the fixture.
class ImagePartTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Bytes image = Bytes(kImageSize, 0x11);
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The file is closed when `f` goes out of scope, so its content is on disk before the code
    // under test opens it. A failed ASSERT leaves only this helper, not the test that called it.
    void writeFile(const QString& name, const QByteArray& data)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
};

TEST_F(ImagePartTest, BoundsChecks)
{
    const QString f = path("part.bin");
    // At 64 bytes the file is longer than the 8 requested, so a refusal can only come from the
    // address. 34808 + 8 = 34816 just reaches the end of the image; 34809 is one too many.
    writeFile(f, QByteArray(64, '\x22'));
    EXPECT_FALSE(cfg::ReadImagePart(image, f, -1, 8));
    EXPECT_FALSE(cfg::ReadImagePart(image, f, 34809, 8));
    EXPECT_FALSE(cfg::WriteImagePart(image, f, 34809, 8));
    EXPECT_FALSE(cfg::WriteImagePart(image, f, -1, 8));
    EXPECT_TRUE(cfg::ReadImagePart(image, f, 34808, 8));
    EXPECT_EQ(image[34815], 0x22);
    EXPECT_EQ(image[34807], 0x11);
}

TEST_F(ImagePartTest, ShortOrMissingFileLeavesTheImageAlone)
{
    const Bytes before = image;
    const QString shortFile = path("short.prn");
    // One byte short of the 1038 the area needs. The image must stay as it was, with no partial
    // copy of the bytes that were there.
    writeFile(shortFile, QByteArray(1037, '\x22'));
    EXPECT_FALSE(cfg::ReadImagePart(image, shortFile, devlink::kPrintArea.first, devlink::kPrintArea.size()));
    EXPECT_FALSE(cfg::ReadImagePart(image, path("missing.prn"), devlink::kPrintArea.first, devlink::kPrintArea.size()));
    EXPECT_FALSE(
        cfg::ReadImagePart(image, dir.path(), devlink::kPrintArea.first, devlink::kPrintArea.size()));  // a folder
    EXPECT_EQ(image, before);
}

TEST_F(ImagePartTest, LongerFileGivesItsFirstBytesAndWriteGivesExactlyCount)
{
    const QString longFile = path("long.ind");
    QByteArray data(20, '\0');
    // Values 1 to 20 show which bytes were taken: the 8-byte area must hold 1 to 8, and address
    // 188, outside it, keeps its 0x11.
    for (int k = 0; k < 20; ++k)
        data[k] = char(k + 1);
    writeFile(longFile, data);
    ASSERT_TRUE(cfg::ReadImagePart(image, longFile, devlink::kIndicatorArea.first, devlink::kIndicatorArea.size()));
    EXPECT_EQ(image[devlink::kIndicatorArea.first], 1);
    EXPECT_EQ(image[devlink::kIndicatorArea.last], 8);
    EXPECT_EQ(image[188], 0x11);

    const QString out = path("out.ind");
    writeFile(out, QByteArray(100, 'x'));  // overwritten, not appended to
    ASSERT_TRUE(cfg::WriteImagePart(image, out, devlink::kIndicatorArea.first, devlink::kIndicatorArea.size()));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data.left(8));

    EXPECT_FALSE(cfg::WriteImagePart(image, path("no/such/folder/x.ind"), devlink::kIndicatorArea.first,
                                     devlink::kIndicatorArea.size()));
}

// Which files Open takes for a template or indicators: what this program saves, and the files
// that land in the dialog by mistake.
TEST_F(PrintTemplateTest, WhatOpenTakesForATemplateOrIndicators)
{
    ASSERT_TRUE(
        cfg::BuildPrintTemplate(image, editor({{u8("ЖИР:"), u8("<Жир>")}, {QString(), kEnd}}, 3, 2, 1), 255).ok);
    // Takes the print area out of the image just as it would be saved, 1038 bytes, as the good
    // sample from which the faulty ones below are cut.
    const QByteArray saved(reinterpret_cast<const char*>(image.data() + devlink::kPrintArea.first),
                           devlink::kPrintArea.size());
    QByteArray indicators;
    // Each indicator value is two bytes, low byte first: 124 is stored as 7C 00.
    for (int v : {80, 76, 124, 84})
        indicators += char(v & 0xff), indicators += char(v >> 8);
    using cfg::PartFile;
    // Most cases break one thing and keep the rest valid, so the message shows which check
    // answered. The zeros and the plain text have the full length, so only their content is at
    // fault. Read as indicators, a template begins with 01 1B, and 0x1B01 = 6913. The explicit
    // length 2 in the final case keeps the zero byte, which would otherwise end the string.
    const struct {
        const char* name;
        PartFile kind;
        const char* file;
        QByteArray bytes;
        const char* problem;  // empty: it loads
    } cases[] = {
        {"a template as saved", PartFile::Template, "t.prn", saved, ""},
        {"a template with a capital extension", PartFile::Template, "T.PRN", saved, ""},
        {"a template followed by more bytes", PartFile::Template, "t.prn", saved + QByteArray(100, 'x'), ""},
        {"a template named otherwise", PartFile::Template, "t.txt", saved,
         "файл не похож на шаблон печати: у него расширение не .prn"},
        {"a template cut short", PartFile::Template, "t.prn", saved.left(1000),
         "файл короче шаблона печати: в нём 1000 байт из 1038"},
        {"zeros", PartFile::Template, "t.prn", QByteArray(1038, '\0'),
         "файл не похож на шаблон печати: в его начале нет команд принтера, с которых начинается шаблон"},
        {"a text", PartFile::Template, "t.prn", QByteArray(1038, 'a'),
         "файл не похож на шаблон печати: в его начале нет команд принтера, с которых начинается шаблон"},
        {"indicators as saved", PartFile::Indicators, "i.ind", indicators, ""},
        {"indicators named otherwise", PartFile::Indicators, "i.prn", indicators,
         "файл не похож на файл внешней индикации: у него расширение не .ind"},
        {"indicators cut short", PartFile::Indicators, "i.ind", indicators.left(3),
         "файл короче файла внешней индикации: в нём 3 байт из 8"},
        {"a template's start as indicators", PartFile::Indicators, "i.ind", saved.left(8),
         "файл не похож на файл внешней индикации: значение индикатора 1 (6913) не из списка"},
        {"a value past the list", PartFile::Indicators, "i.ind", indicators.left(6) + QByteArray("\x80\x00", 2),
         "файл не похож на файл внешней индикации: значение индикатора 4 (128) не из списка"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cfg::PartFileProblem(c.kind, QString::fromUtf8(c.file), c.bytes), QString::fromUtf8(c.problem))
            << c.name << ": " << cfg::PartFileProblem(c.kind, QString::fromUtf8(c.file), c.bytes).toStdString();
}

// Only what follows the last dot counts, so "t.prn.bak" is refused, and a name that is just "prn"
// has no extension at all.
TEST(FileExtension, ComparedWithoutCase)
{
    EXPECT_TRUE(cfg::HasFileExtension(QStringLiteral("/a/b/t.prn"), QStringLiteral("prn")));
    EXPECT_TRUE(cfg::HasFileExtension(QStringLiteral("T.PRN"), QStringLiteral("prn")));
    EXPECT_FALSE(cfg::HasFileExtension(QStringLiteral("t.prn.bak"), QStringLiteral("prn")));
    EXPECT_FALSE(cfg::HasFileExtension(QStringLiteral("prn"), QStringLiteral("prn")));
    EXPECT_FALSE(cfg::HasFileExtension(QStringLiteral("t.ind"), QStringLiteral("prn")));
}

}  // namespace
