/*
 * Turns a failure reported by Qt's SQLite driver into a short Russian reason for the user.
 * SqliteReason takes the native code and the text from the error, SqliteResultCode makes one
 * result number of them, and SqliteCodeReason picks the sentence for that number. A number from
 * the driver wins over the text, and 0 stands for a failure that neither explains. The functions
 * share constant tables and no changing state, so they need no order of calls.
 */
#include "SqliteReason.h"

#include <QSqlError>

#include <array>
#include <utility>

namespace archive {

namespace {

// SQLite's primary result codes.
enum : int {
    // Each value fits in the low byte of a result code. An extended code keeps its primary code
    // there and puts the detail above it: 266 is 10 | (1 << 8), a read error of the kIoErr family.
    kError = 1,
    kInternal = 2,
    kPerm = 3,
    kAbort = 4,
    kBusy = 5,
    kLocked = 6,
    kNoMem = 7,
    kReadOnly = 8,
    kInterrupt = 9,
    kIoErr = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kProtocol = 15,
    kSchema = 17,
    kTooBig = 18,
    kConstraint = 19,
    kMismatch = 20,
    kMisuse = 21,
    kNoLfs = 22,
    kAuth = 23,
    kRange = 25,
    kNotADb = 26,
};

// sqlite3_errstr() of each primary code, as SQLite words them (they do not change between
// versions): a failed BEGIN or COMMIT leaves only these in Qt's error.
constexpr std::array<std::pair<const char*, int>, 22> kMessages = {{
    {"database or disk is full", kFull},
    {"disk I/O error", kIoErr},
    {"attempt to write a readonly database", kReadOnly},
    {"unable to open database file", kCantOpen},
    {"database is locked", kBusy},
    {"database table is locked", kLocked},
    {"database disk image is malformed", kCorrupt},
    {"file is not a database", kNotADb},
    {"access permission denied", kPerm},
    {"authorization denied", kAuth},
    {"out of memory", kNoMem},
    {"interrupted", kInterrupt},
    {"query aborted", kAbort},
    {"locking protocol", kProtocol},
    {"database schema has changed", kSchema},
    {"string or blob too big", kTooBig},
    {"constraint failed", kConstraint},
    {"large file support is disabled", kNoLfs},
    {"datatype mismatch", kMismatch},
    {"bad parameter or other API misuse", kMisuse},
    {"column index out of range", kRange},
    {"SQL logic error", kError},
}};

}  // namespace

int SqliteResultCode(const QString& nativeCode, const QString& databaseText)
{
    bool ok = false;
    const int code = nativeCode.trimmed().toInt(&ok);
    // Empty or non-numeric text leaves ok false, and zero or a negative number names no failure;
    // both cases go on to the message text.
    if (ok && code > 0)
        return code;
    // The first fragment found decides, wherever it stands in the text and in whatever letter
    // case. "database is locked" gives 5; "database table is locked" does not contain that
    // fragment and gives 6.
    for (const auto& [message, primary] : kMessages)
        if (databaseText.contains(QLatin1String(message), Qt::CaseInsensitive))
            return primary;
    // "UNIQUE constraint failed: ..." and the like.
    if (databaseText.contains(QLatin1String("constraint failed"), Qt::CaseInsensitive))
        return kConstraint;
    return 0;
}

// The exact extended code is tried first and its low byte second, so a code without a sentence of
// its own still gets the one of its family.
QString SqliteCodeReason(int code)
{
    // Extended codes that say more than their primary one.
    switch (code) {
    case kIoErr | (1 << 8): return QStringLiteral("ошибка чтения с диска");
    case kIoErr | (2 << 8): return QStringLiteral("файл архива прочитан не полностью (ошибка диска)");
    case kIoErr | (3 << 8): return QStringLiteral("ошибка записи на диск (диск заполнен или неисправен)");
    case kIoErr | (4 << 8): return QStringLiteral("данные не удаётся сбросить на диск");
    case kIoErr | (6 << 8): return QStringLiteral("ошибка изменения размера файла архива на диске");
    case kIoErr | (15 << 8): return QStringLiteral("не удаётся заблокировать файл архива");
    case kIoErr | (13 << 8): return QStringLiteral("нет доступа к файлу архива на диске");
    case kReadOnly | (4 << 8): return QStringLiteral("файл архива перемещён или удалён другой программой");
    case kCantOpen | (2 << 8): return QStringLiteral("на месте файла архива находится папка");
    case kCantOpen | (3 << 8): return QStringLiteral("путь к файлу архива не найден");
    case kBusy | (1 << 8): return QStringLiteral("архив восстанавливается после сбоя другой программой");
    default: break;
    }
    // A broken UNIQUE constraint arrives as 2067, which is 19 + 8 * 256: no case above takes it,
    // the mask leaves 19, and the constraint sentence is returned.
    switch (code & 0xFF) {
    case kFull: return QStringLiteral("на диске нет места");
    case kIoErr: return QStringLiteral("ошибка ввода-вывода на диске");
    case kReadOnly: return QStringLiteral("файл архива доступен только для чтения");
    case kCantOpen: return QStringLiteral("файл архива не открывается");
    case kBusy: return QStringLiteral("архив занят другой программой");
    case kLocked: return QStringLiteral("архив заблокирован другим соединением");
    case kCorrupt: return QStringLiteral("файл архива повреждён");
    case kNotADb: return QStringLiteral("файл архива не является базой данных");
    case kPerm: return QStringLiteral("нет прав на доступ к файлу архива");
    case kAuth: return QStringLiteral("доступ к архиву запрещён");
    case kNoMem: return QStringLiteral("не хватает памяти");
    case kInterrupt:
    case kAbort: return QStringLiteral("запись в архив прервана");
    case kProtocol: return QStringLiteral("сбой блокировки файла архива");
    case kSchema: return QStringLiteral("схема архива изменилась во время записи");
    case kTooBig: return QStringLiteral("запись слишком велика для архива");
    case kConstraint: return QStringLiteral("нарушено ограничение целостности архива");
    case kNoLfs: return QStringLiteral("файл архива слишком велик для этой файловой системы");
    case kMismatch:
    case kMisuse:
    case kRange:
    case kInternal:
    case kError: return QStringLiteral("внутренняя ошибка базы данных архива");
    case 0: return QStringLiteral("ошибка базы данных архива");
    // The whole code is printed and not its low byte, so the detail of an unlisted extended code
    // is kept for whoever looks it up.
    default: return QStringLiteral("ошибка базы данных архива (код %1)").arg(code);
    }
}

QString SqliteReason(const QSqlError& error)
{
    const int code = SqliteResultCode(error.nativeErrorCode(), error.databaseText());
    // With no number, no text and a connection error there is nothing of SQLite's to translate, so
    // the closed archive itself is named as the reason.
    if (code == 0 && error.databaseText().isEmpty() && error.type() == QSqlError::ConnectionError)
        return QStringLiteral("архив не открыт");
    return SqliteCodeReason(code);
}

}  // namespace archive
