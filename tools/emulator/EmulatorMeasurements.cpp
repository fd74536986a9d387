// Tarvo-2 measurements: the pending result record, its acknowledgement and the service data
// of command 7.

#include "Emulator.h"

namespace emu {

// Takes the lock that newMeasurement itself does not take.
void Emulator::triggerMeasurement()
{
    std::lock_guard lk(mutex_);
    newMeasurement();
}

QByteArray Emulator::tarvoRecord() const
{
    std::lock_guard lk(mutex_);
    return tarvoRecord_;
}

// Cut or padded with zeros to the fixed size, so that reads at fixed offsets, as in resultFlags,
// stay inside the record.
void Emulator::setTarvoRecord(const QByteArray& record)
{
    std::lock_guard lk(mutex_);
    tarvoRecord_ = record.left(kTarvoRecordSize);
    if (tarvoRecord_.size() < kTarvoRecordSize)
        tarvoRecord_.append(QByteArray(kTarvoRecordSize - tarvoRecord_.size(), '\0'));
}

// Low byte first: bytes 01 08 give 0x0801, bits 0 and 11. The casts to uint8_t keep a char above
// 0x7F from spreading its sign into the other byte.
std::uint16_t Emulator::resultFlags() const
{
    std::lock_guard lk(mutex_);
    return std::uint16_t(std::uint8_t(tarvoRecord_[devlink::kTarvoFlagsAt])
                         | (std::uint8_t(tarvoRecord_[devlink::kTarvoFlagsAt + 1]) << 8));
}

std::vector<std::uint32_t> Emulator::acknowledgedMeasurements() const
{
    std::lock_guard lk(mutex_);
    return acknowledged_;
}

std::uint32_t Emulator::measurementCount() const
{
    std::lock_guard lk(mutex_);
    return measurements_;
}

// Expects mutex_ to be held. The record is replaced whole, even if the previous one was not
// acknowledged, and the configured faults are then written over the fresh one.
void Emulator::newMeasurement()
{
    ++measurements_;
    tarvoRecord_ = makeTarvoRecord(measurements_, options_.calibration, true);
    QString faults;
    if (options_.badValueSlot >= 0 && options_.badValueSlot < devlink::kTarvoValueCount) {
        // A non-zero word with the leading one clear.
        const int at = devlink::tarvoValueAt(options_.badValueSlot);
        tarvoRecord_[at] = char(0x01);
        tarvoRecord_[at + 1] = tarvoRecord_[at + 2] = tarvoRecord_[at + 3] = char(0x00);
        faults += QStringLiteral(", значение %1 - не число прибора").arg(options_.badValueSlot);
    }
    if (options_.rejectMeasurements) {
        // Or-ed in, so the other flag bits of the record stay.
        tarvoRecord_[devlink::kTarvoFlagsAt] = char(std::uint8_t(tarvoRecord_[devlink::kTarvoFlagsAt]) | 0x01);
        faults += QStringLiteral(", помечено недостоверным");
    }
    logLine(QStringLiteral("новое измерение %1 (ждёт подтверждения командой 9%2)").arg(measurements_).arg(faults));
}

// The due time is cleared before the measurement is made, so it fires once. A frame ending exactly
// at that time already finds the new result.
void Emulator::measureIfDue(Clock::time_point now)
{
    if (!measurementAfterResult_ || now < *measurementAfterResult_)
        return;
    measurementAfterResult_.reset();
    newMeasurement();
}

QByteArray Emulator::command7Data() const
{
    // Service data of the measuring cell: oscillation periods, temperatures, reference
    // readings; the long form adds two more.
    const int count = options_.longCommand7 ? 11 : 9;
    QByteArray out;
    const double base[11] = {2745.318, 2612.904, 20.05, 19.98, 1.000213, 0.998231, 1523.0, 1187.0, 12.44, 3.302, 0.0};
    for (int i = 0; i < count; ++i) {
        // A drift of 0 to 10 steps of 0.01 % that depends only on the measurement count and the
        // slot: asking twice between measurements gives the same data. For measurement 1, slot 0
        // takes 7 steps: 2745.318 becomes about 2747.240.
        const double v = base[i] * (1.0 + 0.0001 * double((measurements_ * 7 + std::uint32_t(i) * 3) % 11));
        const std::uint32_t w = encodeDeviceFloat(v);
        // Least significant byte first; 9 values make 36 bytes, 11 make 44.
        for (int k = 0; k < 4; ++k)
            out.append(char((w >> (8 * k)) & 0xFF));
    }
    return out;
}

}  // namespace emu
