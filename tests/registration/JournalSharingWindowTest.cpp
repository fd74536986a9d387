// A journal reached by several windows: of two accounts sharing a folder, of one account by two
// paths, after a window that died, in a folder where no lock can be made, on a file system
// without locks; and a save that meets a file someone else changed. Real files, real windows,
// the other account a real process of another user.
#include "CaptureRecovery.h"
#include "ClGrid.h"
#include "FileBytes.h"
#include "JournalConflict.h"
#include "JournalFile.h"
#include "JournalLock.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "Tarvo2Window.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace tarvo;
using namespace wintest;

namespace {

// The emulator and the window's connection must use the same number; the other account's window
// keeps the default one, on a port of its own.
constexpr std::uint16_t kSharingDevice = 21;
// Used as user and as group number alike, and handed on as a number, so no login name has to be
// looked up.
constexpr uid_t kOtherAccount = 65534;
// The message is this beginning, a reason that depends on the case, and the end below.
const QString kUnguarded = QStringLiteral("Другое окно Тарво-2 с этим журналом обнаружить нельзя: ");
const QString kUnguardedEnd = QStringLiteral(". Не открывайте этот журнал в двух окнах сразу.");

// Asks for the real user, which AsAccount leaves alone, so the answer stays the same while the
// test acts as another account.
bool sharingAsRoot()
{
    return ::getuid() == 0;
}

// chmod sets the mode exactly, whereas a mode given at creation is cut by the umask of whoever
// runs the tests.
void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// Also plants lock files. Truncating keeps an existing file's owner and mode, so a test that needs
// these fresh removes the file first.
void putJournalBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Equal arguments give equal rows, so a test can build a row again to compare it with the file.
// Minute 9 gives the time 14:09:00 and the value 20,9; minutes must stay within 0 to 59 to make a
// real time.
QStringList sharedRow(const QString& sample, int minute)
{
    QStringList cells(kColumnCount);
    cells[1] = sample;
    cells[2] = QStringLiteral("09.03.2024");
    cells[3] = QStringLiteral("14:%1:00").arg(minute, 2, 10, QLatin1Char('0'));
    cells[4] = QStringLiteral("3");
    cells[5] = QStringLiteral("20,%1").arg(minute);
    return cells;
}

// The measurement rows (a date in them) of a journal file.
std::vector<QString> measuredRows(const QString& path)
{
    std::vector<QString> out;
    // The entry row has no date, so it is left out even with a sample typed into it. Tests that
    // care about that row look at the last parsed row instead.
    for (const QStringList& row : ParseJournal(readAll(path)))
        if (!row.value(kDateColumn).isEmpty())
            out.push_back(row.mid(1).join(u'\t'));
    return out;
}

// The same form as measuredRows returns, without column 0, so the two can be compared directly.
QString rowOf(const QStringList& cells)
{
    return cells.mid(1).join(u'\t');
}

// The test process acting as an operator's account while it lives; the superuser ignores the
// permissions these tests are about. glibc changes the effective user of every thread at once.
class AsAccount {
public:
    // The group goes first: once the effective user is no longer the superuser, changing the group
    // is refused.
    explicit AsAccount(uid_t uid)
    {
        EXPECT_EQ(::setegid(gid_t(uid)), 0);
        EXPECT_EQ(::seteuid(uid), 0);
    }
    // The reverse order for the same reason: the user must be 0 again before the group can be set
    // back. This works because seteuid left the real and saved user at 0.
    ~AsAccount()
    {
        EXPECT_EQ(::seteuid(0), 0);
        EXPECT_EQ(::setegid(0), 0);
    }
    // A copy would switch back to the superuser a second time, at the end of its own life.
    AsAccount(const AsAccount&) = delete;
    AsAccount& operator=(const AsAccount&) = delete;
};

// Gives each test a folder that any account may write to, and windows that are opened on journals
// in it through scripted dialogs.
class JournalSharingWindowTest : public Tarvo2Window {
protected:
    void SetUp() override
    {
        Tarvo2Window::SetUp();
        // Other accounts reach the shared folder through the test's own.
        setMode(dir.path(), 0755);
        shared = dir.filePath("shared");
        ASSERT_TRUE(QDir().mkpath(shared));
        // Without the sticky bit, write permission on the folder is enough to remove or rename
        // anyone's file in it, which is what taking over another account's stale lock needs.
        setMode(shared, 0777);
    }

    void open()
    {
        TForm1Options o = options();
        // A short interval keeps the waiting for a connection brief.
        o.reconnectIntervalMs = 100;
        Tarvo2Window::open(o);
    }

    // The window on another journal, as Open makes it.
    void openJournal(const QString& path)
    {
        // The scripted dialog hands this name to the Open action, so the window takes the same
        // path through its code as for a user.
        dialogs.openNames = {path};
        form->actOpenFile->trigger();
    }

    // The message shows the journal's path as it was opened, not the canonical one, so a journal
    // reached by a link is named by the link. The time is fixed text, so the holder must have
    // taken its lock in that minute by its own clock.
    QString busyText(const QString& opened, const QString& own, const QString& user) const
    {
        return QStringLiteral("Журнал ") + QDir::toNativeSeparators(opened)
            + QStringLiteral(" открыт в другом окне Тарво-2 (пользователь ") + user + QStringLiteral(", компьютер ")
            + QSysInfo::machineHostName() + QStringLiteral(", с 09.03.2024 14:07). Это окно записывает измерения в новый журнал ")
            + QDir::toNativeSeparators(own) + QLatin1Char('.');
    }

    QString shared;
};

// The other account's window, a process of its own as that account.
class AccountChild {
public:
    // Builds a private home first, then starts the program in it as the other account. The folders
    // are made by the superuser and must be handed over, or the child could not write to its own
    // home.
    AccountChild(const QString& home, uid_t uid, const QString& port, const QString& journal)
    {
        const QString program = QDir(home).filePath("program");
        QDir().mkpath(program);
        QDir().mkpath(QDir(home).filePath("data"));
        QDir().mkpath(QDir(home).filePath("config"));
        QDir().mkpath(QDir(home).filePath("runtime"));
        ::chmod(QFile::encodeName(QDir(home).filePath("runtime")).constData(), 0700);
        // chown does not go down into a folder, so each one is named.
        for (const QString& d : {home, program, QDir(home).filePath("data"), QDir(home).filePath("config"),
                                 QDir(home).filePath("runtime")})
            ::chown(QFile::encodeName(d).constData(), uid, gid_t(uid));
        // Starts from the test's environment and redirects the folders for data, settings and run
        // time, so the child does not reach for those of the account running the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", QDir(home).filePath("data"));
        env.insert("XDG_CONFIG_HOME", QDir(home).filePath("config"));
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", QDir(home).filePath("runtime"));
        // The child shows its window without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        // Error output goes straight to the test's own, while standard output stays in the pipe
        // that line() reads.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // setpriv changes the real user and drops the extra groups before it runs the program, so
        // this window is another account in full, with its own process number. AsAccount changes
        // just the effective user within the test's process.
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                       QStringLiteral("--clear-groups"), QStringLiteral(ACCOUNT_CHILD), program, port, journal});
    }
    ~AccountChild()
    {
        // A test left early by a failed ASSERT still has the child running; it is killed and
        // waited for so that it does not outlive the test's folders.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // The text after "what: " of the first such line, once it came.
    QString line(const QString& what)
    {
        const QString prefix = what + QStringLiteral(": ");
        QString found;
        // The wait goes on serving this process, since its own window and emulators have to keep
        // working while the child gets to its answer.
        serveUntil(
            [&] {
                // Lines are kept, not consumed: one that arrives while another is awaited is found
                // by a later call. The search starts at the oldest line, so a second line with the
                // same prefix is not returned. The final line break is cut off.
                while (process.canReadLine())
                    lines << QString::fromUtf8(process.readLine()).chopped(1);
                for (const QString& l : lines)
                    if (l.startsWith(prefix)) {
                        found = l.mid(prefix.size());
                        return true;
                    }
                // A child that has ended will print no more, so the wait stops and the result
                // stays empty. Received lines are searched before this, so its last words still
                // count.
                return process.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(30));
        return found;
    }
    // Qt passes the bytes on while events are handled, so a command reaches the child during a
    // later wait. The line break ends the command.
    void command(const QByteArray& c) { process.write(c + '\n'); }
    QProcess process;
    QStringList lines;
};

}  // namespace

// Both windows capture, a third program appends to the shared file, and the rows of the two files
// are then counted against what the emulators saw acknowledged.
TEST_F(JournalSharingWindowTest, TwoAccountsSharingAFolderNeverLoseEachOthersRows)
{
    if (!sharingAsRoot())
        GTEST_SKIP() << "another account can be made only by the superuser";
    const QString journal = QDir(shared).filePath(QStringLiteral("Общий.txt"));
    // This account's window captures into the shared journal and saves it.
    open();
    startEmulator(emulatorOptions(kSharingDevice));
    connectTo(kSharingDevice);
    openJournal(journal);
    // The journal is not on the disk yet: opening it is enough to take the lock, before the first
    // save.
    ASSERT_EQ(form->LockedJournal(), CanonicalJournalPath(journal));
    form->actOpr->trigger();
    ASSERT_TRUE(measure(1));
    ASSERT_TRUE(measure(2));
    form->actSave->trigger();
    ASSERT_EQ(measuredRows(journal).size(), 2u);
    setMode(journal, 0666);  // a shared journal: every operator may write it

    // The other account's window on the same journal says who has it and captures elsewhere.
    emu::Options o = emulatorOptions(0);  // the other window's device number: the default
    // A link of its own, so that the two emulators do not share one port name.
    o.linkPath = dir.filePath("ttyOTHER");
    emu::Emulator second(o);
    ASSERT_TRUE(second.start()) << second.errorString().toStdString();
    // The port was made by this account, so the other one may open it only after its mode is
    // widened.
    setMode(QFileInfo(second.portPath()).canonicalFilePath(), 0666);
    const QString home = dir.filePath("nobody");
    ASSERT_TRUE(QDir().mkpath(home));
    AccountChild other(home, kOtherAccount, second.portPath(), journal);
    // The first free name for a new journal, in the folder of the journal that was asked for.
    const QString own = QDir(shared).filePath(QStringLiteral("Новый1.txt"));
    EXPECT_EQ(other.line("box"), busyText(journal, own, accountName()));
    EXPECT_EQ(other.line("journal"), own);
    EXPECT_EQ(other.line("status"), QString());
    for (std::size_t n = 1; n <= 2; ++n) {
        // The earlier measurements must be acknowledged before the next is triggered, so that each
        // round adds exactly one and the count can be compared with n.
        ASSERT_TRUE(serveUntil([&] { return second.acknowledgedMeasurements().size() == second.measurementCount(); }));
        second.triggerMeasurement();
        ASSERT_TRUE(serveUntil([&] { return second.acknowledgedMeasurements().size() == n; }));
    }
    other.command("save");
    // The line carries the path and the number of rows, 2 for the two rounds above.
    EXPECT_EQ(other.line("saved"), own + QStringLiteral(" 2"));

    // The other operator adds a row to the shared journal in another program.
    const QByteArray typed = cp1251(rowOf(sharedRow(QStringLiteral("Квас"), 30))) + "\r\n";
    QProcess append;
    // With sh -c the next argument becomes $0, so the path reaches the shell as data and its
    // characters need no quoting. The append runs as the other account and relies on the journal's
    // mode 0666.
    append.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kOtherAccount), QStringLiteral("--regid=%1").arg(kOtherAccount),
                                             QStringLiteral("--clear-groups"), QStringLiteral("sh"), QStringLiteral("-c"),
                                             QStringLiteral("cat >> \"$0\""), journal});
    ASSERT_TRUE(append.waitForStarted());
    append.write(typed);
    // cat reads until end of file, so without this the program would not finish.
    append.closeWriteChannel();
    ASSERT_TRUE(append.waitForFinished());
    ASSERT_EQ(append.exitCode(), 0);

    // This window's next save asks, and merged, the file holds both.
    ASSERT_TRUE(measure(3));
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 3; }));
    // The answer is a button's index: 1 is the merge, the second of the three buttons checked
    // below.
    dialogs.choiceAnswers = {1};
    form->actSave->trigger();
    ASSERT_EQ(dialogs.choices.size(), 1u);
    EXPECT_EQ(dialogs.choices[0].title, QStringLiteral("Журнал изменён"));
    EXPECT_EQ(dialogs.choices[0].choice.buttons,
              (QStringList{QStringLiteral("Сохранить оба"), QStringLiteral("Объединить"), QStringLiteral("Отмена")}));
    other.command("quit");
    ASSERT_TRUE(other.process.waitForFinished(20000));

    // Nothing lost: every acknowledged measurement and the typed row are in a file.
    const std::size_t captured = emulator->acknowledgedMeasurements().size() + second.acknowledgedMeasurements().size();
    // Three measurements from this window's emulator and two from the other's.
    EXPECT_EQ(captured, 5u);
    // The typed row makes six: four in the shared journal (three captured, one typed) and two in
    // the other window's own.
    EXPECT_EQ(measuredRows(journal).size() + measuredRows(own).size(), captured + 1);
    EXPECT_EQ(measuredRows(journal).size(), 4u);
    EXPECT_EQ(measuredRows(own).size(), 2u);
    // The row typed elsewhere comes after this window's rows, before its entry row.
    EXPECT_EQ(measuredRows(journal).back(), rowOf(sharedRow(QStringLiteral("Квас"), 30)));
    second.stop();
}

TEST_F(JournalSharingWindowTest, ASecondPathToTheFolderMeetsTheSameLock)
{
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(shared, link));
    open();
    openJournal(QDir(shared).filePath(QStringLiteral("Журнал.txt")));
    // Moving the window out keeps it open and holding its lock while open() puts a second one into
    // form.
    std::unique_ptr<TForm1> first = std::move(form);
    open();
    // Drops whatever opening the window reported, so that the count below belongs to openJournal
    // alone.
    dialogs.errors.clear();
    const QString viaLink = QDir(link).filePath(QStringLiteral("Журнал.txt"));
    openJournal(viaLink);
    ASSERT_EQ(dialogs.errors.size(), 1);
    // Both paths in the message go through the link, as the user gave them, although the lock was
    // found by the canonical path.
    EXPECT_EQ(dialogs.errors[0], busyText(viaLink, QDir(link).filePath(QStringLiteral("Новый1.txt")), accountName()));
    EXPECT_EQ(form->JournalPath(), QDir(link).filePath(QStringLiteral("Новый1.txt")));
    // Its recovery file is another (another absolute path): only the journal's lock saw it.
    EXPECT_NE(RecoveryPathFor(viaLink, dir.filePath("recovery")), RecoveryPathFor(QDir(shared).filePath(QStringLiteral("Журнал.txt")), dir.filePath("recovery")));
    // Closed, the first window lets the journal go.
    EXPECT_TRUE(first->close());
    // The window is destroyed as well as closed, so nothing in this process holds the journal when
    // the second window tries again.
    first.reset();
    dialogs.errors.clear();
    openJournal(viaLink);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // The window that was refused before now holds the lock, under the canonical name and not the
    // link's.
    EXPECT_EQ(form->LockedJournal(), CanonicalJournalPath(viaLink));
}

TEST_F(JournalSharingWindowTest, AStaleLockIsTakenOverSilentlyALiveOneIsNot)
{
    const QString journal = QDir(shared).filePath(QStringLiteral("Журнал.txt"));
    const QString lockPath = JournalLockPathFor(CanonicalJournalPath(journal));
    const QString host = QSysInfo::machineHostName();
    // A child that ended and was waited for, so its number belongs to no process.
    const pid_t gone = [] {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        ::waitpid(pid, nullptr, 0);
        return pid;
    }();
    // Local time, because the message shows local time: the text expected below is 09:30 in any
    // time zone.
    const QDateTime since(QDate(2024, 3, 1), QTime(9, 30));
    // The user is petrova in each of these locks, so a message that names her was read from the
    // file and not made up from the running account.
    const auto lock = [&](qint64 pid, const QString& h) {
        return FormatLockContent({QStringLiteral("petrova"), h, pid, since, CanonicalJournalPath(journal)});
    };
    struct Case {
        const char* name;
        QByteArray content;
        bool otherAccount;  // the lock file belongs to another account
        bool oldFile;
        bool taken;
    };
    // The first four locks must give way without a word, the last two must be respected. The same
    // dead number is stale with this host's name and live with another's, because a process can be
    // looked up on this computer only.
    const Case cases[] = {
        {"its window's process is gone", lock(gone, host), false, false, true},
        {"another account's, its process gone", lock(gone, host), true, false, true},
        {"this process's number, no window of it holding it", lock(::getpid(), host), false, false, true},
        {"damaged long ago", QByteArray("user=pet"), false, true, true},
        {"a process that runs (init)", lock(1, host), false, false, false},
        {"another computer's", lock(gone, QStringLiteral("lab-9")), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous window must go before the new lock is planted: closing it later could touch
        // the planted file, and the case with this process's own number requires that no window
        // here holds the journal.
        form.reset();
        // Removed and not just overwritten, or the owner and the old file time set for an earlier
        // case would carry over.
        QFile::remove(lockPath);
        putJournalBytes(lockPath, c.content);
        // Giving a file away takes the superuser; for other users the case still runs, with a lock
        // of their own account.
        if (c.otherAccount && sharingAsRoot())
            ::chown(QFile::encodeName(lockPath).constData(), kOtherAccount, gid_t(kOtherAccount));
        if (c.oldFile) {
            // An hour back. Damaged content has no readable start time, so the age has to come
            // from the file.
            const utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
            ::utime(QFile::encodeName(lockPath).constData(), &old);
        }
        dialogs.errors.clear();
        open();
        openJournal(journal);
        // A takeover is silent: no box, no status text, no warning that the journal is unguarded,
        // and the lock in place carries this process's number.
        if (c.taken) {
            EXPECT_TRUE(dialogs.errors.isEmpty());
            EXPECT_EQ(form->StatusText(), QString());
            EXPECT_EQ(form->UnguardedText(), QString());
            EXPECT_EQ(form->LockedJournal(), CanonicalJournalPath(journal));
            const auto holder = ParseLockContent(readAll(lockPath));
            ASSERT_TRUE(holder);
            EXPECT_EQ(holder->pid, ::getpid());
        } else {
            ASSERT_EQ(dialogs.errors.size(), 1);
            const QString who = c.content.contains("lab-9") ? QStringLiteral("lab-9") : host;
            EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral(" открыт в другом окне Тарво-2 (пользователь petrova, компьютер ")
                                                   + who + QStringLiteral(", с 01.03.2024 09:30).")))
                << dialogs.errors[0].toStdString();
            // A refused window leaves the holder's lock as it was, byte for byte.
            EXPECT_EQ(readAll(lockPath), c.content);
        }
    }
}

TEST_F(JournalSharingWindowTest, WhereNoLockCanBeMadeTheWindowSaysSoAndGoesOn)
{
    // A lab folder the operator may not change, with a journal everyone may write.
    const QString folder = dir.filePath("readonly");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString journal = QDir(folder).filePath(QStringLiteral("Журнал.txt"));
    // Written before the folder is closed below, since an ordinary account could not create it
    // afterwards.
    putJournalBytes(journal, cp1251(rowOf(sharedRow(QStringLiteral("А"), 1))) + "\r\n");
    setMode(journal, 0666);
    // Without write permission on the folder no lock file can be created in it, while the journal
    // can still be written because its own mode allows it.
    setMode(folder, 0555);
    // The operator's own folders.
    const QString own = dir.filePath("operator");
    for (const char* sub : {"program", "user", "recovery"})
        QDir().mkpath(QDir(own).filePath(sub));
    // These folders belong to the account running the test, so the operator's needs the wide mode
    // to write there.
    for (const QString& d : {own, QDir(own).filePath("program"), QDir(own).filePath("user"), QDir(own).filePath("recovery")})
        setMode(d, 0777);
    // Optional, so that the switch can be skipped and undone at a chosen point. Without the
    // superuser the test's own account is already bound by the folder's mode.
    std::optional<AsAccount> operatorAccount;
    if (sharingAsRoot())
        operatorAccount.emplace(kOtherAccount);
    // The window is pointed at the operator's own folders, so the journal's folder is the one
    // place where it meets a refusal.
    TForm1Options o = WindowOptions(own, dialogs, clock);
    Tarvo2Window::open(o);
    openJournal(journal);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(form->JournalPath(), journal);
    // The heading, the one measurement and the entry row: the journal is opened in spite of the
    // missing lock.
    EXPECT_EQ(form->MainGrid->RowCount(), 3);
    EXPECT_EQ(form->UnguardedText(), kUnguarded + QStringLiteral("в папке ") + QDir::toNativeSeparators(folder)
                                      + QStringLiteral(" нельзя отметить, что журнал открыт: нет доступа") + kUnguardedEnd);
    EXPECT_TRUE(form->LockedJournal().isEmpty());
    // The window goes while the account is still the operator's, and only then does the test
    // become itself again.
    form.reset();
    operatorAccount.reset();
    // Gives the folder back its write permission, without which its contents could not be removed
    // at the end.
    setMode(folder, 0755);
}

TEST_F(JournalSharingWindowTest, InAStickyFolderAnotherAccountsStaleLockIsNamedNotRemoved)
{
    if (!sharingAsRoot())
        GTEST_SKIP() << "a lock of another account can be made only by the superuser";
    // Everyone may add files, each may remove only their own.
    setMode(shared, 01777);
    const QString journal = QDir(shared).filePath(QStringLiteral("Журнал.txt"));
    const QString lockPath = JournalLockPathFor(CanonicalJournalPath(journal));
    const pid_t gone = [] {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        ::waitpid(pid, nullptr, 0);
        return pid;
    }();
    const QByteArray stale = FormatLockContent({QStringLiteral("petrova"), QSysInfo::machineHostName(), gone,
                                                QDateTime(QDate(2024, 3, 1), QTime(9, 30)), CanonicalJournalPath(journal)});
    putJournalBytes(lockPath, stale);
    // Account 1 is neither the test's nor the operator's, so the operator's window may read this
    // lock but not move it away.
    ASSERT_EQ(::chown(QFile::encodeName(lockPath).constData(), 1, 1), 0);
    const QString own = dir.filePath("operator");
    for (const char* sub : {"program", "user", "recovery"})
        QDir().mkpath(QDir(own).filePath(sub));
    for (const QString& d : {own, QDir(own).filePath("program"), QDir(own).filePath("user"), QDir(own).filePath("recovery")})
        setMode(d, 0777);
    {
        // The block bounds the time as the operator; the window is reset inside it, so it also
        // lets go of its lock as the account that took it.
        AsAccount operatorAccount(kOtherAccount);
        Tarvo2Window::open(WindowOptions(own, dialogs, clock));
        openJournal(journal);
        const QString fresh = QDir(shared).filePath(QStringLiteral("Новый1.txt"));
        ASSERT_EQ(dialogs.errors.size(), 1);
        // A different text from the busy one: the window that left the mark is known to be closed,
        // and the mark can be removed only by its owner.
        EXPECT_EQ(dialogs.errors[0],
                  QStringLiteral("Журнал ") + QDir::toNativeSeparators(journal)
                      + QStringLiteral(" отмечен как открытый в окне Тарво-2 (пользователь petrova, компьютер ")
                      + QSysInfo::machineHostName()
                      + QStringLiteral(", с 01.03.2024 09:30), которое уже закрыто; снять эту отметку может только её "
                                       "владелец. Это окно записывает измерения в новый журнал ")
                      + QDir::toNativeSeparators(fresh) + QLatin1Char('.'));
        EXPECT_EQ(form->JournalPath(), fresh);
        // The journal the window fell back to is locked in its turn; the folder does let the
        // operator add files.
        EXPECT_EQ(form->LockedJournal(), CanonicalJournalPath(fresh));
        form.reset();
    }
    // The stale lock survived the attempt unchanged.
    EXPECT_EQ(readAll(lockPath), stale);
    // Its owner's next window takes it over without a word.
    dialogs.errors.clear();
    {
        // The sticky bit lets a file's owner remove it, so for account 1 the same lock is an
        // ordinary stale one.
        AsAccount owner(1);
        Tarvo2Window::open(WindowOptions(own, dialogs, clock));
        openJournal(journal);
        EXPECT_TRUE(dialogs.errors.isEmpty());
        EXPECT_EQ(form->LockedJournal(), CanonicalJournalPath(journal));
        form.reset();
    }
}

namespace {

int noLockManager(int, int)
{
    // The caller learns the reason from errno, as with the real flock, so it has to be set along
    // with the result -1.
    errno = ENOLCK;
    return -1;
}

// flock fails as on a network home without a lock manager: no file system the tests can reach
// here lacks locks, so the call is put in place of flock for the test's length.
struct WithoutFlock {
    // Replaces the call for the whole process. The destructor puts flock back even when a failed
    // ASSERT leaves the test early, so later tests lock as usual.
    WithoutFlock() { recoveryLockCall = noLockManager; }
    ~WithoutFlock() { recoveryLockCall = ::flock; }
};

}  // namespace

TEST_F(JournalSharingWindowTest, WithoutRecoveryLocksASecondWindowNeitherSharesNorTakesTheFirstOnesRows)
{
    // Must come before the window opens, because the window tries to lock its recovery file then.
    WithoutFlock noFlock;
    TForm1Options o = options();
    o.recoveryDir = dir.filePath("recovery");
    Tarvo2Window::open(o);
    // The missing lock is reported, but the window still opens and captures.
    EXPECT_EQ(form->UnguardedText(), kUnguarded + QStringLiteral("файл восстановления нельзя запереть: нет доступных блокировок")
                                      + kUnguardedEnd);
    startEmulator(emulatorOptions(kSharingDevice));
    connectTo(kSharingDevice);
    form->actOpr->trigger();
    ASSERT_TRUE(measure(1));
    ASSERT_TRUE(measure(2));
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 2; }));
    // Ends the capture before the second window comes, so the two rows in the first one's recovery
    // file are final and can be compared later.
    form->OpTarvo1->Stop();
    form->OpTarvo1->WaitForStop();
    const QString firstRecovery = form->RecoveryPath();
    ASSERT_EQ(ParseRecovery(readAll(firstRecovery)).rows.size(), 2u);

    // The journal is not on the disk yet: its rows live in the recovery file only.
    std::unique_ptr<TForm1> first = std::move(form);
    dialogs.errors.clear();
    // Opened with the same options, so it wants the same journal and the same recovery file as the
    // first window.
    Tarvo2Window::open(o);
    const QString own = QDir(programDir()).filePath(QStringLiteral("Новый1.txt"));
    ASSERT_EQ(dialogs.errors.size(), 1);
    // With flock out of action the journal's own lock is what shows that the first window lives.
    EXPECT_EQ(dialogs.errors[0], busyText(journalPath(), own, accountName()));
    EXPECT_TRUE(dialogs.questions.empty()) << "the first window's rows were offered to the second";
    // The second window writes to a recovery file of its own, so it cannot overwrite the first
    // one's rows.
    EXPECT_NE(form->RecoveryPath(), firstRecovery);
    EXPECT_EQ(ParseRecovery(readAll(firstRecovery)).rows.size(), 2u);
    form.reset();

    // The first window saves every row it captured.
    form = std::move(first);
    // The journal reaches the disk here for the first time, with as many rows as were
    // acknowledged.
    form->actSave->trigger();
    EXPECT_EQ(measuredRows(journalPath()).size(), emulator->acknowledgedMeasurements().size());
}

TEST_F(JournalSharingWindowTest, ASaveOverAFileSomeoneElseChangedAsksFirst)
{
    const QString journal = QDir(shared).filePath(QStringLiteral("Журнал.txt"));
    const QString keep = QDir(shared).filePath(QStringLiteral("Журнал (2).txt"));
    // The second row has no sample, but its date still makes it a measurement that has to survive.
    const QStringList ours1 = sharedRow(QStringLiteral("Пиво"), 1), ours2 = sharedRow(QString(), 2);
    const QStringList theirs = sharedRow(QStringLiteral("Квас"), 9);
    // The empty row at the end is the entry row, which is part of the file as well.
    const QByteArray saved = FormatJournal({ours1, ours2, QStringList(kColumnCount)});
    const QByteArray changed = FormatJournal({ours1, ours2, theirs, QStringList(kColumnCount)});
    // The first three values double as the indexes of the buttons. Touched and CloseCancel lie
    // beyond them and are handled apart: the first must raise no question, the second answers with
    // button 2.
    enum Choice { KeepBoth, Merge, Cancel, Touched, CloseCancel };
    for (const Choice step : {KeepBoth, Merge, Cancel, Touched, CloseCancel}) {
        SCOPED_TRACE(int(step));
        form.reset();
        // An earlier step may have made this file; left there, the next free name would be (3) and
        // the expected texts would not match.
        QFile::remove(keep);
        putJournalBytes(journal, saved);
        dialogs.choices.clear();
        dialogs.errors.clear();
        open();
        openJournal(journal);
        // The heading, two measurements and the entry row, which is row 3 and takes the typed
        // sample below.
        ASSERT_EQ(form->MainGrid->RowCount(), 4);
        ASSERT_TRUE(typeSample(3, QStringLiteral("Сидр")));
        // Another program writes the file meanwhile (or only rewrites the same bytes).
        putJournalBytes(journal, step == Touched ? saved : changed);
        // Five seconds ahead, so the file's time differs from the one the window saw even if both
        // writes fall within one tick of the clock. In the Touched step this is the whole
        // difference.
        const utimbuf later{::time(nullptr) + 5, ::time(nullptr) + 5};
        ::utime(QFile::encodeName(journal).constData(), &later);
        dialogs.choiceAnswers = {step == CloseCancel ? 2 : int(step)};
        if (step == CloseCancel) {
            // Closing first asks whether to save. Yes leads to the question about the changed
            // file, and cancelling that must also call off the close.
            dialogs.answers = {TDialogs::Answer::Yes};
            EXPECT_FALSE(form->close());
        } else {
            form->actSave->trigger();
        }
        // Same bytes under a new time are no change, so the save goes through without asking.
        if (step == Touched) {
            EXPECT_TRUE(dialogs.choices.empty());
            EXPECT_FALSE(form->JournalModified());
            EXPECT_EQ(measuredRows(journal), (std::vector<QString>{rowOf(ours1), rowOf(ours2)}));
            continue;
        }
        ASSERT_EQ(dialogs.choices.size(), 1u);
        const TDialogs::Choice& c = dialogs.choices[0].choice;
        // Indexes of the buttons: Enter merges, Escape cancels.
        EXPECT_EQ(c.defaultButton, 1);
        EXPECT_EQ(c.escapeButton, 2);
        EXPECT_EQ(c.unattended, 1);
        EXPECT_EQ(dialogs.choices[0].text,
                  QStringLiteral("Файл журнала ") + QDir::toNativeSeparators(journal)
                      + QStringLiteral(" изменён после того, как это окно его открыло или сохранило. Его записали другое "
                                       "окно Тарво-2, другой пользователь или другая программа; если записать поверх "
                                       "него журнал этого окна, строки того файла пропадут.\n\n«Сохранить оба» — "
                                       "журнал этого окна записывается в новый файл ")
                      + QDir::toNativeSeparators(keep)
                      + QStringLiteral(", тот файл не меняется.\n«Объединить» — строки того файла, которых нет в этом "
                                       "окне, добавляются в журнал перед строкой ввода, и журнал записывается.\n"
                                       "«Отмена» — ничего не записывается."));
        switch (step) {
        case KeepBoth: {
            EXPECT_EQ(readAll(journal), changed);
            EXPECT_EQ(measuredRows(keep), (std::vector<QString>{rowOf(ours1), rowOf(ours2)}));
            // The sample typed into the entry row is saved with it as the last row, though it
            // counts as no measurement.
            EXPECT_EQ(ParseJournal(readAll(keep)).back().value(1), QStringLiteral("Сидр"));
            EXPECT_EQ(form->JournalPath(), keep);
            // The window moves over to the new file completely: path, lock and title follow it.
            EXPECT_EQ(form->LockedJournal(), CanonicalJournalPath(keep));
            EXPECT_FALSE(form->JournalModified());
            EXPECT_TRUE(form->windowTitle().contains(keep));
            // The journal the window keeps now is the new file: its next save asks nothing.
            ASSERT_TRUE(typeSample(3, QStringLiteral("Сидр 2")));
            form->actSave->trigger();
            // Still the one question from before.
            EXPECT_EQ(dialogs.choices.size(), 1u);
            break;
        }
        case Merge: {
            // The other program's row goes after this window's rows, and rows present on both
            // sides are not doubled.
            EXPECT_EQ(measuredRows(journal), (std::vector<QString>{rowOf(ours1), rowOf(ours2), rowOf(theirs)}));
            EXPECT_EQ(ParseJournal(readAll(journal)).back().value(1), QStringLiteral("Сидр"));
            // One more than the 4 before the save.
            EXPECT_EQ(form->MainGrid->RowCount(), 5);
            // The merged row took place 3, so the entry row moved down to 4 and was renumbered.
            EXPECT_EQ(form->MainGrid->Cells(0, 4), QStringLiteral("4"));
            EXPECT_FALSE(form->JournalModified());
            EXPECT_FALSE(QFileInfo::exists(keep));
            break;
        }
        case Cancel:
        case CloseCancel:
            // Cancelling writes nothing, and the window keeps its unsaved state, whether the save
            // came from the action or from closing.
            EXPECT_EQ(readAll(journal), changed);
            EXPECT_TRUE(form->JournalModified());
            EXPECT_FALSE(QFileInfo::exists(keep));
            EXPECT_TRUE(form->isVisible());
            break;
        default: break;
        }
    }

    // A file that appeared under the name of a journal begun with New is someone else's too.
    form.reset();
    dialogs.choices.clear();
    open();
    openJournal(journal);
    // New takes the first free name in the folder of the current journal and does not create the
    // file yet, so one that turns up there was written by somebody else.
    form->actNew->trigger();
    const QString fresh = QDir(shared).filePath(QStringLiteral("Новый1.txt"));
    ASSERT_EQ(form->JournalPath(), fresh);
    putJournalBytes(fresh, FormatJournal({theirs, QStringList(kColumnCount)}));
    // The new journal has no measurements, so its entry row is row 1.
    ASSERT_TRUE(typeSample(1, QStringLiteral("Сидр")));
    dialogs.choiceAnswers = {1};
    form->actSave->trigger();
    ASSERT_EQ(dialogs.choices.size(), 1u);
    EXPECT_TRUE(dialogs.choices[0].text.startsWith(
        QStringLiteral("Файл журнала ") + QDir::toNativeSeparators(fresh)
        + QStringLiteral(" появился на диске после того, как это окно начало журнал с этим именем. Его записали")));
    // The window had no measurement of its own, so the merged file holds the other's row, followed
    // by the entry row with the typed sample.
    EXPECT_EQ(measuredRows(fresh), std::vector<QString>{rowOf(theirs)});
    EXPECT_EQ(ParseJournal(readAll(fresh)).back().value(1), QStringLiteral("Сидр"));
}
