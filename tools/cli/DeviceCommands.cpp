// The commands for one analyser: information, clock, the writable areas, restoring them.

#include "Commands.h"
#include "DeviceSession.h"
#include "ExtIndication.h"
#include "LineMessages.h"
#include "MemoryMap.h"
#include "MyConsts.h"
#include "PrintTemplate.h"
#include "SnapshotDiff.h"

#include <QJsonObject>

#include <array>

namespace cli {

namespace {

QString T(const char* text)
{
    return QString::fromUtf8(text);
}

cfg::ImageView view(const TEEP::ImageArray& image)
{
    return cfg::ImageView(image.data(), image.size());
}
cfg::ImageSpan span(TEEP::ImageArray& image)
{
    return cfg::ImageSpan(image.data(), image.size());
}

const char* const kIndicatorLists[] = {"cmbExtInd1", "cmbExtInd2", "cmbExtInd3", "cmbExtInd4"};

QString clockText(const QDateTime& t)
{
    return t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

void notSupported(DeviceSession& s, Reporter& r)
{
    r.error(QStringLiteral("прибор %1: %2").arg(s.device()).arg(T(MyConsts::sErrNotSupported)));
}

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
    const cfg::PrintBuildResult b = cfg::BuildPrintTemplate(span(s.eep().Image), editor, type);
    if (!b.ok)
        r.error(QStringLiteral("прибор %1: %2").arg(s.device()).arg(b.message.text));
    return b.ok;
}

bool encodeIndicators(DeviceSession& s, const TEEP::ImageArray& source, std::uint8_t type, Reporter& r)
{
    for (int k = 0; k < 4; ++k) {
        const int index = cfg::ShowIndicator(view(source), cfg::IndicatorAddress(QLatin1String(kIndicatorLists[k])));
        const QString text = index >= 0 ? MyConsts::IndicatorNames()[index] : QString();
        const cfg::UiMessage m =
            cfg::StoreIndicator(span(s.eep().Image), QLatin1String(kIndicatorLists[k]), index, text, type);
        if (m) {
            r.error(QStringLiteral("прибор %1: %2").arg(s.device()).arg(m.text));
            return false;
        }
    }
    return true;
}

}  // namespace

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
    if (cls >= 3) {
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
    o["clock"] = clock.isValid() ? clock.toString(Qt::ISODate) : QString();
    r.result(o);
    return ExitOk;
}

int RunClock(const Arguments& a, Reporter& r)
{
    DeviceSession s(a.port, std::uint16_t(a.device), r);
    DeviceSession::Identity id;
    if (!s.prelude(a.set ? cfg::DeviceAction::SetClock : cfg::DeviceAction::Read, &id))
        return ExitDevice;
    const int cls = id.classification.modelClass;
    QJsonObject o;
    o["device"] = a.device;
    o["set"] = a.set;
    if (a.set) {
        bool ok = false;
        try {
            ok = s.eep().SetDeviceClock();
        } catch (const devlink::SerialError& e) {
            r.error(devlink::lineFailureMessage(e));
            return ExitDevice;
        }
        if (!ok) {
            if (s.lastError().isEmpty())
                r.error(QStringLiteral("прибор %1: время не установлено").arg(a.device));
            return ExitDevice;
        }
        if (cls == 2) {
            r.line(T(MyConsts::sInfoTimeSet));
            r.result(o);
            return ExitOk;
        }
    } else if (cls == 2) {
        notSupported(s, r);
        return ExitDevice;
    }
    const QDateTime clock = s.readClock();
    if (!clock.isValid())
        return ExitDevice;
    r.line(QStringLiteral("Время в приборе: %1").arg(clockText(clock)));
    o["clock"] = clock.toString(Qt::ISODate);
    r.result(o);
    return ExitOk;
}

int RunArea(const Arguments& a, Reporter& r)
{
    const bool print = a.command == Command::Template;
    const int start = print ? devlink::kPrintArea.first : devlink::kIndicatorArea.first;
    const int size = print ? devlink::kPrintArea.size() : devlink::kIndicatorArea.size();
    const int page = print ? cfg::PagePrint : cfg::PageExtInd;
    const QString what = print ? QStringLiteral("шаблон печати") : QStringLiteral("внешняя индикация");
    QJsonObject o;
    o["device"] = a.device;
    o["file"] = a.file;
    o["direction"] = a.direction == Direction::Get ? QStringLiteral("get") : QStringLiteral("put");

    // A file to write is read before the line is touched.
    TEEP::ImageArray source{};
    if (a.direction == Direction::Put && !cfg::ReadImagePart(span(source), a.file, start, size)) {
        r.error(QStringLiteral("%1: %2").arg(T(MyConsts::sErrReadFile), a.file));
        return ExitUsage;
    }
    DeviceSession s(a.port, std::uint16_t(a.device), r);
    DeviceSession::Identity id;
    const bool get = a.direction == Direction::Get;
    if (!s.prelude(get ? cfg::DeviceAction::Read : cfg::DeviceAction::Write, &id))
        return ExitDevice;
    const int cls = id.classification.modelClass;

    if (get) {
        const cfg::ReadPlan plan = cfg::ReadPlanFor(cls, page);
        if (!plan.transfer || plan.notSupported) {
            notSupported(s, r);
            return ExitDevice;
        }
        if (!s.read(plan.ranges, what))
            return transferFailure(s);
        if (!cfg::WriteImagePart(view(s.eep().Image), a.file, start, size)) {
            r.error(QStringLiteral("%1: %2").arg(T(MyConsts::sErrWriteFile), a.file));
            return ExitUsage;
        }
        r.line(QStringLiteral("Прибор %1: %2 записан(а) в %3").arg(a.device).arg(what, a.file));
        r.result(o);
        return ExitOk;
    }

    const bool encoded =
        print ? encodeTemplate(s, templateOf(source), id.type, r) : encodeIndicators(s, source, id.type, r);
    if (!encoded)
        return ExitDevice;
    if (!s.write(cfg::WriteRangeFor(page), what) || !s.endAccess(id))
        return transferFailure(s);
    r.line(QStringLiteral("Прибор %1: %2 из %3 записан(а) в прибор").arg(a.device).arg(what, a.file));
    r.result(o);
    return ExitOk;
}

int RunRestore(const Arguments& a, Reporter& r)
{
    TEEP snapshot;
    if (!snapshot.LoadImage(a.file)) {
        r.error(QStringLiteral("%1: %2").arg(T(MyConsts::sErrReadFile), a.file));
        return ExitUsage;
    }
    const cfg::Classification fileClass = cfg::ModelClassOfImage(view(snapshot.Image));
    DeviceSession s(a.port, std::uint16_t(a.device), r);
    DeviceSession::Identity id;
    if (!s.prelude(cfg::DeviceAction::Write, &id))
        return ExitDevice;
    const int cls = id.classification.modelClass;
    if (fileClass.modelClass != cls) {
        r.error(
            QStringLiteral("снимок %1 другой модели (класс %2), а прибор %3 - класса %4: восстановление не выполнено")
                .arg(a.file)
                .arg(fileClass.modelClass)
                .arg(a.device)
                .arg(cls));
        s.endAccess(id);
        return ExitUsage;
    }
    const std::vector<std::uint16_t> print = cfg::WriteRangeFor(cfg::PagePrint);
    const std::vector<std::uint16_t> ind = cfg::WriteRangeFor(cfg::PageExtInd);
    std::vector<std::uint16_t> both = print;
    both.insert(both.end(), ind.begin(), ind.end());

    if (!encodeTemplate(s, templateOf(snapshot.Image), id.type, r) || !encodeIndicators(s, snapshot.Image, id.type, r))
        return ExitDevice;
    if (!s.write(both, QStringLiteral("запись шаблона печати и внешней индикации")) || !s.endAccess(id))
        return transferFailure(s);

    // Read back what was written and compare.
    const TEEP::ImageArray written = s.eep().Image;
    s.eep().Image.fill(0);
    if (!s.beginAccess(id) || !s.read(both, QStringLiteral("проверка чтением")))
        return transferFailure(s);
    QStringList mismatches;
    for (std::size_t i = 0; i + 1 < both.size(); i += 2)
        for (int addr = both[i]; addr <= both[i + 1]; ++addr)
            if (written[std::size_t(addr)] != s.eep().Image[std::size_t(addr)])
                mismatches << QString::number(addr);
    QJsonObject o;
    o["device"] = a.device;
    o["file"] = a.file;
    o["verified"] = mismatches.isEmpty();
    if (!mismatches.isEmpty()) {
        r.error(QStringLiteral("прибор %1: проверка не прошла, прочитано не то, что записано (адреса %2)")
                    .arg(a.device)
                    .arg(mismatches.mid(0, 8).join(QStringLiteral(", "))
                         + (mismatches.size() > 8 ? QStringLiteral(", ...") : QString())));
        r.result(o);
        return ExitDevice;
    }
    r.line(QStringLiteral("Прибор %1: шаблон печати и внешняя индикация из %2 записаны и проверены чтением.")
               .arg(a.device)
               .arg(a.file));
    r.result(o);
    return ExitOk;
}

}  // namespace cli
