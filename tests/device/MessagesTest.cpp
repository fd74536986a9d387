// What the user is told about each way a transfer can end.
#include "DeviceMessages.h"

#include <gtest/gtest.h>

// Feeds transferFailureMessage a table of transfer ends and compares the whole returned text, line
// breaks included, so any change of wording must be made here too.
TEST(TransferMessages, EachEndHasItsOwnRussianSentence)
{
    struct Case {
        // Does not settle the sentence alone: OpenFailed and PortError come in several rows, told
        // apart by the two fields below.
        eep::TransferEnd end;
        // UTF-8 text. For OpenFailed, "Permission denied" adds a second line naming the dialout
        // group, while an empty reason leaves the first line alone.
        const char* reason;
        // Set in one PortError row only: with the same reason, the first line changes from a port
        // that stopped working to data that could not be sent, and the system's line stays.
        bool writeRefused;
        // Empty for Done, as success has nothing to report.
        const char* message;
    } cases[] = {
        {eep::TransferEnd::Done, "", false, ""},
        {eep::TransferEnd::Stopped, "", false, "Операция прервана"},
        {eep::TransferEnd::OpenFailed, "Permission denied", false,
         "Ошибка открытия порта\nнет доступа к порту: пользователь должен входить в группу dialout"},
        {eep::TransferEnd::OpenFailed, "", false, "Ошибка открытия порта"},
        {eep::TransferEnd::NoAnswer, "", false, "Прибор не отвечает"},
        {eep::TransferEnd::Silent, "", false, "Операция прервана: прибор перестал отвечать во время обмена."},
        {eep::TransferEnd::Garbled, "", false,
         "Операция прервана: ответы прибора искажены. Проверьте кабель и помехи на линии."},
        {eep::TransferEnd::NotConfirmed, "", false, "Операция прервана: прибор не подтвердил запись."},
        {eep::TransferEnd::PortError, "Input/output error", false,
         "Операция прервана: порт перестал работать во время обмена, возможно, адаптер отключён от компьютера.\n"
         "Сообщение системы: Ошибка ввода-вывода"},
        {eep::TransferEnd::PortError, "Input/output error", true,
         "Операция прервана: не удалось передать данные в порт, возможно, адаптер отключён от компьютера.\n"
         "Сообщение системы: Ошибка ввода-вывода"},
        // The serial layer's own reason, Russian already, is shown as it is.
        {eep::TransferEnd::PortError, "устройство отключено", false,
         "Операция прервана: порт перестал работать во время обмена, возможно, адаптер отключён от компьютера.\n"
         "Сообщение системы: устройство отключено"},
    };
    // EXPECT_EQ lets later rows run after a mismatch; with no trace per row, the printed texts
    // identify the failing one.
    for (const auto& c : cases) {
        EXPECT_EQ(eep::transferFailureMessage(c.end, QString::fromUtf8(c.reason), c.writeRefused).toStdString(),
                  std::string(c.message));
    }
}
