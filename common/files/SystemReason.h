#pragma once
// The system's reason for a failed file or port operation, in Russian whatever language the
// system speaks: the C library words its error numbers in the session's language (or in
// English for a bare "C" session), and a Russian window must not show them so.

#include <QString>

namespace ardvik {

// The Russian text of an error number of the C library; empty for a number not in the table.
QString russianErrnoText(int code);

// The C library's own English text of an error number, whatever language the session speaks:
// a form that rules reading a reason can rely on.
QString englishErrnoText(int code);

// A reason as the C library or Qt gave it (such as QFile::errorString()): the text of a known
// error number, in the session's language or in English, becomes its Russian text; a text
// without Latin letters passes unchanged; anything else becomes a plain Russian "system error".
QString russianSystemReason(const QString& reason);

#ifdef Q_OS_WIN
// The Win32 side of the file layer reports GetLastError's codes: the short Russian phrase of one
// ("диск заполнен", "нет доступа", ...), "системная ошибка N" for a code not in the table.
QString win32ErrorText(unsigned long code);
#endif

}  // namespace ardvik
