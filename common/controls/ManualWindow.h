#pragma once
// The operator's manual (docs/manual.md, made into HTML at build time) in a window of the
// program's own: F1 in both programs. A window of our own rather than the desktop's browser, so
// it opens the same on every desktop, under Wine and on a station with no browser at all.
//
// Where the manual is looked for, first found wins:
//   1. <program folder>/manual/manual.html            (the Windows installation)
//   2. <program folder>/../share/ardvik-suite/manual/manual.html   (the Debian package)
//   3. the build tree's manual folder                  (programs run from the build)

#include <QString>
#include <QStringList>

class QWidget;

namespace ardvik {

// The places above for a program in programFolder, in order (buildFolder empty: none).
QStringList ManualCandidates(const QString& programFolder, const QString& buildFolder);

// The first of ManualCandidates that exists; empty when none does. An empty programFolder is
// the executable's own.
QString FindManual(const QString& programFolder);

// The message shown when no manual is found.
QString ManualMissingText(const QString& programFolder);

// Opens the manual in its window, or raises the window when it is open; one window per program.
// False when no manual is found (the caller shows ManualMissingText through its dialogs).
bool ShowManual(QWidget* parent, const QString& programFolder);

} // namespace ardvik
