#pragma once
// The analysers' configuration memory: where each area lies (the model classes are in
// DeviceTypes.h). Addresses are memory addresses, which are also indexes into a memory image; an
// area's first and last address are both inclusive. Every program and test names these places
// from here instead of repeating the numbers.

#include "DeviceFrame.h"
#include "DeviceTypes.h"

#include <cstdint>

namespace devlink {

struct MemoryArea {
    int first = 0;
    int last = 0;
    constexpr int size() const { return last - first + 1; }
    constexpr bool operator==(const MemoryArea&) const = default;
};

// --- Editors' areas (classes 2, 3 and 4) ---------------------------------------------------
inline constexpr MemoryArea kIndicatorArea{180, 187};  // four 16-bit external indicator values
inline constexpr MemoryArea kPrintArea{192, 1229};     // print template, 1038 bytes

// --- Version area (every class) -------------------------------------------------------------
inline constexpr MemoryArea kVersionTextArea{2032, 2039};  // 8 characters (types with the access flag)
inline constexpr MemoryArea kVersionLetters{2040, 2044};   // family, version character, digit, release
inline constexpr int kFamilyLetterAddress = 2040;          // "r", "s" or "v"
inline constexpr int kVersionCharAddress = 2041;           // "5": firmware with the access flag
inline constexpr int kVersionDigitAddress = 2042;          // "7" or "8"
inline constexpr int kTypeByteAddress = 2045;              // the type byte the identification reports
inline constexpr MemoryArea kVersionBlock{2032, 2047};     // what the version read of classes 3 to 5 takes

// --- Ring tables: the table starts at `first`; a read takes it up to `last` ----------------------
inline constexpr MemoryArea kLastMeasTable{15382, 20800};  // classes 2, 3, 4
inline constexpr MemoryArea kNotepadTable{20800, 23519};   // classes 2, 3, 4 (read by class 4 only)
inline constexpr MemoryArea kLastMeasTable5{8382, 20216};  // class 5
inline constexpr MemoryArea kNotepadTable5{7168, 8382};    // class 5

// --- Full snapshots ------------------------------------------------------------------------
inline constexpr MemoryArea kSnapshotArea2{0, 0x3FFF};         // class 2: 16,384 bytes
inline constexpr MemoryArea kSnapshotArea{0, kImageSize - 1};  // classes 3 to 5: the whole image

// --- The Tarvo-2 result record: the reply to the result poll before its nibble coding --------
// Little-endian: a mask of the values entered (bit n for value n), the result flags, the
// calibration number, then the values as device floats.
inline constexpr int kTarvoValueCount = 27;
inline constexpr int kTarvoMaskAt = 0;         // 4 bytes
inline constexpr int kTarvoFlagsAt = 4;        // 2 bytes
inline constexpr int kTarvoCalibrationAt = 6;  // 1 byte
inline constexpr int kTarvoValuesAt = 7;       // kTarvoValueCount words of 4 bytes
inline constexpr int kTarvoRecordSize = kTarvoValuesAt + 4 * kTarvoValueCount;
inline constexpr std::uint16_t kTarvoFlagNew = 0x0800;      // a measurement not yet acknowledged
inline constexpr std::uint16_t kTarvoFlagInvalid = 0x0001;  // a result that must not be entered
// Where value n starts.
constexpr int tarvoValueAt(int n)
{
    return kTarvoValuesAt + 4 * n;
}

static_assert(kTarvoRecordSize == 115);
static_assert(kSnapshotArea.size() == kImageSize);
static_assert(kPrintArea.size() == 1038 && kIndicatorArea.size() == 8);

}  // namespace devlink
