#include "SystemReason.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace ardvik {

namespace {

struct ErrnoText {
    int code;
    const char* russian;
};

// The errors a file or a serial port can end with on a lab computer.
const ErrnoText kTexts[] = {
    {EPERM, "Операция не позволена"},
    {ENOENT, "Нет такого файла или каталога"},
    {EINTR, "Прерван системный вызов"},
    {EIO, "Ошибка ввода-вывода"},
    {ENXIO, "Нет такого устройства или адреса"},
    {EBADF, "Неверный дескриптор файла"},
    {EAGAIN, "Ресурс временно недоступен"},
    {ENOMEM, "Недостаточно памяти"},
    {EACCES, "Отказано в доступе"},
    {EBUSY, "Устройство или ресурс занято"},
    {EEXIST, "Файл уже существует"},
    {EXDEV, "Перемещение между разными файловыми системами невозможно"},
    {ENODEV, "Нет такого устройства"},
    {ENOTDIR, "Это не каталог"},
    {EISDIR, "Это каталог"},
    {EINVAL, "Недопустимый аргумент"},
    {ENFILE, "Слишком много открытых файлов в системе"},
    {EMFILE, "Слишком много открытых файлов"},
    {ENOTTY, "Устройство не поддерживает эту операцию"},
    {ETXTBSY, "Файл занят"},
    {EFBIG, "Файл слишком велик"},
    {ENOSPC, "На устройстве не осталось места"},
    {ESPIPE, "Недопустимое смещение в файле"},
    {EROFS, "Файловая система доступна только для чтения"},
    {EPIPE, "Канал закрыт"},
    {ENAMETOOLONG, "Слишком длинное имя файла"},
    {ENOLCK, "Нет доступных блокировок"},
    {ENOTEMPTY, "Каталог не пуст"},
    {ELOOP, "Слишком много уровней символьных ссылок"},
#ifdef EDQUOT
    {EDQUOT, "Превышена дисковая квота"},
#endif
#ifdef ESTALE
    {ESTALE, "Устаревший дескриптор файла"},
#endif
    {ETIMEDOUT, "Время ожидания истекло"},
    {EOPNOTSUPP, "Операция не поддерживается"},
#ifdef ENOMEDIUM
    {ENOMEDIUM, "Носитель не найден"},
#endif
    {ECANCELED, "Операция отменена"},
};

bool hasLatinLetters(const QString& text)
{
    for (const QChar ch : text)
        if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z'))
            return true;
    return false;
}

}  // namespace

QString englishErrnoText(int code)
{
#ifndef Q_OS_UNIX
    // The Windows C library's texts are English whatever the system language.
    return QString::fromLocal8Bit(std::strerror(code));
#else
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c ? QString::fromLocal8Bit(strerror_l(code, c)) : QString();
#endif
}

QString russianErrnoText(int code)
{
    for (const ErrnoText& t : kTexts)
        if (t.code == code)
            return QString::fromUtf8(t.russian);
    return QString();
}

QString russianSystemReason(const QString& reason)
{
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty() || !hasLatinLetters(trimmed))
        return trimmed;
    // The longest known text inside the reason wins ("Input/output error" inside "read:
    // Input/output error"), in the session's language or in English.
    QString best;
    qsizetype bestLength = 0;
    for (const ErrnoText& t : kTexts) {
        for (const QString& known : {QString::fromLocal8Bit(std::strerror(t.code)), englishErrnoText(t.code)}) {
            if (known.size() > bestLength && trimmed.contains(known, Qt::CaseInsensitive)) {
                best = QString::fromUtf8(t.russian);
                bestLength = known.size();
            }
        }
    }
    if (!best.isEmpty())
        return best;
    return QStringLiteral("ошибка системы");
}

}  // namespace ardvik
