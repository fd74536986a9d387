// ardvik-cli's command line: what each subcommand takes and what it refuses.

#include "Arguments.h"
#include "Reporter.h"

#include <gtest/gtest.h>

using cli::Command;
using cli::Direction;

// Checks the command line parser and the progress texts by calling them directly, without running
// the program. Argument lists go to cli::parseArguments without the program name, and names such
// as P or a.bin need not exist, as only the words are judged. One table settles what is accepted
// or refused, the next test looks at where accepted values land and which defaults fill the gaps,
// and the last covers the time estimate.
TEST(CliArguments, EachCommandTakesItsArgumentsAndRefusesOthers)
{
    struct Case {
        QStringList args;
        bool ok;
        // Refused cases leave this at its default; it is compared only when parsing succeeded.
        Command command = Command::Scan;
    };
    // Several refusals differ from an accepted line in one point: an option before the command, a
    // range that runs backwards, a value given to the plain switch --set, or both --get and --put.
    const Case cases[] = {
        {{"scan", "/dev/ttyUSB0"}, true, Command::Scan},
        {{"scan", "/dev/ttyUSB0", "--from", "3", "--to=12", "--timeout", "60"}, true, Command::Scan},
        {{"info", "/dev/ttyUSB0", "5"}, true, Command::Info},
        {{"backup", "P", "5"}, true, Command::Backup},
        {{"backup", "P", "5", "x.bin", "--json"}, true, Command::Backup},
        {{"backup", "P", "--all", "--dir", "d"}, true, Command::Backup},
        {{"clock", "P", "5", "--set"}, true, Command::Clock},
        {{"template", "P", "5", "--get", "a.prn"}, true, Command::Template},
        {{"indication", "P", "5", "--put=a.ind"}, true, Command::Indication},
        {{"restore", "P", "5", "s.bin"}, true, Command::Restore},
        {{"diff", "a.bin", "b.bin"}, true, Command::Diff},
        {{}, false},
        {{"frobnicate"}, false},
        {{"--from", "3", "scan", "P"}, false},
        {{"scan"}, false},
        {{"scan", "P", "--from", "9", "--to", "3"}, false},
        {{"scan", "P", "--timeout", "0"}, false},
        {{"scan", "P", "--set"}, false},
        {{"info", "P"}, false},
        {{"info", "P", "65536"}, false},
        {{"info", "P", "x"}, false},
        {{"backup", "P"}, false},
        {{"backup", "P", "--all", "5"}, false},
        {{"clock", "P", "5", "--set=1"}, false},
        {{"template", "P", "5"}, false},
        {{"template", "P", "5", "--get", "a", "--put", "b"}, false},
        {{"template", "P", "5", "--get"}, false},
        {{"restore", "P", "5"}, false},
        {{"diff", "a.bin"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const cli::ParseResult r = cli::parseArguments(c.args);
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        // The error text is empty exactly when the line is accepted, so a refusal has to give its
        // reason.
        EXPECT_EQ(r.error.isEmpty(), c.ok);
        if (r.ok)
            EXPECT_EQ(r.arguments.command, c.command);
    }
}

TEST(CliArguments, ValuesLandWhereTheCommandsLookForThem)
{
    // Mixes "--from 3" with "--to=12", since both spellings must give the same kind of value.
    cli::ParseResult r =
        cli::parseArguments({"scan", "/dev/ttyS1", "--from", "3", "--to=12", "--timeout", "60", "--json"});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.arguments.port, QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(r.arguments.from, 3);
    EXPECT_EQ(r.arguments.to, 12);
    EXPECT_EQ(r.arguments.timeoutMs, 60);
    EXPECT_TRUE(r.arguments.json);

    r = cli::parseArguments({"scan", "P"});
    ASSERT_TRUE(r.ok);
    // Nothing but the port was given, so these three are the defaults.
    EXPECT_EQ(r.arguments.from, 0);
    EXPECT_EQ(r.arguments.to, 255);
    EXPECT_EQ(r.arguments.timeoutMs, 40);

    r = cli::parseArguments({"template", "P", "7", "--put", "t.prn"});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.arguments.device, 7);
    EXPECT_EQ(r.arguments.direction, Direction::Put);
    EXPECT_EQ(r.arguments.file, QStringLiteral("t.prn"));

    r = cli::parseArguments({"diff", "a.bin", "b.bin"});
    ASSERT_TRUE(r.ok);
    // diff has no device: its first name goes into the field that other commands use for their one
    // file.
    EXPECT_EQ(r.arguments.file, QStringLiteral("a.bin"));
    EXPECT_EQ(r.arguments.secondFile, QStringLiteral("b.bin"));

    EXPECT_TRUE(cli::parseArguments({"--help"}).help);
    // This backup lacks its port and device, yet the request for help must still be noticed.
    EXPECT_TRUE(cli::parseArguments({"backup", "-h"}).help);
}

TEST(CliProgress, TimeLeftFollowsThePaceSoFar)
{
    struct Case {
        double fraction, elapsed, left;
    };
    // Time left is elapsed * (1 - fraction) / fraction: a quarter done in 3 s leaves 3 * 0.75 /
    // 0.25 = 9 s. With no progress or no time passed there is no pace to go by, and the answer is
    // -1.
    const Case cases[] = {{0.5, 10, 10}, {0.25, 3, 9}, {1.0, 7, 0}, {0.0, 5, -1}, {0.3, 0, -1}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(cli::SecondsLeft(c.fraction, c.elapsed), c.left) << c.fraction << " " << c.elapsed;
    EXPECT_EQ(cli::DurationText(9.4), QStringLiteral("9 с"));
    // Seconds after a minute take two digits, so 65 gives 05 and not 5.
    EXPECT_EQ(cli::DurationText(65), QStringLiteral("1 мин 05 с"));
}
