#pragma once
// ardvik-cli archive: search, import into and send the measurement archive. Parses its own
// arguments (everything after "archive") and returns the exit status.

#include "Reporter.h"

#include <QStringList>

namespace cli {

int RunArchive(const QStringList& args);
QString ArchiveHelpText();

}  // namespace cli
