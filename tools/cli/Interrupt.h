#pragma once
// Ctrl+C (and a polite kill) as a request to stop. A read ends after its byte in progress. A
// write into an area of the analyser first finishes that area, so that it is never left half
// old and half new; a second Ctrl+C, SIGTERM or SIGHUP cuts it at once (the caller then names
// the incomplete area).

namespace cli {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP.
void InstallInterruptHandler();
// A stop was asked for.
bool Interrupted();
// The stop is to be at once: Ctrl+C pressed again, or SIGTERM/SIGHUP.
bool StopAtOnce();
// For tests: as if Ctrl+C had been pressed (or not).
void SetInterrupted(bool value);

}  // namespace cli
