#pragma once
// The version every program of the suite shows: one number, the project's, in --version, the
// about windows and (through the same CMake value) the Windows file properties.

#include <QString>

namespace ardvik {

// "1.4.0".
QString suiteVersion();

// What --version prints: "Tarvo2 версия 1.4.0".
QString versionLine(const QString& program);

// Whether the command line asks for the version alone (--version among the arguments).
bool asksForVersion(int argc, char** argv);

// Writes text and a line end to standard output. A Windows window program has no console of
// its own: when started from one, the text goes to that console (a pipe or file it was given
// is used as it is).
void printToConsole(const QString& text);

}  // namespace ardvik
