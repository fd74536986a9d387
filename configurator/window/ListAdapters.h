#pragma once
// The window's drop-down lists bound to the plain logic: filled from the text tables, selected
// from the memory image and stored back into it. The logic itself knows no widgets.

#include "ImageArea.h"

#include <cstdint>

class QComboBox;

namespace MyConsts {

// Empties the list, adds the 12 IndicatorNames, shows all 12 without scrolling and selects
// the first ("Температура").
void FillIndicatorList(QComboBox* list);
// The same for cmbPrint with the 15 PrintItems (the first, empty, selected).
void FillPrintList(QComboBox* list);

}  // namespace MyConsts

namespace cfg {

// The indicator a list shows: 0 to 3 for cmbExtInd1..4, -1 for any other list.
int IndicatorOfList(const QString& listName);
// Selects the list's item from the image; a list with a name other than cmbExtInd1..4 is left alone.
void ShowIndicator(QComboBox* list, ImageView image);
// StoreIndicator from the list itself (its indicator, current index and text); a list of
// another name stores into the first indicator.
UiMessage StoreIndicator(ImageSpan image, const QComboBox* list, std::uint8_t type);

}  // namespace cfg
