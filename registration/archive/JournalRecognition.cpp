/*
 * Decides whether bytes are a journal and, if not, why, without building rows. RecogniseJournal
 * splits the bytes and feeds them to JournalRecogniser::Line, which must get the lines in file
 * order, since it numbers them and looks for the PDF and UTF-8 marks only in the first. Line
 * gathers flags; Verdict ranks them, so its order of checks, not the order of discovery, picks the
 * answer.
 */
#include "JournalRecognition.h"

#include "ArchiveRow.h"
#include "JournalImport.h"

namespace archive {

// Bytes from 0x80 up pass, since code page 1251 has its Cyrillic letters there.
bool IsBinaryByte(unsigned char c)
{
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f;
}

void JournalRecogniser::Line(QByteArrayView bytes, bool ended)
{
    const int number = ++lines_;
    if (number == 1) {
        pdf_ = bytes.startsWith("%PDF-");
        bom_ = bytes.startsWith("\xEF\xBB\xBF");
    }
    bool high = false;
    for (const char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        if (binaryLine_ == 0 && IsBinaryByte(c))
            binaryLine_ = number;
        high = high || c >= 0x80;
    }
    if (binaryLine_ != 0)
        return;
    // One line that is not valid UTF-8 rules it out for the file, so later lines are no longer
    // decoded for this.
    if (high && utf8Valid_) {
        // Line ends are plain ASCII: a line is whole UTF-8 on its own or not at all.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(bytes);
        if (utf8.hasError()) {
            utf8Valid_ = false;
        } else {
            for (const QChar c : text)
                utf8Cyrillic_ = utf8Cyrillic_ || (c.unicode() >= 0x0400 && c.unicode() <= 0x04ff);
        }
        high_ = true;
    }
    journalLine_ = journalLine_ || bytes.count('\t') == kCellCount - 1;
    // The first damage is the one kept. This return stands after the flags above because a later
    // line can still show the file to be of the journal's shape or UTF-8, and Verdict asks about
    // both before damage.
    if (damaged_.line != 0)
        return;
    const JournalLineCheck check = CheckJournalLine(cp1251_(bytes), ended);
    switch (check.kind) {
    case JournalLineKind::FieldCount:
        damaged_ = {JournalVerdictKind::Damaged, number,
                    QStringLiteral("в строке %1 полей %2, а в строке журнала их 31").arg(number).arg(check.column)};
        break;
    case JournalLineKind::BadDate:
        damaged_ = {JournalVerdictKind::Damaged, number,
                    QStringLiteral("в строке %1 дата «%2» не читается").arg(number).arg(check.text.left(40))};
        break;
    case JournalLineKind::Cut:
        cut_ = {JournalVerdictKind::Cut, number,
                QStringLiteral("последняя строка (%1) оборвана: у неё нет конца строки, часть её полей, видимо, "
                               "потеряна")
                    .arg(number)};
        break;
    // The other kinds concern one line and not the file, so they leave the verdict alone.
    default: break;
    }
}

JournalVerdict JournalRecogniser::Verdict() const
{
    if (lines_ == 0)
        return {JournalVerdictKind::Empty, 0,
                QStringLiteral("файл пуст, а журнал, даже без измерений, хранит строку ввода")};
    if (pdf_)
        return {JournalVerdictKind::Binary, 1, QStringLiteral("это документ PDF, а не журнал")};
    if (binaryLine_ != 0)
        return {JournalVerdictKind::Binary, binaryLine_,
                QStringLiteral("это двоичный файл, а не текст: в строке %1 есть байты, которых в тексте не бывает")
                    .arg(binaryLine_)};
    // A text of another shape is no journal, whatever its encoding; one of the journal's shape
    // in UTF-8 is a journal re-encoded.
    if (!journalLine_)
        return {JournalVerdictKind::Foreign, 0,
                QStringLiteral("это не журнал Тарво-2: ни в одной строке нет 31 поля, разделённого табуляцией")};
    if (bom_ || (high_ && utf8Valid_ && utf8Cyrillic_))
        return {JournalVerdictKind::Utf8, 0,
                QStringLiteral("текст записан в кодировке UTF-8, а журнал — в Windows-1251: имена проб исказились бы")};
    if (damaged_.line != 0)
        return damaged_;
    if (cut_.line != 0)
        return cut_;
    return {};
}

// The lines are views into the given bytes, which must outlive them. CR LF, a lone CR and a lone
// LF each end a line; only the last line can lack an end, and a final line end adds no empty line
// after it.
std::vector<FileLine> SplitLines(QByteArrayView bytes)
{
    std::vector<FileLine> lines;
    const char* p = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && p[end] != '\r' && p[end] != '\n')
            ++end;
        lines.push_back({QByteArrayView(p + pos, end - pos), end < size});
        // For "a", CR, LF, "b" the first line ends at 1 and the next starts at 3. "b" runs to the
        // end at 4, is marked as not ended, and pos becomes 5, which stops the loop.
        pos = end + (end + 1 < size && p[end] == '\r' && p[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

JournalVerdict RecogniseJournal(QByteArrayView bytes)
{
    JournalRecogniser recogniser;
    for (const FileLine& line : SplitLines(bytes))
        recogniser.Line(line.bytes, line.ended);
    return recogniser.Verdict();
}

}  // namespace archive
