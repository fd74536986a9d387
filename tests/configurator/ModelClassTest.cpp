// Model classes, page sets, the address ranges of the transfers and the version text.
#include "MemoryMap.h"
#include "ModelClass.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace cfg;

namespace {

// Every byte not set by a test stays zero, so a case that leaves the type byte alone is read as
// type 0, and text places left alone hold no characters.
std::vector<std::uint8_t> blankImage()
{
    return std::vector<std::uint8_t>(devlink::kImageSize, 0);
}

// Copies the characters up to the terminating zero, which is not written itself, so an empty text
// leaves the image untouched. Nothing checks the end of the image: the caller must keep `at` plus
// the text length within it.
void put(std::vector<std::uint8_t>& img, int at, const char* text)
{
    for (int i = 0; text[i]; ++i)
        img[std::size_t(at + i)] = std::uint8_t(text[i]);
}

// The parameter has to stay a reference. Passed by value, the pointer would belong to a copy that
// is destroyed on return.
ImageView view(const std::vector<std::uint8_t>& img)
{
    return ImageView(img.data(), img.size());
}

}  // namespace

// The analysers define these places; every other test names them, so a wrong number shows here.
TEST(MemoryMap, AreasLieWhereTheAnalysersKeepThem)
{
    using namespace devlink;
    // Both bounds are inclusive: the indicators at 180 to 187 take eight bytes, and the snapshot
    // ending at 34815 covers an image of 34816 bytes.
    struct Case {
        const char* name;
        MemoryArea area;
        int first;
        int last;
    };
    // Areas are not disjoint. The version block encloses the version text, the version letters and
    // the type byte, and the two tables share their boundary address: 20800 in general, 8382 for
    // class 5, where the notepad lies below the measurements instead of above.
    const Case cases[] = {
        {"indicators", kIndicatorArea, 180, 187},
        {"print template", kPrintArea, 192, 1229},
        {"version text", kVersionTextArea, 2032, 2039},
        {"version letters", kVersionLetters, 2040, 2044},
        {"version block", kVersionBlock, 2032, 2047},
        {"last measurements", kLastMeasTable, 15382, 20800},
        {"notepad", kNotepadTable, 20800, 23519},
        {"last measurements, class 5", kLastMeasTable5, 8382, 20216},
        {"notepad, class 5", kNotepadTable5, 7168, 8382},
        {"snapshot, class 2", kSnapshotArea2, 0, 16383},
        {"snapshot", kSnapshotArea, 0, 34815},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.area.first, c.first) << c.name;
        EXPECT_EQ(c.area.last, c.last) << c.name;
    }
    EXPECT_EQ(kImageSize, 34816);
    // The three single addresses are the first three places of the version letters. The type byte
    // at 2045 follows directly after their last place, 2044, so up to five letters can be put
    // there without changing the type.
    EXPECT_EQ(kFamilyLetterAddress, 2040);
    EXPECT_EQ(kVersionCharAddress, 2041);
    EXPECT_EQ(kVersionDigitAddress, 2042);
    EXPECT_EQ(kTypeByteAddress, 2045);
    // The tables below mix the enumerators with bare numbers 0 to 5, so these values must stay
    // fixed for the two notations to mean the same class.
    EXPECT_EQ((std::vector<int>{ClassNone, ClassUnknown, Class2, Class3, Class4, Class5}),
              (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(ModelClass, EveryTypeByteHasItsClassAndFlag)
{
    struct Case {
        int type;
        int cls;
        bool flag;
    };
    // Classes do not follow from number ranges: 10 and 12 go to class 3, 11 and 13 to class 4. The
    // flag is expected for 10 to 13 and 66 alone. Type 0 gives class 0, which differs from the
    // unknown class 1 given to values such as 9, 14, 63 and 67 just outside the known ones.
    const Case cases[] = {
        {0, 0, false},  {1, 2, false}, {2, 2, false}, {3, 3, false},  {5, 3, false},  {7, 3, false},  {10, 3, true},
        {12, 3, true},  {4, 4, false}, {6, 4, false}, {8, 4, false},  {11, 4, true},  {13, 4, true},  {64, 5, false},
        {65, 5, false}, {66, 5, true}, {9, 1, false}, {14, 1, false}, {63, 1, false}, {67, 1, false}, {255, 1, false},
    };
    for (const Case& c : cases) {
        const Classification got = ModelClassOfType(std::uint8_t(c.type));
        EXPECT_EQ(got.modelClass, c.cls) << "type " << c.type;
        EXPECT_EQ(got.accessFlag, c.flag) << "type " << c.type;
    }
}

TEST(ModelClass, SnapshotClassFromTypeByteOrFamilyLetters)
{
    struct Case {
        int type;
        const char* letters;
        int cls;
        bool flag;
    };
    // The letters land at 2040, 2041 and 2042. In "v57" the "v" and the "7" choose class 3, while
    // the "5" between them decides only the flag. An unrecognised letter keeps the class the type
    // byte gave, so type 77 with "x" remains class 1.
    const Case cases[] = {
        {11, "s5", 4, true},    // a known type decides alone, letters ignored
        {3, "v58", 3, false},   // known type without flag: "5" at 2041 does not set it
        {9, "v 9", 4, false},   // unknown type, "v" and not "7": class 4
        {9, "v57", 3, true},    // "v" and "7": class 3; "5" sets the flag
        {200, "s4", 5, false},  // "s": class 5
        {0, "r5", 0, true},     // unknown letter keeps class 0, flag from 2041 all the same
        {77, "x", 1, false},
    };
    for (const Case& c : cases) {
        auto img = blankImage();
        put(img, devlink::kVersionLetters.first, c.letters);
        img[devlink::kTypeByteAddress] = std::uint8_t(c.type);
        const Classification got = ModelClassOfImage(view(img));
        EXPECT_EQ(got.modelClass, c.cls) << c.type << " " << c.letters;
        EXPECT_EQ(got.accessFlag, c.flag) << c.type << " " << c.letters;
    }
}

// A .bin is a snapshot only of an analyser whose snapshot the program takes: classes 2 to 5.
TEST(ModelClass, SnapshotFilesAreThoseOfTheClassesThatTakeThem)
{
    struct Case {
        const char* name;
        int type;
        const char* letters;
        bool snapshot;
    };
    const Case cases[] = {
        {"a Movena by its type", 11, "s5", true},
        {"an analyser known by its family letter", 200, "s4", true},
        {"zeros", 0, "", false},
        {"an unknown type without letters", 77, "x", false},
        {"bytes of a PDF", '%', "%P", false},
    };
    for (const Case& c : cases) {
        auto img = blankImage();
        put(img, devlink::kVersionLetters.first, c.letters);
        img[devlink::kTypeByteAddress] = std::uint8_t(c.type);
        const QString problem = SnapshotProblem(view(img));
        EXPECT_EQ(problem.isEmpty(), c.snapshot) << c.name;
        if (!c.snapshot)
            EXPECT_EQ(problem,
                      QStringLiteral("файл не похож на снимок прибора: в нём нет известного анализатора (байт "
                                     "типа по адресу 2045 — %1)")
                          .arg(c.type))
                << c.name;
    }
}

TEST(ModelClass, PagesAndSnapshotButtonPerClass)
{
    // Class 0 yields an empty optional, which is a different answer from false: class 1 does have
    // a value, and for the snapshot button it is false.
    EXPECT_FALSE(VisiblePages(0).has_value());
    EXPECT_FALSE(ReadFullEnabled(0).has_value());
    EXPECT_EQ(*VisiblePages(1), (std::array<bool, 5>{true, false, false, false, false}));
    EXPECT_EQ(*ReadFullEnabled(1), false);
    for (int c : {2, 3, 4}) {
        EXPECT_EQ(*VisiblePages(c), (std::array<bool, 5>{true, true, true, true, true}));
        EXPECT_EQ(*ReadFullEnabled(c), true);
    }
    // The snapshot button does not depend on a full page set: class 5 lacks two pages and still
    // has it enabled.
    EXPECT_EQ(*VisiblePages(5), (std::array<bool, 5>{true, false, false, true, true}));
    EXPECT_EQ(*ReadFullEnabled(5), true);
}

TEST(ModelClass, ButtonRulesPerPage)
{
    // The third value is true for just the two pages that WriteRangeFor is expected to give a
    // range for, so the two rules have to change together.
    EXPECT_EQ(ButtonRulesForPage(PageMain), (ButtonRules{true, false, false}));
    EXPECT_EQ(ButtonRulesForPage(PagePrint), (ButtonRules{true, true, true}));
    EXPECT_EQ(ButtonRulesForPage(PageExtInd), (ButtonRules{true, true, true}));
    EXPECT_EQ(ButtonRulesForPage(PageLastMeas), (ButtonRules{true, true, false}));
    EXPECT_EQ(ButtonRulesForPage(PagePad), (ButtonRules{true, true, false}));
}

TEST(ModelClass, ReadTableOfEveryClassAndPage)
{
    using W = std::vector<std::uint16_t>;
    const auto area = [](devlink::MemoryArea a) { return W{std::uint16_t(a.first), std::uint16_t(a.last)}; };
    // A table read carries two address pairs in one list, the version letters first. For class 3
    // measurements that is 2040, 2044, 15382, 20800; the order counts because the lists are
    // compared element by element.
    const auto table = [](devlink::MemoryArea t) {
        return W{std::uint16_t(devlink::kVersionLetters.first), std::uint16_t(devlink::kVersionLetters.last),
                 std::uint16_t(t.first), std::uint16_t(t.last)};
    };
    using namespace devlink;
    // `code` and `ranges` have meaning only when `transfer` is true; the other rows fill them with
    // 0 and an empty list.
    struct Case {
        int cls;
        int page;
        bool transfer;
        int code;
        W ranges;
        bool clock;
        bool clear;
        bool msg;
    };
    // A message and a transfer do not exclude each other: the class 2 main page has both, and
    // reads only the version letters where classes 3 to 5 read the whole version block. The other
    // class 2 pages give the message alone.
    const Case cases[] = {
        {Class2, PageMain, true, OpVersion, area(kVersionLetters), false, true, true},
        {Class2, PagePrint, false, 0, {}, false, false, true},
        {Class2, PageExtInd, false, 0, {}, false, false, true},
        {Class2, PageLastMeas, false, 0, {}, false, false, true},
        {Class2, PagePad, false, 0, {}, false, false, true},
        {Class3, PageMain, true, OpVersion, area(kVersionBlock), true, false, false},
        {Class3, PagePrint, true, OpPrintRead, area(kPrintArea), false, false, false},
        {Class3, PageExtInd, true, OpExtIndRead, area(kIndicatorArea), false, false, false},
        {Class3, PageLastMeas, true, OpLastMeasRead, table(kLastMeasTable), false, false, false},
        {Class3, PagePad, false, 0, {}, false, false, false},  // nothing at all, no message
        {Class4, PageMain, true, OpVersion, area(kVersionBlock), true, false, false},
        {Class4, PagePrint, true, OpPrintRead, area(kPrintArea), false, false, false},
        {Class4, PageExtInd, true, OpExtIndRead, area(kIndicatorArea), false, false, false},
        {Class4, PageLastMeas, true, OpLastMeasRead, table(kLastMeasTable), false, false, false},
        {Class4, PagePad, true, OpPadRead, table(kNotepadTable), false, false, false},
        {Class5, PageMain, true, OpVersion, area(kVersionBlock), true, false, false},
        {Class5, PagePrint, false, 0, {}, false, false, false},
        {Class5, PageLastMeas, true, OpLastMeasRead, table(kLastMeasTable5), false, false, false},
        {Class5, PagePad, true, OpPadRead, table(kNotepadTable5), false, false, false},
        {ClassUnknown, PageMain, false, 0, {}, false, false, false},
    };
    for (const Case& c : cases) {
        const ReadPlan p = ReadPlanFor(c.cls, c.page);
        SCOPED_TRACE(testing::Message() << "class " << c.cls << " page " << c.page);
        EXPECT_EQ(p.transfer, c.transfer);
        if (c.transfer) {
            EXPECT_EQ(p.code, c.code);
            EXPECT_EQ(p.ranges, c.ranges);
            // every code btnRead starts is one btnRead stops
            EXPECT_TRUE(StoppedByRead(p.code));
        }
        // These three are checked without a transfer too, so a page that reads nothing must also
        // leave the clock alone.
        EXPECT_EQ(p.refreshClockFirst, c.clock);
        EXPECT_EQ(p.clearClockFirst, c.clear);
        EXPECT_EQ(p.notSupported, c.msg);
    }
}

TEST(ModelClass, WriteAndSnapshotRangesAndWhoStopsThem)
{
    using W = std::vector<std::uint16_t>;
    using namespace devlink;
    EXPECT_EQ(WriteRangeFor(PagePrint), (W{std::uint16_t(kPrintArea.first), std::uint16_t(kPrintArea.last)}));
    EXPECT_EQ(WriteRangeFor(PageExtInd), (W{std::uint16_t(kIndicatorArea.first), std::uint16_t(kIndicatorArea.last)}));
    EXPECT_TRUE(WriteRangeFor(PageMain).empty());
    // Class 2 ends at 16383, the others at the last image byte, 34815. Both fit the 16-bit address
    // words.
    EXPECT_EQ(FullSnapshotRange(Class2), (W{0, std::uint16_t(kSnapshotArea2.last)}));
    for (int c : {Class3, Class4, Class5})
        EXPECT_EQ(FullSnapshotRange(c), (W{0, std::uint16_t(kImageSize - 1)}));
    EXPECT_TRUE(FullSnapshotRange(ClassUnknown).empty());
    // Writes are stopped by btnWrite only, never by btnRead; the plain write shows no result.
    for (int code : {int(OpWrite), int(OpAccessWrite)}) {
        EXPECT_TRUE(StoppedByWrite(code));
        EXPECT_FALSE(StoppedByRead(code));
        EXPECT_FALSE(StoppedByReadFull(code));
    }
    // With equal codes the plain write could not be told from the access write once it is running.
    EXPECT_NE(int(OpWrite), int(OpAccessWrite));
    EXPECT_TRUE(StoppedByReadFull(OpFullSnapshot));
}

TEST(ModelClass, VersionTextByMarkerFlagAndFamily)
{
    struct Case {
        const char* at2032;
        const char* at2040;
        bool flag;
        bool marker;
        const char* text;
    };
    // The marker wins over the flag, as the second row shows with both set: "tar" is put before
    // the letters "s4012". With the flag alone the text at 2032 is returned as it stands. With
    // neither, the family letter picks a fixed name, and for "v" the character at 2042 decides
    // between "movena48" and "movena47"; an unknown letter gives an empty text.
    const Case cases[] = {
        {"", "v5801", false, true, "movv5801"},       {"", "s4012", true, true, "tars4012"},
        {"MV48-5.2", "v58", true, false, "MV48-5.2"}, {"", "r", false, false, "ardvik48"},
        {"", "s", false, false, "tarvo48"},           {"", "v 8", false, false, "movena48"},
        {"", "v 9", false, false, "movena47"},        {"", "q", false, false, ""},
    };
    for (const Case& c : cases) {
        auto img = blankImage();
        // The longest text here, "MV48-5.2", has eight characters and fills 2032 to 2039 exactly,
        // ending just before the letters.
        put(img, devlink::kVersionTextArea.first, c.at2032);
        put(img, devlink::kVersionLetters.first, c.at2040);
        EXPECT_EQ(VersionText(view(img), c.flag, c.marker), QString::fromLatin1(c.text)) << c.at2040;
    }
}

TEST(ModelClass, MarkerFileIsLookedForEveryTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same path is asked before the file exists, while it exists and after its removal, so an
    // answer remembered from an earlier call would fail.
    EXPECT_FALSE(VersionMarkerPresent(dir.path()));
    QFile f(QDir(dir.path()).filePath(QStringLiteral("fut")));
    // Opening for writing creates the file, and nothing is written to it: an empty marker file has
    // to count as present.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(VersionMarkerPresent(dir.path()));
    f.remove();
    EXPECT_FALSE(VersionMarkerPresent(dir.path()));
}

TEST(ModelClass, SuggestedSnapshotNameHasNoLeadingZeros)
{
    // Month, day, hour and minute are unpadded, so 09:05 on 7 March becomes "3-7_9-5".
    EXPECT_EQ(SuggestedSnapshotName(5, QDateTime(QDate(2026, 3, 7), QTime(9, 5))), QStringLiteral("5_2026-3-7_9-5"));
    EXPECT_EQ(SuggestedSnapshotName(12, QDateTime(QDate(2025, 12, 31), QTime(23, 59))),
              QStringLiteral("12_2025-12-31_23-59"));
    // 65535 is the largest 16-bit number, and midnight shows that a zero value still keeps its one
    // digit, "0-0".
    EXPECT_EQ(SuggestedSnapshotName(65535, QDateTime(QDate(2024, 1, 1), QTime(0, 0))),
              QStringLiteral("65535_2024-1-1_0-0"));
}
