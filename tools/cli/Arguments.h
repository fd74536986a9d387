#pragma once
// ardvik-cli's command line: the subcommands, their arguments and the help text.

#include "BusScan.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace cli {

enum class Command { Scan, Info, Backup, Clock, Template, Indication, Restore, Diff };
enum class Direction { None, Get, Put };

struct Arguments {
    Command command = Command::Scan;
    QString port;
    int device = -1;     // -1: none given
    QString file;        // backup FILE, restore FILE, --get/--put FILE, diff A
    QString secondFile;  // diff B
    bool all = false;    // backup --all
    QString folder;      // backup --all --dir
    int from = 0;        // scan range
    int to = 255;
    int timeoutMs = cfg::kScanTimeoutMs;  // identification read time-out while scanning
    bool set = false;                     // clock --set
    Direction direction = Direction::None;
    bool json = false;
    bool force = false;  // diff, restore: take a file of another size as a snapshot
};

struct ParseResult {
    bool ok = false;
    bool help = false;     // --help: print helpText() and succeed
    bool version = false;  // --version: print VersionText() and succeed
    QString error;      // Russian, when !ok
    Arguments arguments;
};

// Parses the arguments after the program name.
ParseResult parseArguments(const QStringList& args);
QString helpText();
// "ardvik-cli 0.1".
QString VersionText();

}  // namespace cli
