#include "ExtIndication.h"

#include "MyConsts.h"

namespace cfg {

namespace {
constexpr int kBase = 80;
constexpr int kStep = 4;
constexpr int kLastOldIndicator = 5;  // types 1..3 know the entries 0..5 only
}  // namespace

int IndicatorAddress(const QString& listName)
{
    static const QStringList names = {QStringLiteral("cmbExtInd1"), QStringLiteral("cmbExtInd2"),
                                      QStringLiteral("cmbExtInd3"), QStringLiteral("cmbExtInd4")};
    const int k = int(names.indexOf(listName));
    return k < 0 ? -1 : devlink::kIndicatorArea.first + 2 * k;
}

int ShowIndicator(ImageView image, int address)
{
    const int v = image[address] | (image[address + 1] << 8);
    const int index = (v - kBase) / kStep;  // C++ division truncates toward zero
    return index >= 0 && index < MyConsts::kIndicatorCount ? index : -1;
}

UiMessage StoreIndicator(ImageSpan image, const QString& listName, int selectedIndex, const QString& selectedText,
                         std::uint8_t type)
{
    if (type < 4 && selectedIndex > kLastOldIndicator)
        return UiMessage::error(MyConsts::ParameterMissingMessage(selectedText));
    int address = IndicatorAddress(listName);
    if (address < 0)
        address = devlink::kIndicatorArea.first;
    const int v = selectedIndex * kStep + kBase;
    image[address] = std::uint8_t(v & 0xFF);
    image[address + 1] = std::uint8_t(v >> 8);
    return {};
}

}  // namespace cfg
