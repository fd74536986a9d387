// The settings file: reading any content by any names, and writing a value, which must read
// back the same (also from the written bytes) and leave other keys as they were.
#include "FuzzSupport.h"
#include "IniPlus.h"

namespace {

// Names and values the program itself uses are plain words.
QString plainName(fuzz::Input& in)
{
    static const char* const names[] = {"Port", "Device", "Journal", "Columns", "Settings", "Col1", "col1", "x"};
    return QString::fromLatin1(names[in.byte() % 8]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const bool plain = in.byte() & 1;
    const QString section = plain ? plainName(in) : in.text(12);
    const QString key = plain ? plainName(in) : in.text(12);
    const QString otherSection = plainName(in);
    const QString otherKey = plainName(in);
    const QString value = in.text(40);
    const int number = int(in.word()) - 32768;
    const QByteArray content = in.rest();

    TIniPlus ini = TIniPlus::FromBytes(content);
    (void)ini.SectionExists(section);
    (void)ini.ValueExists(section, key);
    (void)ini.ReadInteger(section, key, 7);
    (void)ini.ReadBool(section, key, true);
    const QString otherBefore = ini.ReadString(otherSection, otherKey, QStringLiteral("\x01"));
    const bool otherIsSame =
        otherSection.compare(section, Qt::CaseInsensitive) == 0 && otherKey.compare(key, Qt::CaseInsensitive) == 0;

    // The program's own section and key names are plain words; any others are only read and
    // written for robustness.
    if (ini.WriteString(section, key, value) && plain) {
        const QString back = ini.ReadString(section, key, QStringLiteral("\x01"));
        // Blanks (spaces, TABs) around the value go, and as with the profile functions one pair
        // of matching quotes around a value is taken off.
        QString expected = value;
        while (!expected.isEmpty() && (expected.front() == QLatin1Char(' ') || expected.front() == QLatin1Char('\t')))
            expected.remove(0, 1);
        while (!expected.isEmpty() && (expected.back() == QLatin1Char(' ') || expected.back() == QLatin1Char('\t')))
            expected.chop(1);
        if (expected.size() >= 2 && (expected.front() == QLatin1Char('"') || expected.front() == QLatin1Char('\''))
            && expected.back() == expected.front())
            expected = expected.mid(1, expected.size() - 2);
        if (back != expected)
            fprintf(stderr, "[%s] %s = <%s> read back as <%s>\n", qPrintable(section), qPrintable(key),
                    qPrintable(value), qPrintable(back));
        FUZZ_CHECK(back == expected);
        TIniPlus reread = TIniPlus::FromBytes(ini.Content());
        FUZZ_CHECK(reread.ReadString(section, key, QStringLiteral("\x01")) == back);
        if (!otherIsSame)
            FUZZ_CHECK(reread.ReadString(otherSection, otherKey, QStringLiteral("\x01")) == otherBefore);
    }
    if (plain && ini.WriteInteger(section, key, number)) {
        TIniPlus reread = TIniPlus::FromBytes(ini.Content());
        FUZZ_CHECK(reread.ReadInteger(section, key, number + 1) == number);
    }
    return 0;
}
