#include "BusScan.h"

namespace cfg {

BusScan::BusScan(const QString& port, int from, int to, int timeoutMs) : from_(from), to_(to), next_(from)
{
    eep_.Port = port;
    eep_.SetSingleShotReadTimeout(timeoutMs);
    // Opening a port costs milliseconds (its lock file is written through to the disc): once
    // for the whole search, not once per number.
    eep_.HoldPort(true);
    eep_.OnErrorOpenPort = [this](QObject*) {
        portFailed_ = true;
        portError_ = eep_.LastOpenError();
    };
}

std::optional<FoundAnalyser> BusScan::step()
{
    if (atEnd())
        return std::nullopt;
    const int device = next_++;
    eep_.DeviceNumber = std::uint16_t(device);
    const std::uint8_t type = eep_.ReadDeviceType();
    if (type == 0)
        return std::nullopt;
    return FoundAnalyser{std::uint16_t(device), type, ModelClassOfType(type)};
}

}  // namespace cfg
