#pragma once
// The prelude of every action on an analyser: ask for its type byte, classify it, refuse the
// classes the action cannot serve, and open the access for the types that need it. The window's
// buttons and the command-line tool run the same prelude; the caller only shows the message and
// goes on with the action when it may.

#include "MemoryMap.h"
#include "ModelClass.h"

#include <QString>

#include <cstdint>
#include <functional>

class TEEP;

namespace cfg {

// The action the identification precedes; the actions differ in how they treat the classes they
// cannot serve (see PreludeRulesFor).
enum class DeviceAction {
    Read,          // read a page's area ("Читать из прибора")
    Write,         // write a page's area ("Записать в прибор")
    FullSnapshot,  // read the whole memory ("Сделать полный снимок прибора")
    SetClock,      // set the analyser's clock ("Установить время")
};

// What an action does with an unrecognised type (devlink::ClassUnknown).
enum class OnUnknownVersion {
    Refuse,         // "Не удалось определить версию прибора", and the action ends
    ReportAndGoOn,  // the same message, then the action goes on (the snapshot then finds no range)
    EndSilently,    // the action ends without a message (setting the clock)
};

// What an action does with the outcome of the identification.
struct PreludeRules {
    OnUnknownVersion unknown = OnUnknownVersion::Refuse;
    // The write acts on the pages the user sees: it refuses devlink::Class5, which keeps no print
    // template and indicators, with "Версия прибора не поддерживает это действие", and records
    // the class only when it goes on, so a refused analyser leaves the pages shown before.
    bool onShownPages = false;
    // Whether BeginAccess(0) precedes the action for types with the access flag; setting the
    // clock needs no access.
    bool beginAccess = true;
    bool operator==(const PreludeRules&) const = default;
};
PreludeRules PreludeRulesFor(DeviceAction action);

// The outcome of the prelude.
struct Identification {
    std::uint8_t type = 0;                // the type byte as the analyser reported it; 0: no identification
    int modelClass = devlink::ClassNone;  // the devlink::ModelClass of the type byte
    bool accessFlag = false;
    // True when the action goes on; false: it ends here, after `failure` (if any) is shown.
    bool proceed = false;
    // The message to show, empty for none. With `proceed` it is shown before the action goes on.
    QString failure;
};

// Runs the prelude of `action` on `device`, whose device number and port the caller has set:
// ReadDeviceType, classification, the rules of the action, and BeginAccess(0) when the action goes
// on and the type carries the access flag (a refused BeginAccess ends it with "Операция прервана").
// `recordClass`, when given, is called with the class as soon as it is known and the rules say it
// is recorded, before any access is opened (the window switches its pages there).
// A failed identification (devlink::ClassNone) ends the action and records no class. The device's own
// events have already reported a port that did not open or an analyser that did not answer; a
// garbled or wrong-echo answer is told by `failure`.
// Port errors (devlink::SerialError) raised by the device pass to the caller.
Identification IdentifyForAction(TEEP& device, DeviceAction action,
                                 const std::function<void(int modelClass)>& recordClass = {});

}  // namespace cfg
