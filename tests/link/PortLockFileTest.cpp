#include "PortLockFile.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace devlink;

// Which lock files of other programs keep us off a port: only one that can be checked, naming a
// live process that runs the program it names, and not one of ours.
TEST(PortLockFile, OnlyALiveProgramOfAnotherKindHoldsThePort)
{
    struct Case {
        const char* name;
        const char* file;
        LockProcess process;
        bool held;
    } cases[] = {
        {"a terminal program that runs", "     12345 minicom nobody\n", {true, "minicom"}, true},
        {"a Qt program of another kind", "4242\ncutecom\nvm\n", {true, "cutecom"}, true},
        {"another account's process, alive", "     12345 minicom operator2\n", {true, "minicom"}, true},
        {"a long name, cut as the system cuts it", "77 a-terminal-program-v2\n", {true, "a-terminal-prog"}, true},
        {"the process is gone", "     12345 minicom nobody\n", {false, ""}, false},
        {"its number now runs another program", "     12345 minicom nobody\n", {true, "bash"}, false},
        {"the running program's name is not known", "     12345 minicom nobody\n", {true, ""}, false},
        {"one of ours, left by an earlier version", "1571\nardvik-cli\nvm\n", {true, "ardvik-cli"}, false},
        {"the register of the other account", "1571\nTarvo2\nvm\n", {true, "Tarvo2"}, false},
        {"a bare process number", "     12345\n", {true, "minicom"}, false},
        {"no number", "minicom 12345\n", {true, "minicom"}, false},
        {"a number in binary form, as 4 bytes", "\x39\x30\x00\x00", {true, "minicom"}, false},
        {"empty", "", {true, "minicom"}, false},
    };
    for (const Case& c : cases) {
        const PortLockClaim claim = parsePortLockFile(QByteArray(c.file, qsizetype(std::strlen(c.file))));
        EXPECT_EQ(portLockHeld(claim, c.process), c.held) << c.name;
    }
    EXPECT_EQ(parsePortLockFile("  12345 minicom nobody\n").pid, 12345);
    EXPECT_EQ(parsePortLockFile("  12345 minicom nobody\n").program, QStringLiteral("minicom"));
}

TEST(PortLockFile, NamedAfterTheDevice)
{
    EXPECT_EQ(portLockFileName(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("LCK..ttyUSB0"));
    EXPECT_EQ(portLockFileName(QStringLiteral("/dev/pts/7")), QStringLiteral("LCK..pts_7"));
    EXPECT_EQ(portLockFileName(QStringLiteral("/dev/serial/by-id/x")), QStringLiteral("LCK..serial_by-id_x"));
}
