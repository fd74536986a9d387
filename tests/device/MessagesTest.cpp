// What the user is told about each way a transfer can end.
#include "DeviceMessages.h"

#include <gtest/gtest.h>

TEST(TransferMessages, EachEndHasItsOwnRussianSentence)
{
    struct Case {
        TransferEnd end;
        const char* reason;
        bool writeRefused;
        const char* message;
    } cases[] = {
        {TransferEnd::Done, "", false, ""},
        {TransferEnd::Stopped, "", false, "Операция прервана"},
        {TransferEnd::OpenFailed, "Permission denied", false,
         "Ошибка открытия порта\nнет доступа к порту: пользователь должен входить в группу dialout"},
        {TransferEnd::OpenFailed, "", false, "Ошибка открытия порта"},
        {TransferEnd::NoAnswer, "", false, "Прибор не отвечает"},
        {TransferEnd::Silent, "", false, "Операция прервана: прибор перестал отвечать во время обмена."},
        {TransferEnd::Garbled, "", false,
         "Операция прервана: ответы прибора искажены. Проверьте кабель и помехи на линии."},
        {TransferEnd::NotConfirmed, "", false, "Операция прервана: прибор не подтвердил запись."},
        {TransferEnd::PortError, "Input/output error", false,
         "Операция прервана: порт перестал работать во время обмена, возможно, адаптер отключён от компьютера.\n"
         "Сообщение системы: Ошибка ввода-вывода"},
        {TransferEnd::PortError, "Input/output error", true,
         "Операция прервана: не удалось передать данные в порт, возможно, адаптер отключён от компьютера.\n"
         "Сообщение системы: Ошибка ввода-вывода"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eep::transferFailureMessage(c.end, QString::fromUtf8(c.reason), c.writeRefused).toStdString(),
                  std::string(c.message));
    }
}
