// The device float: the throwing and the non-throwing conversion agree, every valid value is
// finite, and the table's text form of it is well formed.
#include "DeviceValueText.h"
#include "FPConvert.h"
#include "FuzzSupport.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    // The bytes as they come on the wire, lowest address first.
    const std::uint32_t word = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16
        | std::uint32_t(data[3]) << 24;

    double tried = 0;
    const bool valid = devlink::TryConvertDeviceFloat(word, &tried);
    bool threw = false;
    double converted = 0;
    try {
        converted = devlink::ConvertDeviceFloat(data);
    } catch (const devlink::EConvertError&) {
        threw = true;
    }
    FUZZ_CHECK(valid != threw);
    if (!valid)
        return 0;
    FUZZ_CHECK(std::isfinite(converted));
    FUZZ_CHECK(converted == tried);
    FUZZ_CHECK(devlink::ConvertDeviceFloat(word) == converted);

    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QString text = ardvik::FormatDeviceValueText(converted, russian);
    FUZZ_CHECK(!text.isEmpty());
    FUZZ_CHECK(!text.contains(QLatin1Char('.')));
    return 0;
}
