#pragma once
// What the user is told when the serial line fails: one Russian sentence that says what
// happened, and the system's reason on a second line where the system gave one. The texts of
// the serial layer itself ("read: ...") are for logs only and never reach a box.

#include "SerialLine.h"

#include <QString>

namespace devlink {

// The port was there and then refused to read: the adapter was pulled out, or the device went away.
inline constexpr char kMsgPortGone[] =
    "Порт перестал работать во время обмена: возможно, адаптер отключён от компьютера.";
// Sending to the port was refused.
inline constexpr char kMsgPortWriteFailed[] =
    "Не удалось передать данные в порт: возможно, адаптер отключён от компьютера.";
// The port was used while closed: an internal fault, but still said in Russian.
inline constexpr char kMsgPortNotOpen[] = "Порт закрыт: обмен с прибором невозможен.";
// Prefix of the second line that carries the system's own reason.
inline constexpr char kMsgSystemReason[] = "Сообщение системы: ";

// The reason of a port call that failed, in Russian, from its error number (or
// SerialError::kHangUp): what a user of a serial port can act on, never the system's own
// words, whatever language the system speaks. A number outside the table gives
// "системная ошибка порта (код N)".
QString portSystemReason(int code);

#ifdef Q_OS_WIN
// The same for a code of GetLastError: a failure that has an error number above (the adapter
// gone, a closed handle, refused settings) is said in the same words; any other code in the
// words of the file layer (ardvik::win32ErrorText).
QString portWin32Reason(unsigned long code);
#endif

// sentence, then "\n" + kMsgSystemReason + the reason in Russian when there is one.
QString withSystemReason(const QString& sentence, const QString& reason);
// The user's message for an error of the port after it was opened.
QString lineFailureMessage(const SerialError& error);

// The sentence for a port that could not be opened.
inline constexpr char kMsgPortOpenFailed[] = "Ошибка открытия порта";
// Why the port did not open (or stopped working), from the system's text, as the user can act
// on it: "порт не найден", "порт занят другой программой", "нет доступа к порту", ... A port
// held by another program is told before a missing permission, since the system reports the
// other program's lock as a permission error. Empty for an empty text; an unknown text is
// kept in brackets.
QString portOpenReason(const QString& systemText);
// kMsgPortOpenFailed, then the reason on a second line when there is one.
QString portOpenFailureMessage(const QString& systemText);
// The window's message: kMsgPortOpenFailed; then the port by name with the reason ("«COM1»:
// порт не найден", and on Linux for a Windows name like the default COM1 how ports are named
// there); then "Выбрать порт: " and where the window offers the choice (`whereToChoose`).
QString portOpenFailureMessage(const QString& systemText, const QString& port, const QString& whereToChoose);

}  // namespace devlink
