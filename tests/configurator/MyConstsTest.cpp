/*
 * Pins the sizes, selected entries and exact letters of the text lists that the print template and
 * ring table code index by position. A shifted entry would give a new meaning to bytes already
 * stored in an image, so most checks go by index and not just by content. The lists are read
 * through references and nothing is modified, so the tests do not depend on each other.
 */
#include "ImageBytes.h"
#include "MyConsts.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(MyConsts, ListSizesAndEnds)
{
    EXPECT_EQ(MyConsts::PrintItems().size(), 15);
    EXPECT_EQ(MyConsts::IndicatorNames().size(), 12);
    EXPECT_EQ(MyConsts::TableHeadA().size(), 13);
    EXPECT_EQ(MyConsts::TableHeadB().size(), 13);
    EXPECT_EQ(MyConsts::TableHeadC().size(), 28);

    EXPECT_TRUE(MyConsts::PrintItems().first().isEmpty());
    EXPECT_EQ(MyConsts::PrintItems().last(), u8("<Конец чека>"));
    EXPECT_EQ(MyConsts::PrintItems().at(MyConsts::kPrintItemEnd), u8("<Конец чека>"));
}

// Indices that the image formats depend on: template codes (index + 5), the old-type limits
// and the indicator values (80 + 4k).
TEST(MyConsts, EntriesAtTheIndicesTheFormatsUse)
{
    // Index -1: the last entry.
    const struct {
        const QStringList& list;
        std::vector<std::pair<qsizetype, const char*>> entries;
    } lists[] = {
        {MyConsts::PrintItems(),
         {{1, "<Измерение>"}, {2, "<Жир>"}, {7, "<Температура>"}, {8, "<Лактоза>"}, {12, "<Ст.гомогенизации>"}}},
        {MyConsts::IndicatorNames(),
         {{0, "Температура"}, {2, "СОМО"}, {5, "Доб.вода"}, {6, "Лактоза"}, {7, "Соли"}, {11, "Вых.сигнал"}}},
        {MyConsts::TableHeadA(), {{0, "№ гр."}, {7, "Вых.сигнал"}, {-1, "Ст.гомогенизации"}}},
        {MyConsts::TableHeadB(), {{11, "Температура"}}},
        {MyConsts::TableHeadC(), {{22, "Калорийность"}, {-1, "Доп.6"}}},
    };
    // at() needs an index within the list, so the -1 marker is turned into last() before it is
    // used.
    for (const auto& l : lists)
        for (const auto& [index, text] : l.entries)
            EXPECT_EQ(index < 0 ? l.list.last() : l.list.at(index), u8(text)) << text;
}

TEST(MyConsts, LatinLettersExactlyWhereStored)
{
    // The Latin C is given by its code because it looks the same as the Cyrillic С; typed between
    // Cyrillic letters, the difference would be invisible here.
    const QString gcoPrint = u8("<Г") + QChar(0x0043) + u8("О>");
    const QString gcoHead = u8("Г") + QChar(0x0043) + u8("О");
    EXPECT_EQ(MyConsts::PrintItems().at(13), gcoPrint);
    EXPECT_EQ(MyConsts::TableHeadB().at(12), gcoHead);
    EXPECT_EQ(MyConsts::TableHeadC().at(25), QStringLiteral("TK"));

    // Typed with a Cyrillic С, the entry is not found.
    EXPECT_EQ(MyConsts::PrintItems().indexOf(u8("<ГСО>")), -1);
    EXPECT_EQ(MyConsts::TableHeadB().indexOf(u8("ГСО")), -1);

    // No other entry hides a Latin look-alike letter.
    const QStringList* lists[] = {&MyConsts::PrintItems(), &MyConsts::IndicatorNames(), &MyConsts::TableHeadA(),
                                  &MyConsts::TableHeadB(), &MyConsts::TableHeadC()};
    // The C entries in PrintItems and TableHeadB add 1 each and TK adds 2. Cyrillic letters lie
    // above 0x7F, and digits or punctuation fail isLetter(), so neither is counted.
    int latin = 0;
    for (const QStringList* list : lists)
        for (const QString& s : *list)
            for (QChar c : s)
                if (c.isLetter() && c.unicode() < 0x80)
                    ++latin;
    EXPECT_EQ(latin, 4);  // the C twice and T, K
}

TEST(MyConsts, ParameterMissingMessage)
{
    EXPECT_EQ(MyConsts::ParameterMissingMessage(u8("<Лактоза>")),
              u8("Параметр <Лактоза> не существует в этой версии прибора"));
}

}  // namespace
