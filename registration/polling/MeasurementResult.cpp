/*
 * Unpacks a poll reply of the expected status into a byte record, two reply bytes to one, and
 * reads the mask, flags, calibration and values from it, stopping at the first value that does not
 * convert.
 */
#include "MeasurementResult.h"

#include "DeviceFrame.h"
#include "FPConvert.h"

namespace tarvo {

// A wrong status leaves result untouched, but a bad value leaves it partly filled: mask, flags,
// calibration and the slots before failure.slot are already new.
bool DecodeResult(const TPollReply& reply, TMeasurementResult& result, TDecodeFailure* why)
{
    TDecodeFailure ignored;
    TDecodeFailure& failure = why ? *why : ignored;
    failure = {};
    if (reply.Status != kPollStatusExpected) {
        failure.kind = TDecodeFailure::Kind::ReplyLength;
        return false;
    }

    std::array<std::uint8_t, kResultRecordSize> record{};
    // The low nibble comes first: reply bytes 0x05, 0x0A give 0xA5.
    for (int i = 0; i < kResultRecordSize; ++i)
        record[i] = std::uint8_t((reply.Data[2 * i] & 0x0F) | ((reply.Data[2 * i + 1] & 0x0F) << 4));

    // Little-endian; widened before shifting, as a byte from 0x80 up shifted by 24 would not fit
    // an int.
    auto word = [&](int offset) {
        return std::uint32_t(record[offset]) | (std::uint32_t(record[offset + 1]) << 8)
            | (std::uint32_t(record[offset + 2]) << 16) | (std::uint32_t(record[offset + 3]) << 24);
    };
    result.ValueMask = word(devlink::kTarvoMaskAt);
    result.ResultFlags = std::uint16_t(record[devlink::kTarvoFlagsAt] | (record[devlink::kTarvoFlagsAt + 1] << 8));
    result.Calibration = record[devlink::kTarvoCalibrationAt];
    for (int n = 0; n < kResultValueCount; ++n) {
        double value = 0;
        if (!devlink::TryConvertDeviceFloat(word(devlink::tarvoValueAt(n)), &value)) {
            failure.kind = TDecodeFailure::Kind::Value;
            failure.slot = n;
            // The decoding ignores the upper four bits; the explanation looks at them.
            const int first = 2 * devlink::tarvoValueAt(n);
            // A value's four record bytes span eight reply bytes.
            for (int i = first; i < first + 8; ++i)
                failure.brokenNibbles = failure.brokenNibbles || !devlink::isNibbleByte(reply.Data[std::size_t(i)]);
            return false;
        }
        result.Values[n] = value;
    }
    return true;
}

}  // namespace tarvo
