#pragma once
// The register's settings: where Tarvo2.Ini lives, its built-in default, and what the window
// reads from it and writes back at close.

#include "JournalFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

class TIniPlus;

namespace tarvo {

constexpr int kDefaultColWidth = 64;
constexpr int kHiddenWidth = -1;

inline const QString kSettingsFileName = QStringLiteral("Tarvo2.Ini");
inline const QString kDefaultJournalName = QStringLiteral("Новый") + QStringLiteral(".txt");
inline const QString kDefaultPort = QStringLiteral("COM1");

// The built-in default settings file, as a resource of type "TXTFILE" and name "INIFILE1".
inline const QString kDefaultSettingsType = QStringLiteral("TXTFILE");
inline const QString kDefaultSettingsName = QStringLiteral("INIFILE1");
QByteArray DefaultSettingsBytes();

// Writes the program's resource (type, name) byte for byte into path, creating or replacing
// the file. False when the resource is missing or the file cannot be written completely.
bool SaveResourceToFile(const QString& resourceType, const QString& resourceName, const QString& path);

// The journals' own folder of a program that keeps its settings per user: where an operator
// looks, "Тарво-2" in the user's documents (made when a journal first needs it).
inline const QString kJournalFolderName = QStringLiteral("Тарво-2");
QString DefaultJournalFolder();

// Where the settings are read from at start-up and written to at close.
struct SettingsLocation {
    QString path;           // the settings file; empty when none exists or could be made
    QString folder;         // where relative journal names are resolved
    // Where they were resolved before journals had a folder of their own (the per-user settings
    // folder); empty when that is folder itself.
    QString oldFolder;
    bool writable = false;  // the close may write the settings here
    // The settings could not be put into any file: they are read from this (the built-in
    // default, or a file that may not be written) and not written back.
    QByteArray fallbackContent;
};

// The file in the program's folder when it is there and may be written, or can be created
// there from the built-in default (journals beside it); else the one in the per-user folder
// (created from the program folder's read-only file, if any, or from the default), journals in
// journalDir when given, else beside the settings; else read-only settings with nothing
// written. An existing file is never overwritten.
SettingsLocation PrepareSettingsFile(const QString& programDir, const QString& userDir,
                                     const QString& journalDir = QString());

// The journal a start opens: the stored name, except a relative one that is found only where
// relative names were taken before (loc.oldFolder), which stays there: its full path then.
QString JournalNameAtStart(const QString& storedName, const SettingsLocation& loc);

// A device number as the settings or the number box hold it: a whole number 0..65535, else
// nothing (the caller then takes 0).
std::optional<quint16> DeviceNumberFromText(const QString& text);
std::optional<quint16> DeviceNumberFromValue(double value);

// What start-up reads from the settings file.
struct StartSettings {
    QString port;
    QString journalName;  // as stored (may be relative)
    quint16 deviceNumber = 0;
    std::array<QString, kColumnCount> columnNames;
    std::array<bool, kColumnCount> shown{};  // meaningful for columns 5..31; 0..4 always true
    QStringList recent;                      // the journals opened or saved last, newest first (Recent, File1..)
};
StartSettings ReadStartSettings(const TIniPlus& ini, const QString& currentPort, const QString& currentJournal);

// What close writes: Config (port, journal name, device number) and View 5..31; never Columns.
struct CloseSettings {
    QString port;
    QString journalName;
    quint16 deviceNumber = 0;
    std::array<bool, kColumnCount> shown{};
    QStringList recent;
};
// False when a value could not be put into the file (for example a name that code page 1251
// cannot hold); the other values are written all the same.
bool WriteCloseSettings(TIniPlus& ini, const CloseSettings& s);

// One value of the close settings as the file holds it.
struct SettingValue {
    QString section;
    QString key;
    QString text;
    bool operator==(const SettingValue&) const = default;
};
// The values WriteCloseSettings writes, in its order; of the recent journals only those there
// are.
std::vector<SettingValue> CloseSettingValues(const CloseSettings& s);
// The values of `now` that differ from `base`, what the window held when it read or last wrote
// the file. Only these are its own to write: the others may have been changed meanwhile by
// another window on the same file (a second Tarvo2 started by mistake), whose values stay.
std::vector<SettingValue> ChangedSettings(const CloseSettings& base, const CloseSettings& now);
// Writes the changed values into ini (read afresh just before); false as WriteCloseSettings.
bool WriteChangedSettings(TIniPlus& ini, const CloseSettings& base, const CloseSettings& now);

// A relative journal name is taken in the settings file's folder.
QString ResolveJournalPath(const QString& journalName, const QString& settingsFolder);

// The File menu's list of journals opened or saved last.
constexpr int kRecentJournals = 8;
// The list after `name` was opened or saved: `name` first, an earlier entry for the same file
// (compared as ResolveJournalPath gives it, so a relative and an absolute name of one file are
// one entry) dropped, empty names dropped, at most kRecentJournals kept.
QStringList RecentJournalsAfter(const QStringList& recent, const QString& name, const QString& settingsFolder);

// Column widths for a grid whose client width is clientWidth: the shown columns share it,
// column 0 getting half a share and column 1 one and a half less 10 pixels; the others get -1.
// Columns 0 and 1 are taken as shown.
std::array<int, kColumnCount> LayoutColumnWidths(const std::array<bool, kColumnCount>& shown, int clientWidth);
// The same, but no shown column narrower than least[i] (the width its header text needs); the
// grid then scrolls sideways rather than cutting a column's name.
std::array<int, kColumnCount> LayoutColumnWidths(const std::array<bool, kColumnCount>& shown, int clientWidth,
                                                 const std::array<int, kColumnCount>& least);

}  // namespace tarvo
