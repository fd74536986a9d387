/*
 * Checks the comma-separated text that port names are kept in: its order, its quoting, the way
 * back to a list, and the extra names taken from the environment.
 */
#include "PortList.h"

#include <gtest/gtest.h>

using namespace devlink;

TEST(PortList, SortsIgnoringCaseAndDropsDuplicates)
{
    // Names compare as text, so COM10 comes before COM2. Of names that differ only in case, the
    // one read first stays.
    struct Case {
        QStringList read;
        QString text;
    } cases[] = {
        {{"COM3", "COM1", "COM10", "COM2"}, "COM1,COM10,COM2,COM3"},
        {{"COM3", "com3"}, "COM3"},
        {{"com3", "COM3"}, "com3"},
        {{"ttyUSB0", "/tmp/emu", "ttyS0", "TTYS0"}, "/tmp/emu,ttyS0,ttyUSB0"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPortList(c.read), c.text) << c.read.join(' ').toStdString();
}

TEST(PortList, QuotesNamesThatNeedItAndSplitsThemBack)
{
    const QStringList names{"my port", "a,b", "say \"hi\"", "COM1"};
    const QString text = FormatPortList(names);
    // A comma, space or quote puts the name in quotes, and quotes inside are doubled.
    EXPECT_EQ(text, "\"a,b\",COM1,\"my port\",\"say \"\"hi\"\"\"");
    QStringList back = SplitPortList(text);
    QStringList expected = names;
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(back, QStringList({"a,b", "COM1", "my port", "say \"hi\""}));
    EXPECT_TRUE(SplitPortList("").isEmpty());
}

TEST(PortList, ExtraPortsFromTheEnvironmentAreListed)
{
    // Both separators are used, and one name comes twice but must be listed once. The variable is
    // unset right after the listing so that later tests do not see it.
    qputenv(kExtraPortsVariable, "/tmp/ardvik-x:/tmp/ardvik-a,/tmp/ardvik-x");
    const QStringList ports = SplitPortList(ListSerialPorts());
    qunsetenv(kExtraPortsVariable);
    EXPECT_EQ(ports.count("/tmp/ardvik-x"), 1);
    EXPECT_EQ(ports.count("/tmp/ardvik-a"), 1);
    EXPECT_LT(ports.indexOf("/tmp/ardvik-a"), ports.indexOf("/tmp/ardvik-x"));
}
