#include "ExtIndication.h"
#include "MyConsts.h"

#include <QComboBox>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
QString u8(const char* s) { return QString::fromUtf8(s); }

Bytes imageWith(int address, const Bytes& bytes)
{
    Bytes image(devlink::kImageSize, 0);
    std::copy(bytes.begin(), bytes.end(), image.begin() + address);
    return image;
}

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
    const Case cases[] = {
        {0, -1},  {76, -1}, {77, 0},  {80, 0},    {83, 0},     {84, 1},
        {124, 11}, {127, 11}, {128, -1}, {0x0150, -1}, {0xFFFF, -1},  // erased memory
    };
    for (const Case& c : cases) {
        const Bytes image = imageWith(184, {std::uint8_t(c.value & 0xFF), std::uint8_t(c.value >> 8)});
        EXPECT_EQ(cfg::ShowIndicator(image, 184), c.index) << "value " << c.value;
    }
}

TEST(ExtIndication, ListsAreTiedToTheirAddressesByName)
{
    EXPECT_EQ(cfg::IndicatorAddress(QStringLiteral("cmbExtInd1")), devlink::kIndicatorArea.first);
    EXPECT_EQ(cfg::IndicatorAddress(QStringLiteral("cmbExtInd4")), 186);
    EXPECT_EQ(cfg::IndicatorAddress(QStringLiteral("cmbPrint")), -1);

    const Bytes image = imageWith(devlink::kIndicatorArea.first, {0x50, 0x00, 0x58, 0x00, 0x6C, 0x00, 0xFF, 0xFF});
    QComboBox list3, list4, other;
    for (QComboBox* box : {&list3, &list4, &other}) {
        MyConsts::FillIndicatorList(box);
        box->setCurrentIndex(4);
    }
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

TEST(ExtIndication, StoreChecksOlderTypes)
{
    struct Case {
        int type;
        int index;
        bool ok;
    };
    const Case cases[] = {{2, 6, false}, {3, 11, false}, {3, 5, true},
                          {4, 6, true},  {255, 11, true}, {1, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " index " + std::to_string(c.index));
        Bytes image(devlink::kImageSize, 0x33);
        const Bytes before = image;
        const QString text = c.index >= 0 ? MyConsts::IndicatorNames().at(c.index) : QString();
        const cfg::UiMessage m = cfg::StoreIndicator(image, QStringLiteral("cmbExtInd2"), c.index,
                                                     text, std::uint8_t(c.type));
        if (!c.ok) {
            EXPECT_EQ(m.kind, cfg::UiMessage::Kind::Error);
            EXPECT_EQ(m.text, u8("Параметр ") + text + u8(" не существует в этой версии прибора"));
            EXPECT_EQ(image, before);
            continue;
        }
        EXPECT_TRUE(m.isNone());
        const int v = c.index * 4 + 80;
        EXPECT_EQ(image[182], v & 0xFF);
        EXPECT_EQ(image[183], v >> 8);
        EXPECT_EQ(image[devlink::kIndicatorArea.first], 0x33);
        EXPECT_EQ(image[184], 0x33);
        EXPECT_EQ(cfg::ShowIndicator(image, 182), c.index);  // no selection reads back as none
    }
}

TEST(ExtIndication, StoreFromListsRoundTripsEveryName)
{
    Bytes image(devlink::kImageSize, 0);
    QComboBox list;
    MyConsts::FillIndicatorList(&list);
    list.setObjectName(QStringLiteral("cmbExtInd4"));
    for (int k = 0; k < MyConsts::kIndicatorCount; ++k) {
        list.setCurrentIndex(k);
        EXPECT_TRUE(cfg::StoreIndicator(image, &list, 255).isNone());
        EXPECT_EQ(cfg::ShowIndicator(image, 186), k);
    }
    list.setCurrentIndex(6);
    const cfg::UiMessage m = cfg::StoreIndicator(image, &list, 2);
    EXPECT_EQ(m.text, u8("Параметр Лактоза не существует в этой версии прибора"));

    // A list with another name stores at the first indicator.
    QComboBox other;
    MyConsts::FillIndicatorList(&other);
    other.setCurrentIndex(1);
    EXPECT_TRUE(cfg::StoreIndicator(image, &other, 4).isNone());
    EXPECT_EQ(image[devlink::kIndicatorArea.first], 84);
}

}  // namespace
