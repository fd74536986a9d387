// The one table of type bytes, as each of its users reads it: the configurator's classification,
// the model name of the CLI, the window and the snapshot comparison, and the emulator's
// description and help.
#include "DeviceTypes.h"
#include "Emulator.h"
#include "ModelClass.h"
#include "SnapshotDiff.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    const char* name;
    int type;
    int cls;
    bool flag;
    const char* model;     // what the CLI, the window and the comparison show
    const char* emulator;  // what the emulator says it plays; empty for a byte it does not know
};

const Row kRows[] = {
    {"failed identification", 0, 0, false, "неизвестная модель", ""},
    {"old Ardvik 1", 1, 2, false, "Ардвик", "Ардвик"},
    {"old Ardvik 2", 2, 2, false, "Ардвик", "Ардвик"},
    {"Movena-47 3", 3, 3, false, "Мовена-47", "Мовена-47"},
    {"Movena-48 4", 4, 4, false, "Мовена-48", "Мовена-48"},
    {"Movena-47 5", 5, 3, false, "Мовена-47", "Мовена-47"},
    {"Movena-48 6", 6, 4, false, "Мовена-48", "Мовена-48"},
    {"Movena-47 7", 7, 3, false, "Мовена-47", "Мовена-47"},
    {"Movena-48 8", 8, 4, false, "Мовена-48", "Мовена-48"},
    {"gap between the families", 9, 1, false, "неизвестная модель", ""},
    {"Movena-47 guarded 10", 10, 3, true, "Мовена-47", "Мовена-47 с разрешением доступа"},
    {"Movena-48 guarded 11", 11, 4, true, "Мовена-48", "Мовена-48 с разрешением доступа"},
    {"Movena-47 guarded 12", 12, 3, true, "Мовена-47", "Мовена-47 с разрешением доступа"},
    {"Movena-48 guarded 13", 13, 4, true, "Мовена-48", "Мовена-48 с разрешением доступа"},
    {"after the Movenas", 14, 1, false, "неизвестная модель", ""},
    {"before the Tarvos", 63, 1, false, "неизвестная модель", ""},
    {"Tarvo 64", 64, 5, false, "Тарво", "Тарво"},
    {"Tarvo 65", 65, 5, false, "Тарво", "Тарво"},
    {"Tarvo guarded 66", 66, 5, true, "Тарво", "Тарво с разрешением доступа"},
    {"after the Tarvos", 67, 1, false, "неизвестная модель", ""},
    {"last byte", 255, 1, false, "неизвестная модель", ""},
};

}  // namespace

TEST(DeviceTypes, EveryUserReadsOneTable)
{
    int known = 0;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const std::uint8_t type = std::uint8_t(r.type);
        const cfg::Classification c = cfg::ModelClassOfType(type);
        EXPECT_EQ(c.modelClass, r.cls);
        EXPECT_EQ(c.accessFlag, r.flag);
        EXPECT_EQ(cfg::ModelName(type), QString::fromUtf8(r.model));
        const devlink::DeviceType* t = devlink::deviceTypeOf(type);
        EXPECT_EQ(t != nullptr, *r.emulator != 0);
        if (t) {
            ++known;
            EXPECT_EQ(emu::typeDescription(*t), QString::fromUtf8(r.emulator));
        }
    }
    // Every row of the table is among the rows above: a type added there must be named here.
    EXPECT_EQ(known, int(devlink::kDeviceTypes.size()));
}

TEST(DeviceTypes, EmulatorHelpListsEveryTypeWithItsDescription)
{
    const QString list = emu::typeListHelp();
    const QString help = emu::helpText();
    for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        EXPECT_TRUE(help.contains(line)) << line.toStdString();
        EXPECT_LE(line.size(), 62) << line.toStdString();
    }
    const QString flat = QString(list).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const char* groups[] = {
        "1,2 - Ардвик;",
        "3,5,7 - Мовена-47;",
        "4,6,8 - Мовена-48;",
        "10,12 - Мовена-47 с разрешением доступа;",
        "11,13 - Мовена-48 с разрешением доступа;",
        "64,65 - Тарво;",
        "66 - Тарво с разрешением доступа.",
    };
    for (const char* g : groups)
        EXPECT_TRUE(flat.contains(QString::fromUtf8(g))) << g << "\n" << list.toStdString();
}
