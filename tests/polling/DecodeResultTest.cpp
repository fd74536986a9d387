/*
 * Checks how DecodeResult turns a polled reply into a TMeasurementResult. Each test builds a
 * record from a mask, flags, a calibration and a few device floats, wraps it with resultReply and
 * labels it with a poll status through pollReply. A table drives the mask, journal flag, wire byte
 * and invalid float cases; separate tests cover the status check and the ends of the float range.
 */
#include "MeasurementResult.h"
#include "PollingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace polltest;
using namespace tarvo;  // the layer under test

namespace {

// Device floats by their 32-bit word (bytes 00 00 50 03 are the word 0x03500000).
constexpr std::uint32_t kTen = 0x03500000;          // 10.0
// The top byte is a signed exponent, bit 23 the sign, and bits 0..22 a magnitude with its leading
// one in bit 22. For kTen, 0x500000 / 0x400000 is 1.25, and 1.25 * 2^3 is 10.
constexpr std::uint32_t kOne = 0x00400000;          // 1.0
constexpr std::uint32_t kMinusOne = 0x00C00000;     // -1.0
constexpr std::uint32_t kSeventyTwo = 0x06480000;   // 72.0
constexpr std::uint32_t kHalf = 0xFF400000;         // 0.5
// With exponent 127 this word is valid and counts as zero, not as 2^127.
constexpr std::uint32_t kExponent127 = 0x7F400000;  // 0
// An all-zero word lacks bit 22 too, yet it is accepted as 0.0.
constexpr std::uint32_t kInvalid = 0x00000001;      // leading one clear

// Slots missing from words are zero in the record. When decodes is false the test stops after the
// return value, so entersJournal and values of such a row are not compared.
struct DecodeCase {
    const char* name;
    std::uint32_t mask;
    std::uint16_t flags;
    std::uint8_t calibration;
    std::map<int, std::uint32_t> words;
    HighBits high;
    bool decodes;
    bool entersJournal;
    std::map<int, double> values;  // expected; every other slot 0
};

const std::map<int, std::uint32_t> kSampleWords = {{0, kTen},       {1, kOne},          {4, kHalf},
                                                   {13, kMinusOne}, {20, kExponent127}, {26, kSeventyTwo}};
// Slot 20 is absent because kExponent127 decodes to 0, as unlisted slots do.
const std::map<int, double> kSampleValues = {{0, 10.0}, {1, 1.0}, {4, 0.5}, {13, -1.0}, {26, 72.0}};

std::vector<DecodeCase> decodeCases()
{
    // In these rows a record enters the journal when flag bit 11 is set and bit 0 clear: 0x0800
    // and 0x8800 do, 0x0801 and 0x0000 do not. An invalid float fails the whole record even where
    // the mask hides its slot.
    return {
        {"all values shown, high bits 0x8N", 0x07FFFFFF, 0x0800, 3, kSampleWords, highBits(0x80), true, true,
         kSampleValues},
        {"high bits 0xFN are ignored", 0x07FFFFFF, 0x0800, 3, kSampleWords, highBits(0xF0), true, true, kSampleValues},
        {"high bits clear", 0x07FFFFFF, 0x0800, 3, kSampleWords, highBits(0x00), true, true, kSampleValues},
        {"high bits differing byte by byte", 0x07FFFFFF, 0x0800, 3, kSampleWords,
         [](int i) { return std::uint8_t((i * 0x50) & 0xF0); }, true, true, kSampleValues},
        {"mask 0 still decodes", 0, 0x0800, 17, kSampleWords, highBits(0x80), true, true, kSampleValues},
        {"mask bits 27..31 are kept but show nothing", 0xF8000011, 0x0800, 1, kSampleWords, highBits(0x80), true, true,
         kSampleValues},
        {"flags 0x0801: decodes, no journal row", 0x1, 0x0801, 2, kSampleWords, highBits(0x80), true, false,
         kSampleValues},
        {"flags 0x0000: decodes, no journal row", 0x1, 0x0000, 2, kSampleWords, highBits(0x80), true, false,
         kSampleValues},
        {"flags 0x8800: journal row", 0x1, 0x8800, 255, kSampleWords, highBits(0x80), true, true, kSampleValues},
        {"all slots zero", 0x07FFFFFF, 0x0800, 0, {}, highBits(0x80), true, true, {}},
        {"invalid float where the mask bit is clear",
         0x07FFFFFF & ~(1u << 5),
         0x0800,
         3,
         {{0, kTen}, {5, kInvalid}},
         highBits(0x80),
         false,
         true,
         {}},
        {"invalid float in the last slot", 0x1, 0x0800, 3, {{26, kInvalid}}, highBits(0x80), false, true, {}},
        {"sign without leading one is invalid", 0x1, 0x0800, 3, {{9, 0x00800000}}, highBits(0x80), false, true, {}},
    };
}

}  // namespace

TEST(DecodeResult, RecordsFromTheWire)
{
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        const Record record = makeRecord(c.mask, c.flags, c.calibration, c.words);
        const TPollReply reply = pollReply(resultReply(record, 300, c.high), kPollStatusExpected);
        TMeasurementResult result;
        ASSERT_EQ(DecodeResult(reply, result), c.decodes);
        if (!c.decodes)
            continue;
        EXPECT_EQ(result.ValueMask, c.mask);
        EXPECT_EQ(result.ResultFlags, c.flags);
        EXPECT_EQ(result.Calibration, c.calibration);
        EXPECT_EQ(result.EntersJournal(), c.entersJournal);
        for (int n = 0; n < kResultValueCount; ++n) {
            const auto it = c.values.find(n);
            EXPECT_EQ(result.Values[n], it == c.values.end() ? 0.0 : it->second) << "slot " << n;
            EXPECT_EQ(result.ValueShown(n), bool((c.mask >> n) & 1u)) << "slot " << n;
        }
        // Slots end at 26, so mask bits 27..31 must show nothing even when set, as in 0xF8000011.
        for (int n = kResultValueCount; n < 32; ++n)
            EXPECT_FALSE(result.ValueShown(n));
    }
}

TEST(DecodeResult, OnlyStatus64IsDecodedAndAnythingElseLeavesTheResultAlone)
{
    const Record record = makeRecord(0x3, 0x0800, 9, {{0, kTen}, {1, kOne}});
    const QByteArray bytes = resultReply(record, 1);

    TMeasurementResult before;
    before.ValueMask = 0xABCD;
    before.ResultFlags = 0x1234;
    before.Calibration = 77;
    // The record holds no -5.5, so a slot wrongly written or wrongly skipped stands out.
    before.Values.fill(-5.5);

    for (std::uint8_t status : {kPollStatusNone, kPollStatusLong, kPollStatusBadLength, std::uint8_t(63)}) {
        SCOPED_TRACE(int(status));
        TMeasurementResult result = before;
        EXPECT_FALSE(DecodeResult(pollReply(bytes, status), result));
        EXPECT_EQ(result.ValueMask, before.ValueMask);
        EXPECT_EQ(result.ResultFlags, before.ResultFlags);
        EXPECT_EQ(result.Calibration, before.Calibration);
        EXPECT_EQ(result.Values, before.Values);
    }

    // A record decoded over an older one replaces every value, the zero slots included.
    TMeasurementResult result = before;
    ASSERT_TRUE(DecodeResult(pollReply(bytes, kPollStatusExpected), result));
    EXPECT_EQ(result.Values[0], 10.0);
    EXPECT_EQ(result.Values[1], 1.0);
    for (int n = 2; n < kResultValueCount; ++n)
        EXPECT_EQ(result.Values[n], 0.0) << n;
}

TEST(DecodeResult, ExtremeValuesConvertExactly)
{
    // Largest magnitude, smallest magnitude, a negative fraction.
    const Record record = makeRecord(0x7, 0x0800, 1, {{0, 0x7E7FFFFF}, {1, 0x80400000}, {2, 0xFFE00000}});
    TMeasurementResult result;
    ASSERT_TRUE(DecodeResult(pollReply(resultReply(record, 0), kPollStatusExpected), result));
    // Exponent 0x7E is 126, and the lowest magnitude bit weighs 2^-22, hence 126 - 22.
    EXPECT_EQ(result.Values[0], std::ldexp(double(0x7FFFFF), 126 - 22));
    EXPECT_EQ(result.Values[1], std::ldexp(1.0, -128));
    // 0x600000 / 0x400000 is 1.5; exponent -1 halves it and bit 23 negates it, so the sign is
    // separate and not two's complement.
    EXPECT_EQ(result.Values[2], -0.75);
}
