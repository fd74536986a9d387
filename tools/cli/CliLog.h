#pragma once
// What ardvik-cli does to an analyser and to the archive, in the operations log as the windows
// write it: one line per write, snapshot, clock set and push.

#include "OperationsLog.h"

#include <QString>

#include <cstdint>

namespace cli {

class DeviceSession;
class Reporter;

// Names this program in the log and tells a log that cannot be written once, on stderr.
void StartOperationsLog();
// The analyser's fields: number, port, and its type and model once identified (type 0: not).
ardvik::OpLogFields DeviceFields(const QString& port, int device, std::uint8_t type);
// Appends one event.
void LogEvent(const QString& event, const ardvik::OpLogFields& fields);
// The result of a step: "выполнено", or the last failure the reporter told.
QString ResultText(bool done, const Reporter& reporter);
// A write whose every stretch was proven in step by the transfer's own verification.
bool TransferVerified(const DeviceSession& session);

}  // namespace cli
