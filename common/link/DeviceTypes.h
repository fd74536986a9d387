#pragma once
// The analysers' type bytes: for each byte a known analyser reports, its model name, its model
// class and whether its firmware guards its memory (the access flag). Every program names a type
// from here: the configurator's classification, the CLI's and the window's model names, the
// snapshot comparison and the emulator's description and help.
//
// Invariants (checked below): the rows are in ascending type order, each byte once; 0 (the failed
// identification) is no row; every row's class is 2 to 5; a model name has one class; types with
// the access flag are of classes 3 to 5 (their version text is at kVersionTextArea).

#include <array>
#include <cstdint>
#include <string_view>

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

struct DeviceType {
    std::uint8_t type = 0;
    std::string_view modelName;  // UTF-8, as the user reads it
    ModelClass modelClass = ClassUnknown;
    bool accessFlag = false;  // access opened before a transfer and closed after a write
};

inline constexpr std::array<DeviceType, 15> kDeviceTypes{{
    {1, "Ардвик", Class2, false},
    {2, "Ардвик", Class2, false},
    {3, "Мовена-47", Class3, false},
    {4, "Мовена-48", Class4, false},
    {5, "Мовена-47", Class3, false},
    {6, "Мовена-48", Class4, false},
    {7, "Мовена-47", Class3, false},
    {8, "Мовена-48", Class4, false},
    {10, "Мовена-47", Class3, true},
    {11, "Мовена-48", Class4, true},
    {12, "Мовена-47", Class3, true},
    {13, "Мовена-48", Class4, true},
    {64, "Тарво", Class5, false},
    {65, "Тарво", Class5, false},
    {66, "Тарво", Class5, true},
}};

// The model name of a byte that is no row (0 included).
inline constexpr std::string_view kUnknownModelName = "неизвестная модель";

// The row of a type byte; nullptr for a byte no known analyser reports.
constexpr const DeviceType* deviceTypeOf(std::uint8_t type)
{
    for (const DeviceType& t : kDeviceTypes)
        if (t.type == type)
            return &t;
    return nullptr;
}

// The class of an analyser's type byte: ClassNone when the identification failed (0),
// ClassUnknown for a byte no known analyser reports.
constexpr ModelClass modelClassOfType(std::uint8_t type)
{
    if (type == 0)
        return ClassNone;
    const DeviceType* t = deviceTypeOf(type);
    return t ? t->modelClass : ClassUnknown;
}

// The types whose firmware guards its memory: access is opened before a transfer and closed after
// a write, and their version text is the eight characters of kVersionTextArea.
constexpr bool typeHasAccessFlag(std::uint8_t type)
{
    const DeviceType* t = deviceTypeOf(type);
    return t && t->accessFlag;
}

// The model name of a type byte ("Мовена-48"); kUnknownModelName for others.
constexpr std::string_view modelNameOfType(std::uint8_t type)
{
    const DeviceType* t = deviceTypeOf(type);
    return t ? t->modelName : kUnknownModelName;
}

namespace detail {
constexpr bool deviceTypesHold()
{
    for (std::size_t i = 0; i < kDeviceTypes.size(); ++i) {
        const DeviceType& t = kDeviceTypes[i];
        if (t.type == 0 || t.modelClass < Class2 || t.modelClass > Class5 || t.modelName.empty())
            return false;
        if (i > 0 && kDeviceTypes[i - 1].type >= t.type)
            return false;
        if (t.accessFlag && t.modelClass < Class3)
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (kDeviceTypes[j].modelName == t.modelName && kDeviceTypes[j].modelClass != t.modelClass)
                return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::deviceTypesHold(), "type rows ascending and unique, classes 2 to 5, one class per model name");

}  // namespace devlink
