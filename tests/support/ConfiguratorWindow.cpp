/*
 * Builds the window under test around fixture state: the callbacks handed to the form read the
 * fixture's port list and clock at each call, so a test can change either after opening.
 */
#include "ConfiguratorWindow.h"

#include "EEP.h"
#include "PortList.h"
#include "ServeUntil.h"

#include <QComboBox>
#include <QDir>

std::unique_ptr<emu::Emulator> startAnalyser(int type, const std::function<void(emu::Options&)>& tweak)
{
    emu::Options o;
    o.typeByte = type;
    // Runs after the type byte is set, so the tweak can override it too.
    if (tweak)
        tweak(o);
    auto e = std::make_unique<emu::Emulator>(o);
    // A failed start is recorded without ending the test; the caller still gets a non-null
    // emulator.
    if (!e->start())
        ADD_FAILURE() << e->errorString().toStdString();
    return e;
}

void ConfiguratorWindow::TearDown()
{
    window.reset();
}

TForm1& ConfiguratorWindow::open(const QStringList& offered)
{
    ports = offered;
    cfg::TForm1Options options;
    options.dialogs = &dialogs;
    options.programFolder = folder.path();
    options.now = [this] { return now ? now() : QDateTime::currentDateTime(); };
    options.listPorts = [this] { return devlink::FormatPortList(ports); };
    window = std::make_unique<TForm1>(std::move(options));
    if (!offered.isEmpty())
        usePort(offered.first());
    return *window;
}

void ConfiguratorWindow::usePort(const QString& port)
{
    const int i = window->ComboBox1->findText(port);
    // A missing port (index -1) ends only this function; open() still returns the window.
    ASSERT_GE(i, 0) << port.toStdString();
    window->ComboBox1->setCurrentIndex(i);
}

void ConfiguratorWindow::waitIdle()
{
    ASSERT_TRUE(serveUntil([&] { return !window->EEP1->Busy(); }));
}

QString ConfiguratorWindow::path(const QString& name) const
{
    return QDir(folder.path()).filePath(name);
}
