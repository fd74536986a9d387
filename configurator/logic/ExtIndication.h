#pragma once
// The four external indicators (addresses 180 to 187, also the whole content of an .ind file):
// each a 16-bit value, low byte first, 80 + 4 * (index in IndicatorNames).

#include "ImageArea.h"

#include <QString>

namespace cfg {

// The area is devlink::kIndicatorArea.

// 180, 182, 184, 186 for "cmbExtInd1" .. "cmbExtInd4", -1 for any other name.
int IndicatorAddress(const QString& listName);

// The selection that the value at `address` gives: (v - 80) / 4 truncated toward zero,
// -1 (no selection) when that is outside 0..11.
int ShowIndicator(ImageView image, int address);

// Stores a selection (-1: none) at the list's address (the first indicator for an unknown name) for an analyser of
// type byte `type` (255: no check). With a type below 4 an index above 5 is refused with the
// message "Параметр <text> не существует в этой версии прибора" and the image is unchanged.
UiMessage StoreIndicator(ImageSpan image, const QString& listName, int selectedIndex, const QString& selectedText,
                         std::uint8_t type);

}  // namespace cfg
