#pragma once
// Why the station archive's SQLite file refused a row, in Russian: SQLite's own messages are
// English and reach no sentence the user reads.

#include <QString>

class QSqlError;

namespace archive {

// The SQLite result code of a failure (extended codes as they come, e.g. 778 for a failed
// write): Qt's driver puts it into the native error code as decimal text, except for a failed
// BEGIN or COMMIT, where only SQLite's message is left; that message is then read back into its
// primary code. 0 when neither tells.
int SqliteResultCode(const QString& nativeCode, const QString& databaseText);
// The Russian reason for a SQLite result code (primary or extended); a code it does not know
// is named by its number.
QString SqliteCodeReason(int code);
// Both for an error of Qt's SQLite driver; a failure that is Qt's own (no driver, a connection
// not open) keeps Qt's text, which is not SQLite's.
QString SqliteReason(const QSqlError& error);

}  // namespace archive
