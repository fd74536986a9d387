/*
 * Drives a real main window against an emulated analyser inside one test process. Options built
 * over the fixture's dialogs and clock go to open(), startEmulator() brings up the device, and
 * connectTo() joins the two, so it needs both to exist already. From then on measure() triggers
 * records and waits for grid rows while serving events, and teardown closes the window before
 * stopping the emulator.
 */
#include "Tarvo2Window.h"

#include "ClGrid.h"
#include "DeviceFrame.h"
#include "OpTarvo.h"
#include "numedit.h"

#include <QLineEdit>
#include <QPrinter>

#include <pwd.h>
#include <unistd.h>

namespace wintest {

QString accountName()
{
    // An account without a passwd entry yields its numeric id as text, so the result is not empty
    // then.
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
}

QByteArray makeRecord(std::uint32_t mask, std::uint16_t flags, std::map<int, double> values)
{
    QByteArray rec(emu::kTarvoRecordSize, '\0');
    auto put32 = [&](int at, std::uint32_t v) {
        // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            rec[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put32(devlink::kTarvoMaskAt, mask);
    rec[devlink::kTarvoFlagsAt] = char(flags & 0xFF);
    rec[devlink::kTarvoFlagsAt + 1] = char(flags >> 8);
    rec[devlink::kTarvoCalibrationAt] = char(3);
    for (int n = 0; n < devlink::kTarvoValueCount; ++n) {
        const auto it = values.find(n);
        // A value the caller left out still differs from its neighbours: index 0 gets 0.5, index 3
        // gets 2.0.
        put32(devlink::tarvoValueAt(n), emu::encodeDeviceFloat(it != values.end() ? it->second : 0.5 * (n + 1)));
    }
    return rec;
}

void Tarvo2Window::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(programDir());
}

void Tarvo2Window::TearDown()
{
    // The handler may capture locals of the test body, which has already returned, and closing the
    // window still could raise a question.
    dialogs.onQuestion = nullptr;
    closeForm();
    if (emulator)
        emulator->stop();
}

void Tarvo2Window::closeForm()
{
    if (form) {
        // The worker must have ended before the form that owns the component is destroyed.
        form->OpTarvo1->Stop();
        form->OpTarvo1->WaitForStop();
        form.reset();
    }
}

tarvo::TForm1Options WindowOptions(const QString& folder, TRecordingDialogs& dialogs, TFakeClock& clock)
{
    tarvo::TForm1Options o;
    o.programDir = QDir(folder).filePath(QStringLiteral("program"));
    o.userConfigDir = QDir(folder).filePath(QStringLiteral("user"));
    o.recoveryDir = QDir(folder).filePath(QStringLiteral("recovery"));
    // Only addresses are stored, so both objects must outlive the form; the fixture declares them
    // before it.
    o.dialogs = &dialogs;
    o.clock = &clock;
    o.locale = QLocale(QLocale::Russian, QLocale::Russia);
    o.listPorts = [] { return QStringLiteral("COM1"); };
    return o;
}

tarvo::TForm1Options Tarvo2Window::options()
{
    tarvo::TForm1Options o = WindowOptions(dir.path(), dialogs, clock);
    o.currentPrinter = [this]() -> std::unique_ptr<QPrinter> {
        // Read when a printer is requested, so a test may set the path after the window opened.
        if (pdfPath.isEmpty())
            return nullptr;
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
        return printer;
    };
    return o;
}

void Tarvo2Window::open(const tarvo::TForm1Options& o)
{
    form = std::make_unique<tarvo::TForm1>(o);
    form->show();
    QCoreApplication::processEvents();
}

emu::Options Tarvo2Window::emulatorOptions(std::uint16_t device)
{
    emu::Options o;
    o.personality = emu::Personality::Tarvo2;
    o.deviceNumber = device;
    o.measurementIntervalSec = 0;
    o.measurementAtStart = false;
    return o;
}

void Tarvo2Window::startEmulator(const emu::Options& o)
{
    emulator = std::make_unique<emu::Emulator>(o);
    ASSERT_TRUE(emulator->start()) << emulator->errorString().toStdString();
}

void Tarvo2Window::connectTo(std::uint16_t device)
{
    form->OpTarvo1->Port = emulator->portPath();
    form->NumberEdit1->SetValue(device);
}

bool Tarvo2Window::measure(int rowsExpected)
{
    // Before the first measurement both counts are 0 and this passes at once.
    if (!serveUntil([&] { return emulator->acknowledgedMeasurements().size() == emulator->measurementCount(); }))
        return false;
    emulator->triggerMeasurement();
    clock.mono += std::chrono::minutes(3);
    // The expected number is the grid's total of captured rows, not the increase.
    return serveUntil([&] { return capturedRows() >= rowsExpected; });
}

QLineEdit* Tarvo2Window::openEditor(int col, int row)
{
    form->MainGrid->SetCurrentCell(col, row);
    form->MainGrid->SetEditorMode(true);
    for (QLineEdit* e : form->MainGrid->findChildren<QLineEdit*>())
        if (e->isVisible())
            return e;
    return nullptr;
}

bool Tarvo2Window::typeSample(int row, const QString& text)
{
    QLineEdit* editor = openEditor(1, row);
    if (editor)
        editor->setText(text);
    form->CommitGridEdit();
    return editor != nullptr;
}

}  // namespace wintest
