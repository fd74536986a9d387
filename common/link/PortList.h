#pragma once
// The list of serial ports offered to the user.

#include <QString>
#include <QStringList>

namespace devlink {

// Environment variable with extra port names (separated by ':' or ','), for ports that the
// system does not list, such as the emulator's pseudo-terminals.
inline constexpr const char* kExtraPortsVariable = "ARDVIK_EXTRA_PORTS";

// The system's ports plus the extra ones: sorted ignoring case (locale-aware), duplicates
// dropped ignoring case (the first read stays), as comma text with quoting.
QString ListSerialPorts();

// The pure part, for a given source of names in the order they were read.
QString FormatPortList(const QStringList& namesInReadOrder);
// Comma text back into names (undoes the quoting).
QStringList SplitPortList(const QString& commaText);

}  // namespace devlink
