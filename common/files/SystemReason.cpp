/*
 * Turns system errors into Russian phrases ready to show to the user. A numeric code is looked up
 * directly in a table, one for errno values and, on Windows, another for Win32 codes. A reason
 * that arrives only as text goes the opposite way: it is searched for the C library's own wording
 * of each errno in the table, and the Russian phrase of the matching entry replaces it. An errno
 * added to the table therefore serves both the lookup by number and the search by text.
 */
#include "SystemReason.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ardvik {

namespace {

// One row of a lookup table; the errno table and the Win32 table share it, though their codes are
// separate number spaces and must not be mixed.
struct ErrnoText {
    int code;
    // UTF-8 bytes, so readers decode them with fromUtf8 and not with the local 8-bit encoding.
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

#ifdef Q_OS_WIN
// What a file on a local disk, a flash drive or a network share can end with on Windows.
const ErrnoText kWin32Texts[] = {
    {ERROR_DISK_FULL, "диск заполнен"},
    {ERROR_HANDLE_DISK_FULL, "диск заполнен"},
    {1295 /* ERROR_DISK_QUOTA_EXCEEDED, not in MinGW's headers */, "превышена дисковая квота"},
    {ERROR_ACCESS_DENIED, "нет доступа"},
    {ERROR_SHARING_VIOLATION, "файл открыт другой программой"},
    {ERROR_LOCK_VIOLATION, "файл заперт другой программой"},
    {ERROR_PATH_NOT_FOUND, "папка не найдена"},
    {ERROR_FILE_NOT_FOUND, "файл или папка не найдены"},
    {ERROR_WRITE_PROTECT, "носитель защищён от записи"},
    {ERROR_NOT_READY, "устройство не готово"},
    {ERROR_NETNAME_DELETED, "сетевой файл больше не доступен"},
    {ERROR_BAD_NETPATH, "сетевой путь не найден"},
    {ERROR_UNEXP_NET_ERR, "сбой сети"},
    {ERROR_FILE_EXISTS, "файл уже существует"},
    {ERROR_ALREADY_EXISTS, "файл уже существует"},
    {ERROR_INVALID_NAME, "недопустимое имя"},
    {ERROR_FILENAME_EXCED_RANGE, "слишком длинное имя"},
    {ERROR_TOO_MANY_OPEN_FILES, "открыто слишком много файлов"},
    {ERROR_NOT_ENOUGH_MEMORY, "недостаточно памяти"},
    {ERROR_OUTOFMEMORY, "недостаточно памяти"},
    {ERROR_NOT_SAME_DEVICE, "файл на другом диске"},
    {ERROR_CRC, "ошибка ввода-вывода"},
    {ERROR_IO_DEVICE, "ошибка ввода-вывода"},
    {ERROR_INVALID_HANDLE, "файл закрыт"},
    {ERROR_NOT_SUPPORTED, "действие не поддерживается этим носителем"},
    {ERROR_DIR_NOT_EMPTY, "папка не пуста"},
};
#endif

}  // namespace

#ifdef Q_OS_WIN
// The phrases start in lower case because SaveFileSafely hands them out unchanged, whereas the
// errno phrases are capitalised and FileErrorText lowers them. A code not in the table still
// yields its number, so the result is never empty.
QString win32ErrorText(unsigned long code)
{
    for (const ErrnoText& t : kWin32Texts)
        if (static_cast<unsigned long>(t.code) == code)
            return QString::fromUtf8(t.russian);
    return QStringLiteral("системная ошибка %1").arg(code);
}
#endif

QString englishErrnoText(int code)
{
#ifndef Q_OS_UNIX
    // The Windows C library's texts are English whatever the system language.
    return QString::fromLocal8Bit(std::strerror(code));
#else
    // Created once, on the first call, and kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c ? QString::fromLocal8Bit(strerror_l(code, c)) : QString();
#endif
}

// An empty result means the code is not in the table; FileErrorText relies on this to fall back to
// the bare number.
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
    // Text with no Latin letters needs no translation and is passed through, trimmed.
    if (trimmed.isEmpty() || !hasLatinLetters(trimmed))
        return trimmed;
    // The longest known text inside the reason wins ("Input/output error" inside "read:
    // Input/output error"), in the session's language or in English.
    QString best;
    qsizetype bestLength = 0;
    for (const ErrnoText& t : kTexts) {
        for (const QString& known : {QString::fromLocal8Bit(std::strerror(t.code)), englishErrnoText(t.code)}) {
            // The strict comparison also skips an empty known text, which any reason would
            // contain. With "No such device or address", ENXIO matches 25 characters, and ENODEV's
            // "No such device", only 14 long, cannot replace it later.
            if (known.size() > bestLength && trimmed.contains(known, Qt::CaseInsensitive)) {
                best = QString::fromUtf8(t.russian);
                bestLength = known.size();
            }
        }
    }
    // Only the table's phrase is returned: in "read: Input/output error" the "read:" is dropped.
    if (!best.isEmpty())
        return best;
    return QStringLiteral("ошибка системы");
}

}  // namespace ardvik
