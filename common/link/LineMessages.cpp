#include "LineMessages.h"

#include <initializer_list>
#include "SystemReason.h"

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace devlink {

namespace {

struct PortReason {
    int code;
    const char* text;
};

// The errors a serial port meets after it was opened, and at its opening. A line that went
// away is said first in each, since that is what the user is to look at.
const PortReason kPortReasons[] = {
    {SerialError::kHangUp, "устройство отключено"},
    {EIO, "устройство отключено (ошибка ввода-вывода)"},
    {ENXIO, "устройство отключено (нет устройства по этому адресу)"},
    {ENODEV, "устройство отключено (нет такого устройства)"},
#ifdef ESHUTDOWN
    {ESHUTDOWN, "устройство отключено (адаптер остановлен)"},
#endif
#ifdef EPROTO
    {EPROTO, "сбой связи с адаптером"},
#endif
    {EPIPE, "линия закрыта другой стороной"},
    {ENOENT, "порт не найден"},
    {EACCES, "нет доступа к порту"},
    {EPERM, "операция с портом не разрешена"},
    {EBUSY, "порт занят другой программой"},
    {ENOTTY, "это не последовательный порт: устройство не принимает команды порта"},
    {EINVAL, "порт не принимает нужные настройки"},
    {EAGAIN, "порт временно недоступен"},
    {EINTR, "обмен прерван сигналом"},
    {EBADF, "порт уже закрыт"},
    {ETIMEDOUT, "порт не ответил вовремя"},
    {ENOMEM, "недостаточно памяти"},
    {ENOSPC, "буфер порта переполнен"},
    {EOPNOTSUPP, "порт не поддерживает эту операцию"},
};

}  // namespace

QString portSystemReason(int code)
{
    for (const PortReason& r : kPortReasons)
        if (r.code == code)
            return QString::fromUtf8(r.text);
    return QStringLiteral("системная ошибка порта (код %1)").arg(code);
}

#ifdef Q_OS_WIN
QString portWin32Reason(unsigned long code)
{
    struct Win32Reason {
        unsigned long code;
        int same;  // the error number whose words it takes
    };
    // A USB adapter pulled out fails the calls on its handle with one of these six (access
    // denied too: the handle is ours alone, so no other program can be refusing it; not ready
    // is what Wine says of a line whose other end hung up).
    static const Win32Reason kSame[] = {
        {ERROR_DEVICE_NOT_CONNECTED, SerialError::kHangUp},
        {ERROR_NOT_READY, SerialError::kHangUp},
        {ERROR_BAD_COMMAND, SerialError::kHangUp},
        {ERROR_GEN_FAILURE, SerialError::kHangUp},
        {ERROR_DEV_NOT_EXIST, SerialError::kHangUp},
        {ERROR_ACCESS_DENIED, SerialError::kHangUp},
        {ERROR_OPERATION_ABORTED, EINTR},
        {ERROR_INVALID_HANDLE, EBADF},
        {ERROR_INVALID_PARAMETER, EINVAL},
        {ERROR_NOT_SUPPORTED, EOPNOTSUPP},
        {ERROR_SEM_TIMEOUT, ETIMEDOUT},
        {ERROR_IO_DEVICE, EIO},
        {ERROR_FILE_NOT_FOUND, ENOENT},
        {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    };
    for (const Win32Reason& r : kSame)
        if (r.code == code)
            return portSystemReason(r.same);
    return ardvik::win32ErrorText(code);
}
#endif

QString withSystemReason(const QString& sentence, const QString& reason)
{
    // An empty translation drops the whole second line, so the prefix never stands alone.
    const QString trimmed = ardvik::russianSystemReason(reason);
    if (trimmed.isEmpty())
        return sentence;
    return sentence + u'\n' + QString::fromUtf8(kMsgSystemReason) + trimmed;
}

QString lineFailureMessage(const SerialError& error)
{
    const char* sentence = kMsgPortGone;
    switch (error.step()) {
    case SerialError::Step::Read:
    case SerialError::Step::Clear: sentence = kMsgPortGone; break;
    case SerialError::Step::Write: sentence = kMsgPortWriteFailed; break;
    case SerialError::Step::NotOpen: sentence = kMsgPortNotOpen; break;
    }
    return withSystemReason(QString::fromUtf8(sentence), error.reason());
}

QString portOpenReason(const QString& systemText)
{
    const QString t = systemText.toLower();
    if (t.isEmpty())
        return QString();
    auto any = [&t](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (t.contains(QLatin1String(w)))
                return true;
        return false;
    };
    if (any({"no such file", "no such device", "not found", "not exist"}))
        return QStringLiteral("порт не найден: устройство отключено или имя порта неверно");
    // Before the permission: the lock of another program reads "Permission error while locking".
    if (any({"busy", "in use", "lock"}))
        return QStringLiteral("порт занят другой программой");
    if (any({"permission", "access"}))
        return QStringLiteral("нет доступа к порту: пользователь должен входить в группу dialout");
    if (any({"invalid argument", "unsupported"}))
        return QStringLiteral("порт не принимает нужные настройки (9600 бод, контроль нечётности)");
    // The serial layer's own texts name the step: "read: ...", "clear: ...".
    if (any({"input/output", "i/o", "resource", "read", "write", "clear", "not open"}))
        return QStringLiteral("ошибка ввода-вывода: кабель отсоединён или адаптер отключён");
    // Whatever else the system says goes in Russian too, or not at all: never in English.
    const QString russian = ardvik::russianSystemReason(systemText);
    if (russian.isEmpty() || russian == QStringLiteral("ошибка системы"))
        return QStringLiteral("системная ошибка порта");
    return QStringLiteral("системная ошибка порта (") + russian + QLatin1Char(')');
}

QString portOpenFailureMessage(const QString& systemText)
{
    // An empty system text gives an empty reason, and the headline then stands without a line
    // break.
    const QString reason = portOpenReason(systemText);
    const QString sentence = QString::fromUtf8(kMsgPortOpenFailed);
    return reason.isEmpty() ? sentence : sentence + u'\n' + reason;
}

QString portOpenFailureMessage(const QString& systemText, const QString& port, const QString& whereToChoose)
{
    QString named = port.trimmed().isEmpty() ? QStringLiteral("порт не выбран")
                                             : QStringLiteral("«") + port.trimmed() + QStringLiteral("»");
    const QString reason = port.trimmed().isEmpty() ? QString() : portOpenReason(systemText);
    if (!reason.isEmpty())
        named += QStringLiteral(": ") + reason;
#ifndef Q_OS_WIN
    if (port.trimmed().startsWith(QStringLiteral("COM"), Qt::CaseInsensitive))
        named += QStringLiteral(" (это имя порта в Windows; здесь порты называются /dev/ttyS0, /dev/ttyUSB0 и т. п.)");
#endif
    return QString::fromUtf8(kMsgPortOpenFailed) + u'\n' + named + u'\n' + QStringLiteral("Выбрать порт: ")
        + whereToChoose;
}

}  // namespace devlink
