/*
 * Converts between a list index and the two image bytes of an indicator; the image passed in must
 * reach one byte past the address used.
 */
#include "ExtIndication.h"

#include "MyConsts.h"

namespace cfg {

namespace {
constexpr int kBase = 80;
constexpr int kStep = 4;
constexpr int kLastOldIndicator = 5;  // types 1..3 know the entries 0..5 only
}  // namespace

int IndicatorAddress(int indicator)
{
    return indicator >= 0 && indicator < kExtIndicatorCount ? devlink::kIndicatorArea.first + 2 * indicator : -1;
}

int ShowIndicator(ImageView image, int address)
{
    const int v = image[address] | (image[address + 1] << 8);
    // Values 77 to 79 also give index 0, since -3 / 4 is 0, while 76 gives -1.
    const int index = (v - kBase) / kStep;  // C++ division truncates toward zero
    return index >= 0 && index < MyConsts::kIndicatorCount ? index : -1;
}

UiMessage StoreIndicator(ImageSpan image, int indicator, int selectedIndex, const QString& selectedText,
                         std::uint8_t type)
{
    if (type < 4 && selectedIndex > kLastOldIndicator)
        return UiMessage::error(MyConsts::ParameterMissingMessage(selectedText));
    int address = IndicatorAddress(indicator);
    if (address < 0)
        address = devlink::kIndicatorArea.first;
    // No selection (-1) stores 76, which ShowIndicator() reads back as -1; index 5 stores 100.
    const int v = selectedIndex * kStep + kBase;
    image[address] = std::uint8_t(v & 0xFF);
    image[address + 1] = std::uint8_t(v >> 8);
    return {};
}

}  // namespace cfg
