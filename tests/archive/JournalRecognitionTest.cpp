// Which files Open takes for a journal: a table of named files, from what the program itself
// saves to what lands in the open dialog by mistake.
#include "ArchiveTestSupport.h"
#include "JournalFile.h"
#include "JournalRecognition.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace archive;

namespace {

// Gives whole files as bytes to RecogniseJournal and compares the verdict's kind, line, opening
// words of the reason and whether the file opens. The helpers build the inputs: journal lines in
// Windows-1251, the bytes of a PDF and a picture encoded in memory. A second test writes a journal
// of over three megabytes to disk and feeds a JournalRecogniser line by line from
// ReadJournalLines. There the expected verdict is not written down but taken from RecogniseJournal
// on the same bytes, so the two ways of judging must agree.
QByteArray InCp1251(const QByteArray& utf8Text)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QStringEncoder cp1251("windows-1251");
    return cp1251(utf8(utf8Text));
}

// The head and tail of a PDF as a chart export writes them: a comment of high bytes, objects,
// a stream of compressed bytes and "%%EOF" as its last line.
QByteArray PdfBytes()
{
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    pdf += "4 0 obj\n<< /Length 12 /Filter /FlateDecode >>\nstream\n";
    // The length is given because the data holds zero bytes: built from the pointer alone, the
    // array would end after three bytes.
    pdf += QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01\x1f\x8b\x08\x00", 12);
    pdf += "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";
    return pdf;
}

QByteArray PngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before the image is saved into it; the bytes land in
    // the array it wraps.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

TEST(JournalRecognition, FilesOpenTakesForAJournalAndThoseItRefuses)
{
    using K = JournalVerdictKind;
    const QByteArray first = archivetest::JournalLine({"Пиво светлое", "02.01.2027", "09:00:00", "1", "20,00", "4,50"});
    const QByteArray second = archivetest::JournalLine({"", "02.01.2027", "09:05:00", "1", "20,10", "4,52"});
    const QByteArray entry = archivetest::JournalLine({});
    const QByteArray typedAhead = archivetest::JournalLine({"Квас"});
    QByteArray binary(600, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 37);
    QByteArray forty = "S";
    // Adds the fields 2 to 40 to the first one, which makes forty fields with 39 tabs between
    // them.
    for (int f = 2; f <= 40; ++f)
        forty += "\t" + QByteArray::number(f);
    const struct {
        const char* name;
        QByteArray bytes;  // as the file holds them
        K kind;
        // The line at fault, counted from 1, or 0 when the verdict is about the file as a whole.
        // The picture gives 2 because the PNG signature has a line end within it, followed by a
        // control byte.
        int line;
        const char* reason;  // the start of it
    } cases[] = {
        {"a journal as saved", InCp1251(first + second + entry), K::Journal, 0, ""},
        {"a journal with a typed-ahead entry row", InCp1251(first + typedAhead), K::Journal, 0, ""},
        {"an empty journal as saved: its entry row", entry, K::Journal, 0, ""},
        {"a journal with blank lines after it", InCp1251(first + entry + "\r\n\r\n"), K::Journal, 0, ""},
        {"a journal with LF line ends", InCp1251(first + entry).replace("\r\n", "\n"), K::Journal, 0, ""},
        {"a journal cut mid-line", InCp1251(first + second.left(40)), K::Cut, 2, "последняя строка (2) оборвана"},
        {"an empty file", QByteArray(), K::Empty, 0, "файл пуст"},
        {"a PDF", PdfBytes(), K::Binary, 1, "это документ PDF"},
        {"a picture", PngBytes(), K::Binary, 2, "это двоичный файл, а не текст: в строке 2"},
        {"binary bytes", binary, K::Binary, 1, "это двоичный файл"},
        {"a journal with a NUL in its second line", InCp1251(first) + QByteArray("x\0y", 3) + entry, K::Binary, 2,
         "это двоичный файл, а не текст: в строке 2"},
        {"a foreign text", "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534::/nonexistent:/usr/sbin/nologin\n",
         K::Foreign, 0, "это не журнал Тарво-2: ни в одной строке нет 31 поля"},
        {"a CSV export", InCp1251("Проба;Дата;Время\r\nПиво;02.01.2027;09:00:00\r\n"), K::Foreign, 0, "это не журнал"},
        {"a journal re-encoded in UTF-8", first + entry, K::Utf8, 0, "текст записан в кодировке UTF-8"},
        {"a Russian note in UTF-8", "Купить реактивы\nПозвонить в лабораторию\n", K::Foreign, 0, "это не журнал"},
        {"a journal with a line of 40 fields", InCp1251(first) + forty + "\r\n" + entry, K::Damaged, 2,
         "в строке 2 полей 40"},
        {"a journal with a short line within", InCp1251(first + "Кефир\t02.01.2027\r\n" + entry), K::Damaged, 2,
         "в строке 2 полей 2"},
        {"a journal with a date that cannot be read",
         InCp1251(first + archivetest::JournalLine({"Кефир", "32.13.2027", "09:00:00"})), K::Damaged, 2,
         "в строке 2 дата «32.13.2027» не читается"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JournalVerdict v = RecogniseJournal(c.bytes);
        EXPECT_EQ(int(v.kind), int(c.kind));
        EXPECT_EQ(v.line, c.line);
        if (c.kind == K::Journal)
            EXPECT_TRUE(v.reason.isEmpty()) << v.reason.toStdString();
        else
            EXPECT_TRUE(v.reason.startsWith(QString::fromUtf8(c.reason))) << v.reason.toStdString();
        // A cut journal opens although it carries a reason; an empty file does not, although
        // nothing in it is damaged.
        EXPECT_EQ(v.Opens(), c.kind == K::Journal || c.kind == K::Cut);
    }
}

// The window judges a file while reading it in pieces: across the pieces of a large journal
// the verdict is the one on the whole bytes.
TEST(JournalRecognition, TheVerdictOfAFileReadInPiecesIsThatOfItsBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray row = InCp1251(archivetest::JournalLine({"Пиво", "02.01.2027", "09:00:00", "1", "20,00", "4,50"}));
    QByteArray big;
    // Stops at the first whole row past 3,145,728 bytes, so the tail added below starts on a line
    // of its own.
    while (big.size() < 3 * (1 << 20))  // several of the reader's pieces
        big += row;
    // Three endings that can change the verdict: a whole entry row, a line without its end, and a
    // control byte in the last line.
    for (const QByteArray& tail : {archivetest::JournalLine({}), QByteArray("Кефир\t02"), QByteArray("x\x01y")}) {
        const QByteArray bytes = big + tail;
        const QString path = dir.filePath(QStringLiteral("j.txt"));
        // The three rounds write to the same path, so the file is truncated each time, and closed
        // before it is read back.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        JournalRecogniser recogniser;
        QString error;
        // The decoded rows are dropped. What matters is the last callback, which hands over each
        // raw line and whether its end was seen.
        ASSERT_TRUE(tarvo::ReadJournalLines(
            path, 4096, 1, [](std::vector<QString>&&) {}, &error, nullptr,
            [&recogniser](QByteArrayView line, bool ended) { recogniser.Line(line, ended); }));
        const JournalVerdict whole = RecogniseJournal(bytes);
        // Asked for after the reading has ended, since the last line can still turn a journal into
        // a cut or a binary file.
        const JournalVerdict read = recogniser.Verdict();
        EXPECT_EQ(int(read.kind), int(whole.kind)) << tail.toStdString();
        EXPECT_EQ(read.line, whole.line);
    }
}
