/*
 * Derives a model class and an access flag from an analyser's memory image, and turns that class
 * and a page number into fixed answers: visible pages, button states and the address ranges to
 * read or write. The functions hold no state and do no transfers; the caller carries out a
 * ReadPlan itself. Address ranges leave here as flat lists of first and last address, both
 * inclusive. Image bytes are read through one helper that tolerates short images.
 */
#include "ModelClass.h"

#include "MemoryMap.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace cfg {

using namespace devlink;

namespace {

// An address past the end reads as 0, so a short or empty image can be classified without a length
// check. A negative address becomes a huge std::size_t and reads as 0 too.
std::uint8_t at(ImageView image, int address)
{
    return std::size_t(address) < image.size() ? image[std::size_t(address)] : 0;
}

QString analyserText(ImageView image, int address, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t b = at(image, address + i);
        if (b == 0)
            break;  // the edit shows the text up to its end mark
        bytes.append(char(b));
    }
    QStringDecoder decode("windows-1251");
    return decode(bytes);
}

std::vector<std::uint16_t> range(MemoryArea area)
{
    return {std::uint16_t(area.first), std::uint16_t(area.last)};
}

// A table read takes the version letters first, so the table is shown with its analyser's version.
std::vector<std::uint16_t> withVersion(MemoryArea table)
{
    return {std::uint16_t(kVersionLetters.first), std::uint16_t(kVersionLetters.last), std::uint16_t(table.first),
            std::uint16_t(table.last)};
}

}  // namespace

Classification ModelClassOfType(std::uint8_t type)
{
    return {modelClassOfType(type), typeHasAccessFlag(type)};
}

// The type byte decides when it gives class 2 or higher. Otherwise the letters do: family 'v' with
// version digit '7' gives Class3, with another digit Class4. With no matching letter the low class
// stays, which SnapshotProblem then reports.
Classification ModelClassOfImage(ImageView image)
{
    Classification c = ModelClassOfType(at(image, kTypeByteAddress));
    if (c.modelClass >= Class2)
        return c;
    const std::uint8_t family = at(image, kFamilyLetterAddress);
    if (family == 's')
        c.modelClass = Class5;
    else if (family == 'v')
        c.modelClass = at(image, kVersionDigitAddress) == '7' ? Class3 : Class4;
    // Replaces the flag that came with the type byte, even when no family letter matched.
    c.accessFlag = at(image, kVersionCharAddress) == '5';
    return c;
}

// In a file too short to hold the type byte, the message shows the value 0.
QString SnapshotProblem(ImageView image)
{
    if (ModelClassOfImage(image).modelClass >= Class2)
        return {};
    return QStringLiteral("файл не похож на снимок прибора: в нём нет известного анализатора (байт типа по адресу "
                          "%1 — %2)")
        .arg(kTypeByteAddress)
        .arg(at(image, kTypeByteAddress));
}

// The array is indexed by Page. Class5 hides the template and indicator pages, for which
// ReadPlanFor plans no transfer either.
std::optional<std::array<bool, kPageCount>> VisiblePages(int modelClass)
{
    switch (modelClass) {
    case ClassUnknown: return std::array<bool, kPageCount>{true, false, false, false, false};
    case Class2:
    case Class3:
    case Class4: return std::array<bool, kPageCount>{true, true, true, true, true};
    case Class5: return std::array<bool, kPageCount>{true, false, false, true, true};
    default: return std::nullopt;
    }
}

std::optional<bool> ReadFullEnabled(int modelClass)
{
    switch (modelClass) {
    case ClassUnknown: return false;
    case Class2:
    case Class3:
    case Class4:
    case Class5: return true;
    default: return std::nullopt;
    }
}

// The values stand in the order open, save, write. The pages with write off are those for which
// WriteRangeFor returns nothing.
ButtonRules ButtonRulesForPage(int page)
{
    switch (page) {
    case PageMain: return {true, false, false};
    case PagePrint:
    case PageExtInd: return {true, true, true};
    case PageLastMeas:
    case PagePad: return {true, true, false};
    default: return {true, true, true};
    }
}

// A page that the class cannot read gets a default plan with transfer false, so the caller must
// test that flag before using code or ranges.
ReadPlan ReadPlanFor(int modelClass, int page)
{
    ReadPlan p;
    const auto read = [&p](int code, std::vector<std::uint16_t> ranges) {
        p.transfer = true;
        p.code = code;
        p.ranges = std::move(ranges);
    };
    // On the main page a class 2 plan has both transfer and notSupported set: the version letters
    // are read first, then the message is due.
    if (modelClass == Class2) {
        if (page == PageMain) {
            read(OpVersion, range(kVersionLetters));
            p.clearClockFirst = true;
        }
        p.notSupported = true;
        return p;
    }
    if (modelClass < Class3 || modelClass > Class5)
        return p;
    const bool editors = modelClass != Class5;  // class 5 keeps no print template and indicators
    switch (page) {
    case PageMain:
        read(OpVersion, range(kVersionBlock));
        p.refreshClockFirst = true;
        break;
    case PagePrint:
        if (editors)
            read(OpPrintRead, range(kPrintArea));
        break;
    case PageExtInd:
        if (editors)
            read(OpExtIndRead, range(kIndicatorArea));
        break;
    case PageLastMeas:
        read(OpLastMeasRead, withVersion(modelClass == Class5 ? kLastMeasTable5 : kLastMeasTable));
        break;
    case PagePad:
        // Class3 matches neither branch, so its notepad page gets no transfer.
        if (modelClass == Class4)
            read(OpPadRead, withVersion(kNotepadTable));
        else if (modelClass == Class5)
            read(OpPadRead, withVersion(kNotepadTable5));
        break;
    default: break;
    }
    return p;
}

// The class is not looked at here; the addresses are the same for each class that shows these
// pages.
std::vector<std::uint16_t> WriteRangeFor(int page)
{
    switch (page) {
    case PagePrint: return range(kPrintArea);
    case PageExtInd: return range(kIndicatorArea);
    default: return {};
    }
}

std::vector<std::uint16_t> FullSnapshotRange(int modelClass)
{
    switch (modelClass) {
    case Class2: return range(kSnapshotArea2);
    case Class3:
    case Class4:
    case Class5: return range(kSnapshotArea);
    default: return {};
    }
}

// The marker file wins over the access flag, and the flag over the family name. With the marker, a
// family letter other than 'v' gives the prefix "tar". An unknown letter gives an empty text only
// when neither marker nor flag is set.
QString VersionText(ImageView image, bool accessFlag, bool markerFilePresent)
{
    const std::uint8_t family = at(image, kFamilyLetterAddress);
    if (markerFilePresent)
        return QString::fromLatin1(family == 'v' ? "mov" : "tar")
            + analyserText(image, kVersionLetters.first, kVersionLetters.size());
    if (accessFlag)
        return analyserText(image, kVersionTextArea.first, kVersionTextArea.size());
    switch (family) {
    case 'r': return QStringLiteral("ardvik48");
    case 's': return QStringLiteral("tarvo48");
    case 'v': return at(image, kVersionDigitAddress) == '8' ? QStringLiteral("movena48") : QStringLiteral("movena47");
    default: return QString();
    }
}

// Only existence counts: the content is not read, and a folder of that name would do as well.
bool VersionMarkerPresent(const QString& programFolder)
{
    return QFileInfo::exists(QDir(programFolder).filePath(QStringLiteral("fut")));
}

// The name is exact to the minute, so two snapshots of one device within the same minute get the
// same suggestion.
QString SuggestedSnapshotName(std::uint16_t device, const QDateTime& now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    return QStringLiteral("%1_%2-%3-%4_%5-%6")
        .arg(device)
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute());
}

}  // namespace cfg
