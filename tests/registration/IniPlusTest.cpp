// The settings file class: reads like the profile functions, writes only the line it must.

#include "IniPlus.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "FileBytes.h"

#include <gtest/gtest.h>

namespace {

// The fixture is held as code page 1251 bytes because TIniPlus takes raw bytes, not text. Its
// lines are uneven on purpose: blanks around the equals sign and after values, a quoted value, a
// line without an equals sign, and key 5 in two sections. The read test looks values up in it, and
// the file test writes it to disc and compares every byte, so a change here must suit both.
const QByteArray kSample = cp1251(QStringLiteral("[Config]\r\n"
                                                 "COM = COM3  \r\n"
                                                 "FileName=Журнал.txt\r\n"
                                                 "\r\n"
                                                 "[columns]\r\n"
                                                 "5=Темпер.,°С \r\n"
                                                 "Quoted=\"  a b  \"\r\n"
                                                 "NoEquals\r\n"
                                                 "\r\n"
                                                 "[View]\r\n"
                                                 "5=1\r\n"
                                                 "8=abc\r\n"));

}  // namespace

TEST(IniPlusRead, ValuesWithoutBlanksNamesWithoutCase)
{
    const TIniPlus ini = TIniPlus::FromBytes(kSample);
    // Key 5 gives Темпер.,°С under Columns but 1 under View, so a lookup that ignored the section
    // would fail. Quotes are stripped while the blanks inside them stay, and NoEquals counts as a
    // missing key.
    struct Case {
        const char* section;
        const char* key;
        QString expected;
    } cases[] = {
        {"Config", "COM", QStringLiteral("COM3")},
        {"CONFIG", "com", QStringLiteral("COM3")},
        {"config", "FILENAME", QStringLiteral("Журнал.txt")},
        {"Columns", "5", QStringLiteral("Темпер.,°С")},
        {"Columns", "Quoted", QStringLiteral("  a b  ")},
        {"Columns", "NoEquals", QStringLiteral("<default>")},
        {"Columns", "6", QStringLiteral("<default>")},
        {"Missing", "5", QStringLiteral("<default>")},
        {"View", "5", QStringLiteral("1")},
    };
    // The default text occurs nowhere in the sample, so getting it back proves that the key was
    // not found.
    for (const Case& c : cases)
        EXPECT_EQ(
            ini.ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("<default>")),
            c.expected)
            << c.section << "/" << c.key;
}

TEST(IniPlusRead, NumbersAndBooleans)
{
    // No number stored here is 5, the default passed below, so a result of 5 can only be the
    // fallback. It is expected for 99999999999, which does not fit 32 bits, for 12a, which is not
    // cut down to 12, and for an empty value.
    const TIniPlus ini = TIniPlus::FromBytes(
        cp1251(QStringLiteral("[S]\r\nneg=-12\r\nbig=99999999999\r\ntext=12a\r\nempty=\r\nzero=0\r\nseven= 7 \r\n")));
    EXPECT_EQ(ini.ReadInteger("S", "neg", 5), -12);
    EXPECT_EQ(ini.ReadInteger("S", "big", 5), 5);
    EXPECT_EQ(ini.ReadInteger("S", "text", 5), 5);
    EXPECT_EQ(ini.ReadInteger("S", "empty", 5), 5);
    EXPECT_EQ(ini.ReadInteger("S", "seven", 5), 7);
    // Here and in the next check the default is the opposite of the expected answer, so the stored
    // number must decide: 0 is false, 7 is true.
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "seven", false));
    EXPECT_TRUE(ini.ReadBool("S", "text", true));  // not a number: the default
    EXPECT_FALSE(ini.ReadBool("S", "missing", false));
}

// Each write changes exactly the bytes it must; everything else stays byte for byte.
TEST(IniPlusWrite, TouchesOnlyItsLine)
{
    // The expected bytes fix the layout rules. Writing COM7 under the name com turns "COM = COM3
    // " into "COM=COM7": the file's spelling of the key stays and the blanks go, yet the neighbour
    // "X=1  " keeps its own. A last line without an end, y=2, gets one before k=v is added.
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        QString value;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"replace keeps other lines", "Config", "com", QStringLiteral("COM7"), "[Config]\r\nCOM = COM3  \r\nX=1  \r\n",
         "[Config]\r\nCOM=COM7\r\nX=1  \r\n"},
        {"same value keeps the line as it is", "Config", "COM", QStringLiteral("COM3"), "[Config]\r\nCOM = COM3  \r\n",
         "[Config]\r\nCOM = COM3  \r\n"},
        {"new key at the end of its section, before the blank line", "A", "k", QStringLiteral("v"),
         "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "[A]\r\nx=1\r\nk=v\r\n\r\n[B]\r\ny=2\r\n"},
        {"new key into the last section without a final line end", "B", "k", QStringLiteral("v"), "[A]\r\n[B]\r\ny=2",
         "[A]\r\n[B]\r\ny=2\r\nk=v\r\n"},
        {"new section at the end after a blank line", "New", "k", QStringLiteral("v"), "[A]\r\nx=1\r\n",
         "[A]\r\nx=1\r\n\r\n[New]\r\nk=v\r\n"},
        {"new section in an empty file", "New", "k", QStringLiteral("v"), "", "[New]\r\nk=v\r\n"},
        {"LF lines stay LF", "A", "x", QStringLiteral("2"), "[A]\nx=1\n; note\n", "[A]\nx=2\n; note\n"},
        {"first of two equal sections", "A", "x", QStringLiteral("9"), "[A]\r\nx=1\r\n[a]\r\nx=2\r\n",
         "[A]\r\nx=9\r\n[a]\r\nx=2\r\n"},
    };
    for (const Case& c : cases) {
        TIniPlus ini = TIniPlus::FromBytes(c.before);
        // Success is also expected when the value is already there and no byte changes.
        EXPECT_TRUE(ini.WriteString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), c.value)) << c.name;
        EXPECT_EQ(ini.Content(), c.after) << c.name;
        // Reading back must find the line just written: with sections [A] and [a] both present,
        // writing and reading each take the first.
        EXPECT_EQ(ini.ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QString()), c.value)
            << c.name;
    }
}

TEST(IniPlusWrite, RejectsWhatWouldDamageTheFile)
{
    TIniPlus ini = TIniPlus::FromBytes("[A]\r\nx=1\r\n");
    // A line break inside a value would split it into two lines of the file, so the write is
    // refused.
    EXPECT_FALSE(ini.WriteString("A", "x", QStringLiteral("two\r\nlines")));
    EXPECT_FALSE(ini.WriteString("A", "x", QStringLiteral("日本")));  // not in code page 1251
    // Both refused writes must leave the old value whole, not half replaced.
    EXPECT_EQ(ini.Content(), QByteArray("[A]\r\nx=1\r\n"));
    EXPECT_TRUE(ini.WriteString("A", "x", QStringLiteral("Новый.txt")));
    EXPECT_EQ(ini.Content(), QByteArray("[A]\r\nx=") + cp1251(QStringLiteral("Новый.txt")) + "\r\n");
}

TEST(IniPlusFile, WritesBackOnUpdateAndOnDestruction)
{
    // Declared before the TIniPlus objects, so the folder is still there when their destructors
    // run.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Tarvo2.Ini");
    writeAll(path, kSample);
    {
        // No UpdateFile is called in this block: the destructor at its closing brace has to save
        // the change.
        TIniPlus ini(path);
        EXPECT_FALSE(ini.ReadError());
        EXPECT_TRUE(ini.WriteInteger("View", "8", 1));
        EXPECT_EQ(readAll(path), kSample);  // nothing on disk before the update
    }
    QByteArray expected = kSample;
    // The replacement changes every match, which is right only while 8=abc stands once in the
    // sample.
    expected.replace("8=abc", "8=1");
    EXPECT_EQ(readAll(path), expected);

    // A missing file reads as empty and is created by the first update.
    const QString fresh = dir.filePath("fresh.ini");
    TIniPlus ini(fresh);
    EXPECT_EQ(ini.ReadString("A", "x", "d"), QStringLiteral("d"));
    ini.WriteString("A", "x", "1");
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(readAll(fresh), QByteArray("[A]\r\nx=1\r\n"));

    // Nowhere to write: the update fails instead of pretending.
    TIniPlus nowhere(dir.filePath("no/such/folder/x.ini"));
    // The write itself changes only the content in memory, so the missing folder shows up at the
    // update.
    nowhere.WriteString("A", "x", "1");
    EXPECT_FALSE(nowhere.UpdateFile());
    // An object made from bytes has no file path, so its update has nowhere to go and returns
    // false.
    TIniPlus memoryOnly = TIniPlus::FromBytes("");
    memoryOnly.WriteString("A", "x", "1");
    EXPECT_FALSE(memoryOnly.UpdateFile());
}
