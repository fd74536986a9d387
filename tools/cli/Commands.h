#pragma once
// The subcommands of ardvik-cli; each returns the exit status.

#include "Arguments.h"
#include "BusScan.h"
#include "ModelClass.h"
#include "Reporter.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace cli {

int Run(const Arguments& arguments, Reporter& reporter);

// An analyser that answered the identification.
struct FoundAnalyser : cfg::FoundAnalyser {
    QString version;  // classes 2 to 5
};

// Identifies every device number from..to with a short read time-out; reports each find.
// ExitOk, or ExitDevice when the port cannot be used, ExitInterrupted on Ctrl+C.
int ScanLine(const QString& port, int from, int to, int timeoutMs, Reporter& reporter,
             std::vector<FoundAnalyser>* found);

int RunScan(const Arguments& a, Reporter& r);
int RunInfo(const Arguments& a, Reporter& r);
int RunBackup(const Arguments& a, Reporter& r);
int RunClock(const Arguments& a, Reporter& r);
int RunArea(const Arguments& a, Reporter& r);  // template and indication
int RunRestore(const Arguments& a, Reporter& r);
int RunDiff(const Arguments& a, Reporter& r);

// The folder in which the version marker file is looked for: the program's own.
QString ProgramFolder();

}  // namespace cli
