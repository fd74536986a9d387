// The built-in default settings, where the settings file goes, what start-up reads from it
// and what close writes back, and the column widths.

#include "IniPlus.h"
#include "Tarvo2Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace tarvo;

namespace {

// The default file as the operators' documentation lists it, line by line.
QByteArray expectedDefault()
{
    // The trailing blanks belong to the file and count in the byte comparison, so an editor must
    // not trim them. Reading the settings drops them again, as the StartSettings test shows for
    // column 5.
    const char16_t* names[] = {u"№ с",
                               u"Проба",
                               u"Дата",
                               u"Время",
                               u"Градуировка",
                               u"Темпер.,°С ",
                               u"Спирт,%    ",
                               u"Экстракт,% ",
                               u"Экстр.сахар,%",
                               u"Плотность",
                               u"Пл.спирт,г/мл",
                               u"Пл.экстр,г/мл",
                               u"Пл.относит. ",
                               u"Спирт,об%  ",
                               u"Экстракт,г/кг",
                               u"Экстракт,г/л ",
                               u"Сахар,%      ",
                               u"Сахар, г/л  ",
                               u"ЭНС        ",
                               u"Дейст.ст.сбраж. ",
                               u"Вид.ст.сбраж. ",
                               u"Видимый экст. ",
                               u"ВС, спирт",
                               u"Доп.пок.2  ",
                               u"Доп.пок.3  ",
                               u"Доп.пок.4  ",
                               u"Кол-во ккал.",
                               u"ВС, имитатор",
                               u"Экстр. вина,%",
                               u"ТК, г/л        ",
                               u"Доп.пок.5  ",
                               u"Доп.пок.6  "};
    // Lines end in CR LF and an empty line parts the sections; both are written out here because
    // the comparison is by bytes, not by keys and values.
    QString text = QStringLiteral("[Config]\r\nCOM=COM1\r\nFileName=Новый.txt\r\nDeviceNumber=0\r\n\r\n[Columns]\r\n");
    for (int i = 0; i < 32; ++i)
        text += QString::number(i) + QLatin1Char('=') + QString::fromUtf16(names[i]) + QStringLiteral("\r\n");
    text += QStringLiteral("\r\n[View]\r\n");
    // The View section begins at key 5: columns 0 to 4 have no switch in the file. Of the others
    // only 5, 6, 7 and 9 are on.
    for (int i = 5; i < 32; ++i)
        text += QString::number(i) + QLatin1Char('=') + QLatin1Char(i == 5 || i == 6 || i == 7 || i == 9 ? '1' : '0')
            + QStringLiteral("\r\n");
    // Code page 1251 has one byte for each of these characters, the Cyrillic letters and the signs
    // № and ° included, so the length in bytes equals the length of the text.
    return cp1251(text);
}

}  // namespace

TEST(DefaultSettings, IsTheDocumentedFileByteForByte)
{
    const QByteArray bytes = DefaultSettingsBytes();
    // Checked apart from the content, so that a lost or added byte shows as a plain number before
    // the long comparison.
    EXPECT_EQ(bytes.size(), 740);
    EXPECT_EQ(bytes, expectedDefault());

    QTemporaryDir dir;
    const QString path = dir.filePath("out.ini");
    ASSERT_TRUE(SaveResourceToFile(kDefaultSettingsType, kDefaultSettingsName, path));
    EXPECT_EQ(readAll(path), bytes);
    // The file is created or overwritten.
    writeAll(path, "something else, longer than nothing");
    ASSERT_TRUE(SaveResourceToFile(kDefaultSettingsType, kDefaultSettingsName, path));
    EXPECT_EQ(readAll(path), bytes);
    // An unknown resource must be noticed before the target is opened for writing, or at least
    // leave nothing behind: an empty settings file would later pass for an existing one.
    EXPECT_FALSE(SaveResourceToFile(kDefaultSettingsType, QStringLiteral("NOSUCH"), dir.filePath("x.ini")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.ini")));
}

TEST(SettingsLocation, ProgramFolderFirstThenUserFolderThenNone)
{
    QTemporaryDir root;
    const QString program = root.filePath("program");
    const QString user = root.filePath("home/.config/Tarvo2");
    QDir().mkpath(program);

    // First start: the default is written into the program's folder.
    SettingsLocation loc = PrepareSettingsFile(program, user);
    EXPECT_EQ(loc.path, QDir(program).filePath("Tarvo2.Ini"));
    EXPECT_TRUE(loc.writable);
    EXPECT_EQ(readAll(loc.path), DefaultSettingsBytes());
    // The user's folder is not even created while the program's folder serves.
    EXPECT_FALSE(QFileInfo::exists(user));

    // An existing file is never overwritten.
    writeAll(loc.path, "[Config]\r\nCOM=ttyS1\r\n");
    loc = PrepareSettingsFile(program, user);
    EXPECT_EQ(readAll(loc.path), QByteArray("[Config]\r\nCOM=ttyS1\r\n"));

    // A program folder that cannot hold files (here: it is a file) sends the settings to the
    // user's folder, created with the default.
    const QString notAFolder = root.filePath("plainfile");
    writeAll(notAFolder, "x");
    loc = PrepareSettingsFile(notAFolder, user);
    EXPECT_EQ(loc.path, QDir(user).filePath("Tarvo2.Ini"));
    EXPECT_TRUE(loc.writable);
    // With no journals folder passed in, relative journal names are resolved against the folder
    // that holds the settings file.
    EXPECT_EQ(loc.folder, QDir(user).absolutePath());
    EXPECT_EQ(readAll(loc.path), DefaultSettingsBytes());

    // Nothing writable at all: the built-in default is read and nothing is written.
    loc = PrepareSettingsFile(notAFolder, notAFolder + "/sub");
    EXPECT_TRUE(loc.path.isEmpty());
    EXPECT_FALSE(loc.writable);
    EXPECT_EQ(loc.fallbackContent, DefaultSettingsBytes());
}

// Per-user settings put journals in a folder of their own (the documents' "Тарво-2"); a program
// whose folder may be written keeps them beside it as it always did.
TEST(SettingsLocation, JournalsGoToTheirOwnFolderWhenTheSettingsArePerUser)
{
    QTemporaryDir root;
    const QString program = root.filePath("program");
    const QString user = root.filePath("home/.config/Tarvo2");
    const QString journals = root.filePath("home/Documents/Тарво-2");
    QDir().mkpath(program);
    const QString notAFolder = root.filePath("plainfile");
    writeAll(notAFolder, "x");

    // The program's folder can be written, so the journals folder passed in is ignored. An empty
    // oldFolder says that there is no second place to look for journals.
    SettingsLocation loc = PrepareSettingsFile(program, user, journals);
    EXPECT_EQ(loc.folder, QDir(program).absolutePath());
    EXPECT_TRUE(loc.oldFolder.isEmpty());

    // Settings and journals now part ways: path stays in the user's folder, folder points to the
    // journals, and oldFolder keeps the settings folder, where journals lay when both shared one
    // place.
    loc = PrepareSettingsFile(notAFolder, user, journals);
    EXPECT_EQ(loc.path, QDir(user).filePath("Tarvo2.Ini"));
    EXPECT_EQ(loc.folder, QDir(journals).absolutePath());
    EXPECT_EQ(loc.oldFolder, QDir(user).absolutePath());
    EXPECT_EQ(ResolveJournalPath(kDefaultJournalName, loc.folder), QDir(journals).filePath(kDefaultJournalName));
    // Made when a journal first needs it, not by reading the settings.
    EXPECT_FALSE(QFileInfo::exists(journals));
}

TEST(SettingsLocation, AJournalOfAnEarlierVersionStaysWhereItIs)
{
    QTemporaryDir root;
    // Filled in by hand, because only the two folders matter to JournalNameAtStart; no settings
    // file is needed.
    SettingsLocation loc;
    loc.folder = root.filePath("Documents/Тарво-2");
    loc.oldFolder = root.filePath("config/Tarvo2");
    QDir().mkpath(loc.folder);
    QDir().mkpath(loc.oldFolder);
    // One journal lies only in the old folder, the other in both, so the table can tell "found
    // there" from "preferred there".
    writeAll(QDir(loc.oldFolder).filePath("Пиво.txt"), "A\t01.02.2024\r\n");
    writeAll(QDir(loc.oldFolder).filePath("Оба.txt"), "A\t01.02.2024\r\n");
    writeAll(QDir(loc.folder).filePath("Оба.txt"), "B\t01.02.2024\r\n");
    const QString elsewhere = root.filePath("lab/Журнал.txt");
    struct Case {
        const char* name;
        QString stored;
        // A name that comes back relative is later resolved against the journals' folder; only a
        // journal kept in the old folder has to come back as a full path.
        QString opened;
    } cases[] = {
        {"only in the old folder: kept there", "Пиво.txt", QDir(loc.oldFolder).filePath("Пиво.txt")},
        {"in both: the journals' folder", "Оба.txt", "Оба.txt"},
        {"in neither (a new journal): the journals' folder", "Новый.txt", "Новый.txt"},
        {"a full path set by the user: kept", elsewhere, elsewhere},
        {"a subfolder only in the old folder: kept there", "нет/Пиво.txt", "нет/Пиво.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JournalNameAtStart(c.stored, loc), c.opened) << c.name;
    // Settings beside the program have no earlier folder: every name as stored.
    SettingsLocation beside;
    // oldFolder stays empty, so the name comes back as stored although a journal of that name
    // exists in the folder used above.
    beside.folder = loc.folder;
    EXPECT_EQ(JournalNameAtStart("Пиво.txt", beside), QStringLiteral("Пиво.txt"));
}

TEST(SettingsLocation, InstalledProgramKeepsItsSettingsPerUser)
{
    // Installed layout: bin/Tarvo2 with share/tarvo2/Tarvo2.Ini beside it, the folder writable
    // (as it is for the superuser).
    QTemporaryDir root;
    const QString program = root.filePath("usr/bin");
    const QString user = root.filePath("home/.config/Tarvo2");
    QDir().mkpath(program);
    QDir().mkpath(root.filePath("usr/share/tarvo2"));
    // This file, found from the program's folder by way of ../share/tarvo2, is what marks the
    // program as installed. Without it the writable bin folder would be chosen, as in the first
    // test of this group.
    writeAll(root.filePath("usr/share/tarvo2/Tarvo2.Ini"), DefaultSettingsBytes());

    const SettingsLocation loc = PrepareSettingsFile(program, user);
    EXPECT_EQ(loc.path, QDir(user).filePath("Tarvo2.Ini"));
    EXPECT_TRUE(loc.writable);
    EXPECT_EQ(readAll(loc.path), DefaultSettingsBytes());
    // Nothing may be dropped into bin, even though writing there would succeed.
    EXPECT_FALSE(QFileInfo::exists(QDir(program).filePath("Tarvo2.Ini")));
}

TEST(SettingsLocation, ReadOnlyProgramFileSeedsTheUserFile)
{
#ifdef Q_OS_UNIX
    // The superuser can write in spite of the permission bits set below, so the program's folder
    // would be accepted and the expectations would fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
#endif
    QTemporaryDir root;
    const QString program = root.filePath("program");
    const QString user = root.filePath("user");
    QDir().mkpath(program);
    const QString programFile = QDir(program).filePath("Tarvo2.Ini");
    writeAll(programFile, "[Config]\r\nCOM=ttyUSB0\r\n");
    // The file has to be written before the rights are taken away. Both locks are needed: the file
    // refuses changes, and the folder, which can still be read and entered, refuses new files.
    QFile::setPermissions(programFile, QFile::ReadOwner | QFile::ReadUser);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser);

    const SettingsLocation loc = PrepareSettingsFile(program, user);
    EXPECT_EQ(loc.path, QDir(user).filePath("Tarvo2.Ini"));
    EXPECT_TRUE(loc.writable);
    // The user's copy starts from the program's own file, not from the built-in default, so a port
    // set there by an administrator is carried over.
    EXPECT_EQ(readAll(loc.path), QByteArray("[Config]\r\nCOM=ttyUSB0\r\n"));
    // Write permission on the folder is given back so that the temporary directory can delete what
    // is inside it.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(DeviceNumber, OnlyWholeNumbersFrom0To65535)
{
    struct Case {
        const char* text;
        // An empty optional means "not a device number", which keeps a refused text apart from the
        // valid number 0.
        std::optional<quint16> expected;
    } cases[] = {{"0", 0},
                 {"65535", 65535},
                 {"12", 12},
                 {" 7 ", 7},
                 {"70000", {}},
                 {"65536", {}},
                 {"-1", {}},
                 {"abc", {}},
                 {"", {}},
                 {"1.5", {}},
                 {"99999999999999999999", {}}};
    for (const Case& c : cases)
        EXPECT_EQ(DeviceNumberFromText(QString::fromLatin1(c.text)), c.expected) << c.text;
    // A number is rounded to the nearest whole one before the range is checked: 65535.4 becomes
    // 65535 and passes, 65535.5 becomes 65536 and is refused, and -0.4 becomes 0 and passes.
    EXPECT_EQ(DeviceNumberFromValue(65535.4), std::optional<quint16>(65535));
    EXPECT_EQ(DeviceNumberFromValue(65535.5), std::nullopt);
    EXPECT_EQ(DeviceNumberFromValue(-0.4), std::optional<quint16>(0));
    EXPECT_EQ(DeviceNumberFromValue(70000), std::nullopt);
}

TEST(StartSettings, DefaultFileAndDeviations)
{
    const TIniPlus def = TIniPlus::FromBytes(DefaultSettingsBytes());
    // The port and name passed here are fallbacks for keys the file lacks. The default file has
    // both keys, so neither fallback may show up in the result.
    StartSettings s = ReadStartSettings(def, "COM9", "x.txt");
    EXPECT_EQ(s.port, QStringLiteral("COM1"));
    EXPECT_EQ(s.journalName, QStringLiteral("Новый.txt"));
    EXPECT_EQ(s.deviceNumber, 0);
    EXPECT_EQ(s.columnNames[0], QStringLiteral("№ с"));
    EXPECT_EQ(s.columnNames[5], QStringLiteral("Темпер.,°С"));  // read without the trailing blank
    EXPECT_EQ(s.columnNames[31], QStringLiteral("Доп.пок.6"));
    // Columns 0 to 4 are shown because the file has no View key for them; 5, 6, 7 and 9 because
    // their key is 1.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(s.shown[i], i < 8 || i == 9) << i;

    // COM and FileName are left out to bring in the fallbacks, and there is no Columns section at
    // all. Keys 8 and 9 are the reverse of the default, so a reader that ignored the file would be
    // caught.
    const TIniPlus edited = TIniPlus::FromBytes("[Config]\r\nDeviceNumber=70000\r\n[View]\r\n8=1\r\n9=0\r\n");
    s = ReadStartSettings(edited, "COM9", "x.txt");
    EXPECT_EQ(s.port, QStringLiteral("COM9"));
    EXPECT_EQ(s.journalName, QStringLiteral("x.txt"));
    // 70000 is outside the range of a device number, and 0 takes its place; it is not cut down to
    // 16 bits, which would give 4464.
    EXPECT_EQ(s.deviceNumber, 0);
    EXPECT_TRUE(s.shown[8]);
    EXPECT_FALSE(s.shown[9]);
    EXPECT_TRUE(s.shown[31]);  // a missing View key shows its column
    // Headers have no fallback: a missing name reads as empty.
    EXPECT_TRUE(s.columnNames[3].isEmpty());
}

TEST(CloseSettings, RewritesConfigAndViewLeavesColumnsAlone)
{
    QByteArray file = DefaultSettingsBytes();
    // A user edited some headers, trailing blanks and all.
    file.replace(cp1251(QStringLiteral("1=Проба\r\n")), cp1251(QStringLiteral("1=Образец   \r\n")));
    file.replace(cp1251(QStringLiteral("8=0\r\n")), "8=1\r\n");
    TIniPlus ini = TIniPlus::FromBytes(file);

    CloseSettings c;
    c.port = QStringLiteral("/dev/ttyUSB0");
    c.journalName = QStringLiteral("/home/op/Журнал.txt");
    c.deviceNumber = 513;
    for (int i = 0; i < 32; ++i)
        c.shown[i] = i < 5 || i == 8 || i == 31;
    EXPECT_TRUE(WriteCloseSettings(ini, c));

    const QByteArray out = ini.Content();
    // The new port and journal name change the length of the Config section and move everything
    // after it. The section is therefore looked up separately in each text, while its length is
    // taken from the original, since not one byte of it may differ.
    const qsizetype columnsAt = file.indexOf("[Columns]");
    const qsizetype viewAt = file.indexOf("[View]");
    const qsizetype outColumnsAt = out.indexOf("[Columns]");
    EXPECT_EQ(out.mid(outColumnsAt, viewAt - columnsAt), file.mid(columnsAt, viewAt - columnsAt));
    EXPECT_TRUE(out.startsWith(cp1251(QStringLiteral(
        "[Config]\r\nCOM=/dev/ttyUSB0\r\nFileName=/home/op/Журнал.txt\r\nDeviceNumber=513\r\n\r\n[Columns]\r\n"))));
    QByteArray view = "[View]\r\n";
    for (int i = 5; i < 32; ++i)
        view += QByteArray::number(i) + '=' + (i == 8 || i == 31 ? '1' : '0') + "\r\n";
    // The section must also be the last thing in the file: a key added after 31 would break this
    // check.
    EXPECT_TRUE(out.endsWith(view)) << out.right(200).constData();

    // A name that code page 1251 cannot hold is reported, the rest is still written.
    c.journalName = QStringLiteral("/home/op/日誌.txt");
    c.deviceNumber = 7;
    EXPECT_FALSE(WriteCloseSettings(ini, c));
    EXPECT_EQ(ini.ReadInteger("Config", "DeviceNumber", -1), 7);
    // The earlier name stays; a name with question marks in place of the lost characters would
    // point to a journal that does not exist.
    EXPECT_EQ(ini.ReadString("Config", "FileName", ""), QStringLiteral("/home/op/Журнал.txt"));
}

// Two windows on one settings file: the second closes after the first, which had stored its
// own values meanwhile. The second writes only what it changed itself since it read the file.
TEST(CloseSettings, OnlyTheWindowsOwnChangesGoOverWhatAnotherWindowWrote)
{
    const TIniPlus def = TIniPlus::FromBytes(DefaultSettingsBytes());
    const StartSettings start = ReadStartSettings(def, "COM1", "x.txt");
    // What the window read at start, kept for comparison. A value counts as the window's own
    // change only where it differs from this, whatever the file holds by now.
    CloseSettings base;
    base.port = start.port;
    base.journalName = start.journalName;
    base.deviceNumber = start.deviceNumber;
    base.shown = start.shown;

    struct Case {
        const char* name;
        // Works on the file directly, after base was read and before the second window writes.
        std::function<void(TIniPlus&)> other;         // what the first window wrote meanwhile
        std::function<void(CloseSettings&)> own;      // what the second window changed
        QString port, journal, device, view8, view9;  // the file afterwards
        // Counts keys, not sections. For the case with one column switched, the other window sets
        // 8 to 1, and this one sees 8 as 0 both before and after but 9 going from 1 to 0: one key
        // is written, and the file ends with 8=1 and 9=0.
        int written;                                  // values the second window writes
    };
    const QString mine = QStringLiteral("/home/op/Смена 2.txt");
    const QString theirs = QStringLiteral("/home/op/Журнал.txt");
    const auto otherNamesJournal = [&](TIniPlus& f) { f.WriteString("Config", "FileName", theirs); };
    const std::vector<Case> cases = {
        {"nothing changed: the other window's name stays", otherNamesJournal, [](CloseSettings&) {}, "COM1", theirs,
         "0", "0", "1", 0},
        {"port changed: the port goes, the other's name stays", otherNamesJournal,
         [](CloseSettings& c) { c.port = "/dev/ttyUSB1"; }, "/dev/ttyUSB1", theirs, "0", "0", "1", 1},
        {"both changed the name: the later close wins", otherNamesJournal,
         [&](CloseSettings& c) { c.journalName = mine; }, "COM1", mine, "0", "0", "1", 1},
        {"own name, the other's port and device stay",
         [](TIniPlus& f) {
             f.WriteString("Config", "COM", "COM7");
             f.WriteInteger("Config", "DeviceNumber", 12);
         },
         [&](CloseSettings& c) { c.journalName = mine; }, "COM7", mine, "12", "0", "1", 1},
        {"one column switched: only its key, the other's column stays",
         [](TIniPlus& f) { f.WriteBool("View", "8", true); }, [](CloseSettings& c) { c.shown[9] = false; }, "COM1",
         QStringLiteral("Новый.txt"), "0", "1", "0", 1},
        {"switched off and on again is no change", [](TIniPlus& f) { f.WriteBool("View", "9", false); },
         [](CloseSettings& c) {
             c.shown[9] = false;
             c.shown[9] = true;
         },
         "COM1", QStringLiteral("Новый.txt"), "0", "0", "0", 0},
        {"device number changed", otherNamesJournal, [](CloseSettings& c) { c.deviceNumber = 300; }, "COM1", theirs,
         "300", "0", "1", 1},
    };
    // Each case starts from a new default file and a new copy of base, so none sees the edits of
    // another.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TIniPlus file = TIniPlus::FromBytes(DefaultSettingsBytes());
        k.other(file);
        CloseSettings now = base;
        k.own(now);
        EXPECT_EQ(int(ChangedSettings(base, now).size()), k.written);
        const QByteArray before = file.Content();
        // Having nothing to write counts as success too.
        EXPECT_TRUE(WriteChangedSettings(file, base, now));
        // Comparing the whole content also catches a stale value written back over the other
        // window's, in keys that are not checked one by one below.
        if (k.written == 0)
            EXPECT_EQ(file.Content(), before) << "not a byte changes";
        EXPECT_EQ(file.ReadString("Config", "COM", "?"), k.port);
        EXPECT_EQ(file.ReadString("Config", "FileName", "?"), k.journal);
        EXPECT_EQ(file.ReadString("Config", "DeviceNumber", "?"), k.device);
        EXPECT_EQ(file.ReadString("View", "8", "?"), k.view8);
        EXPECT_EQ(file.ReadString("View", "9", "?"), k.view9);
    }
    // The full write still writes every value.
    EXPECT_EQ(CloseSettingValues(base).size(), 3u + 27u);
}

TEST(RecentJournals, NewestFirstOnceEachEightAtMost)
{
    // Relative names are resolved against this folder before they are compared, so two spellings
    // of one path count once.
    const QString folder = QStringLiteral("/opt/tarvo");
    // A full list, newest first. Opening a ninth journal keeps the first seven of these behind it,
    // and /j/8.txt, the last and oldest, drops out.
    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight << QStringLiteral("/j/%1.txt").arg(i);
    const struct {
        const char* name;
        QStringList before;
        QString opened;
        QStringList after;
    } cases[] = {
        {"the first", {}, "/j/a.txt", {"/j/a.txt"}},
        {"a new one goes on top", {"/j/a.txt", "/j/b.txt"}, "/j/c.txt", {"/j/c.txt", "/j/a.txt", "/j/b.txt"}},
        {"one listed moves to the top",
         {"/j/a.txt", "/j/b.txt", "/j/c.txt"},
         "/j/c.txt",
         {"/j/c.txt", "/j/a.txt", "/j/b.txt"}},
        {"a relative name and its path are one file",
         {"/opt/tarvo/Новый.txt", "/j/a.txt"},
         "Новый.txt",
         {"Новый.txt", "/j/a.txt"}},
        {"the ninth pushes the oldest out", eight, "/j/9.txt", QStringList{"/j/9.txt"} + eight.mid(0, 7)},
        {"empty names are dropped", {"", "/j/a.txt", " "}, "", {"/j/a.txt"}},
    };
    // The entry keeps the spelling it was opened with: the relative name replaces the full path
    // that stood for the same file. A name made only of blanks counts as empty, and opening an
    // empty name merely tidies the list.
    for (const auto& c : cases)
        EXPECT_EQ(RecentJournalsAfter(c.before, c.opened, folder), c.after) << c.name;
}

// The list goes into the settings with the rest, and only where it changed.
TEST(CloseSettings, RecentJournalsAreKeptAndOnlyTheirChangedPlacesWritten)
{
    TIniPlus file = TIniPlus::FromBytes(DefaultSettingsBytes());
    const StartSettings start = ReadStartSettings(file, "COM1", "x.txt");
    EXPECT_TRUE(start.recent.isEmpty());
    CloseSettings base;
    base.port = start.port;
    base.journalName = start.journalName;
    base.shown = start.shown;
    CloseSettings now = base;
    now.recent = {"/j/b.txt", "/j/a.txt"};
    // Each place in the list is a key of its own, so going from no entries to two gives two
    // changes.
    EXPECT_EQ(ChangedSettings(base, now).size(), 2u);
    ASSERT_TRUE(WriteChangedSettings(file, base, now));
    // Reading back must give the same order, since the order says which journal is newest.
    EXPECT_EQ(ReadStartSettings(file, "COM1", "x.txt").recent, now.recent);

    // Another window put a journal on top meanwhile; this one changed the list no further.
    file.WriteString("Recent", "File1", "/j/c.txt");
    const QByteArray before = file.Content();
    // The same state is passed as old and new: nothing differs, so the other window's entry on top
    // survives although this window's list lacks it.
    EXPECT_TRUE(WriteChangedSettings(file, now, now));
    EXPECT_EQ(file.Content(), before);
    CloseSettings later = now;
    later.recent = {"/j/a.txt", "/j/b.txt"};
    // The same two journals in a new order: both places hold another name than before, so both are
    // written.
    EXPECT_EQ(ChangedSettings(now, later).size(), 2u);
}

// A relative name may contain a subfolder, which is kept under the settings folder. A full path
// ignores that folder altogether.
TEST(JournalPath, RelativeNamesLiveBesideTheSettings)
{
    EXPECT_EQ(ResolveJournalPath("Новый.txt", "/opt/tarvo"), QStringLiteral("/opt/tarvo/Новый.txt"));
    EXPECT_EQ(ResolveJournalPath("sub/j.txt", "/opt/tarvo"), QStringLiteral("/opt/tarvo/sub/j.txt"));
    EXPECT_EQ(ResolveJournalPath("/data/j.txt", "/opt/tarvo"), QStringLiteral("/data/j.txt"));
}

TEST(ColumnWidths, SharedByTheShownColumns)
{
    // The braces set every column to hidden first; only the listed ones are switched on.
    std::array<bool, kColumnCount> shown{};
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9})
        shown[i] = true;
    // The expected numbers follow one pattern: column 0 gets half of a, column 1 one and a half
    // times a less 10, and the others a. For a = 88 that is 44, 122 and 88, together 782, so the
    // row fits into 802.
    auto w = LayoutColumnWidths(shown, 802);  // 9 columns: a = 88
    EXPECT_EQ(w[0], 44);
    EXPECT_EQ(w[1], 122);
    for (int i : {2, 3, 4, 5, 6, 7, 9})
        EXPECT_EQ(w[i], 88) << i;
    // -1 stands for a hidden column and keeps the result indexed by column number, whatever is
    // shown.
    for (int i : {8, 10, 20, 31})
        EXPECT_EQ(w[i], -1) << i;

    // Hiding one column gives its room to the rest: a grows to 100, and columns 0 and 1 follow to
    // 50 and 140.
    shown[9] = false;  // 8 columns share the same width: a = 100
    w = LayoutColumnWidths(shown, 802);
    EXPECT_EQ(w[0], 50);
    EXPECT_EQ(w[1], 140);
    EXPECT_EQ(w[5], 100);
    EXPECT_EQ(w[9], -1);

    // A window narrower than its columns never hides a shown column.
    w = LayoutColumnWidths(shown, 10);
    for (int i : {0, 1, 2, 5, 7})
        EXPECT_GT(w[i], 0) << i;
}
