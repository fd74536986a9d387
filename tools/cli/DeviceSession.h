#pragma once
// One analyser reached through the configurator's device component, step by step as a
// command-line program needs it: identification, the access bracket, block transfers that
// wait for their end (showing progress, stopping on Ctrl+C), the clock.

#include "EEP.h"
#include "Identification.h"
#include "ModelClass.h"
#include "Reporter.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace cli {

class DeviceSession {
public:
    DeviceSession(const QString& port, std::uint16_t device, Reporter& reporter);

    TEEP& eep() { return eep_; }
    std::uint16_t device() const { return eep_.DeviceNumber; }

    struct Identity {
        std::uint8_t type = 0;
        cfg::Classification classification;
    };
    // The configurator's prelude of `action` (identification, classification, the action's rules,
    // the access opened). False when the action does not go on; every reason is reported, also
    // those the window leaves unsaid (a wrong echo, an unknown type before setting the clock).
    bool prelude(cfg::DeviceAction action, Identity* id);
    // BeginAccess for the types with the access flag, for a further transfer after the prelude's;
    // reports the failure (a refused access as "Операция прервана").
    bool beginAccess(const Identity& id);
    // EndAccess after a write for the types with the access flag.
    bool endAccess(const Identity& id);
    // The message for a single-shot command that failed without an event: the garbled or silent
    // line as a transfer tells it, else `otherwise`.
    QString commandFailure(const QString& otherwise) const;

    // Block transfer of the ranges between the analyser and eep().Image; waits for its end.
    // False when it failed or was stopped (reported with the window's text for the way it
    // ended, TEEP::LastTransferMessage(); interrupted() tells a stop). A write runs
    // on to its end after a first Ctrl+C (see Interrupt.h): true then, with interrupted() set.
    bool read(const std::vector<std::uint16_t>& ranges, const QString& what);
    bool write(const std::vector<std::uint16_t>& ranges, const QString& what);
    bool interrupted() const { return interrupted_; }
    // Says that the work stops on Ctrl+C (once per session), as a stopped transfer does.
    void reportInterrupted() { failInterrupted(); }
    // The last transfer began on the line (so a failed write may have changed the analyser).
    bool started() const { return started_; }
    // The failure was the line's (port, silent analyser) rather than the analyser's answer.
    QString lastError() const { return lastError_; }

    // The analyser's clock (invalid when it could not be read; reported).
    QDateTime readClock();

private:
    bool transfer(bool read, const std::vector<std::uint16_t>& ranges, const QString& what);
    // One access step (begin or end) where the type asks for it; a line failure is reported.
    bool accessStep(const Identity& id, bool (TEEP::*step)(std::uint8_t));
    void fail(const QString& text);
    void failInterrupted();

    TEEP eep_;
    Reporter& reporter_;
    bool interrupted_ = false;
    bool interruptReported_ = false;
    bool started_ = false;
    QString lastError_;
};

// The text of a failure to open the port, with its reason from the system's text.
QString OpenPortMessage(const QString& systemText);
// A message of the window on one line of the terminal.
QString OneLine(const QString& text);
// The message for a port that failed after it was opened, on one line.
QString LineFailure(const devlink::SerialError& error);

}  // namespace cli
