#pragma once
// The list of serial ports offered to the user.

#include <QString>
#include <QStringList>

namespace devlink {

// Environment variable with extra port names (separated by ':' or ','), for ports that the
// system does not list, such as the emulator's pseudo-terminals.
inline constexpr const char* kExtraPortsVariable = "ARDVIK_EXTRA_PORTS";

// How names are ordered: as text, ignoring case (locale-aware: "ttyS10" before "ttyS2"), or
// the same with the digits in them taken as numbers ("COM2" before "COM10"), as a Windows user
// reads the list of COM ports.
enum class PortOrder { AsText, ByNumber };
#ifdef Q_OS_WIN
inline constexpr PortOrder kSystemPortOrder = PortOrder::ByNumber;
#else
inline constexpr PortOrder kSystemPortOrder = PortOrder::AsText;
#endif

// The system's ports plus the extra ones: sorted in the system's order, duplicates dropped
// ignoring case (the first read stays), as comma text with quoting. On Windows the system's
// ports are the values of the registry's table of serial devices.
QString ListSerialPorts();

// The pure part, for a given source of names in the order they were read.
QString FormatPortList(const QStringList& namesInReadOrder, PortOrder order = kSystemPortOrder);
// Comma text back into names (undoes the quoting).
QStringList SplitPortList(const QString& commaText);

}  // namespace devlink
