// The window's drop-down lists bound to the logic: real combo boxes, so an application object.
#include "ExtIndication.h"
#include "ImageBytes.h"
#include "ListAdapters.h"
#include "MyConsts.h"

#include <QComboBox>
#include <gtest/gtest.h>

namespace {

TEST(ListAdapters, FillIndicatorListReplacesItemsAndSelectsFirst)
{
    // Starts with foreign items and the second one selected, so that appending or keeping the old
    // index would show.
    QComboBox box;
    box.addItems({QStringLiteral("stale"), QStringLiteral("items")});
    box.setCurrentIndex(1);
    MyConsts::FillIndicatorList(&box);
    ASSERT_EQ(box.count(), 12);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.currentText(), u8("Температура"));
    EXPECT_EQ(box.itemText(11), u8("Вых.сигнал"));
    EXPECT_GE(box.maxVisibleItems(), 12);  // all offered without scrolling
}

// The blank entry at index 0 is a real item and counts among the 15, which puts the end-of-receipt
// mark at index 14.
TEST(ListAdapters, FillPrintListShowsEmptyFirstLine)
{
    QComboBox box;
    MyConsts::FillPrintList(&box);
    ASSERT_EQ(box.count(), 15);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_TRUE(box.itemText(0).isEmpty());
    EXPECT_EQ(box.itemText(14), u8("<Конец чека>"));
    EXPECT_GE(box.maxVisibleItems(), 15);
}

TEST(ListAdapters, ListsShowTheValueAtTheAddressOfTheirName)
{
    // Four indicators of two bytes each. The third pair, 0x6C 0x00, is 108 and shows as "Соли";
    // the fourth, 0xFF 0xFF, is erased memory.
    const Bytes image = imageWith(devlink::kIndicatorArea.first, {0x50, 0x00, 0x58, 0x00, 0x6C, 0x00, 0xFF, 0xFF});
    QComboBox list3, list4, other;
    for (QComboBox* box : {&list3, &list4, &other}) {
        MyConsts::FillIndicatorList(box);
        // Index 4 is neither expected result of the named lists, so a list that was not touched
        // can be told from one that was set.
        box->setCurrentIndex(4);
    }
    // The object name picks the address, so it must be set before ShowIndicator is called.
    list3.setObjectName(QStringLiteral("cmbExtInd3"));
    list4.setObjectName(QStringLiteral("cmbExtInd4"));
    other.setObjectName(QStringLiteral("cmbSomething"));
    cfg::ShowIndicator(&list3, image);
    cfg::ShowIndicator(&list4, image);
    cfg::ShowIndicator(&other, image);
    EXPECT_EQ(list3.currentText(), u8("Соли"));
    EXPECT_EQ(list4.currentIndex(), -1);  // erased: no selection
    EXPECT_EQ(other.currentIndex(), 4);   // left alone
}

TEST(ListAdapters, StoreFromListsRoundTripsEveryName)
{
    Bytes image(devlink::kImageSize, 0);
    QComboBox list;
    MyConsts::FillIndicatorList(&list);
    list.setObjectName(QStringLiteral("cmbExtInd4"));
    for (int k = 0; k < MyConsts::kIndicatorCount; ++k) {
        list.setCurrentIndex(k);
        // Type 255 is high enough that no parameter is refused as missing on an older analyser.
        EXPECT_TRUE(cfg::StoreIndicator(image, &list, 255).isNone());
        // Address 186 is the fourth pair, 180 + 3 * 2, where a list named cmbExtInd4 stores;
        // reading it back must give the same index.
        EXPECT_EQ(cfg::ShowIndicator(image, 186), k);
    }
    list.setCurrentIndex(6);
    // The same list with type 2: index 6 is refused with a message naming the parameter.
    const cfg::UiMessage m = cfg::StoreIndicator(image, &list, 2);
    EXPECT_EQ(m.text, u8("Параметр Лактоза не существует в этой версии прибора"));

    // A list with another name stores at the first indicator.
    QComboBox other;
    // No object name is set here. Storing falls back to the first indicator, whereas showing
    // leaves such a list alone; index 1 is stored as 84.
    MyConsts::FillIndicatorList(&other);
    other.setCurrentIndex(1);
    EXPECT_TRUE(cfg::StoreIndicator(image, &other, 4).isNone());
    EXPECT_EQ(image[devlink::kIndicatorArea.first], 84);
}

}  // namespace
