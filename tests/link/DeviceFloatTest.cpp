/*
 * Checks the conversion of the device's four-byte numbers to double, first by a table of values,
 * then by byte groups that both the throwing and the Try form must refuse.
 */
#include "FPConvert.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace devlink;

TEST(DeviceFloat, ConvertsTheTable)
{
    struct Case {
        std::uint8_t b[4];
        // The first three bytes, lowest first, hold the sign in bit 23 and a magnitude in units of
        // 2^-22; the fourth is a signed exponent. {00 00 50 03} gives 0x500000 / 2^22 = 1.25,
        // times 2^3 = 10.
        double expected;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0.0},
        {{0x00, 0x00, 0x40, 0x00}, 1.0},
        {{0x00, 0x00, 0xC0, 0x00}, -1.0},
        {{0x00, 0x00, 0x40, 0x01}, 2.0},
        {{0x00, 0x00, 0x40, 0xFF}, 0.5},
        {{0x00, 0x00, 0x60, 0x00}, 1.5},
        {{0x00, 0x00, 0x50, 0x03}, 10.0},
        {{0x00, 0x00, 0x48, 0x06}, 72.0},
        {{0xFF, 0xFF, 0x7F, 0x7E}, std::ldexp(2.0 - std::ldexp(1.0, -22), 126)},
        {{0x00, 0x00, 0x40, 0x80}, std::ldexp(1.0, -128)},
        {{0x00, 0x00, 0x40, 0x7F}, 0.0},
        {{0x12, 0x34, 0xFF, 0x7F}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertDeviceFloat(c.b), c.expected)
            << int(c.b[0]) << ' ' << int(c.b[1]) << ' ' << int(c.b[2]) << ' ' << int(c.b[3]);
}

TEST(DeviceFloat, ClearLeadingOneIsInvalid)
{
    // Bit 22 is clear in each, and neither a sign bit nor exponent 0x7F excuses that.
    const std::uint8_t cases[][4] = {{0x01, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x80, 0x00}, {0x00, 0x00, 0x00, 0x7F}};
    for (const auto& b : cases) {
        try {
            ConvertDeviceFloat(b);
            ADD_FAILURE() << "no conversion error";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid FP format");
        }
        double r = 1;
        // The same bytes as one integer, b[0] lowest.
        EXPECT_FALSE(TryConvertDeviceFloat(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16
                                               | std::uint32_t(b[3]) << 24,
                                           &r));
    }
}
