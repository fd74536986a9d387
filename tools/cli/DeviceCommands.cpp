// The commands for one analyser: information, clock, the writable areas, restoring them.

#include "CliLog.h"
#include "Commands.h"
#include "DeviceSession.h"
#include "FileChecks.h"
#include "ExtIndication.h"
#include "LineMessages.h"
#include "MemoryMap.h"
#include "MyConsts.h"
#include "PrintTemplate.h"
#include "SnapshotDiff.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <array>

namespace cli {

namespace {

using MyConsts::T;

cfg::ImageView view(const TEEP::ImageArray& image)
{
    return cfg::ImageView(image.data(), image.size());
}
cfg::ImageSpan span(TEEP::ImageArray& image)
{
    return cfg::ImageSpan(image.data(), image.size());
}

// For people and the log, such as 07.03.2026 09:05:00; the JSON results use the ISO form instead.
QString clockText(const QDateTime& t)
{
    return t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

void notSupported(DeviceSession& s, Reporter& r)
{
    r.error(QStringLiteral("прибор %1: %2").arg(s.device()).arg(T(MyConsts::sErrNotSupported)), s.device());
}

// Picks the exit status after a failed read or write, so that Ctrl+C is told apart from a line or
// device failure.
int transferFailure(const DeviceSession& s)
{
    return s.interrupted() ? ExitInterrupted : ExitDevice;
}

// The editor's content from the template area of an image.
cfg::PrintTemplate templateOf(const TEEP::ImageArray& image)
{
    return cfg::ShowPrintTemplate(view(image));
}

// Encodes the template and the four indicators of `source` into the session's image, with the
// window's checks for the analyser's type. False (reported) when a check refuses.
bool encodeTemplate(DeviceSession& s, const cfg::PrintTemplate& editor, std::uint8_t type, Reporter& r)
{
    // Encodes straight into the session's image, which is what writeAreas() sends later; nothing
    // goes to the analyser here.
    const cfg::PrintBuildResult b = cfg::BuildPrintTemplate(span(s.eep().Image), editor, type);
    if (!b.ok)
        r.error(QStringLiteral("прибор %1: %2").arg(s.device()).arg(b.message.text), s.device());
    return b.ok;
}

// Decodes each indicator from the source image and stores it again in the session's image under
// the checks for this type. It stops at the first refusal and leaves the earlier indicators
// encoded, so after false the image must not be written.
bool encodeIndicators(DeviceSession& s, const TEEP::ImageArray& source, std::uint8_t type, Reporter& r)
{
    for (int k = 0; k < cfg::kExtIndicatorCount; ++k) {
        const int index = cfg::ShowIndicator(view(source), cfg::IndicatorAddress(k));
        // A negative index has no entry in the name table, so it goes on with an empty text
        // instead of being used as a subscript.
        const QString text = index >= 0 ? MyConsts::IndicatorNames()[index] : QString();
        const cfg::UiMessage m = cfg::StoreIndicator(span(s.eep().Image), k, index, text, type);
        if (m) {
            r.error(QStringLiteral("прибор %1: %2").arg(s.device()).arg(m.text), s.device());
            return false;
        }
    }
    return true;
}

}  // namespace

// Identifies the analyser, reads the ranges of the main page for its class, then takes the version
// from the image just read. All output waits until the last read has succeeded, so a failure does
// not leave half a report.
int RunInfo(const Arguments& a, Reporter& r)
{
    DeviceSession s(a.port, std::uint16_t(a.device), r);
    DeviceSession::Identity id;
    if (!s.prelude(cfg::DeviceAction::Read, &id))
        return ExitDevice;
    const int cls = id.classification.modelClass;
    if (!s.read(cfg::ReadPlanFor(cls, cfg::PageMain).ranges, QStringLiteral("версия")))
        return transferFailure(s);
    const QString version =
        cfg::VersionText(view(s.eep().Image), id.classification.accessFlag, cfg::VersionMarkerPresent(ProgramFolder()));
    QDateTime clock;
    // Below class 3 the clock is not asked for and stays invalid, which the output shows as not
    // available. From class 3 on, an invalid clock means the read failed and ends the command.
    if (cls >= devlink::Class3) {
        clock = s.readClock();
        if (!clock.isValid())
            return ExitDevice;
    }
    r.line(QStringLiteral("Прибор %1").arg(a.device));
    r.line(QStringLiteral("Байт типа: %1").arg(id.type));
    r.line(QStringLiteral("Класс модели: %1 (%2)").arg(cls).arg(cfg::ModelName(id.type)));
    r.line(QStringLiteral("Версия: %1").arg(version));
    r.line(QStringLiteral("Время в приборе: %1")
               .arg(clock.isValid() ? clockText(clock) : QStringLiteral("не показывается этой версией прибора")));
    QJsonObject o;
    o["device"] = a.device;
    o["type"] = id.type;
    o["class"] = cls;
    o["model"] = cfg::ModelName(id.type);
    o["version"] = version;
    // An empty string stands for a clock that this class does not show, so the key is present in
    // either case.
    o["clock"] = clock.isValid() ? clock.toString(Qt::ISODate) : QString();
    r.result(o, ExitOk);
    return ExitOk;
}

// Shows the clock, or sets it from the computer's time and then shows what the analyser holds.
// Only the setting is logged, with one entry for success or failure; plain reading leaves no
// entry.
int RunClock(const Arguments& a, Reporter& r)
{
    DeviceSession s(a.port, std::uint16_t(a.device), r);
    DeviceSession::Identity id;
    if (!s.prelude(a.set ? cfg::DeviceAction::SetClock : cfg::DeviceAction::Read, &id)) {
        // DeviceFields() leaves out type and model while id.type is 0, so this entry can be
        // written without an identification.
        if (a.set) {
            ardvik::OpLogFields f = DeviceFields(a.port, a.device, id.type);
            f.push_back({QStringLiteral("итог"), ResultText(false, r)});
            LogEvent(QStringLiteral("Время прибора не установлено"), f);
        }
        return ExitDevice;
    }
    const int cls = id.classification.modelClass;
    QJsonObject o;
    o["device"] = a.device;
    o["set"] = a.set;
    if (a.set) {
        bool ok = false;
        // Used for the log entry only; SetDeviceClock() is given no time from here, so the two are
        // separate readings of the time.
        const QDateTime sent = QDateTime::currentDateTime();
        // On failure this picks up the reporter's last error, so it has to be called after
        // r.error().
        const auto logClock = [&](bool set) {
            ardvik::OpLogFields f = DeviceFields(a.port, a.device, id.type);
            f.push_back({QStringLiteral("время"), clockText(sent)});
            if (!set)
                f.push_back({QStringLiteral("итог"), ResultText(false, r)});
            LogEvent(set ? QStringLiteral("Время прибора установлено") : QStringLiteral("Время прибора не установлено"), f);
        };
        try {
            ok = s.eep().SetDeviceClock();
        } catch (const devlink::SerialError& e) {
            r.error(LineFailure(e), a.device);
            logClock(false);
            return ExitDevice;
        }
        if (!ok) {
            // Adds a general message only if the session has none of its own, so the more exact
            // one is not followed by a second.
            if (s.lastError().isEmpty())
                r.error(QStringLiteral("прибор %1: %2")
                            .arg(a.device)
                            .arg(s.commandFailure(QStringLiteral("время не установлено"))),
                        a.device);
            logClock(false);
            return ExitDevice;
        }
        logClock(true);
        // Class 2 can have its clock set but not shown here, so success is reported without
        // reading back and the result has no "clock".
        if (cls == devlink::Class2) {
            r.line(T(MyConsts::sInfoTimeSet));
            r.result(o, ExitOk);
            return ExitOk;
        }
    } else if (cls == devlink::Class2) {
        notSupported(s, r);
        return ExitDevice;
    }
    // Reached by plain reading and, from class 3 on, after a successful setting. The log entry for
    // the setting is already written, so a failure here changes only the exit status.
    const QDateTime clock = s.readClock();
    if (!clock.isValid())
        return ExitDevice;
    r.line(QStringLiteral("Время в приборе: %1").arg(clockText(clock)));
    o["clock"] = clock.toString(Qt::ISODate);
    r.result(o, ExitOk);
    return ExitOk;
}

namespace {

// An area of the analyser that a command writes, as its messages name it.
struct WrittenArea {
    QString name;      // "шаблон печати"
    QString ofName;    // "шаблона печати"
    bool feminine;     // "внешняя индикация": записана
    // Pairs of first and last address, both included: {100, 103} covers four bytes. The comparison
    // in RunRestore() relies on this layout.
    std::vector<std::uint16_t> range;
};

WrittenArea printArea()
{
    return {QStringLiteral("шаблон печати"), QStringLiteral("шаблона печати"), false,
            cfg::WriteRangeFor(cfg::PagePrint)};
}
WrittenArea indicatorArea()
{
    return {QStringLiteral("внешняя индикация"), QStringLiteral("внешней индикации"), true,
            cfg::WriteRangeFor(cfg::PageExtInd)};
}

// What the analyser holds for an area after writing stops: the previous content, the whole new
// content, or a mixture because the write was broken off.
enum class AreaState { Old, New, Cut };

QString stateText(const WrittenArea& area, AreaState state)
{
    // Makes the participle agree with the area's name: "шаблон печати записан", but "внешняя
    // индикация записана".
    const QString ending = area.feminine ? QStringLiteral("а") : QString();
    switch (state) {
    case AreaState::New: return QStringLiteral("%1 записан%2 целиком").arg(area.name, ending);
    case AreaState::Old:
        return QStringLiteral("%1 не записан%2 (в приборе прежн%3)")
            .arg(area.name, ending, area.feminine ? QStringLiteral("яя") : QStringLiteral("ий"));
    case AreaState::Cut: return QStringLiteral("%1 в приборе записан%2 не полностью").arg(area.name, ending);
    }
    return {};
}

// Writes the areas in turn from the session's image, each whole unless cut (see Interrupt.h),
// and ends the access in every case. True when all were written. Otherwise says which area is
// in which state and how to write them again.
bool writeAreas(DeviceSession& s, const DeviceSession::Identity& id, const std::vector<WrittenArea>& areas,
                const QString& again, Reporter& r)
{
    // Every area starts as Old, so those not reached before a stop are reported correctly without
    // further work.
    std::vector<AreaState> states(areas.size(), AreaState::Old);
    bool allWritten = true;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        // A successful write can still come with an interrupt, since the first Ctrl+C lets the
        // area in progress finish. That area counts as New, and the loop stops before the next
        // one.
        if (s.write(areas[i].range, QStringLiteral("запись %1").arg(areas[i].ofName))) {
            states[i] = AreaState::New;
            if (!s.interrupted())
                continue;
            // If the last area was just completed, nothing was left undone and the interrupt is
            // not reported.
            if (i + 1 < areas.size())
                s.reportInterrupted();
        } else {
            // Separates a write that failed before sending anything from one that left the area
            // partly changed.
            states[i] = s.started() ? AreaState::Cut : AreaState::Old;
        }
        // Reached only when the loop stops early. An interrupt after the first of two areas gives
        // false; one that arrives during the last, completed area still gives true.
        allWritten = i + 1 == areas.size() && states[i] == AreaState::New;
        break;
    }
    // Also after a cut write: an analyser with the access flag would otherwise stay open for writing.
    const bool ended = s.endAccess(id);
    // With all areas written, the result depends on closing the access, and the list of area
    // states is not needed.
    if (allWritten)
        return ended;
    QStringList parts;
    for (std::size_t i = 0; i < areas.size(); ++i)
        parts << stateText(areas[i], states[i]);
    r.error(QStringLiteral("прибор %1: запись не закончена: %2. Чтобы записать всё, запустите снова: %3")
                .arg(s.device())
                .arg(parts.join(QStringLiteral(", ")), again),
            s.device());
    return false;
}

// Builds the command that the user is told to run again. Words with spaces are quoted to stay one
// argument: цех 2.bin becomes 'цех 2.bin'. An empty word is quoted too, or it would vanish from
// the line.
QString commandLine(const QStringList& words)
{
    QStringList quoted;
    for (const QString& w : words)
        quoted << (w.contains(u' ') || w.isEmpty() ? QLatin1Char('\'') + w + QLatin1Char('\'') : w);
    return quoted.join(u' ');
}

QString fileFailure(const char* sentence, const QString& file, const QString& reason)
{
    return QStringLiteral("%1 %2: %3").arg(T(sentence), file, reason);
}

}  // namespace

// Copies one area between the analyser and a file holding just that area's bytes. Reading saves
// the bytes as they are; writing decodes the file and encodes it again for the identified type, so
// the checks of that type apply.
int RunArea(const Arguments& a, Reporter& r)
{
    const bool print = a.command == Command::Template;
    const int start = print ? devlink::kPrintArea.first : devlink::kIndicatorArea.first;
    const int size = print ? devlink::kPrintArea.size() : devlink::kIndicatorArea.size();
    const int page = print ? cfg::PagePrint : cfg::PageExtInd;
    const WrittenArea area = print ? printArea() : indicatorArea();
    const QString ending = area.feminine ? QStringLiteral("а") : QString();
    const QString saved = area.feminine ? QStringLiteral("сохранена") : QStringLiteral("сохранён");
    QJsonObject o;
    o["device"] = a.device;
    o["file"] = a.file;
    o["direction"] = a.direction == Direction::Get ? QStringLiteral("get") : QStringLiteral("put");
    const bool get = a.direction == Direction::Get;

    // Files are checked before the line is touched.
    TEEP::ImageArray source{};
    QString reason;
    if (!get) {
        QByteArray bytes;
        if (!LoadAreaFile(a.file, size, &bytes, &reason)) {
            r.error(fileFailure(MyConsts::sErrReadFile, a.file, reason));
            return ExitUsage;
        }
        // Puts the file's bytes at their device addresses in an otherwise zero image, because the
        // decoding functions look them up by address. It takes exactly size bytes, so
        // LoadAreaFile() must have delivered that many.
        std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size, source.begin() + start);
    } else if (!CheckOutputPath(a.file, &reason)) {
        r.error(fileFailure(MyConsts::sErrWriteFile, a.file, reason));
        return ExitUsage;
    }
    DeviceSession s(a.port, std::uint16_t(a.device), r);
    DeviceSession::Identity id;
    // Call it after the failure has been reported, since the outcome text comes from the reporter.
    // The verification field is added only if a transfer took place.
    const auto logWrite = [&](const QString& event, bool done, bool transferred) {
        ardvik::OpLogFields f = DeviceFields(a.port, a.device, id.type);
        f.push_back({QStringLiteral("область"), area.name});
        f.push_back({QStringLiteral("исходный файл"), QDir::toNativeSeparators(QFileInfo(a.file).absoluteFilePath())});
        f.push_back({QStringLiteral("итог"), ResultText(done, r)});
        if (transferred)
            f.push_back({QStringLiteral("проверена"), done && TransferVerified(s) ? QStringLiteral("да") : QStringLiteral("нет")});
        LogEvent(event, f);
    };
    if (!s.prelude(get ? cfg::DeviceAction::Read : cfg::DeviceAction::Write, &id)) {
        if (!get)
            logWrite(QStringLiteral("Запись в прибор не начата"), false, false);
        return ExitDevice;
    }
    const int cls = id.classification.modelClass;

    if (get) {
        // What can be read depends on the model class, which is known only after the
        // identification; a page without a transfer is refused here.
        const cfg::ReadPlan plan = cfg::ReadPlanFor(cls, page);
        if (!plan.transfer || plan.notSupported) {
            notSupported(s, r);
            return ExitDevice;
        }
        if (!s.read(plan.ranges, area.name))
            return transferFailure(s);
        // Cuts the area out of the full image, with the same start and size that --put uses, so a
        // saved file can be written back.
        const QByteArray bytes(reinterpret_cast<const char*>(s.eep().Image.data()) + start, size);
        if (!SaveOutput(a.file, bytes, &reason)) {
            r.error(fileFailure(MyConsts::sErrWriteFile, a.file, reason));
            return ExitUsage;
        }
        r.line(QStringLiteral("Прибор %1: %2 %3 в файл %4").arg(a.device).arg(area.name, saved, a.file));
        r.result(o, ExitOk);
        return ExitOk;
    }

    const bool encoded =
        print ? encodeTemplate(s, templateOf(source), id.type, r) : encodeIndicators(s, source, id.type, r);
    if (!encoded) {
        // Logged before the access is closed, so that the entry carries the refusal and not a
        // later message.
        logWrite(QStringLiteral("Запись в прибор не начата"), false, false);
        s.endAccess(id);
        return ExitDevice;
    }
    const QString again = commandLine({QStringLiteral("ardvik-cli"), print ? QStringLiteral("template") : QStringLiteral("indication"),
                                       a.port, QString::number(a.device), QStringLiteral("--put"), a.file});
    const bool written = writeAreas(s, id, {area}, again, r);
    // started() keeps the verification field out of the entry when nothing was sent.
    logWrite(QStringLiteral("Запись в прибор"), written, s.started());
    if (!written)
        return transferFailure(s);
    r.line(QStringLiteral("Прибор %1: %2 из файла %3 записан%4 в прибор").arg(a.device).arg(area.name, a.file, ending));
    r.result(o, ExitOk);
    return ExitOk;
}

// Writes the print template and the external indication from a snapshot, then reads both back and
// compares them byte by byte. The snapshot is loaded before the port is used, and both areas are
// encoded before either is written, so a bad file or a refused value leaves the analyser's areas
// as they were.
int RunRestore(const Arguments& a, Reporter& r)
{
    TEEP::ImageArray snapshot{};
    QString reason;
    if (!LoadSnapshot(a.file, a.force, &snapshot, &reason)) {
        r.error(fileFailure(MyConsts::sErrReadFile, a.file, reason));
        return ExitUsage;
    }
    const cfg::Classification fileClass = cfg::ModelClassOfImage(view(snapshot));
    DeviceSession s(a.port, std::uint16_t(a.device), r);
    DeviceSession::Identity id;
    const auto logRestore = [&](const QString& event, bool done, const QString& verified) {
        ardvik::OpLogFields f = DeviceFields(a.port, a.device, id.type);
        f.push_back({QStringLiteral("область"), QStringLiteral("шаблон печати, внешняя индикация")});
        f.push_back({QStringLiteral("исходный файл"), QDir::toNativeSeparators(QFileInfo(a.file).absoluteFilePath())});
        f.push_back({QStringLiteral("итог"), ResultText(done, r)});
        if (!verified.isEmpty())
            f.push_back({QStringLiteral("проверена"), verified});
        LogEvent(event, f);
    };
    if (!s.prelude(cfg::DeviceAction::Write, &id)) {
        logRestore(QStringLiteral("Запись в прибор не начата"), false, QString());
        return ExitDevice;
    }
    const int cls = id.classification.modelClass;
    // Compares classes, not type bytes: a class 3 snapshot is refused for a class 4 analyser,
    // while another type of the same class passes on to the encoding checks. The status is that of
    // a wrong file, not of a device failure.
    if (fileClass.modelClass != cls) {
        r.error(
            QStringLiteral("снимок %1 другой модели (класс %2), а прибор %3 - класса %4: восстановление не выполнено")
                .arg(a.file)
                .arg(fileClass.modelClass)
                .arg(a.device)
                .arg(cls),
            a.device);
        logRestore(QStringLiteral("Запись в прибор не начата"), false, QString());
        s.endAccess(id);
        return ExitUsage;
    }
    const std::vector<WrittenArea> areas = {printArea(), indicatorArea()};
    // The address pairs of both areas in one list, so that a single read covers them and the
    // comparison can walk them together.
    std::vector<std::uint16_t> both;
    for (const WrittenArea& area : areas)
        both.insert(both.end(), area.range.begin(), area.range.end());

    // The || stops at the first refusal, so one error is reported and nothing has been sent yet.
    if (!encodeTemplate(s, templateOf(snapshot), id.type, r) || !encodeIndicators(s, snapshot, id.type, r)) {
        logRestore(QStringLiteral("Запись в прибор не начата"), false, QString());
        s.endAccess(id);
        return ExitDevice;
    }
    const QString again =
        commandLine({QStringLiteral("ardvik-cli"), QStringLiteral("restore"), a.port, QString::number(a.device), a.file});
    if (!writeAreas(s, id, areas, again, r)) {
        logRestore(QStringLiteral("Запись в прибор"), false, s.started() ? QStringLiteral("нет") : QString());
        return transferFailure(s);
    }

    // Read back what was written and compare.
    QJsonObject o;
    o["device"] = a.device;
    o["file"] = a.file;
    // A copy, not a reference: the read below fills the same image and would overwrite the
    // expected bytes.
    const TEEP::ImageArray written = s.eep().Image;
    // Without this, an address that the read failed to fill would still hold the encoded byte and
    // pass as a match.
    s.eep().Image.fill(0);
    // writeAreas() ended the access, so it has to be opened again before reading.
    if (!s.beginAccess(id) || !s.read(both, QStringLiteral("проверка чтением"))) {
        // Tells the user that the interrupt cost only the check: both areas are already complete
        // in the analyser.
        if (s.interrupted())
            r.error(QStringLiteral("прибор %1: шаблон печати и внешняя индикация записаны целиком, проверка чтением "
                                   "не выполнена")
                        .arg(a.device),
                    a.device);
        // Logged as done, since the writing succeeded; only the verification field says that the
        // check is missing.
        logRestore(QStringLiteral("Запись в прибор"), true, QStringLiteral("нет: проверка чтением не выполнена"));
        return transferFailure(s);
    }
    QStringList mismatches;
    // Steps through the pairs, last address included. The int counter matters: a std::uint16_t
    // could never pass an end address of 65535, and the loop would not finish.
    for (std::size_t i = 0; i + 1 < both.size(); i += 2)
        for (int addr = both[i]; addr <= both[i + 1]; ++addr)
            if (written[std::size_t(addr)] != s.eep().Image[std::size_t(addr)])
                mismatches << QString::number(addr);
    o["verified"] = mismatches.isEmpty();
    if (!mismatches.isEmpty()) {
        // Names at most eight addresses: with ten mismatches the first eight are followed by an
        // ellipsis.
        r.error(QStringLiteral("прибор %1: проверка не прошла, прочитано не то, что записано (адреса %2)")
                    .arg(a.device)
                    .arg(mismatches.mid(0, 8).join(QStringLiteral(", "))
                         + (mismatches.size() > 8 ? QStringLiteral(", ...") : QString())),
                a.device);
        logRestore(QStringLiteral("Запись в прибор"), true, QStringLiteral("нет: прочитано не то, что записано"));
        // The result is still given on a mismatch, with "verified" false, so a --json reader can
        // tell it from a failed transfer.
        r.result(o, ExitDevice);
        return ExitDevice;
    }
    logRestore(QStringLiteral("Запись в прибор"), true, QStringLiteral("да, прочитано обратно"));
    r.line(QStringLiteral("Прибор %1: шаблон печати и внешняя индикация из %2 записаны и проверены чтением.")
               .arg(a.device)
               .arg(a.file));
    r.result(o, ExitOk);
    return ExitOk;
}

}  // namespace cli
