// A power cut at any moment of capture, journal save and settings save: the file-system calls of
// the real window are recorded with strace while it captures from the emulated analyser; every
// disc state a cut could leave is built from the record, and for each the program starts on it
// and recovers. Every measurement the analyser had forgotten by then must be in the journal or
// offered exactly once, no row may be invented, and every file saved whole must be wholly one
// of its contents.
#include "CrashStates.h"

#include "ClGrid.h"
#include "MainForm.h"
#include "Tarvo2Settings.h"
#include "Tarvo2Window.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace tarvo;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(PowerCut, EveryAcknowledgedMeasurementSurvivesACutAtAnyPoint)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace (Debian package strace) is not there";
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    top.setAutoRemove(!qEnvironmentVariableIsSet("POWERCUT_VERBOSE"));
    // The program's folder is there before, as on a lab computer.
    const QString data = top.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(QDir(data).filePath(QStringLiteral("program"))));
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
    p.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-xx"),
                     QStringLiteral("-s"), QStringLiteral("10000000"), QStringLiteral("-o"), trace,
                     QStringLiteral("-e"),
                     QStringLiteral("trace=open,openat,write,pwrite64,lseek,ftruncate,fsync,fdatasync,close,rename,"
                                    "renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat"),
                     QStringLiteral(WORKLOAD_PROGRAM), data, marker, rowsFile});
    ASSERT_TRUE(p.waitForFinished(180000));
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(p.exitCode(), 0) << "the recorded work failed";

    const QStringList rows = QString::fromUtf8(readAll(rowsFile)).split(u'\n');
    ASSERT_EQ(rows.size(), 5);
    const std::vector<powercut::TraceOp> ops = powercut::ParseStrace(readAll(trace), QFile::encodeName(marker));
    const powercut::Model model = powercut::BuildCrashStates(ops, QFile::encodeName(data), before);
    int acks = 0;
    for (const powercut::TraceOp& op : ops)
        acks += op.kind == powercut::TraceOp::Marker;
    ASSERT_EQ(acks, 5) << "the record holds every acknowledgement";
    ASSERT_GT(model.states.size(), 50u);

    // Whole contents a saved file may have: one of those renamed over it.
    const auto whole = [&](const QByteArray& path, const QByteArray& content) {
        const auto it = model.renamedVersions.find(path);
        if (it == model.renamedVersions.end())
            return true;  // never saved whole: nothing promised
        for (const QByteArray& v : it->second)
            if (v == content)
                return true;
        return false;
    };

    wintest::TRecordingDialogs dialogs;
    wintest::TFakeClock clock;
    TForm1Options o = wintest::WindowOptions(data, dialogs, clock);

    int checked = 0, failures = 0;
    for (const powercut::CrashState& s : model.states) {
        const auto report = [&](const std::string& what) {
            if (failures == 0 && qEnvironmentVariableIsSet("POWERCUT_VERBOSE")) {
                // What happened up to the cut, and the disc it left.
                static const char* kinds[] = {"open", "write", "truncate", "rename", "unlink", "mkdir",
                                              "sync", "close", "seek", "ACK"};
                for (std::size_t i = 0; i < s.afterOp; ++i)
                    std::fprintf(stderr, "%zu %s fd=%d %s %s off=%lld len=%lld\n", i, kinds[ops[i].kind], ops[i].fd,
                                 ops[i].path.constData(), ops[i].path2.constData(), (long long)ops[i].offset,
                                 (long long)ops[i].bytes.size());
                for (const auto& [path, content] : s.image)
                    std::fprintf(stderr, "  %s %s\n", path.constData(),
                                 content ? content->left(300).toHex(' ').constData() : "<folder>");
            }
            if (++failures <= 5)
                ADD_FAILURE() << "cut before call " << s.afterOp << " of " << ops.size() << " (" << s.markers
                              << " acknowledged): " << what;
        };
        for (const auto& [path, content] : s.image)
            if (content && !whole(path, *content))
                report("a saved file is neither its old nor its new content: " + path.toStdString());
        ASSERT_TRUE(powercut::Materialize(s.image, data));
        dialogs.answers.assign(4, TDialogs::Answer::Yes);
        dialogs.questions.clear();
        dialogs.errors.clear();
        {
            TForm1 form(o);
            QStringList inGrid;
            for (int r = 1; r < form.MainGrid->RowCount() - 1; ++r)
                inGrid << form.MainGrid->JoinRow(r, 1, kColumnCount - 1, u"\t");
            if (!form.MainGrid->JoinRow(form.MainGrid->RowCount() - 1, 1, kColumnCount - 1, u"\t")
                     .remove(u'\t')
                     .isEmpty())
                inGrid << form.MainGrid->JoinRow(form.MainGrid->RowCount() - 1, 1, kColumnCount - 1, u"\t");
            for (int m = 0; m < s.markers; ++m)
                if (inGrid.count(rows[m]) != 1)
                    report("measurement " + std::to_string(m + 1) + " acknowledged, found "
                           + std::to_string(inGrid.count(rows[m])) + " times");
            for (const QString& r : inGrid)
                if (!rows.contains(r))
                    report("an invented row: " + r.toStdString());
        }
        ++checked;
    }
    std::printf("power cut: %d crash states checked (%zu recorded calls, %d acknowledgements)\n", checked,
                ops.size(), acks);
    EXPECT_EQ(failures, 0);
}

}  // namespace
