#pragma once
// The lock file another program may keep for a serial port in the system's lock folder
// (/run/lock/LCK..ttyUSB0: its process number, often its name). Our own programs keep none:
// they are kept off each other by a lock on the open device, which dies with its holder.
//
// Invariants: a file is honoured only when it names a program, that program is not one of
// ours, and the process it names is alive and runs that program. Everything else (a process
// that is gone or now runs something else, a file of ours, a bare number, a file that cannot
// be read) is ignored: such a file cannot be removed by another account (the folder is
// sticky), and honouring it would keep the port busy until the computer restarts.

#include <QByteArray>
#include <QString>

namespace devlink {

struct PortLockClaim {
    qint64 pid = 0;   // 0: no process number in the file
    QString program;  // empty: the file names none
};

// "  12345 minicom user\n" or "12345\nname\nhost\n...": the first word is the process number,
// the second the program.
PortLockClaim parsePortLockFile(const QByteArray& text);

// What the system says of the process the file names.
struct LockProcess {
    bool alive = false;
    QString name;  // as the system keeps it: at most 15 characters; empty when unknown
};

// Our programs by name: a file of one of them was left by an earlier version or a test.
bool isOurProgram(const QString& program);

// Whether the claim keeps us off the port (see the invariants above).
bool portLockHeld(const PortLockClaim& claim, const LockProcess& process);

// The lock file of a device: "/dev/ttyUSB0" -> "LCK..ttyUSB0", "/dev/pts/7" -> "LCK..pts_7".
QString portLockFileName(const QString& devicePath);

}  // namespace devlink
