// The work whose file-system calls the power-cut test records: the real window captures five
// measurements from the emulated analyser, the journal is saved after the third, and the window
// is closed with Yes (journal and settings saved). Each acknowledgement the analyser receives is
// marked by a write to the marker file, so that the record says which measurements the analyser
// had forgotten at each point. At the end the captured rows are listed, one a line.
//   tarvo_powercut_workload DATA_FOLDER MARKER_FILE ROWS_FILE
#include "ClGrid.h"
#include "Emulator.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "ServeUntil.h"
#include "Tarvo2Settings.h"
#include "Tarvo2Window.h"
#include "numedit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>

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
    if (argc != 4)
        return fail("usage: tarvo_powercut_workload DATA_FOLDER MARKER_FILE ROWS_FILE");
    const QString data = QString::fromLocal8Bit(argv[1]);
    const int marker = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (marker < 0)
        return fail("marker file");

    wintest::TRecordingDialogs dialogs;
    wintest::TFakeClock clock;
    TForm1Options o = wintest::WindowOptions(data, dialogs, clock);
    QDir().mkpath(o.programDir);
    auto form = std::make_unique<TForm1>(o);
    form->show();

    emu::Options e;
    e.personality = emu::Personality::Tarvo2;
    e.deviceNumber = kDevice;
    e.measurementIntervalSec = 0;
    e.measurementAtStart = false;
    e.logSink = [marker](const QString& line) {
        if (line.contains(QStringLiteral("подтверждено")))
            (void)!::write(marker, "ACK\n", 4);
    };
    emu::Emulator emulator(e);
    if (!emulator.start())
        return fail("emulator");
    form->OpTarvo1->Port = emulator.portPath();
    form->NumberEdit1->SetValue(kDevice);
    form->actOpr->trigger();

    const auto rows = [&] { return form->MainGrid->RowCount() - 2; };
    const auto measure = [&](int n) {
        if (!serveUntil([&] { return emulator.acknowledgedMeasurements().size() == emulator.measurementCount(); }))
            return false;
        emulator.triggerMeasurement();
        clock.mono += std::chrono::minutes(3);
        return serveUntil([&] { return rows() >= n; })
            && serveUntil([&] { return emulator.acknowledgedMeasurements().size() == std::size_t(n); });
    };
    for (int n = 1; n <= 3; ++n)
        if (!measure(n))
            return fail("measurement before the save");
    form->actSave->trigger();
    for (int n = 4; n <= 5; ++n)
        if (!measure(n))
            return fail("measurement after the save");

    QStringList captured;
    for (int r = 1; r <= rows(); ++r)
        captured << form->MainGrid->JoinRow(r, 1, kColumnCount - 1, u"\t");
    dialogs.answers = {TDialogs::Answer::Yes};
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
