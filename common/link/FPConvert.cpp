/*
 * Decodes the device's float word in TryConvertDeviceFloat; the two ConvertDeviceFloat overloads
 * go through it and turn its false into an exception.
 */
#include "FPConvert.h"

#include <cmath>

namespace devlink {

bool TryConvertDeviceFloat(std::uint32_t v, double* result)
{
    if (v == 0) {
        *result = 0.0;
        return true;
    }
    if (!(v & (1u << 22)))
        return false;
    // The top byte is a signed exponent, biased here by 129; 0x7F wraps to 0 and reads as zero.
    const unsigned e = ((v >> 24) + 129u) & 0xFFu;
    if (e == 0) {
        *result = 0.0;
        return true;
    }
    const double mantissa = double(v & 0x7FFFFFu);  // 23 bits, top bit set
    // 0x00400000 gives e = 129 and mantissa 2^22, hence 1.0; 0x01400000 gives 2.0.
    const double magnitude = std::ldexp(mantissa, int(e) - 129 - 22);
    *result = (v & (1u << 23)) ? -magnitude : magnitude;
    return true;
}

double ConvertDeviceFloat(std::uint32_t value)
{
    double r = 0;
    if (!TryConvertDeviceFloat(value, &r))
        throw EConvertError("Invalid FP format");
    return r;
}

double ConvertDeviceFloat(const std::uint8_t* b)
{
    return ConvertDeviceFloat(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16)
                              | (std::uint32_t(b[3]) << 24));
}

}  // namespace devlink
