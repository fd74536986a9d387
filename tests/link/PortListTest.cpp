#include "PortList.h"

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <string>
#include <vector>
#include <windows.h>
#endif

using namespace devlink;

TEST(PortList, SortsIgnoringCaseAndDropsDuplicates)
{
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
        EXPECT_EQ(FormatPortList(c.read, PortOrder::AsText), c.text) << c.read.join(' ').toStdString();
}

// The COM ports of a Windows machine, as the registry lists them (in no order of their own).
TEST(PortList, ByNumberTakesTheDigitsAsNumbers)
{
    struct Case {
        QStringList read;
        QString text;
    } cases[] = {
        {{"COM10", "COM3", "COM1"}, "COM1,COM3,COM10"},
        {{"COM3", "COM1", "COM10", "COM2", "COM21", "COM100"}, "COM1,COM2,COM3,COM10,COM21,COM100"},
        {{"com10", "COM9", "COM10"}, "COM9,com10"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPortList(c.read, PortOrder::ByNumber), c.text) << c.read.join(' ').toStdString();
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
    qputenv(kExtraPortsVariable, "/tmp/ardvik-x:/tmp/ardvik-a,/tmp/ardvik-x");
    const QStringList ports = SplitPortList(ListSerialPorts());
    qunsetenv(kExtraPortsVariable);
    EXPECT_EQ(ports.count("/tmp/ardvik-x"), 1);
    EXPECT_EQ(ports.count("/tmp/ardvik-a"), 1);
    EXPECT_LT(ports.indexOf("/tmp/ardvik-a"), ports.indexOf("/tmp/ardvik-x"));
}

#ifdef Q_OS_WIN
// The registry's table of serial devices, as a driver fills it: device names, each with its
// port's name as data. The test's own entries go again whatever the test's end.
class RegistryPorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                  REG_OPTION_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        for (const std::wstring& name : added)
            RegDeleteValueW(key, name.c_str());
        if (key)
            RegCloseKey(key);
    }
    void add(const std::wstring& device, const std::wstring& port)
    {
        ASSERT_EQ(RegSetValueExW(key, device.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                                 DWORD((port.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        added.push_back(device);
    }
    HKEY key = nullptr;
    std::vector<std::wstring> added;
};

TEST_F(RegistryPorts, AreListedByTheirNumbers)
{
    add(L"\\Device\\ArdvikTest210", L"COM210");
    add(L"\\Device\\ArdvikTest23", L"COM23");
    add(L"\\Device\\ArdvikTest7", L"COM7");
    add(L"\\Device\\ArdvikTest23b", L"COM23");
    const QStringList ports = SplitPortList(ListSerialPorts());
    EXPECT_EQ(ports.count("COM23"), 1) << ports.join(',').toStdString();
    ASSERT_TRUE(ports.contains("COM7") && ports.contains("COM23") && ports.contains("COM210"))
        << ports.join(',').toStdString();
    EXPECT_LT(ports.indexOf("COM7"), ports.indexOf("COM23"));
    EXPECT_LT(ports.indexOf("COM23"), ports.indexOf("COM210"));
}
#endif
