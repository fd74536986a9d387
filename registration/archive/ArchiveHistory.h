#pragma once
// The history of the station archive's rows. A captured row is kept as it was captured; every
// later change (a sample name typed or corrected, the journal a window saved it into, a row set
// aside as invalid) is an entry of its own, never a replacement: what it was, what it became,
// when (UTC), who (the computer's user and host), where (a window's save, an import, the
// command line) and why, when a reason was given. Entries are never changed or removed.

#include "ArchiveRow.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace archive {

// Where a change was made; kept as these words.
enum class ChangeSource {
    Window,   // "window": the journal saved in Tarvo2
    Import,   // "import": a journal imported
    Command,  // "cli": ardvik-cli
};
QString SourceWord(ChangeSource source);
// "сохранение журнала", "импорт журнала", "командная строка"; an unknown word as it is.
QString SourceText(const QString& word);

// The fields an entry changes.
inline const QString kFieldSample = QStringLiteral("sample");
inline const QString kFieldJournal = QStringLiteral("journal");
inline const QString kFieldVoid = QStringLiteral("void");

struct HistoryEntry {
    QString key;       // the row's
    QString field;     // kFieldSample, kFieldJournal or kFieldVoid
    QString oldValue;
    QString newValue;  // kFieldVoid: the reason
    QDateTime at;      // Qt::UTC
    QString user;
    QString host;
    QString source;    // SourceWord
    QString reason;
};

// Who changes rows here: the user the program runs as and the computer.
struct Actor {
    QString user;
    QString host;
    ChangeSource source = ChangeSource::Window;
};
// The user the process runs as (its effective user's name, else $USER).
QString CurrentUser();
Actor ThisActor(ChangeSource source);

// The sample name a row is to have when a row of the same measurement comes in with `incoming`:
// none when it keeps `current`. A name typed or corrected replaces the one kept; an empty name
// replaces one only in a window's save (the operator cleared it), never in an import (an older
// copy of a journal, saved before the names were typed).
std::optional<QString> NewSampleName(const QString& current, const QString& incoming, ChangeSource source);

// The history of one row as the command line shows it, in Russian: the row, then one line per
// entry in local time.
QString HistoryText(const ArchiveRow& row, const std::vector<HistoryEntry>& entries);
// The same as JSON: {key, station, sample, captured_at, void, history: [{field, old, new, at (UTC,
// ISO 8601 with Z), user, host, source, reason}]}.
QByteArray HistoryJson(const ArchiveRow& row, const std::vector<HistoryEntry>& entries);
// One change as the import lists it: "ключ K: проба «A» → «B»".
QString ChangeText(const HistoryEntry& entry);

}  // namespace archive
