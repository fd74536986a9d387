// A power cut at any moment of the register's work: the file-system calls of the real window are
// recorded with strace while it captures from the emulated analyser (and, in the second work,
// recovers after a crash, loses its line, opens another journal and saves under another name);
// every disc state a cut could leave is built from the record, the station archive included,
// and for each the program's files are checked as they lie and then the program starts on them
// and recovers. Every measurement the analyser had forgotten by then must be in a journal or a
// recovery file, and after the restart (recovery answered Yes, each journal opened and saved)
// in a journal and in the archive; no row may be invented or kept twice, the archive must open
// and be sound, and every file saved whole must be wholly one of its contents.
//   POWERCUT_SWEEP=1: every two files cut at every place (a long run).
//   POWERCUT_VERBOSE=1: the record and the disc of the first failure, and the folder kept.
//   POWERCUT_STATE=n: only the n-th disc state is checked.
#include "CrashStates.h"
#include "PowerCutOptions.h"

#include "CaptureRecovery.h"
#include "ClGrid.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "StationArchive.h"
#include "Tarvo2Settings.h"
#include "Tarvo2Window.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace tarvo;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of every journal under the program's folder (not the temporary files of a save).
std::map<QString, QStringList> journalLines(const QString& data)
{
    std::map<QString, QStringList> out;
    const QDir program(QDir(data).filePath(QStringLiteral("program")));
    for (const QFileInfo& f : program.entryInfoList({QStringLiteral("*.txt")}, QDir::Files)) {
        QStringDecoder decode("windows-1251");
        QString text = decode(readAll(f.filePath()));
        text.remove(u'\r');
        QStringList lines = text.split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        out[f.fileName()] = lines;
    }
    return out;
}

// The rows of every recovery file, those set aside included.
QStringList recoveryRows(const QString& data)
{
    QStringList out;
    QDirIterator it(QDir(data).filePath(QStringLiteral("recovery")), QDir::Files);
    while (it.hasNext())
        for (const RecoveredRow& r : ParseRecovery(readAll(it.next())).rows)
            out << r.text;
    return out;
}

// A journal line that holds nothing: the entry row.
bool isEmptyRow(const QString& line)
{
    return QString(line).remove(u'\t').trimmed().isEmpty();
}

struct ArchiveLook {
    bool opened = false;
    QString error;          // why it did not open
    QString integrity;      // PRAGMA integrity_check
    QStringList cells;      // every row's journal cells
    bool filesKept = true;  // a refusal left the archive's files as they were
};

// The archive as the program opens it (its WAL replayed), then looked into on a plain
// connection.
ArchiveLook lookIntoArchive(const QString& path)
{
    ArchiveLook look;
    {
        archive::StationArchive a(path);
        look.opened = a.Open(&look.error);
        if (!look.opened)
            return look;
    }
    const QString name = QStringLiteral("powercut-look");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")))
                while (q.next())
                    look.integrity += q.value(0).toString();
            if (q.exec(QStringLiteral("SELECT cells FROM rows")))
                while (q.next())
                    look.cells << q.value(0).toString();
        } else {
            look.integrity = QStringLiteral("does not open again");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return look;
}

// A journal written before the recorded work: an old, hand-made row and the entry row.
QByteArray oldJournal(QString* row)
{
    QStringList cells(31);
    cells[0] = QStringLiteral("Старая проба");
    cells[1] = QStringLiteral("01.03.2024");
    cells[2] = QStringLiteral("10:00:00");
    cells[3] = QStringLiteral("3");
    cells[4] = QStringLiteral("20,00");
    *row = cells.join(u'\t');
    QStringEncoder encode("windows-1251");
    return encode(*row + QStringLiteral("\r\n") + QString(30, u'\t') + QStringLiteral("\r\n"));
}

enum class Work { Capture, Paths };

void runPowerCut(Work work)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace (Debian package strace) is not there";
    // In memory where the system has it: the checks after each cut save and sync many times.
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir top(QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm + QStringLiteral("/powercut-XXXXXX")
                                                                            : QString());
    ASSERT_TRUE(top.isValid());
    top.setAutoRemove(!qEnvironmentVariableIsSet("POWERCUT_VERBOSE"));
    // The program's folder is there before, as on a lab computer; the second work opens a
    // journal that was there too.
    const QString data = top.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(QDir(data).filePath(QStringLiteral("program"))));
    QString oldRow;
    if (work == Work::Paths) {
        QFile f(powercut::OtherJournal(data));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(oldJournal(&oldRow));
    }
    const powercut::DiskImage before = powercut::ReadImage(data);
    const QString marker = top.filePath(QStringLiteral("ack.marker"));
    const QString rowsFile = top.filePath(QStringLiteral("rows.txt"));
    const QString trace = top.filePath(QStringLiteral("trace.txt"));

    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    // LeakSanitizer cannot work under strace's ptrace; the rest of a sanitizer still does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
    p.setProcessEnvironment(env);
    p.start(strace,
            {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-xx"),
             QStringLiteral("-s"), QStringLiteral("10000000"), QStringLiteral("-o"), trace, QStringLiteral("-e"),
             QStringLiteral("trace=open,openat,write,pwrite64,lseek,ftruncate,fsync,fdatasync,close,rename,"
                            "renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat"),
             QStringLiteral(WORKLOAD_PROGRAM), data, marker, rowsFile,
             work == Work::Paths ? QStringLiteral("paths") : QStringLiteral("capture")});
    ASSERT_TRUE(p.waitForFinished(180000));
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(p.exitCode(), 0) << "the recorded work failed";

    const QStringList rows = QString::fromUtf8(readAll(rowsFile)).split(u'\n');
    const int expectedRows = work == Work::Paths ? 6 : 5;
    ASSERT_EQ(rows.size(), expectedRows);
    const std::vector<powercut::TraceOp> ops = powercut::ParseStrace(readAll(trace), QFile::encodeName(marker));
    int acks = 0;
    bool archiveWritten = false;
    for (const powercut::TraceOp& op : ops) {
        acks += op.kind == powercut::TraceOp::Marker;
        archiveWritten |= op.kind == powercut::TraceOp::Write && op.path.contains("/archive/archive.sqlite");
    }
    ASSERT_EQ(acks, expectedRows) << "the record holds every acknowledgement";
    ASSERT_TRUE(archiveWritten) << "the archive's writes are in the record";
    const bool sweep = qEnvironmentVariableIsSet("POWERCUT_SWEEP");
    const auto sqliteFile = [](const QByteArray& path) { return path.startsWith("archive/"); };
    powercut::Sweep how;
    how.combination = sweep ? powercut::Combination::TwoFine : powercut::Combination::Two;
    if (!sweep)
        how.coarse = sqliteFile;
    how.contentIgnored = [](const QByteArray& path) { return path.endsWith(".sqlite-shm"); };
    const powercut::Model model = powercut::BuildCrashStates(ops, QFile::encodeName(data), before, how);
    ASSERT_GT(model.states.size(), 50u);

    // Whole contents a saved file may have: one of those renamed over it.
    const auto whole = [&](const QByteArray& path, const QByteArray& content) {
        // A recovery file is replaced whole when it is emptied and appended to afterwards: its
        // lines check themselves, and the rows are checked below.
        if (path.endsWith(".rec"))
            return true;
        const auto it = model.renamedVersions.find(path);
        if (it == model.renamedVersions.end())
            return true;  // never saved whole: nothing promised
        for (const QByteArray& v : it->second)
            if (v == content)
                return true;
        return false;
    };
    const auto known = [&](const QString& line) { return rows.contains(line) || line == oldRow; };

    wintest::TRecordingDialogs dialogs;
    wintest::TFakeClock clock;
    const TForm1Options o = powercut::WindowOptions(data, dialogs, clock);
    const QString archivePath = powercut::ArchivePath(data);
    const QString probe = top.filePath(QStringLiteral("probe"));

    std::map<QByteArray, ArchiveLook> archiveLooks;
    std::map<std::string, int> failureKinds;
    int checked = 0, failures = 0, archiveRefused = 0;
    const int only = qEnvironmentVariableIntValue("POWERCUT_STATE") - 1;
    for (std::size_t index = 0; index < model.states.size(); ++index) {
        const powercut::CrashState& s = model.states[index];
        if (only >= 0 && index != std::size_t(only))
            continue;
        const auto report = [&](const std::string& what) {
            if (failures == 0 && qEnvironmentVariableIsSet("POWERCUT_VERBOSE")) {
                // What happened up to the cut, and the disc it left.
                static const char* kinds[] = {"open",  "write", "truncate", "rename", "unlink",
                                              "mkdir", "sync",  "close",    "seek",   "ACK"};
                for (std::size_t i = 0; i < s.afterOp; ++i)
                    std::fprintf(stderr, "%zu %s fd=%d %s %s off=%lld len=%lld\n", i, kinds[ops[i].kind], ops[i].fd,
                                 ops[i].path.constData(), ops[i].path2.constData(), (long long)ops[i].offset,
                                 (long long)ops[i].bytes.size());
                for (const auto& [path, content] : s.image)
                    std::fprintf(stderr, "  %s %s\n", path.constData(),
                                 content ? content->left(300).toHex(' ').constData() : "<folder>");
                // The disc as the cut left it, to start the program on by hand.
                powercut::Materialize(s.image, top.filePath(QStringLiteral("failed")));
                std::fprintf(stderr, "the disc of the cut: %s\n", qPrintable(top.filePath(QStringLiteral("failed"))));
            }
            // Failures told apart by their kind (the text without its numbers and rows).
            std::string kind = what.substr(0, what.find(':'));
            std::erase_if(kind, [](char c) { return c >= '0' && c <= '9'; });
            ++failureKinds[kind];
            if (++failures <= 5)
                ADD_FAILURE() << "state " << index + 1 << ", cut before call " << s.afterOp << " of " << ops.size()
                              << " (" << s.markers << " acknowledged): " << what;
        };
        for (const auto& [path, content] : s.image)
            if (content && !whole(path, *content))
                report("a saved file is neither its old nor its new content: " + path.toStdString());
        ASSERT_TRUE(powercut::Materialize(s.image, data));

        // As the disc lies: each acknowledged row in a journal or a recovery file.
        {
            QStringList kept = recoveryRows(data);
            for (const auto& [name, lines] : journalLines(data))
                kept += lines;
            for (int m = 0; m < s.markers; ++m)
                if (!kept.contains(rows[m]))
                    report("measurement " + std::to_string(m + 1) + " acknowledged, in no journal or recovery file");
        }
        bool archiveOpens = true;
        // The archive as the program would open it, on a copy (the restart below opens the
        // original): sound, each measurement once, none invented; or refused with a reason
        // the user can read.
        {
            powercut::DiskImage archiveFiles;
            QCryptographicHash hash(QCryptographicHash::Sha1);
            for (const auto& [path, content] : s.image)
                if (path.startsWith("archive")) {
                    archiveFiles[path] = content;
                    hash.addData(path + '\0' + content.value_or("<folder>") + '\0');
                }
            // Many cuts leave the archive as another one did.
            auto seen = archiveLooks.find(hash.result());
            if (seen == archiveLooks.end()) {
                ASSERT_TRUE(powercut::Materialize(archiveFiles, probe));
                ArchiveLook fresh = lookIntoArchive(powercut::ArchivePath(probe));
                if (!fresh.opened) {
                    const powercut::DiskImage after = powercut::ReadImage(probe);
                    for (const QByteArray name : {"archive/archive.sqlite", "archive/archive.sqlite-wal"}) {
                        const auto was = archiveFiles.find(name);
                        const auto is = after.find(name);
                        if (was != archiveFiles.end() && (is == after.end() || is->second != was->second))
                            fresh.filesKept = false;
                    }
                }
                seen = archiveLooks.emplace(hash.result(), std::move(fresh)).first;
            }
            ArchiveLook look = seen->second;
            archiveOpens = look.opened;
            if (!look.opened) {
                ++archiveRefused;
                if (!look.filesKept)
                    report("the archive does not open, and its files were changed: " + look.error.toStdString());
            } else {
                if (look.integrity != QStringLiteral("ok"))
                    report("the archive is damaged: " + look.integrity.toStdString());
                if (look.cells.removeDuplicates() > 0)
                    report("a measurement is in the archive twice");
                for (const QString& c : look.cells)
                    if (!known(c))
                        report("an invented row in the archive: " + c.toStdString());
            }
        }

        // The program starts there; every question is answered Yes, each journal is opened and
        // saved.
        dialogs.answers.assign(64, TDialogs::Answer::Yes);
        dialogs.questions.clear();
        dialogs.errors.clear();
        {
            TForm1 form(o);
            // An archive that does not open is said in Russian; capture goes on without it.
            if (!archiveOpens && !form.StatusText().startsWith(QStringLiteral("Архив измерений не открывается")))
                report("the archive does not open, and the window does not say so: " + form.StatusText().toStdString());
            QStringList inGrid;
            for (int r = 1; r < form.MainGrid->RowCount(); ++r) {
                const QString line = form.MainGrid->JoinRow(r, 1, kColumnCount - 1, u"\t");
                if (!isEmptyRow(line))
                    inGrid << line;
            }
            for (const QString& r : inGrid) {
                if (!known(r))
                    report("an invented row: " + r.toStdString());
                if (inGrid.count(r) > 1)
                    report("a row twice in the journal at start: " + r.toStdString());
            }
            if (work == Work::Capture)
                for (int m = 0; m < s.markers; ++m)
                    if (inGrid.count(rows[m]) != 1)
                        report("measurement " + std::to_string(m + 1) + " acknowledged, found "
                               + std::to_string(inGrid.count(rows[m])) + " times at start");
            form.actSaveExecute();
            for (const auto& [name, lines] : journalLines(data)) {
                const QString path = QDir(o.programDir).filePath(name);
                if (path == form.JournalPath())
                    continue;
                dialogs.openNames = {path};
                form.actOpenFileExecute();
                form.actSaveExecute();
            }
            if (form.JournalModified())
                report("a journal could not be saved after the restart");
            form.OpTarvo1->Stop();
            form.OpTarvo1->WaitForStop();
        }
        // Now each acknowledged row is in a journal, and in the archive.
        const std::map<QString, QStringList> journals = journalLines(data);
        for (const auto& [name, lines] : journals)
            for (const QString& line : lines) {
                if (isEmptyRow(line))
                    continue;
                if (!known(line))
                    report("an invented row in " + name.toStdString() + ": " + line.toStdString());
                if (lines.count(line) > 1)
                    report("a row twice in " + name.toStdString() + ": " + line.toStdString());
            }
        const ArchiveLook after = lookIntoArchive(archivePath);
        if (!after.opened)
            report("the archive does not open after the restart: " + after.error.toStdString());
        else if (after.integrity != QStringLiteral("ok"))
            report("the archive is damaged after the restart: " + after.integrity.toStdString());
        if (QStringList(after.cells).removeDuplicates() > 0)
            report("a measurement is in the archive twice after the restart");
        for (const QString& c : after.cells)
            if (!known(c))
                report("an invented row in the archive after the restart: " + c.toStdString());
        for (int m = 0; m < s.markers; ++m) {
            bool inJournal = false;
            for (const auto& [name, lines] : journals)
                inJournal |= lines.contains(rows[m]);
            if (!inJournal)
                report("measurement " + std::to_string(m + 1) + " acknowledged, in no journal after the restart");
            if (after.opened && !after.cells.contains(rows[m]))
                report("measurement " + std::to_string(m + 1)
                       + " acknowledged, not in the archive after the restart and save");
        }
        if (!dialogs.errors.isEmpty())
            report("a box at the restart: " + dialogs.errors.join(u'\n').toStdString());
        ++checked;
    }
    std::printf("power cut: %d crash states checked (%zu recorded calls, %d acknowledgements, the archive refused in "
                "%d)\n",
                checked, ops.size(), acks, archiveRefused);
    for (const auto& [kind, count] : failureKinds)
        std::printf("  %d x %s\n", count, kind.c_str());
    EXPECT_EQ(failures, 0);
}

TEST(PowerCut, EveryAcknowledgedMeasurementSurvivesACutAtAnyPoint)
{
    runPowerCut(Work::Capture);
}

TEST(PowerCut, RecoveryALostLineOpenAndSaveAsSurviveACutAtAnyPoint)
{
    runPowerCut(Work::Paths);
}

}  // namespace
