// Two snapshot files compared, as text or JSON.

#include "Commands.h"
#include "EEP.h"
#include "FileChecks.h"
#include "MyConsts.h"
#include "SnapshotDiff.h"

#include <QJsonArray>
#include <QJsonObject>

namespace cli {

namespace {

// The switch has no default, and Changed leaves it by break, so the final return serves that case
// and any value not listed.
QString changeName(cfg::DiffItem::Change c)
{
    switch (c) {
    case cfg::DiffItem::Change::Added: return QStringLiteral("added");
    case cfg::DiffItem::Change::Removed: return QStringLiteral("removed");
    case cfg::DiffItem::Change::Changed: break;
    }
    return QStringLiteral("changed");
}

// A key for scripts that does not change with the wording of the titles.
QString areaKey(cfg::DiffArea area)
{
    // Bytes shares the final return, which also catches an area without a key of its own. Renaming
    // a key breaks scripts that read the JSON, while the titles may change freely.
    switch (area) {
    case cfg::DiffArea::Model: return QStringLiteral("model");
    case cfg::DiffArea::Version: return QStringLiteral("version");
    case cfg::DiffArea::Type: return QStringLiteral("type");
    case cfg::DiffArea::PrintTemplate: return QStringLiteral("printTemplate");
    case cfg::DiffArea::Indicator: return QStringLiteral("indicator");
    case cfg::DiffArea::LastMeas: return QStringLiteral("measurements");
    case cfg::DiffArea::Notepad: return QStringLiteral("notepad");
    case cfg::DiffArea::Bytes: break;
    }
    return QStringLiteral("bytes");
}

}  // namespace

// Loads both snapshots, compares them and prints the text. The status is ExitOk whether or not
// they differ, so a script has to look at "differences", which is an empty array for equal files.
int RunDiff(const Arguments& a, Reporter& r)
{
    TEEP::ImageArray first{}, second{};
    // Pairs each image with its file, so that both go through the same check. The first file that
    // fails ends the command, and the second is then not opened.
    for (auto [image, file] : {std::pair{&first, a.file}, std::pair{&second, a.secondFile}}) {
        QString reason;
        if (!LoadSnapshot(file, a.force, image, &reason)) {
            r.error(QStringLiteral("%1 %2: %3").arg(QString::fromUtf8(MyConsts::sErrReadFile), file, reason));
            return ExitUsage;
        }
    }
    const cfg::ImageView va(first.data(), first.size()), vb(second.data(), second.size());
    const bool marker = cfg::VersionMarkerPresent(ProgramFolder());
    // The text in Russian whatever the locale of the run; JSON values with a decimal point.
    const cfg::SnapshotComparison c = cfg::CompareSnapshots(va, vb, marker, QLocale(QLocale::Russian, QLocale::Russia));
    for (const QString& line : cfg::ComparisonText(c, a.file, a.secondFile))
        r.line(line);
    if (r.json()) {
        QJsonArray items;
        // The values in the items are already formatted text, so the comparison is run again with
        // the C locale instead of converting the Russian result.
        for (const cfg::DiffItem& i : cfg::CompareSnapshots(va, vb, marker, QLocale::c()).items) {
            QJsonObject o;
            o["area"] = areaKey(i.area);
            o["title"] = cfg::DiffAreaTitle(i.area);
            o["change"] = changeName(i.change);
            o["where"] = i.where;
            o["before"] = i.before;
            o["after"] = i.after;
            items.append(o);
        }
        QJsonObject o;
        o["first"] = a.file;
        o["second"] = a.secondFile;
        // The model classes come from the first comparison; only the items are taken from the
        // second.
        o["firstClass"] = c.first.modelClass;
        o["secondClass"] = c.second.modelClass;
        o["differences"] = items;
        r.result(o, ExitOk);
    }
    return ExitOk;
}

// Template and indication share one function, which tells them apart by a.command.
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
    // Reached only with a value outside the enumeration.
    return ExitUsage;
}

}  // namespace cli
