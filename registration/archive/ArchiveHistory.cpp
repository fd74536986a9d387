/*
 * Says who changes archived rows, settles whether an incoming sample name replaces the kept one,
 * and writes a row's history as Russian text or as JSON. The functions keep no state and store
 * nothing: the caller passes in the row and its entries, which are written in the order given. The
 * text forms turn the kept field and source words into Russian through FieldText and SourceText,
 * while HistoryJson writes the words themselves, so scripts do not depend on the wording.
 */
#include "ArchiveHistory.h"

#include "ArchiveExport.h"
#include "LabServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace archive {

// SourceText reads these words back, so a new source needs a line in both. A value outside the
// enumerators gives an empty string.
QString SourceWord(ChangeSource source)
{
    switch (source) {
    case ChangeSource::Window: return QStringLiteral("window");
    case ChangeSource::Import: return QStringLiteral("import");
    case ChangeSource::Command: return QStringLiteral("cli");
    }
    return {};
}

QString SourceText(const QString& word)
{
    if (word == QStringLiteral("window"))
        return QStringLiteral("сохранение журнала");
    if (word == QStringLiteral("import"))
        return QStringLiteral("импорт журнала");
    if (word == QStringLiteral("cli"))
        return QStringLiteral("командная строка");
    return word;
}

QString CurrentUser()
{
#ifdef Q_OS_WIN
    wchar_t name[257] = {};
    // Goes in as the buffer's room in characters, the ending null included. If the call fails, the
    // environment variable is used.
    DWORD size = 257;
    if (::GetUserNameW(name, &size))
        return QString::fromWCharArray(name);
    return qEnvironmentVariable("USERNAME");
#else
    // The user id may have no entry in the user database; then USER is taken, and without it the
    // numeric id, such as "1000". The name is copied at once because later calls may reuse the
    // storage behind getpwuid's result.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString env = qEnvironmentVariable("USER");
    return env.isEmpty() ? QString::number(::geteuid()) : env;
#endif
}

Actor ThisActor(ChangeSource source)
{
    return {CurrentUser(), HostName(), source};
}

// Only the incoming name is trimmed: with "A1" kept, " A1 " changes nothing and "A2" gives "A2".
// Blanks alone give an empty name from a window and none from the other sources. An empty name in
// the result is a change to make, so callers must test the optional, not the text.
std::optional<QString> NewSampleName(const QString& current, const QString& incoming, ChangeSource source)
{
    const QString name = incoming.trimmed();
    if (name == current)
        return std::nullopt;
    if (name.isEmpty() && source != ChangeSource::Window)
        return std::nullopt;
    return name;
}

namespace {

QString FieldText(const QString& field)
{
    if (field == kFieldSample)
        return QStringLiteral("проба");
    if (field == kFieldJournal)
        return QStringLiteral("журнал");
    return field;
}

QString LocalTime(const QDateTime& utc)
{
    return utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString CapturedText(const ArchiveRow& row)
{
    if (!row.capturedAt.isValid())
        return QStringLiteral("без даты");
    QString text = row.capturedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    if (row.utcOffset) {
        // An offset of -12600 gives s = 12600, so 3 hours, 30 minutes and "UTC-03:30". The sign is
        // taken from the original value because s has lost it.
        const int s = std::abs(*row.utcOffset);
        text += QStringLiteral(" (UTC%1%2:%3%4)")
                    .arg(QChar(*row.utcOffset < 0 ? u'-' : u'+'))
                    .arg(s / 3600, 2, 10, QChar(u'0'))
                    .arg(s / 60 % 60, 2, 10, QChar(u'0'))
                    .arg(row.offsetAssumed ? QStringLiteral(", предположительно") : QString());
    }
    return text;
}

}  // namespace

QString ChangeText(const HistoryEntry& e)
{
    if (e.field == kFieldVoid)
        return QStringLiteral("ключ %1: признано недействительным, причина: %2").arg(e.key, e.newValue);
    // All values go in with one arg() call, so a sample name that holds "%1" stays as it is;
    // chained calls would fill it in.
    return QStringLiteral("ключ %1: %2 «%3» → «%4»").arg(e.key, FieldText(e.field), e.oldValue, e.newValue);
}

QString HistoryText(const ArchiveRow& row, const std::vector<HistoryEntry>& entries)
{
    QString out = QStringLiteral("Измерение %1: станция «%2», измерено %3, проба «%4»\n")
                      .arg(row.key, row.station, CapturedText(row), row.sample);
    if (!row.voidReason.isEmpty())
        out += QStringLiteral("Признано недействительным: %1\n").arg(row.voidReason);
    if (entries.empty())
        out += QStringLiteral("Изменений нет: измерение таково, каким было принято.\n");
    for (const HistoryEntry& e : entries) {
        const QString what = e.field == kFieldVoid
                                 ? QStringLiteral("признано недействительным, причина: %1").arg(e.newValue)
                                 : QStringLiteral("%1: «%2» → «%3»").arg(FieldText(e.field), e.oldValue, e.newValue);
        out += QStringLiteral("%1  %2  (%3@%4, %5)").arg(LocalTime(e.at), what, e.user, e.host, SourceText(e.source));
        // A void entry's new value already is the reason and has been written above.
        if (!e.reason.isEmpty() && e.field != kFieldVoid)
            out += QStringLiteral(", причина: ") + e.reason;
        out += u'\n';
    }
    out += QStringLiteral("Изменений: %1\n").arg(entries.size());
    return out;
}

QByteArray HistoryJson(const ArchiveRow& row, const std::vector<HistoryEntry>& entries)
{
    QJsonArray list;
    for (const HistoryEntry& e : entries)
        list.append(QJsonObject{{QStringLiteral("field"), e.field},
                                {QStringLiteral("old"), e.oldValue},
                                {QStringLiteral("new"), e.newValue},
                                {QStringLiteral("at"), e.at.toUTC().toString(Qt::ISODate)},
                                {QStringLiteral("user"), e.user},
                                {QStringLiteral("host"), e.host},
                                {QStringLiteral("source"), e.source},
                                {QStringLiteral("reason"), e.reason}});
    // An invalid capture time and an empty void reason become JSON null. QJsonObject sorts its
    // keys, so the output does not follow the order written here.
    QJsonObject o{{QStringLiteral("key"), row.key},
                  {QStringLiteral("station"), row.station},
                  {QStringLiteral("sample"), row.sample},
                  {QStringLiteral("captured_at"), row.capturedAt.isValid()
                                                      ? QJsonValue(CapturedIso(row, QTimeZone::systemTimeZone()))
                                                      : QJsonValue()},
                  {QStringLiteral("void"), row.voidReason.isEmpty() ? QJsonValue() : QJsonValue(row.voidReason)},
                  {QStringLiteral("history"), list}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

}  // namespace archive
