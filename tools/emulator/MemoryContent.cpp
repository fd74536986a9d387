// What an analyser keeps in its configuration memory and in its result record, made up so
// that the configurator and the register show believable data: version letters, print
// template, external indicators, ring tables of measurements and notepad, calibration
// coefficients, and beer measurements of a Tarvo-2.

#include "Emulator.h"

#include "MemoryMap.h"

#include <QDate>
#include <QFile>
#include <QTime>

#include <cmath>

namespace emu {

namespace {

using namespace devlink;

// Deterministic number source, so that the generated content is the same on every run.
class Rng {
public:
    // The multiplier spreads small neighbouring seeds apart, and the added constant keeps seed 0
    // from giving a zero state, from which the shifts in next() could never leave.
    explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL) {}
    // An xorshift64* step: the shifted state is stored, and only the returned value is multiplied.
    // range() takes the top 53 bits of it, as many as a double holds exactly.
    std::uint64_t next()
    {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1DULL;
    }
    // Uniform in [lo, hi].
    double range(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) / double(1ULL << 53); }

private:
    std::uint64_t s_;
};

// The receipt printer uses code page 866; only Cyrillic, Latin and ASCII signs occur here.
QByteArray toCp866(const QString& text)
{
    QByteArray out;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        // One byte comes out for each UTF-16 unit, so the length in characters is kept. The
        // Cyrillic letters need two branches because their codes are not contiguous in code page
        // 866: Ж (U+0416) gives 0x86, but р (U+0440) jumps to 0xE0.
        if (c < 0x80)
            out.append(char(c));
        else if (c >= 0x0410 && c <= 0x043F)  // А..п
            out.append(char(0x80 + (c - 0x0410)));
        else if (c >= 0x0440 && c <= 0x044F)  // р..я
            out.append(char(0xE0 + (c - 0x0440)));
        else if (c == 0x0401)
            out.append(char(0xF0));
        else if (c == 0x0451)
            out.append(char(0xF1));
        else
            out.append('?');
    }
    return out;
}

// Stores the encoded word lowest byte first, so the exponent byte lands at at + 3. The caller must
// leave four bytes of room.
void putFloat(QByteArray& img, int at, double v)
{
    const std::uint32_t w = encodeDeviceFloat(v);
    for (int i = 0; i < 4; ++i)
        img[at + i] = char((w >> (8 * i)) & 0xFF);
}

// Low byte first, like putFloat.
void putWord(QByteArray& img, int at, std::uint16_t v)
{
    img[at] = char(v & 0xFF);
    img[at + 1] = char(v >> 8);
}

// The terminating zero is not copied; the bytes after the text keep what the image held.
void putText(QByteArray& img, int at, const char* text)
{
    for (int i = 0; text[i]; ++i)
        img[at + i] = text[i];
}

// Two decimal digits, one per half byte: 59 becomes 0x59. Valid for 0..99 only.
std::uint8_t bcd(int v)
{
    return std::uint8_t((v / 10) * 16 + v % 10);
}

// What a table field holds.
enum class Kind {
    Group,
    Temp,
    Fat,
    Somo,
    Density,
    Protein,
    Water,
    Signal,
    Lactose,
    Salts,
    Smo,
    Freezing,
    Homogen,
    Gso,
    Beer,
    Date,
    Time
};

// The letter sets how many bytes the field takes and is itself written into the table header; the
// kind only chooses the value put there. beerSlot is an index into beerValues and matters for
// Kind::Beer alone.
struct Field {
    char letter;
    Kind kind;
    int beerSlot = 0;
};

// Values are rounded to the decimals of their kind. Every call draws from the shared generator,
// and Water draws once or twice, so the order of the columns influences the values that follow.
// Kinds that writeTable fills by itself fall to the default.
double milkValue(Kind k, Rng& r)
{
    switch (k) {
    case Kind::Temp: return std::round(r.range(17.5, 24.5) * 10) / 10;
    case Kind::Fat: return std::round(r.range(2.5, 4.8) * 100) / 100;
    case Kind::Somo: return std::round(r.range(8.0, 9.2) * 100) / 100;
    case Kind::Density: return std::round(r.range(26.5, 31.0) * 10) / 10;
    case Kind::Protein: return std::round(r.range(2.9, 3.6) * 100) / 100;
    // About four samples in five have no added water.
    case Kind::Water: return r.range(0, 1) < 0.8 ? 0.0 : std::round(r.range(0.5, 6.0) * 10) / 10;
    case Kind::Lactose: return std::round(r.range(4.4, 5.0) * 100) / 100;
    case Kind::Salts: return std::round(r.range(0.65, 0.75) * 100) / 100;
    case Kind::Smo: return std::round(r.range(11.2, 13.6) * 100) / 100;
    case Kind::Freezing: return -std::round(r.range(0.510, 0.560) * 1000) / 1000;
    case Kind::Homogen: return std::round(r.range(70, 98));
    case Kind::Gso: return std::round(r.range(1.0, 3.0) * 100) / 100;
    default: return 0;
    }
}

// The 27 values of a beer measurement in the order of the result record.
std::array<double, kTarvoValueCount> beerValues(std::uint64_t seed)
{
    // The same seed gives the same measurement. Two extracts are drawn and the alcohol and density
    // figures are computed from them, so they agree with one another. With p = 12 and ea = 2.5, er
    // is 4.2176, aw about 4.015, sg about 1.00975 and av about 5.13.
    Rng r(seed + 7777);
    const double p = r.range(11.0, 13.0);                  // original extract, °P
    const double ea = r.range(2.2, 3.0);                   // apparent extract, %
    const double er = 0.1808 * p + 0.8192 * ea;            // real extract, %
    const double aw = (p - er) / (2.0665 - 0.010665 * p);  // alcohol, % by mass
    const double sg = 1.0 + ea / (258.6 - 227.1 * ea / 258.2);
    const double av = aw * sg / 0.7907;  // alcohol, % by volume
    const double sugar = r.range(0.6, 1.2);
    // Applied only when a slot is filled: the formulas above work with unrounded numbers, so
    // rounding errors do not add up.
    auto rd = [](double v, int digits) {
        const double f = std::pow(10.0, digits);
        return std::round(v * f) / f;
    };
    // The literal 27 must equal kTarvoValueCount, or the return does not compile.
    std::array<double, 27> v{};
    v[0] = rd(r.range(19.7, 20.3), 1);
    v[1] = rd(aw, 2);
    v[2] = rd(er, 2);
    v[3] = rd(er * 0.24, 2);
    v[4] = rd(sg, 4);
    v[5] = rd(0.99823 - aw * 0.0015, 4);
    v[6] = rd(1.0 + er * 0.0039, 4);
    v[7] = rd(sg / 0.99823, 4);
    v[8] = rd(av, 2);
    v[9] = rd(er * 10, 1);
    v[10] = rd(er * 10 * sg, 1);
    v[11] = rd(sugar, 2);
    v[12] = rd(sugar * 10 * sg, 1);
    v[13] = rd(p, 2);
    v[14] = rd((1 - er / p) * 100, 1);
    v[15] = rd((1 - ea / p) * 100, 1);
    v[16] = rd(ea, 2);
    v[17] = std::round(r.range(1500, 1620));
    v[21] = rd(6.9 * aw + 4.0 * (er - 0.1), 1);
    // This slot gets a value, although makeTarvoRecord leaves it out of its mask of shown values.
    v[22] = std::round(r.range(1180, 1230));
    v[24] = rd(r.range(1.6, 2.2), 2);
    return v;  // the additional slots 18..20, 23, 25, 26 stay 0
}

// Writes a ring table of N records, the newest at index L, records taken every 23 minutes
// back from a fixed moment.
void writeTable(QByteArray& img, int at, const std::vector<Field>& fields, int count, int last, bool binaryDates,
                std::uint64_t seed)
{
    // Class 5 keeps the parts of a date and time as plain numbers, the others in BCD.
    const auto dateByte = [binaryDates](int part) { return char(binaryDates ? part : bcd(part)); };
    // Layout: field count, one letter per field, record count, index of the newest record, then
    // the records. The header thus takes n + 3 bytes. count and last are stored in one byte each,
    // and last must lie in 0..count - 1.
    const int n = int(fields.size());
    int size = 0;
    for (const Field& f : fields)
        size += f.letter == 'B' ? 1 : f.letter == 'W' ? 2 : f.letter == 'D' ? 3 : f.letter == 'T' ? 2 : 4;
    img[at] = char(n);
    for (int j = 0; j < n; ++j)
        img[at + 1 + j] = fields[j].letter;
    img[at + n + 1] = char(count);
    img[at + n + 2] = char(last);
    const QDateTime newest(QDate(2024, 3, 5), QTime(14, 0));
    for (int i = 0; i < count; ++i) {
        // Steps back from the newest record, wrapping round the ring. With count 100 and last 37,
        // slot 37 has age 0, slot 36 age 1, and slot 38 age 99, the oldest.
        const int age = (last - i + count) % count;
        const QDateTime when = newest.addSecs(-qint64(age) * 23 * 60);
        // Seeded by age, not by slot, so moving last shifts the same records round the ring. The
        // factor 1000 keeps the tables of different seeds from sharing records as long as count
        // stays below 1000.
        Rng r(seed * 1000 + std::uint64_t(age));
        const std::array<double, kTarvoValueCount> beer = beerValues(seed * 1000 + std::uint64_t(age));
        int p = at + n + 3 + size * i;
        for (const Field& f : fields) {
            switch (f.letter) {
            case 'B':
                // Group numbers cycle through 1..4 with the age.
                img[p] = char(f.kind == Kind::Group ? 1 + age % 4 : 0);
                p += 1;
                break;
            case 'W':
                putWord(img, p, std::uint16_t(r.range(1800, 2300)));
                p += 2;
                break;
            case 'D':
                // Day, month, then two-digit year: 5 March 2024 is 05 03 24 in BCD and 05 03 18
                // hex as plain numbers. The time below puts the minute before the hour.
                for (const int part : {when.date().day(), when.date().month(), when.date().year() - 2000})
                    img[p++] = dateByte(part);
                break;
            case 'T':
                for (const int part : {when.time().minute(), when.time().hour()})
                    img[p++] = dateByte(part);
                break;
            default:
                putFloat(img, p, f.kind == Kind::Beer ? beer[std::size_t(f.beerSlot)] : milkValue(f.kind, r));
                p += 4;
                break;
            }
        }
    }
}

std::vector<Field> tableLayout(std::uint8_t type)
{
    using K = Kind;
    // The order of the vector is the order of the bytes in each record. Class5 is tested first, so
    // a Class5 type that also has the access flag still gets the beer columns; the flag in turn
    // goes before Class4 and Class3. A Class5 record takes 1 + 27 * 4 + 3 + 2 = 114 bytes.
    const int cls = modelClassOfType(type);
    if (cls == Class5) {
        std::vector<Field> f{{'B', K::Group}};
        for (int s = 0; s < 27; ++s)
            f.push_back({'F', K::Beer, s});
        f.push_back({'D', K::Date});
        f.push_back({'T', K::Time});
        return f;
    }
    if (typeHasAccessFlag(type))  // columns of the newer firmware
        return {{'B', K::Group},    {'F', K::Fat},  {'F', K::Protein}, {'F', K::Lactose}, {'F', K::Salts},
                {'F', K::Smo},      {'F', K::Somo}, {'F', K::Density}, {'F', K::Water},   {'F', K::Homogen},
                {'F', K::Freezing}, {'F', K::Temp}, {'F', K::Gso},     {'D', K::Date},    {'T', K::Time}};
    if (cls == Class4)
        return {{'B', K::Group},   {'F', K::Temp},     {'F', K::Fat},     {'F', K::Somo},    {'F', K::Density},
                {'F', K::Protein}, {'F', K::Water},    {'W', K::Signal},  {'F', K::Lactose}, {'F', K::Salts},
                {'F', K::Smo},     {'F', K::Freezing}, {'F', K::Homogen}, {'D', K::Date},    {'T', K::Time}};
    if (cls == Class3)
        return {{'B', K::Group},   {'F', K::Temp},  {'F', K::Fat},    {'F', K::Somo}, {'F', K::Density},
                {'F', K::Protein}, {'F', K::Water}, {'W', K::Signal}, {'D', K::Date}, {'T', K::Time}};
    return {{'B', K::Group},   {'F', K::Temp},  {'F', K::Fat},  {'F', K::Somo}, {'F', K::Density},
            {'F', K::Protein}, {'F', K::Water}, {'D', K::Date}, {'T', K::Time}};
}

void writePrintTemplate(QByteArray& img, std::uint8_t type)
{
    for (int a = kPrintArea.first; a <= kPrintArea.last; ++a)
        img[a] = 0;
    img[kPrintArea.first] = 1;  // copies
    const char header[8] = {0x1B, 0x74, 0x11, 0x1B, 0x64, 0x03, 0x00, 0x01};
    // The header fills 193..200, which is why the lines start at 201.
    for (int i = 0; i < 8; ++i)
        img[193 + i] = header[i];
    struct Line {
        const char16_t* text;
        int code;  // 0: no parameter
    };
    std::vector<Line> lines{
        {u"   РЕЗУЛЬТАТ АНАЛИЗА", 0}, {u"--------------------", 0}, {u"Проба N ", 6},
        {u"Жир, %         ", 7},      {u"Белок, %       ", 8},      {u"Плотность, А   ", 9},
        {u"СОМО, %        ", 10},     {u"Доб.вода, %    ", 11},     {u"Температура, С ", 12},
    };
    if (type >= 4) {
        lines.push_back({u"Лактоза, %     ", 13});
        lines.push_back({u"Т.замерз., С   ", 16});
    }
    lines.push_back({u"--------------------", 0});
    lines.push_back({u"Подпись: __________", 0});
    // Write position for the lines and the trailer. It is not checked against kPrintArea.last, so
    // added lines must still fit the area.
    int out = 201;
    for (const Line& l : lines) {
        const QByteArray t = toCp866(QString::fromUtf16(l.text));
        for (char c : t)
            img[out++] = c;
        // A zero byte announces the parameter code. "Проба N " therefore takes 12 bytes: 8 of
        // text, 0, 6, and the two line end bytes.
        if (l.code) {
            img[out++] = 0;
            img[out++] = char(l.code);
        }
        img[out++] = 0x0D;
        img[out++] = 0x0A;
    }
    const char trailer[8] = {0x1B, 0x64, 0x02, 0x1D, 0x56, 0x01, 0x00, 0x00};
    for (int i = 0; i < 8; ++i)
        img[out + i] = trailer[i];
}

}  // namespace

// The range is checked before the cast, because 258 would otherwise wrap to type 2.
bool isKnownType(int t)
{
    return t >= 0 && t <= 255 && modelClassOfType(std::uint8_t(t)) != ClassUnknown;
}

std::uint32_t encodeDeviceFloat(double value)
{
    // The word holds the mantissa in bits 0..22 with its leading one stored, the sign in bit 23
    // and a signed exponent in the top byte. 1.0 gives 0x00400000 and -2.5 gives 0x01D00000. NaN
    // has no code of its own and becomes 0; the value must not be infinite.
    if (value == 0 || std::isnan(value))
        return 0;
    const bool negative = value < 0;
    int e = 0;
    const double f = std::frexp(std::fabs(value), &e);                 // |value| = f * 2^e, f in [0.5, 1)
    std::uint64_t m = std::uint64_t(std::llround(std::ldexp(f, 23)));  // 23-bit mantissa
    // Rounding can push a value just below a power of two up to 2^23, which needs 24 bits. Halving
    // it and raising the exponent keeps the value.
    if (m >= (1ULL << 23)) {
        m >>= 1;
        ++e;
    }
    int x = e - 1;  // value = m * 2^(x - 22)
    // Too small for the exponent byte: becomes zero instead of wrapping to a huge number.
    if (x < -128)
        return 0;
    // Too large: held at the largest magnitude used here, about 1.7e38, with its sign kept.
    if (x > 126) {
        x = 126;
        m = (1ULL << 23) - 1;
    }
    return std::uint32_t(m & 0x7FFFFF) | (negative ? 0x800000u : 0u) | (std::uint32_t(std::uint8_t(x)) << 24);
}

QByteArray makeTarvoRecord(std::uint32_t number, std::uint8_t calibration, bool pending)
{
    QByteArray rec(kTarvoRecordSize, '\0');
    // Shown: the measured values; the spare slots 18..20, 22, 23, 25, 26 stay hidden.
    std::uint32_t mask = 0;
    for (int s : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21, 24})
        mask |= 1u << s;
    // Lowest byte first. The mask is 0x0123FFFF, so the bytes are FF FF 23 01.
    for (int i = 0; i < 4; ++i)
        rec[kTarvoMaskAt + i] = char((mask >> (8 * i)) & 0xFF);
    const std::uint16_t flags = pending ? kResultNew : 0;
    rec[kTarvoFlagsAt] = char(flags & 0xFF);
    rec[kTarvoFlagsAt + 1] = char(flags >> 8);
    rec[kTarvoCalibrationAt] = char(calibration);
    // The record number is the seed, so reading the same measurement again gives the same values.
    const std::array<double, kTarvoValueCount> v = beerValues(number);
    for (int n = 0; n < kTarvoValueCount; ++n)
        putFloat(rec, tarvoValueAt(n), v[std::size_t(n)]);
    return rec;
}

QByteArray generateMemoryImage(std::uint8_t type)
{
    // Whatever is not written below stays FF.
    QByteArray img(kImageSize, char(0xFF));
    const int cls = modelClassOfType(type);

    // Calibration coefficients at the start of the memory.
    Rng r(type);
    // The loop stops at the last whole float that fits before the indicator area.
    for (int a = 0; a + 4 <= kIndicatorArea.first; a += 4)
        putFloat(img, a, std::round(r.range(-2.0, 2.0) * 10000) / 10000);

    // Relies on the numeric order of the class constants. Class5 gets neither indicators nor print
    // template, and those bytes stay FF.
    if (cls >= ClassUnknown && cls <= Class4) {
        // External indicators: fat, protein, SOMO, temperature (known to every type).
        putWord(img, kIndicatorArea.first, 80 + 4 * 1);
        putWord(img, kIndicatorArea.first + 2, 80 + 4 * 4);
        putWord(img, kIndicatorArea.first + 4, 80 + 4 * 2);
        putWord(img, kIndicatorArea.first + 6, 80 + 4 * 0);
        writePrintTemplate(img, type);
    }

    // Version letters: family, version character ('5' for the firmware with access control),
    // generation digit, release.
    const char* version = "r4800";
    const char* longVersion = nullptr;
    switch (type) {
    case 1:
    case 2: version = "r4802"; break;
    case 3:
    case 5:
    case 7: version = "v4703"; break;
    case 4:
    case 6:
    case 8: version = "v4805"; break;
    case 10:
    case 12:
        version = "v5703";
        longVersion = "MV47-5.3";
        break;
    case 11:
    case 13:
        version = "v5805";
        longVersion = "MV48-5.5";
        break;
    case 64:
    case 65: version = "s4810"; break;
    case 66:
        version = "s5810";
        longVersion = "TR48-5.1";
        break;
    default: break;
    }
    if (longVersion)
        putText(img, kVersionTextArea.first, longVersion);
    putText(img, kVersionLetters.first, version);
    img[kTypeByteAddress] = char(type);

    const std::vector<Field> layout = tableLayout(type);
    const bool binaryDates = cls == Class5;
    if (cls == Class5) {
        // The notepad is seeded with type + 500, so its records differ from those of the
        // measurement table.
        writeTable(img, kLastMeasTable5.first, layout, 100, 37, binaryDates, type);
        writeTable(img, kNotepadTable5.first, layout, 10, 3, binaryDates, type + 500);
    } else {
        int size = 0;
        // Must give the same record size as the sum in writeTable; otherwise the counts below no
        // longer fit the areas.
        for (const Field& f : layout)
            size += f.letter == 'B' ? 1 : f.letter == 'W' ? 2 : f.letter == 'D' ? 3 : f.letter == 'T' ? 2 : 4;
        const int head = int(layout.size()) + 3;
        // A class 2 snapshot ends before the table's read end.
        const int lastEnd = cls == Class2 ? kSnapshotArea2.last + 1 : kLastMeasTable.last;
        // As many whole records as fit after the header, at most 150, which still fits the count
        // byte. The newest index falls inside the ring (150 records give 56), so a reader has to
        // handle the wrap.
        const int countLast = std::min(150, (lastEnd - kLastMeasTable.first - head) / size);
        const int countPad = std::min(80, (kNotepadTable.last - kNotepadTable.first - head) / size);
        writeTable(img, kLastMeasTable.first, layout, countLast, countLast * 3 / 8, binaryDates, type);
        writeTable(img, kNotepadTable.first, layout, countPad, countPad / 4, binaryDates, type + 500);
    }
    return img;
}

bool loadMemoryImage(const QString& path, QByteArray* image, QString* error, QString* note)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("не удалось открыть файл памяти %1: %2").arg(path, f.errorString());
        return false;
    }
    // One byte more than needed is asked for, so that a longer file is noticed without reading all
    // of it.
    QByteArray data = f.read(kImageSize + 1);
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("файл памяти %1 пуст или не читается").arg(path);
        return false;
    }
    // The size is judged before the truncation below, which would hide a longer file. *note is not
    // touched when the size is exact, so the caller should pass it empty.
    if (note) {
        if (data.size() > kImageSize)
            *note = QStringLiteral("файл длиннее %1 байт: взяты первые %1").arg(kImageSize);
        else if (data.size() < kImageSize)
            *note = QStringLiteral("файл короче %1 байт (%2): остальная память заполнена FF")
                        .arg(kImageSize)
                        .arg(data.size());
    }
    data.truncate(kImageSize);
    // A short file gets the same FF filler as the generated image.
    if (data.size() < kImageSize)
        data.append(QByteArray(kImageSize - data.size(), char(0xFF)));
    *image = data;
    return true;
}

}  // namespace emu
