// Two snapshot files compared, as text or JSON.

#include "Commands.h"
#include "EEP.h"
#include "MyConsts.h"
#include "SnapshotDiff.h"

#include <QJsonArray>
#include <QJsonObject>

namespace cli {

namespace {

QString changeName(cfg::DiffItem::Change c)
{
    switch (c) {
    case cfg::DiffItem::Change::Added: return QStringLiteral("added");
    case cfg::DiffItem::Change::Removed: return QStringLiteral("removed");
    case cfg::DiffItem::Change::Changed: break;
    }
    return QStringLiteral("changed");
}

}  // namespace

int RunDiff(const Arguments& a, Reporter& r)
{
    TEEP first, second;
    for (auto [eep, file] : {std::pair{&first, a.file}, std::pair{&second, a.secondFile}}) {
        if (!eep->LoadImage(file)) {
            r.error(QStringLiteral("%1: %2").arg(QString::fromUtf8(MyConsts::sErrReadFile), file));
            return ExitUsage;
        }
    }
    const cfg::SnapshotComparison c = cfg::CompareSnapshots(cfg::ImageView(first.Image.data(), first.Image.size()),
                                                            cfg::ImageView(second.Image.data(), second.Image.size()),
                                                            cfg::VersionMarkerPresent(ProgramFolder()));
    for (const QString& line : cfg::ComparisonText(c, a.file, a.secondFile))
        r.line(line);
    QJsonArray items;
    for (const cfg::DiffItem& i : c.items) {
        QJsonObject o;
        o["area"] = cfg::DiffAreaTitle(i.area);
        o["change"] = changeName(i.change);
        o["where"] = i.where;
        o["before"] = i.before;
        o["after"] = i.after;
        items.append(o);
    }
    QJsonObject o;
    o["first"] = a.file;
    o["second"] = a.secondFile;
    o["firstClass"] = c.first.modelClass;
    o["secondClass"] = c.second.modelClass;
    o["differences"] = items;
    r.result(o);
    return ExitOk;
}

int Run(const Arguments& a, Reporter& r)
{
    switch (a.command) {
    case Command::Scan: return RunScan(a, r);
    case Command::Info: return RunInfo(a, r);
    case Command::Backup: return RunBackup(a, r);
    case Command::Clock: return RunClock(a, r);
    case Command::Template:
    case Command::Indication: return RunArea(a, r);
    case Command::Restore: return RunRestore(a, r);
    case Command::Diff: return RunDiff(a, r);
    }
    return ExitUsage;
}

}  // namespace cli
