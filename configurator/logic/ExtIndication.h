#pragma once
// The four external indicators (addresses 180 to 187, also the whole content of an .ind file):
// each a 16-bit value, low byte first, 80 + 4 * (index in IndicatorNames).

#include "ImageArea.h"

#include <QString>

namespace cfg {

// The area is devlink::kIndicatorArea.

// The indicators are numbered 0 to 3, in the order of their addresses.
inline constexpr int kExtIndicatorCount = 4;

// 180, 182, 184, 186 for the indicators 0 to 3, -1 for any other number.
int IndicatorAddress(int indicator);

// The selection that the value at `address` gives: (v - 80) / 4 truncated toward zero,
// -1 (no selection) when that is outside 0..11.
int ShowIndicator(ImageView image, int address);

// Stores a selection (-1: none) at the indicator's address (the first indicator for a number
// outside 0 to 3) for an analyser of type byte `type` (255: no check). With a type below 4 an
// index above 5 is refused with the message "Параметр <text> не существует в этой версии
// прибора" and the image is unchanged.
UiMessage StoreIndicator(ImageSpan image, int indicator, int selectedIndex, const QString& selectedText,
                         std::uint8_t type);

}  // namespace cfg
