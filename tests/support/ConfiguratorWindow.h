#pragma once
// ConfigArdvik's window as every window test starts it: TForm1 with the recording dialog seam, a
// folder of its own, a clock the test may set and the given ports as the whole port list, and the
// emulated analyser on a pseudo-terminal.

#include "Emulator.h"
#include "MainForm.h"
#include "RecordingDialogs.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A started analyser of this type byte, shaped further by `tweak`.
std::unique_ptr<emu::Emulator> startAnalyser(int type, const std::function<void(emu::Options&)>& tweak = {});

class ConfiguratorWindow : public ::testing::Test {
protected:
    void TearDown() override;

    // The window, with these ports offered in its port list; the first one selected.
    TForm1& open(const QStringList& ports);
    TForm1& open(const emu::Emulator& e) { return open(QStringList{e.portPath()}); }

    void usePort(const QString& port);
    // Until the device component has finished what it was doing.
    void waitIdle();

    QString path(const QString& name) const;

    RecordingDialogs dialogs;
    QTemporaryDir folder;
    // The ports the window's list offers, read again at each opening of the list.
    QStringList ports;
    // The window's clock; empty: the current time.
    std::function<QDateTime()> now;
    std::unique_ptr<TForm1> window;
};
