#pragma once
// The window as the recorded work and the checks after each cut both start it: every file it
// keeps, the station archive too, under one data folder that the record covers.

#include "MainForm.h"
#include "Tarvo2Window.h"

#include <QDir>

namespace powercut {

inline QString ArchivePath(const QString& data)
{
    return QDir(data).filePath(QStringLiteral("archive/archive.sqlite"));
}

// The journals of the second work: one there before (opened in the middle of capture), and the
// one Save as writes.
inline QString OtherJournal(const QString& data)
{
    return QDir(data).filePath(QStringLiteral("program/Другой.txt"));
}
inline QString SavedAsJournal(const QString& data)
{
    return QDir(data).filePath(QStringLiteral("program/Третий.txt"));
}

inline tarvo::TForm1Options WindowOptions(const QString& data, wintest::TRecordingDialogs& dialogs,
                                          wintest::TFakeClock& clock)
{
    tarvo::TForm1Options o = wintest::WindowOptions(data, dialogs, clock);
    o.archivePath = ArchivePath(data);
    o.reconnectIntervalMs = 100;
    return o;
}

}  // namespace powercut
