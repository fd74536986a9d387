/*
 * Checks how an external indicator's selection is kept in a memory image. StoreIndicator writes
 * index * 4 + 80 as two bytes, low byte first, and ShowIndicator turns them back into an index
 * into IndicatorNames, or -1 for no selection. Every test builds its own images, so their order
 * does not matter.
 */
#include "ExtIndication.h"
#include "ImageBytes.h"
#include "MyConsts.h"

#include <gtest/gtest.h>

namespace {

TEST(ExtIndication, DocumentedBytesSelectTheirNames)
{
    const Bytes image = imageWith(devlink::kIndicatorArea.first, {0x50, 0x00, 0x58, 0x00, 0x6C, 0x00, 0x7C, 0x00});
    const char* names[] = {"Температура", "СОМО", "Соли", "Вых.сигнал"};
    for (int k = 0; k < 4; ++k) {
        const int index = cfg::ShowIndicator(image, devlink::kIndicatorArea.first + 2 * k);
        ASSERT_GE(index, 0);
        EXPECT_EQ(MyConsts::IndicatorNames().at(index), u8(names[k]));
    }
}

TEST(ExtIndication, ValueToSelection)
{
    struct Case {
        int value;
        int index;
    };
    // The rows match (value - 80) / 4 truncated toward zero: 77 gives 0, 76 gives -1, 127 gives
    // 11, and 128 would give 12, past the last name. 0x0150 shows that the high byte counts.
    const Case cases[] = {
        {0, -1},   {76, -1},  {77, 0},   {80, 0},      {83, 0},      {84, 1},
        {124, 11}, {127, 11}, {128, -1}, {0x0150, -1}, {0xFFFF, -1},  // erased memory
    };
    for (const Case& c : cases) {
        const Bytes image = imageWith(184, {std::uint8_t(c.value & 0xFF), std::uint8_t(c.value >> 8)});
        EXPECT_EQ(cfg::ShowIndicator(image, 184), c.index) << "value " << c.value;
    }
}

TEST(ExtIndication, IndicatorsAreTiedToTheirAddressesByNumber)
{
    EXPECT_EQ(cfg::IndicatorAddress(0), devlink::kIndicatorArea.first);
    EXPECT_EQ(cfg::IndicatorAddress(3), 186);
    EXPECT_EQ(cfg::IndicatorAddress(4), -1);
    EXPECT_EQ(cfg::IndicatorAddress(-1), -1);
}

TEST(ExtIndication, StoreChecksOlderTypes)
{
    struct Case {
        int type;
        int index;
        bool ok;
    };
    const Case cases[] = {{2, 6, false}, {3, 11, false}, {3, 5, true}, {4, 6, true}, {255, 11, true}, {1, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " index " + std::to_string(c.index));
        // The uniform filling makes a stray write visible in the neighbouring indicators.
        Bytes image(devlink::kImageSize, 0x33);
        const Bytes before = image;
        const QString text = c.index >= 0 ? MyConsts::IndicatorNames().at(c.index) : QString();
        const cfg::UiMessage m = cfg::StoreIndicator(image, 1, c.index, text, std::uint8_t(c.type));
        if (!c.ok) {
            EXPECT_EQ(m.kind, cfg::UiMessage::Kind::Error);
            EXPECT_EQ(m.text, u8("Параметр ") + text + u8(" не существует в этой версии прибора"));
            EXPECT_EQ(image, before);
            continue;
        }
        EXPECT_TRUE(m.isNone());
        // Index 6 gives 104, stored as 0x68 0x00. Index -1 gives 76, just below the lowest value
        // read as a selection.
        const int v = c.index * 4 + 80;
        EXPECT_EQ(image[182], v & 0xFF);
        EXPECT_EQ(image[183], v >> 8);
        EXPECT_EQ(image[devlink::kIndicatorArea.first], 0x33);
        EXPECT_EQ(image[184], 0x33);
        EXPECT_EQ(cfg::ShowIndicator(image, 182), c.index);  // no selection reads back as none
    }
}

}  // namespace
