#pragma once
// The analysers' own 4-byte floating-point layout, turned into a double.

#include <cstdint>
#include <stdexcept>

namespace devlink {

class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const char* what) : std::runtime_error(what) {}
};

// value = little-endian 32-bit word of the four bytes. Throws EConvertError("Invalid FP format")
// for a non-zero word whose leading-one bit (22) is clear.
double ConvertDeviceFloat(std::uint32_t value);
// Same, reading the word from four bytes, lowest address first.
double ConvertDeviceFloat(const std::uint8_t* bytes);
// Non-throwing form for callers that only need to know whether it is valid.
bool TryConvertDeviceFloat(std::uint32_t value, double* result);

}  // namespace devlink
