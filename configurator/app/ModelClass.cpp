/*
 * Works out an analyser's model class, access flag and version text from its memory image, and
 * maps a class or a page to visible pages, buttons and address ranges. ModelClassOfImage comes
 * first in that path: its modelClass is the number that VisiblePages, ReadFullEnabled, ReadPlanFor
 * and FullSnapshotRange take, and VersionText takes the access flag. Nothing is kept between
 * calls, and only VersionMarkerPresent looks outside its arguments.
 */
#include "ModelClass.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace cfg {

namespace {

constexpr int kVersionText = 2032;   // 8 characters (types with the access flag)
constexpr int kFamilyLetter = 2040;  // "r", "s" or "v"
constexpr int kVersionChar = 2041;   // "5": access flag of a snapshot with an unknown type
constexpr int kVersionDigit = 2042;  // "7" or "8"
constexpr int kTypeByte = 2045;

std::uint8_t at(ImageView image, int address)
{
    // A negative address becomes a huge size_t, so it reads as 0 just like one past the end; a
    // short or empty image needs no separate check in the functions below.
    return std::size_t(address) < image.size() ? image[std::size_t(address)] : 0;
}

QString analyserText(ImageView image, int address, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t b = at(image, address + i);
        // The end of the image stops the loop too, since at() returns 0 there.
        if (b == 0)
            break;  // the edit shows the text up to its end mark
        bytes.append(char(b));
    }
    // main() ends the program at start when this encoding is missing, so decoding can rely on it
    // here.
    QStringDecoder decode("windows-1251");
    return decode(bytes);
}

std::vector<std::uint16_t> withVersion(std::uint16_t first, std::uint16_t last)
{
    // Two first-last pairs in one flat list: the version bytes 2040 to 2044, then the page's own
    // range.
    return {2040, 2044, first, last};
}

}  // namespace

Classification ModelClassOfType(std::uint8_t type)
{
    switch (type) {
    case 0: return {0, false};
    case 1: case 2: return {2, false};
    case 3: case 5: case 7: return {3, false};
    case 10: case 12: return {3, true};
    case 4: case 6: case 8: return {4, false};
    case 11: case 13: return {4, true};
    case 64: case 65: return {5, false};
    case 66: return {5, true};
    default: return {1, false};
    }
}

Classification ModelClassOfImage(ImageView image)
{
    Classification c = ModelClassOfType(at(image, kTypeByte));
    // Only type 0 and types missing from the table go on to the letters. Type 200 with 'v' at 2040
    // and '7' at 2042 starts as class 1 and ends as 3; with 'r' it stays 1.
    if (c.modelClass >= 2)
        return c;
    const std::uint8_t family = at(image, kFamilyLetter);
    if (family == 's')
        c.modelClass = 5;
    else if (family == 'v')
        c.modelClass = at(image, kVersionDigit) == '7' ? 3 : 4;
    c.accessFlag = at(image, kVersionChar) == '5';
    return c;
}

std::optional<std::array<bool, kPageCount>> VisiblePages(int modelClass)
{
    switch (modelClass) {
    case 1: return std::array<bool, kPageCount>{true, false, false, false, false};
    case 2: case 3: case 4: return std::array<bool, kPageCount>{true, true, true, true, true};
    case 5: return std::array<bool, kPageCount>{true, false, false, true, true};
    // Unlike an array of false values, nullopt tells the caller that this class, 0 for example,
    // decides nothing about the pages.
    default: return std::nullopt;
    }
}

std::optional<bool> ReadFullEnabled(int modelClass)
{
    switch (modelClass) {
    case 1: return false;
    case 2: case 3: case 4: case 5: return true;
    default: return std::nullopt;
    }
}

ButtonRules ButtonRulesForPage(int page)
{
    switch (page) {
    case PageMain: return {true, false, false};
    case PagePrint: case PageExtInd: return {true, true, true};
    case PageLastMeas: case PagePad: return {true, true, false};
    default: return {true, true, true};
    }
}

ReadPlan ReadPlanFor(int modelClass, int page)
{
    ReadPlan p;
    if (modelClass == 2) {
        if (page == PageMain) {
            p.transfer = true;
            p.code = OpVersion;
            p.ranges = {2040, 2044};
            p.clearClockFirst = true;
        }
        // Set for every page of class 2, so the main page's plan carries both transfer and
        // notSupported.
        p.notSupported = true;
        return p;
    }
    if (modelClass < 3 || modelClass > 5)
        return p;
    switch (page) {
    case PageMain:
        p.transfer = true;
        p.code = OpVersion;
        p.ranges = {2032, 2047};
        p.refreshClockFirst = true;
        break;
    case PagePrint:
        if (modelClass != 5) {
            p.transfer = true;
            p.code = OpPrintRead;
            p.ranges = {192, 1229};
        }
        break;
    case PageExtInd:
        if (modelClass != 5) {
            p.transfer = true;
            p.code = OpExtIndRead;
            p.ranges = {180, 187};
        }
        break;
    case PageLastMeas:
        p.transfer = true;
        p.code = OpLastMeasRead;
        p.ranges = modelClass == 5 ? withVersion(8382, 20216) : withVersion(15382, 20800);
        break;
    case PagePad:
        // Class 3 matches neither branch, so its plan for this page keeps the defaults.
        if (modelClass == 4) {
            p.transfer = true;
            p.code = OpPadRead;
            p.ranges = withVersion(20800, 23519);
        } else if (modelClass == 5) {
            p.transfer = true;
            p.code = OpPadRead;
            p.ranges = withVersion(7168, 8382);
        }
        break;
    default:
        break;
    }
    return p;
}

std::vector<std::uint16_t> WriteRangeFor(int page)
{
    switch (page) {
    case PagePrint: return {192, 1229};
    case PageExtInd: return {180, 187};
    default: return {};
    }
}

std::vector<std::uint16_t> FullSnapshotRange(int modelClass)
{
    switch (modelClass) {
    case 2: return {0, 0x3FFF};
    case 3: case 4: case 5: return {0, 0x87FF};
    default: return {};
    }
}

QString VersionText(ImageView image, bool accessFlag, bool markerFilePresent)
{
    const std::uint8_t family = at(image, kFamilyLetter);
    // The marker wins over the access flag, and the flag over the family letter. With the marker,
    // the bytes "v57" followed by 0 give "movv57".
    if (markerFilePresent)
        return QString::fromLatin1(family == 'v' ? "mov" : "tar") + analyserText(image, kFamilyLetter, 5);
    if (accessFlag)
        return analyserText(image, kVersionText, 8);
    switch (family) {
    case 'r': return QStringLiteral("ardvik48");
    case 's': return QStringLiteral("tarvo48");
    case 'v': return at(image, kVersionDigit) == '8' ? QStringLiteral("movena48") : QStringLiteral("movena47");
    default: return QString();
    }
}

bool VersionMarkerPresent(const QString& programFolder)
{
    return QFileInfo::exists(QDir(programFolder).filePath(QStringLiteral("fut")));
}

QString SuggestedSnapshotName(std::uint16_t device, const QDateTime& now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    // Numbers are not padded: month 3, day 5, hour 7 and minute 4 end the name in 3-5_7-4, so
    // names do not sort by time.
    return QStringLiteral("%1_%2-%3-%4_%5-%6")
        .arg(device).arg(d.year()).arg(d.month()).arg(d.day()).arg(t.hour()).arg(t.minute());
}

}  // namespace cfg
