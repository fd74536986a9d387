// The system's reasons in Russian whatever language the session speaks.
#include "SystemReason.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

TEST(SystemReason, EnglishAndSessionTextsOfTheSystemBecomeRussian)
{
    using ardvik::russianSystemReason;
    const std::pair<QString, const char*> cases[] = {
        {QStringLiteral("Input/output error"), "Ошибка ввода-вывода"},
        {QStringLiteral("read: Input/output error"), "Ошибка ввода-вывода"},
        {QStringLiteral("Permission denied"), "Отказано в доступе"},
        {QStringLiteral("No such file or directory"), "Нет такого файла или каталога"},
        {QStringLiteral("No space left on device"), "На устройстве не осталось места"},
        {QStringLiteral("Read-only file system"), "Файловая система доступна только для чтения"},
        // Whatever language this session gave the C library, its own text is recognised.
        {QString::fromLocal8Bit(std::strerror(EIO)), "Ошибка ввода-вывода"},
        {QString::fromLocal8Bit(std::strerror(ENODEV)), "Нет такого устройства"},
        // Already Russian (Qt's translated texts): kept.
        {QStringLiteral("Отказано в доступе"), "Отказано в доступе"},
        // Unknown English: no English reaches the user.
        {QStringLiteral("Something the system never said"), "ошибка системы"},
        {QString(), ""},
    };
    for (const auto& [reason, russian] : cases)
        EXPECT_EQ(russianSystemReason(reason), QString::fromUtf8(russian)) << reason.toStdString();
    EXPECT_EQ(ardvik::russianErrnoText(EACCES), QStringLiteral("Отказано в доступе"));
    EXPECT_TRUE(ardvik::russianErrnoText(0).isEmpty());
}
