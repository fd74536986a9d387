#pragma once
// What the user is told when a transfer or a command of TEEP fails, in Russian: what happened
// first, the system's reason on a second line where there is one.

#include "EEPRWThread.h"

#include <QString>

namespace eep {

inline constexpr char kMsgStopped[] = "Операция прервана";
inline constexpr char kMsgNoAnswer[] = "Прибор не отвечает";
inline constexpr char kMsgSilent[] = "Операция прервана: прибор перестал отвечать во время обмена.";
inline constexpr char kMsgGarbled[] = "Операция прервана: ответы прибора искажены. Проверьте кабель и помехи на линии.";
inline constexpr char kMsgNotConfirmed[] = "Операция прервана: прибор не подтвердил запись.";
inline constexpr char kMsgPortGone[] =
    "Операция прервана: порт перестал работать во время обмена, возможно, адаптер отключён от компьютера.";
inline constexpr char kMsgPortWriteFailed[] =
    "Операция прервана: не удалось передать данные в порт, возможно, адаптер отключён от компьютера.";

// The message for a transfer that ended as `end` says; empty for TransferEnd::Done. reason is
// the system's text (open failure or port error), shown on a second line when not empty; a
// port that did not open is worded as everywhere else (devlink::portOpenFailureMessage).
QString transferFailureMessage(TransferEnd end, const QString& reason, bool writeRefused = false);

}  // namespace eep
