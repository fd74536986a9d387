#include "ImageBytes.h"
#include "MyConsts.h"

#include <gtest/gtest.h>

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
    const QStringList& p = MyConsts::PrintItems();
    EXPECT_EQ(p.at(1), u8("<Измерение>"));
    EXPECT_EQ(p.at(2), u8("<Жир>"));
    EXPECT_EQ(p.at(7), u8("<Температура>"));
    EXPECT_EQ(p.at(8), u8("<Лактоза>"));
    EXPECT_EQ(p.at(12), u8("<Ст.гомогенизации>"));

    const QStringList& ind = MyConsts::IndicatorNames();
    EXPECT_EQ(ind.at(0), u8("Температура"));
    EXPECT_EQ(ind.at(2), u8("СОМО"));
    EXPECT_EQ(ind.at(5), u8("Доб.вода"));
    EXPECT_EQ(ind.at(6), u8("Лактоза"));
    EXPECT_EQ(ind.at(7), u8("Соли"));
    EXPECT_EQ(ind.at(11), u8("Вых.сигнал"));

    EXPECT_EQ(MyConsts::TableHeadA().first(), u8("№ гр."));
    EXPECT_EQ(MyConsts::TableHeadA().at(7), u8("Вых.сигнал"));
    EXPECT_EQ(MyConsts::TableHeadA().last(), u8("Ст.гомогенизации"));
    EXPECT_EQ(MyConsts::TableHeadB().at(11), u8("Температура"));
    EXPECT_EQ(MyConsts::TableHeadC().at(22), u8("Калорийность"));
    EXPECT_EQ(MyConsts::TableHeadC().last(), u8("Доп.6"));
}

TEST(MyConsts, LatinLettersExactlyWhereStored)
{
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
