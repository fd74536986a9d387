#pragma once
// How the configurator classifies an analyser and where each page's data lie in its memory:
// model classes and the access flag, the pages each class offers, the address ranges that the
// transfer buttons move, the version text and the suggested snapshot file name.

#include "ImageArea.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace cfg {

// Pages of the main window in their fixed order (page index = value).
enum Page : int { PageMain = 0, PagePrint = 1, PageExtInd = 2, PageLastMeas = 3, PagePad = 4 };
inline constexpr int kPageCount = 5;

// Operation codes kept in EEP1.Tag: the kind of the running or last transfer.
enum OpCode : int {
    OpFullSnapshot = 0,
    OpVersion = 1,
    OpPrintRead = 2,
    OpExtIndRead = 3,
    OpLastMeasRead = 4,
    OpPadRead = 5,
    OpWrite = 11,        // write to an analyser without the access flag
    OpAccessWrite = 20,  // write to an analyser with the access flag (EndAccess afterwards)
};
// Which button stops a running transfer of this code.
inline bool StoppedByRead(int code)
{
    return code >= 1 && code <= 9;
}
inline bool StoppedByWrite(int code)
{
    return code > 10;
}
inline bool StoppedByReadFull(int code)
{
    return code == 0;
}

struct Classification {
    int modelClass = devlink::ClassNone;  // a devlink::ModelClass
    bool accessFlag = false;
    bool operator==(const Classification&) const = default;
};

// Type byte -> class and access flag.
Classification ModelClassOfType(std::uint8_t type);
// Class of a loaded snapshot: by its type byte (devlink::kTypeByteAddress), else by the family
// letter and the version digit, with the access flag from the version character.
Classification ModelClassOfImage(ImageView image);

// Why a loaded file is no snapshot this program saves (Russian, for the read message): a
// snapshot is taken and saved only of an analyser of class 2 to 5, so a file of class 0 or 1
// (a type byte no analyser reports, no family letters) is something else named .bin. Empty
// for a snapshot.
QString SnapshotProblem(ImageView image);

// Visible pages of a class; nullopt for class 0 (pages stay as they are).
std::optional<std::array<bool, kPageCount>> VisiblePages(int modelClass);
// Whether "Сделать полный снимок прибора" is offered; nullopt when the class leaves it as it is.
std::optional<bool> ReadFullEnabled(int modelClass);

// Enabled state of btnOpen, btnSave and btnWrite for the active page (btnRead is always enabled).
struct ButtonRules {
    bool open = true;
    bool save = true;
    bool write = true;
    bool operator==(const ButtonRules&) const = default;
};
ButtonRules ButtonRulesForPage(int page);

// What btnRead does on a page for a class (after identification and the access check).
struct ReadPlan {
    bool transfer = false;  // StartRead with `ranges` and operation code `code`
    int code = 0;
    std::vector<std::uint16_t> ranges;  // first, last, first, last, ...
    bool refreshClockFirst = false;     // read the analyser's clock before the transfer
    bool clearClockFirst = false;       // forget the shown clock before the transfer
    bool notSupported = false;  // "Версия прибора не поддерживает это действие" (after any transfer)
};
ReadPlan ReadPlanFor(int modelClass, int page);

// The range btnWrite writes from a page; empty for pages that have nothing to write.
std::vector<std::uint16_t> WriteRangeFor(int page);
// The full snapshot of a class; empty when the class has none.
std::vector<std::uint16_t> FullSnapshotRange(int modelClass);

// The version text: with the marker file "fut", "mov"/"tar" and the five version letters; with the
// access flag, the eight characters of devlink::kVersionTextArea; else the family name from the
// family letter.
// The analyser's characters are read in code page 1251, up to the first NUL.
QString VersionText(ImageView image, bool accessFlag, bool markerFilePresent);
// Whether the marker file "fut" exists in the given folder.
bool VersionMarkerPresent(const QString& programFolder);

// device_year-month-day_hour-minute, numbers without leading zeros ("5_2026-3-7_9-5").
QString SuggestedSnapshotName(std::uint16_t device, const QDateTime& now);

}  // namespace cfg
