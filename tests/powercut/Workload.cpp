// The work whose file-system calls the power-cut test records. Each acknowledgement the
// analyser receives is marked by a write to the marker file, so that the record says which
// measurements the analyser had forgotten at each point. At the end the captured rows are
// listed, one a line, in the order the analyser was told to forget them.
//   tarvo_powercut_workload DATA_FOLDER MARKER_FILE ROWS_FILE [capture|paths]
// capture: the real window captures five measurements from the emulated analyser, the journal
//   is saved after the third, and the window is closed with Yes.
// paths:   a window captures two measurements and goes away unsaved (a crash); the next one
//   answers the recovery question Yes, captures, loses the line in the middle of a capture and
//   gets it back, opens another journal (saving the first), captures, saves it under another
//   name, captures once more and is closed.
#include "ClGrid.h"
#include "Emulator.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "PowerCutOptions.h"
#include "ServeUntil.h"
#include "Tarvo2Settings.h"
#include "Tarvo2Window.h"
#include "numedit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace tarvo;

namespace {

constexpr std::uint16_t kDevice = 5;

int fail(const char* what)
{
    std::fprintf(stderr, "workload: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo2"));
    if (argc != 4 && argc != 5)
        return fail("usage: tarvo_powercut_workload DATA_FOLDER MARKER_FILE ROWS_FILE [capture|paths]");
    const QString data = QString::fromLocal8Bit(argv[1]);
    const bool paths = argc == 5 && qstrcmp(argv[4], "paths") == 0;
    const int marker = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (marker < 0)
        return fail("marker file");

    wintest::TRecordingDialogs dialogs;
    wintest::TFakeClock clock;
    const TForm1Options o = powercut::WindowOptions(data, dialogs, clock);
    QDir().mkpath(o.programDir);

    emu::Options e;
    e.personality = emu::Personality::Tarvo2;
    e.deviceNumber = kDevice;
    e.measurementIntervalSec = 0;
    e.measurementAtStart = false;
    // A link that stays when the line is replaced, outside the recorded folder.
    e.linkPath = QFileInfo(QString::fromLocal8Bit(argv[2])).dir().filePath(QStringLiteral("ttyTARVO"));
    e.logSink = [marker](const QString& line) {
        if (line.contains(QStringLiteral("подтверждено")))
            (void)!::write(marker, "ACK\n", 4);
    };
    emu::Emulator emulator(e);
    if (!emulator.start())
        return fail("emulator");

    std::unique_ptr<TForm1> form;
    const auto openWindow = [&] {
        form = std::make_unique<TForm1>(o);
        form->show();
        form->OpTarvo1->Port = emulator.portPath();
        form->NumberEdit1->SetValue(kDevice);
        form->actOpr->trigger();
    };
    QStringList captured;
    const auto rows = [&] { return form->MainGrid->RowCount() - 2; };
    // A new measurement once the last is acknowledged; `during` runs while it is being taken.
    const auto measure = [&](const std::function<void()>& during = {}) {
        const std::size_t n = emulator.measurementCount() + 1;
        const int before = rows();
        if (!serveUntil([&] { return emulator.acknowledgedMeasurements().size() == n - 1; }))
            return false;
        emulator.triggerMeasurement();
        if (during)
            during();
        clock.mono += std::chrono::minutes(3);
        if (!serveUntil([&] { return rows() > before; })
            || !serveUntil([&] { return emulator.acknowledgedMeasurements().size() == n; }))
            return false;
        captured << form->MainGrid->JoinRow(rows(), 1, kColumnCount - 1, u"\t");
        return true;
    };

    if (!paths) {
        openWindow();
        for (int n = 1; n <= 3; ++n)
            if (!measure())
                return fail("measurement before the save");
        form->actSave->trigger();
        for (int n = 4; n <= 5; ++n)
            if (!measure())
                return fail("measurement after the save");
        dialogs.answers = {TDialogs::Answer::Yes};
    } else {
        openWindow();
        for (int n = 1; n <= 2; ++n)
            if (!measure())
                return fail("measurement before the crash");
        // Gone without a save: the rows wait in the recovery file.
        form->OpTarvo1->Stop();
        form->OpTarvo1->WaitForStop();
        form.reset();

        dialogs.answers.assign(8, TDialogs::Answer::Yes);
        openWindow();
        if (dialogs.questions.size() != 1 || rows() != 2)
            return fail("the recovery question");
        if (!measure())
            return fail("measurement after the recovery");
        // The line goes in the middle of the next capture (as an adapter pulled out and put
        // back) and polling takes it up again by itself.
        bool lost = false;
        if (!measure([&] {
                lost = emulator.reconnect();
                clock.mono += std::chrono::minutes(3);
            })
            || !lost)
            return fail("measurement over a lost line");
        if (!form->StatusText().startsWith(QStringLiteral("Связь восстановлена")))
            return fail("the line was not lost and taken up again");
        dialogs.openNames = {powercut::OtherJournal(data)};
        form->actOpenFile->trigger();
        if (form->JournalPath() != powercut::OtherJournal(data))
            return fail("open");
        if (!measure())
            return fail("measurement in the opened journal");
        dialogs.saveNames = {powercut::SavedAsJournal(data)};
        form->actSaveAs->trigger();
        if (form->JournalPath() != powercut::SavedAsJournal(data) || form->JournalModified())
            return fail("save as");
        if (!measure())
            return fail("measurement after save as");
    }
    if (!form->close())
        return fail("close");
    form.reset();
    emulator.stop();
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly))
        return fail("rows file");
    out.write(captured.join(u'\n').toUtf8());
    ::close(marker);
    return 0;
}
