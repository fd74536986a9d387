#pragma once
// Ctrl+C (and a polite kill) as a request to stop: the running transfer is asked to end after
// its byte in progress, so the port is closed and nothing half-written is kept.

namespace cli {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP.
void InstallInterruptHandler();
bool Interrupted();
// For tests: as if Ctrl+C had been pressed (or not).
void SetInterrupted(bool value);

}  // namespace cli
