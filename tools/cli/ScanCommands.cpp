// Finding the analysers on a line, and the snapshot of each of them.

#include "CliLog.h"
#include "Commands.h"
#include "DeviceSession.h"
#include "FileChecks.h"
#include "Interrupt.h"
#include "LineMessages.h"
#include "MemoryMap.h"
#include "MyConsts.h"
#include "SnapshotDiff.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace cli {

namespace {

cfg::ImageView view(const TEEP& eep)
{
    return cfg::ImageView(eep.Image.data(), eep.Image.size());
}

QJsonObject toJson(const FoundAnalyser& f)
{
    QJsonObject o;
    o["device"] = f.device;
    o["type"] = f.type;
    o["class"] = f.classification.modelClass;
    o["model"] = cfg::ModelName(f.type);
    // Stays an empty string for a find whose version was not read, so the key is there either way.
    o["version"] = f.version;
    return o;
}

QString row(const QString& device, const QString& type, const QString& cls, const QString& model,
            const QString& version)
{
    // The first three widths equal the lengths of their headings (5, 3 and 5 letters). Positive
    // widths align right and the negative one left, so device 5 is padded with four spaces before
    // it. A longer value is not cut but shifts the rest of its row. The final replace removes the
    // padding that an empty version would leave at the end.
    return QStringLiteral("%1  %2  %3  %4  %5")
        .arg(device, 5)
        .arg(type, 3)
        .arg(cls, 5)
        .arg(model, -18)
        .arg(version)
        .replace(QRegularExpression(QStringLiteral("\\s+$")), QString());
}

}  // namespace

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

// Finds are appended as they come, so after a failure the list may hold a part of them; both
// callers here go by the status and leave such a list unused.
int ScanLine(const QString& port, int from, int to, int timeoutMs, Reporter& r, std::vector<FoundAnalyser>* found)
{
    {
        // The search holds the port; it is given back before the versions are read.
        cfg::BusScan scan(port, from, to, timeoutMs);
        r.step(QStringLiteral("Поиск приборов на линии %1, номера %2..%3").arg(port).arg(from).arg(to));
        while (!scan.atEnd()) {
            // Looked at between steps, so a stop waits for the step in progress.
            if (Interrupted()) {
                r.error(QStringLiteral("поиск остановлен (Ctrl+C)"));
                return ExitInterrupted;
            }
            std::optional<cfg::FoundAnalyser> f;
            try {
                f = scan.step();
            } catch (const devlink::SerialError& e) {
                // A line failure ends the whole search, since it concerns the port and not one
                // number.
                r.error(LineFailure(e));
                return ExitDevice;
            }
            if (f)
                found->push_back({*f, {}});
            r.progress(scan.fraction());
        }
        // Asked after the loop, because a port that did not open raises no exception here; without
        // this test the line would pass for one with no analysers.
        if (scan.portFailed()) {
            r.error(OpenPortMessage(scan.portError()));
            return ExitDevice;
        }
    }
    // The version of each find, read as the window reads it on its main page.
    for (FoundAnalyser& f : *found) {
        // Such a find stays in the list with its type and class, only without a version.
        if (f.classification.modelClass < devlink::Class2)
            continue;
        DeviceSession s(port, f.device, r);
        // Built from what the search already learned, so the analyser is not identified again and
        // beginAccess() takes the place of the prelude.
        const DeviceSession::Identity id{f.type, f.classification};
        // The access has to be open before the read. If either fails, the whole scan ends with
        // that status, and the analysers after this one are not asked for their versions.
        if (!s.beginAccess(id)
            || !s.read(cfg::ReadPlanFor(f.classification.modelClass, cfg::PageMain).ranges, QStringLiteral("версия")))
            return s.interrupted() ? ExitInterrupted : ExitDevice;
        f.version =
            cfg::VersionText(view(s.eep()), f.classification.accessFlag, cfg::VersionMarkerPresent(ProgramFolder()));
    }
    return ExitOk;
}

int RunScan(const Arguments& a, Reporter& r)
{
    std::vector<FoundAnalyser> found;
    // On failure no result is given here, which leaves the JSON object to Reporter::finish().
    const int status = ScanLine(a.port, a.from, a.to, a.timeoutMs, r, &found);
    if (status != ExitOk)
        return status;
    QJsonArray list;
    // Finding nothing is a valid answer for a scan and still ends with ExitOk, while a backup of
    // all analysers treats it as a failure.
    if (found.empty()) {
        r.line(QStringLiteral("Приборы не найдены (номера %1..%2).").arg(a.from).arg(a.to));
    } else {
        r.line(row(QStringLiteral("Номер"), QStringLiteral("Тип"), QStringLiteral("Класс"), QStringLiteral("Модель"),
                   QStringLiteral("Версия")));
        for (const FoundAnalyser& f : found) {
            r.line(row(QString::number(f.device), QString::number(f.type), QString::number(f.classification.modelClass),
                       cfg::ModelName(f.type), f.version));
            list.append(toJson(f));
        }
        r.line(QStringLiteral("Найдено приборов: %1.").arg(found.size()));
    }
    // The list is an empty array when nothing was found, so a script can read the same keys after
    // each completed scan.
    QJsonObject o;
    o["port"] = a.port;
    o["from"] = a.from;
    o["to"] = a.to;
    o["analysers"] = list;
    r.result(o, ExitOk);
    return ExitOk;
}

// One full snapshot into a file: the clock first, then the class's whole range. Without a file
// name, a new file under the automatic name (never one that is already there) in the folder.
static int BackupOne(const QString& port, std::uint16_t device, QString file, const QString& folder, Reporter& r,
                     QJsonArray* written)
{
    DeviceSession s(port, device, r);
    DeviceSession::Identity id;
    // Comes before a file name is reserved, so an analyser that does not answer leaves no empty
    // file behind. It also opens the access that the read below needs.
    if (!s.prelude(cfg::DeviceAction::FullSnapshot, &id))
        return ExitDevice;
    s.readClock();  // as the window does before a snapshot; the snapshot does not depend on it
    QString reason;
    // Remembered now because file is filled in below; later it decides whether the file may be
    // removed again.
    const bool automatic = file.isEmpty();
    if (automatic) {
        // Taken before the transfer, so that another run in the same minute gets another name.
        file = ReserveNewFile(folder, cfg::SuggestedSnapshotName(device, QDateTime::currentDateTime()),
                              QStringLiteral(".bin"), &reason);
        if (file.isEmpty()) {
            r.error(QStringLiteral("%1 в папке %2: %3")
                        .arg(QString::fromUtf8(MyConsts::sErrWriteFile),
                             folder.isEmpty() ? QStringLiteral(".") : folder, reason),
                    device);
            // Trouble with files gives ExitUsage and trouble with the analyser ExitDevice, here
            // and in the rest of the backup.
            return ExitUsage;
        }
    }
    const bool taken = s.read(cfg::FullSnapshotRange(id.classification.modelClass), QStringLiteral("полный снимок памяти"));
    const TEEP::ImageArray& image = s.eep().Image;
    ardvik::OpLogFields fields = DeviceFields(port, device, id.type);
    // The version is taken from the image just read, so it is logged only when the transfer
    // completed.
    if (taken)
        fields.push_back({QStringLiteral("версия"),
                          cfg::VersionText(cfg::ImageView(image.data(), image.size()), id.classification.accessFlag,
                                           cfg::VersionMarkerPresent(ProgramFolder()))});
    {
        // A copy, so that the outcome of the read does not also appear in the later entry about
        // saving.
        ardvik::OpLogFields f = fields;
        f.push_back({QStringLiteral("итог"), ResultText(taken, r)});
        LogEvent(QStringLiteral("Снимок прочитан из прибора"), f);
    }
    // Only a name reserved by this call is given back; a file named by the user is left as it was.
    if (!taken) {
        if (automatic)
            RemoveIfEmpty(file);
        return s.interrupted() ? ExitInterrupted : ExitDevice;
    }
    // Made absolute so that the log entry can be understood without knowing the working folder.
    fields.push_back({QStringLiteral("файл"), QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())});
    // The whole image array is written, whatever range the class has, so the file gets the exact
    // size that loading a snapshot expects.
    if (!SaveOutput(file, QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())),
                    &reason)) {
        if (automatic)
            RemoveIfEmpty(file);
        r.error(QStringLiteral("%1 %2: %3").arg(QString::fromUtf8(MyConsts::sErrWriteFile), file, reason), device);
        fields.push_back({QStringLiteral("итог"), reason});
        LogEvent(QStringLiteral("Снимок не сохранён"), fields);
        return ExitUsage;
    }
    LogEvent(QStringLiteral("Снимок сохранён"), fields);
    r.line(QStringLiteral("Прибор %1: снимок записан в %2").arg(device).arg(file));
    // Reached only after a successful save, so the list names no file that failed.
    QJsonObject o;
    o["device"] = device;
    o["file"] = file;
    o["class"] = id.classification.modelClass;
    written->append(o);
    return ExitOk;
}

static int Backup(const Arguments& a, Reporter& r, QJsonArray* written)
{
    // Where the snapshots go is checked before the line is touched.
    QString reason;
    // Both paths are checked first, because a full read would be wasted if its result could not be
    // stored.
    if (!a.file.isEmpty() && !CheckOutputPath(a.file, &reason)) {
        r.error(QStringLiteral("%1 %2: %3").arg(QString::fromUtf8(MyConsts::sErrWriteFile), a.file, reason));
        return ExitUsage;
    }
    if (!a.folder.isEmpty() && !CheckFolder(a.folder, &reason)) {
        r.error(QStringLiteral("папка %1 не годится для снимков: %2").arg(a.folder, reason));
        return ExitUsage;
    }
    std::vector<FoundAnalyser> found;
    if (a.all) {
        // A search that fails or is stopped ends the backup before the folder is made.
        const int status = ScanLine(a.port, a.from, a.to, a.timeoutMs, r, &found);
        if (status != ExitOk)
            return status;
        if (found.empty()) {
            r.error(QStringLiteral("приборы не найдены (номера %1..%2)").arg(a.from).arg(a.to));
            return ExitDevice;
        }
    }
    // Made only now, when there is something to put into it.
    if (!a.folder.isEmpty() && !QDir().mkpath(a.folder)) {
        r.error(QStringLiteral("папка %1 не создаётся").arg(a.folder));
        return ExitUsage;
    }
    if (!a.all)
        return BackupOne(a.port, std::uint16_t(a.device), a.file, a.folder, r, written);
    // Keeps the latest failure, and a success does not reset it: results of 1, 0, 0 end as 1,
    // while 1, 2, 0 end as 2.
    int status = ExitOk;
    for (const FoundAnalyser& f : found) {
        // Each analyser gets an automatic name, as one shared name would make every snapshot
        // overwrite the one before.
        const int one = BackupOne(a.port, f.device, QString(), a.folder, r, written);
        // Ctrl+C ends the round instead of moving on: pressed during the second of five, it
        // returns 130 and the first snapshot stays listed in written.
        if (one == ExitInterrupted)
            return one;
        if (one != ExitOk)
            status = one;  // the others are still backed up
    }
    return status;
}

int RunBackup(const Arguments& a, Reporter& r)
{
    QJsonArray written;
    // The array is filled through the pointer as the files are saved, so it holds the finished
    // ones even when Backup() returns early.
    const int status = Backup(a, r, &written);
    // Also after a failure or Ctrl+C: what was written, and what was not.
    QJsonObject o;
    o["port"] = a.port;
    // The analysers that failed appear in the "failed" list, which the reporter adds from its own
    // record.
    o["files"] = written;
    r.result(o, status);
    return status;
}

}  // namespace cli
