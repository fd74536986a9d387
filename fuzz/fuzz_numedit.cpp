// The numeric edit box's text handling: reading any text, the key filter on any text and
// selection, and formatting any value by any picture.
#include "FuzzSupport.h"
#include "numedit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const QChar separator = (in.byte() & 1) ? QLatin1Char(',') : QLatin1Char('.');
    const auto kind = TNumberEditType(in.byte() % 4);
    const int selStart = int(std::int8_t(in.byte()));
    const int selLength = int(std::int8_t(in.byte()));
    const QChar typed(char16_t(in.word()));
    double value = 0;
    const QByteArray raw = in.take(8);
    if (raw.size() == 8)
        std::memcpy(&value, raw.constData(), 8);
    const QString picture = in.text(16);
    const QString text = QString::fromUtf8(in.rest());

    double read = 12345;
    if (!ParseNumberText(text, separator, &read))
        FUZZ_CHECK(read == 12345);  // untouched

    QChar ch = typed;
    const bool accepted = NumberEditAcceptsChar(kind, text, selStart, selLength, &ch, separator);
    // For the integer kinds the filter guards the range: a key it lets into a text that was
    // in range keeps it in range.
    // Only texts the box can hold: what the kind lets through (typed or pasted through the filter).
    const bool plainText = std::all_of(text.begin(), text.end(), [&](QChar c) {
        return (c.unicode() < 128 && c.isDigit()) || (kind == integervalue && c == QLatin1Char('-'));
    });
    if (accepted && plainText && (kind == integervalue || kind == wordvalue) && selStart >= 0 && selLength >= 0
        && selStart + selLength <= text.size() && ch.isDigit() && ch.unicode() < 128) {
        double before = 0;
        const bool inRange = [&] {
            if (!ParseNumberText(text, separator, &before))
                return false;
            return kind == integervalue ? before >= -32768 && before <= 32767 : before >= 0 && before <= 65535;
        }();
        QString after = text;
        after.replace(selStart, selLength, ch);
        double v = 0;
        if (inRange && ParseNumberText(after, separator, &v)) {
            if (kind == integervalue)
                FUZZ_CHECK(v >= -32768 && v <= 32767);
            else
                FUZZ_CHECK(v >= 0 && v <= 65535);
        }
    }

    if (std::isfinite(value) && std::fabs(value) < 1e15)
        (void)FormatNumberPicture(picture, value, separator);
    (void)FormatNumberPicture(QStringLiteral("0.00;-0.00"), value, separator);
    return 0;
}
