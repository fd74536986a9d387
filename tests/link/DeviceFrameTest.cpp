/*
 * Checks the bytes of requests to the device and the reading of its answers. Numbers travel as
 * nibbles, lowest first, one to a byte with marker bits above, and the decoders must undo what the
 * encoders make.
 */
#include "DeviceFrame.h"
#include "FileBytes.h"

#include <gtest/gtest.h>

using namespace devlink;

TEST(DeviceFrame, AddressHeaderOfDeviceNumbers)
{
    struct Case {
        std::uint16_t device;
        // 4660 is 0x1234: its nibbles 4, 3, 2, 1 go out as 94 A3 A2 A1, where the 9 marks the
        // first byte.
        const char* header;
    } cases[] = {{0, "90 A0 A0 A0"}, {4660, "94 A3 A2 A1"}, {65535, "9F AF AF AF"}, {300, "9C A2 A1 A0"}};
    for (const auto& c : cases) {
        const AddressHeader h = addressHeader(c.device);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(h.data()), 4), hex(c.header)) << c.device;
        std::uint16_t back = 0;
        ASSERT_TRUE(decodeHeader(h.data(), &back));
        EXPECT_EQ(back, c.device);
    }
    EXPECT_EQ(requestHeader(300, CmdIdentify), hex("9C A2 A1 A0 08"));
}

TEST(DeviceFrame, MemoryRequestsChooseCommandByArea)
{
    struct Case {
        std::uint16_t device, address;
        // -1 asks for a read request; 0 is a real value to write.
        int value;
        const char* request;
    } cases[] = {
        {5, 291, -1, "95 A0 A0 A0 0A 83 82 81 80"},          {0, 2047, -1, "90 A0 A0 A0 0A 8F 8F 87 80"},
        {0, 2048, -1, "90 A0 A0 A0 0B 80 80 80 80"},         {0, 34815, -1, "90 A0 A0 A0 0B 8F 8F 8F 87"},
        {0, 2047, 0, "90 A0 A0 A0 01 8F 8F 87 80 80 80"},    {0, 2048, 0, "90 A0 A0 A0 02 80 80 80 80 80 80"},
        {5, 2304, 0x3C, "95 A0 A0 A0 02 80 80 81 80 8C 83"}, {0, 34815, 0xA5, "90 A0 A0 A0 02 8F 8F 8F 87 85 8A"},
    };
    for (const auto& c : cases) {
        const QByteArray r = c.value < 0 ? memoryReadRequest(c.device, c.address)
                                         : memoryWriteRequest(c.device, c.address, std::uint8_t(c.value));
        EXPECT_EQ(toHex(r), toHex(hex(c.request))) << c.address;
    }
}

TEST(DeviceFrame, DataByteNibblesIgnoreHighBitsOnDecode)
{
    const auto enc = encodeDataByte(0xA5);
    EXPECT_EQ(enc[0], 0x85);
    EXPECT_EQ(enc[1], 0x8A);
    EXPECT_EQ(decodeDataByte(0x85, 0x8A), 0xA5);
    EXPECT_EQ(decodeDataByte(0x05, 0x0A), 0xA5);
    EXPECT_EQ(decodeDataByte(0x8F, 0x83), 0x3F);
    for (int v = 0; v < 256; ++v) {
        const auto e = encodeDataByte(std::uint8_t(v));
        EXPECT_EQ(decodeDataByte(e[0], e[1]), v);
    }
}

TEST(DeviceFrame, EchoComparesTheLastFourBytes)
{
    const AddressHeader h = addressHeader(300);
    // The leading 07 is not compared. Three bytes are too few to match, even when they agree with
    // the header's end.
    EXPECT_TRUE(echoMatches(hex("07 9C A2 A1 A0"), h));
    EXPECT_FALSE(echoMatches(hex("07 9D A2 A1 A0"), h));  // another device number
    EXPECT_FALSE(echoMatches(hex("A2 A1 A0"), h));
}
