#pragma once
// The analysers' configuration memory: the model classes the configurator tells apart, and where
// each area lies. Addresses are memory addresses, which are also indexes into a memory image; an
// area's first and last address are both inclusive. Every program and test names these places
// from here instead of repeating the numbers.

#include "DeviceFrame.h"

#include <cstdint>

namespace devlink {

// Model classes: what an analyser's type byte says about its memory and what it supports.
enum ModelClass : int {
    ClassNone = 0,     // no identification (the type byte could not be read)
    ClassUnknown = 1,  // a type byte no known analyser reports: only the version page
    Class2 = 2,        // 16 KiB memory, version letters only; its clock is set, never read
    Class3 = 3,        // full memory; print template, indicators, last measurements
    Class4 = 4,        // as class 3, with the notepad
    Class5 = 5,        // full memory, tables low in memory; no print template, no indicators
};

// The class of an analyser's type byte: 0 when the identification failed, ClassUnknown for a
// byte no known analyser reports.
constexpr ModelClass modelClassOfType(std::uint8_t type)
{
    switch (type) {
    case 0: return ClassNone;
    case 1:
    case 2: return Class2;
    case 3:
    case 5:
    case 7:
    case 10:
    case 12: return Class3;
    case 4:
    case 6:
    case 8:
    case 11:
    case 13: return Class4;
    case 64:
    case 65:
    case 66: return Class5;
    default: return ClassUnknown;
    }
}

// The types whose firmware guards its memory: access is opened before a transfer and closed after
// a write, and their version text is the eight characters of kVersionTextArea.
constexpr bool typeHasAccessFlag(std::uint8_t type)
{
    return type == 10 || type == 11 || type == 12 || type == 13 || type == 66;
}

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
