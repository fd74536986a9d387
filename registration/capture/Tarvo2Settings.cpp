/*
 * Finds or creates the settings file, moves values between it and the window's structures, and
 * works out journal paths and column widths. PrepareSettingsFile settles the location first; the
 * folder it returns is the one relative journal names are resolved against. ReadStartSettings then
 * reads the values through TIniPlus. At close, CloseSettingValues lays them out in a fixed order,
 * and ChangedSettings compares two such lists place by place so that only the differences are
 * written.
 */
#include "Tarvo2Settings.h"

#include "SafeSave.h"

#include "IniPlus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

// The resources live in a static library, so their registration is pulled in from here.
static void initTarvo2Resources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
    // tarvo.
    Q_INIT_RESOURCE(Tarvo2);
}

#ifdef Q_OS_WIN
// Qt's switch for file permissions from the access lists.
extern Q_CORE_EXPORT int qt_ntfs_permission_lookup;
#endif

namespace tarvo {

namespace {

const QString kConfig = QStringLiteral("Config");
const QString kColumns = QStringLiteral("Columns");
const QString kView = QStringLiteral("View");
const QString kRecent = QStringLiteral("Recent");

QString resourcePath(const QString& type, const QString& name)
{
    // A local static is initialised once, so the resources are registered when the first path is
    // built and before any caller opens a file with it.
    static const bool registered = (initTarvo2Resources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/") + type + QLatin1Char('/') + name;
}

bool writeNewFile(const QString& path, const QByteArray& bytes)
{
    // Never over an existing file: the user's settings win over any default.
    if (QFileInfo::exists(path))
        return false;
    return ardvik::SaveFileSafely(path, bytes, nullptr);
}

}  // namespace

QByteArray DefaultSettingsBytes()
{
    QFile file(resourcePath(kDefaultSettingsType, kDefaultSettingsName));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool SaveResourceToFile(const QString& resourceType, const QString& resourceName, const QString& path)
{
    QFile resource(resourcePath(resourceType, resourceName));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    return ardvik::SaveFileSafely(path, resource.readAll(), nullptr);
}

// Our installation puts the default settings under share/tarvo2 beside bin/. An installed
// program keeps its settings per user, also for a user who could write into its folder.
// Whether this user may write the file. On Windows both its read-only attribute and its access
// list: a file under Program Files has no read-only attribute, but an ordinary user may not
// write it. Qt looks at one or the other.
static bool MayWrite(const QString& path)
{
    if (!QFileInfo(path).isWritable())
        return false;
#ifdef Q_OS_WIN
    // The switch is a process-wide counter: each increment needs its decrement, and a return
    // between the two would leave the lookup on for the whole program. A new QFileInfo is made so
    // that the question is asked again with the lookup on.
    ++qt_ntfs_permission_lookup;
    const bool allowed = QFileInfo(path).isWritable();
    --qt_ntfs_permission_lookup;
    return allowed;
#else
    return true;
#endif
}

static bool IsInstalledProgram(const QString& programDir)
{
    // The shipped default file alone decides, whatever the access rights: for a program in
    // /opt/x/bin it is /opt/x/share/tarvo2/Tarvo2.Ini.
    return QFileInfo::exists(QDir(programDir).filePath(QStringLiteral("../share/tarvo2/") + kSettingsFileName));
}

QString DefaultJournalFolder()
{
    // Without a documents folder the result is empty, which PrepareSettingsFile, given it as
    // journalDir, takes as journals kept beside the settings.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QString() : QDir(documents).filePath(kJournalFolderName);
}

SettingsLocation PrepareSettingsFile(const QString& programDir, const QString& userDir, const QString& journalDir)
{
    SettingsLocation loc;
    const QString programFile = QDir(programDir).filePath(kSettingsFileName);
    const QFileInfo programInfo(programFile);
    const bool installed = IsInstalledProgram(programDir);

    if (!installed && programInfo.exists() && MayWrite(programFile)) {
        loc.path = programFile;
        loc.folder = QDir(programDir).absolutePath();
        loc.writable = true;
        return loc;
    }
    // SaveResourceToFile replaces whatever is at the path, so the test that no file exists must
    // come before it. If the file cannot be created, control falls through to the per-user folder.
    if (!installed && !programInfo.exists() && QFileInfo(programDir).isDir()
        && SaveResourceToFile(kDefaultSettingsType, kDefaultSettingsName, programFile)) {
        loc.path = programFile;
        loc.folder = QDir(programDir).absolutePath();
        loc.writable = true;
        return loc;
    }

    // The program's folder is not ours to write (an installed program): the user's own folder.
    if (!userDir.isEmpty() && QDir().mkpath(userDir)) {
        const QString userFile = QDir(userDir).filePath(kSettingsFileName);
        const QFileInfo userInfo(userFile);
        bool ready = userInfo.exists();
        if (!ready) {
            // Settings already in the program's folder are carried over to the user's new file. A
            // program file that is empty or cannot be read leaves seed empty, and the built-in
            // default is used instead.
            QByteArray seed;
            if (programInfo.exists()) {
                QFile f(programFile);
                if (f.open(QIODevice::ReadOnly))
                    seed = f.readAll();
            }
            ready = seed.isEmpty() ? SaveResourceToFile(kDefaultSettingsType, kDefaultSettingsName, userFile)
                                   : writeNewFile(userFile, seed);
        }
        // Only the per-user branches move the journals. oldFolder then remembers the settings
        // folder for JournalNameAtStart; without a journalDir it stays empty, which turns that
        // search off.
        const auto journalsApart = [&loc, &userDir, &journalDir] {
            loc.folder = QDir(userDir).absolutePath();
            if (!journalDir.isEmpty()) {
                loc.oldFolder = loc.folder;
                loc.folder = QDir(journalDir).absolutePath();
            }
        };
        if (ready && MayWrite(userFile)) {
            loc.path = userFile;
            journalsApart();
            loc.writable = true;
            return loc;
        }
        // The user's file can be read but not written: it is used all the same, with writable left
        // false.
        if (ready && QFileInfo(userFile).isReadable()) {
            loc.path = userFile;
            journalsApart();
            return loc;
        }
    }

    // Nowhere to write: read what there is and keep it to this run.
    if (programInfo.exists() && programInfo.isReadable()) {
        loc.path = programFile;
        loc.folder = QDir(programDir).absolutePath();
        return loc;
    }
    // path stays empty here, so the settings come from fallbackContent, and folder still gives
    // relative journal names a place.
    loc.folder = userDir.isEmpty() ? QDir(programDir).absolutePath() : QDir(userDir).absolutePath();
    loc.fallbackContent = DefaultSettingsBytes();
    return loc;
}

QString JournalNameAtStart(const QString& storedName, const SettingsLocation& loc)
{
    // A journal in the new folder wins over one of the same name in the old.
    if (loc.oldFolder.isEmpty() || QFileInfo(storedName).isAbsolute()
        || QFileInfo::exists(ResolveJournalPath(storedName, loc.folder)))
        return storedName;
    const QString old = ResolveJournalPath(storedName, loc.oldFolder);
    // The full path is needed because a relative name would later be resolved in the new folder.
    // Found in neither place, the name stays relative and so belongs to the new folder.
    return QFileInfo::exists(old) ? QFileInfo(old).absoluteFilePath() : storedName;
}

std::optional<quint16> DeviceNumberFromText(const QString& text)
{
    bool ok = false;
    // Parsed wide and then checked, so 70000 is turned down by the range and not cut to 16 bits.
    // Base 10 is given so that "010" means 10, not octal 8.
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < 0 || v > 65535)
        return std::nullopt;
    return quint16(v);
}

std::optional<quint16> DeviceNumberFromValue(double value)
{
    // NaN would pass both range comparisons below, as each is false for it, and converting it to
    // an integer is undefined.
    if (!std::isfinite(value))
        return std::nullopt;
    // Rounding comes before the range check: 65535.4 gives 65535 and is accepted, 65535.5 gives
    // 65536 and is refused, and -0.4 gives 0.
    const double r = std::round(value);
    if (r < 0 || r > 65535)
        return std::nullopt;
    return quint16(r);
}

StartSettings ReadStartSettings(const TIniPlus& ini, const QString& currentPort, const QString& currentJournal)
{
    StartSettings s;
    s.port = ini.ReadString(kConfig, QStringLiteral("COM"), currentPort);
    s.journalName = ini.ReadString(kConfig, QStringLiteral("FileName"), currentJournal);
    s.deviceNumber =
        DeviceNumberFromText(ini.ReadString(kConfig, QStringLiteral("DeviceNumber"), QString())).value_or(0);
    for (int i = 0; i < kColumnCount; ++i) {
        s.columnNames[i] = ini.ReadString(kColumns, QString::number(i), QString());
        // Columns before the first value column are shown whatever the file says.
        s.shown[i] = i < kFirstValueColumn ? true : ini.ReadBool(kView, QString::number(i), true);
    }
    // Places are numbered from 1 and empty ones are skipped, so with only File1 and File3 filled
    // the list has two entries.
    for (int i = 1; i <= kRecentJournals; ++i) {
        const QString name = ini.ReadString(kRecent, QStringLiteral("File%1").arg(i), QString()).trimmed();
        if (!name.isEmpty())
            s.recent << name;
    }
    return s;
}

std::vector<SettingValue> CloseSettingValues(const CloseSettings& s)
{
    std::vector<SettingValue> out;
    out.push_back({kConfig, QStringLiteral("COM"), s.port});
    out.push_back({kConfig, QStringLiteral("FileName"), s.journalName});
    out.push_back({kConfig, QStringLiteral("DeviceNumber"), QString::number(s.deviceNumber)});
    for (int i = kFirstValueColumn; i < kColumnCount; ++i)
        out.push_back({kView, QString::number(i), s.shown[std::size_t(i)] ? QStringLiteral("1") : QStringLiteral("0")});
    // Places beyond the end of the list are not mentioned, so this list alone does not empty them
    // in the file.
    for (int i = 0; i < std::min(int(s.recent.size()), kRecentJournals); ++i)
        out.push_back({kRecent, QStringLiteral("File%1").arg(i + 1), s.recent[i]});
    return out;
}

std::vector<SettingValue> ChangedSettings(const CloseSettings& base, const CloseSettings& now)
{
    // The same keys in the same order, the recent journals as all their places: a place the
    // list no longer fills is emptied.
    const auto values = [](const CloseSettings& s) {
        // The recent names are taken out and put back as kRecentJournals places, so the length
        // does not depend on the settings. value(i) gives an empty string past the end: going from
        // A, B to A alone, File2 changes from B to empty and is written.
        CloseSettings fixed = s;
        fixed.recent.clear();
        std::vector<SettingValue> v = CloseSettingValues(fixed);
        for (int i = 0; i < kRecentJournals; ++i)
            v.push_back({kRecent, QStringLiteral("File%1").arg(i + 1), s.recent.value(i)});
        return v;
    };
    const std::vector<SettingValue> before = values(base);
    const std::vector<SettingValue> after = values(now);
    std::vector<SettingValue> out;
    // Comparing by index works only because both lists have the same keys in the same order.
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i])
            out.push_back(after[i]);
    return out;
}

namespace {

bool writeValues(TIniPlus& ini, const std::vector<SettingValue>& values)
{
    bool ok = true;
    // &= does not short-circuit, so a value that fails does not stop the ones after it from being
    // written.
    for (const SettingValue& v : values)
        ok &= ini.WriteString(v.section, v.key, v.text);
    return ok;
}

}  // namespace

bool WriteCloseSettings(TIniPlus& ini, const CloseSettings& s)
{
    return writeValues(ini, CloseSettingValues(s));
}

bool WriteChangedSettings(TIniPlus& ini, const CloseSettings& base, const CloseSettings& now)
{
    return writeValues(ini, ChangedSettings(base, now));
}

QString ResolveJournalPath(const QString& journalName, const QString& settingsFolder)
{
    // An empty name stays empty instead of turning into the path of the folder itself.
    if (journalName.isEmpty() || QDir::isAbsolutePath(journalName) || settingsFolder.isEmpty())
        return journalName;
    return QDir(settingsFolder).filePath(journalName);
}

QStringList RecentJournalsAfter(const QStringList& recent, const QString& name, const QString& settingsFolder)
{
    const auto key = [&settingsFolder](const QString& n) {
        return QFileInfo(ResolveJournalPath(n, settingsFolder)).absoluteFilePath();
    };
    QStringList out;
    if (!name.trimmed().isEmpty())
        out << name;
    for (const QString& r : recent) {
        // The limit counts the new name too. With eight entries, a new name pushes out the last
        // one, while a name already listed only moves to the front.
        if (out.size() == kRecentJournals)
            break;
        if (r.trimmed().isEmpty())
            continue;
        bool twice = false;
        for (const QString& o : out)
            twice = twice || key(o) == key(r);
        if (!twice)
            out << r;
    }
    return out;
}

std::array<int, kColumnCount> LayoutColumnWidths(const std::array<bool, kColumnCount>& shown, int clientWidth)
{
    int n = 0;
    for (bool on : shown)
        if (on)
            ++n;
    // Avoids a division by zero when no column is shown.
    if (n == 0)
        n = 1;
    // A shown column never gets a width of 0 or less, which would hide it for good in a very
    // narrow window.
    const int a = std::max(1, (clientWidth - 2) / n);
    std::array<int, kColumnCount> out;
    for (int i = 0; i < kColumnCount; ++i)
        out[i] = shown[i] ? a : kHiddenWidth;
    // With a client width of 802 and ten columns shown, a is 80, column 0 gets 40 and column 1
    // gets 80 + 40 - 10 = 110. In a very narrow window the second sum goes negative, so it needs
    // its own lower bound of 1.
    out[0] = std::max(1, a / 2);
    out[1] = std::max(1, a + a / 2 - 10);
    return out;
}

std::array<int, kColumnCount> LayoutColumnWidths(const std::array<bool, kColumnCount>& shown, int clientWidth,
                                                 const std::array<int, kColumnCount>& least)
{
    std::array<int, kColumnCount> out = LayoutColumnWidths(shown, clientWidth);
    // A shown column is at least 1 wide here and a hidden one is kHiddenWidth, so the sign tells
    // them apart; raising a hidden column to its least width would make it appear.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] > 0)
            out[i] = std::max(out[i], least[i]);
    return out;
}

}  // namespace tarvo
