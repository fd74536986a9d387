#pragma once
// Memory images for the configurator's tests: all zeros with a few bytes placed.

#include "MemoryMap.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

inline Bytes imageWith(int address, const Bytes& bytes)
{
    Bytes image(devlink::kImageSize, 0);
    std::copy(bytes.begin(), bytes.end(), image.begin() + address);
    return image;
}
