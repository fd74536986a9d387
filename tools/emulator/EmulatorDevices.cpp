// The analysers on the line by device number: type, memory and clock of each.

#include "Emulator.h"

#include "DeviceFrame.h"

namespace emu {

namespace {

using devlink::kImageSize;

}  // namespace

// Looks up analysers by device number and gives callers copies of their type, memory and clock.
// The methods without a device number act on the first analyser. unitFor expects mutex_ to be
// held, and the methods that touch units_ lock it themselves; setMemory(image) and clock() just
// forward without locking, since the mutex is not recursive and a second lock in the same thread
// would be an error.
Emulator::Unit* Emulator::unitFor(std::uint16_t device)
{
    for (Unit& u : units_)
        if (u.number == device)
            return &u;
    return nullptr;
}

const Emulator::Unit* Emulator::unitFor(std::uint16_t device) const
{
    for (const Unit& u : units_)
        if (u.number == device)
            return &u;
    return nullptr;
}

std::uint8_t Emulator::typeByte() const
{
    std::lock_guard lk(mutex_);
    return units_.front().type;
}

QByteArray Emulator::memory() const
{
    std::lock_guard lk(mutex_);
    return units_.front().memory;
}

void Emulator::setMemory(const QByteArray& image)
{
    setMemory(options_.deviceNumber, image);
}

std::uint8_t Emulator::memoryByte(int address) const
{
    std::lock_guard lk(mutex_);
    const QByteArray& m = units_.front().memory;
    // An address outside the image reads as 0xFF, the same value that pads short images, so the
    // result alone does not tell the two apart.
    return address >= 0 && address < kImageSize ? std::uint8_t(m[address]) : 0xFF;
}

void Emulator::setMemoryByte(int address, std::uint8_t value)
{
    std::lock_guard lk(mutex_);
    if (address >= 0 && address < kImageSize)
        units_.front().memory[address] = char(value);
}

QDateTime Emulator::clock() const
{
    return clock(options_.deviceNumber);
}

void Emulator::setClock(const QDateTime& t)
{
    std::lock_guard lk(mutex_);
    // The base time and the moment it was set belong together: a new base with the old moment
    // would add the time elapsed since the previous setting.
    units_.front().clockBase = t;
    units_.front().clockSetAt = Clock::now();
}

std::vector<std::uint16_t> Emulator::deviceNumbers() const
{
    // Built from the options rather than units_, hence no lock.
    std::vector<std::uint16_t> out;
    out.push_back(options_.deviceNumber);
    for (const Analyser& a : options_.moreAnalysers)
        out.push_back(a.deviceNumber);
    return out;
}

std::uint8_t Emulator::typeByte(std::uint16_t device) const
{
    std::lock_guard lk(mutex_);
    const Unit* u = unitFor(device);
    return u ? u->type : 0;
}

QByteArray Emulator::memory(std::uint16_t device) const
{
    std::lock_guard lk(mutex_);
    const Unit* u = unitFor(device);
    return u ? u->memory : QByteArray();
}

void Emulator::setMemory(std::uint16_t device, const QByteArray& image)
{
    std::lock_guard lk(mutex_);
    Unit* u = unitFor(device);
    if (!u)
        return;
    // Cut or padded to exactly kImageSize, because answer() and memoryByte() check addresses
    // against that constant and not against the array's size.
    u->memory = image.left(kImageSize);
    if (u->memory.size() < kImageSize)
        u->memory.append(QByteArray(kImageSize - u->memory.size(), char(0xFF)));
}

QDateTime Emulator::clock(std::uint16_t device) const
{
    std::lock_guard lk(mutex_);
    const Unit* u = unitFor(device);
    if (!u)
        return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - u->clockSetAt);
    return u->clockBase.addMSecs(ms.count());
}

}  // namespace emu
