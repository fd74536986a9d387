/*
 * Asks the analyser for its type byte and settles from the model class behind it whether an action
 * may go on, by a rule set picked for that action. Nothing is shown here: the caller gets proceed,
 * or a refusal whose failure text may be empty.
 */
#include "Identification.h"

#include "EEP.h"
#include "MemoryMap.h"
#include "MyConsts.h"

namespace cfg {

PreludeRules PreludeRulesFor(DeviceAction action)
{
    switch (action) {
    case DeviceAction::Read: return {true, true, false, true, true};
    case DeviceAction::Write: return {true, true, true, false, true};
    case DeviceAction::FullSnapshot: return {true, false, false, true, true};
    case DeviceAction::SetClock: return {false, true, false, true, false};
    }
    return {};
}

Identification IdentifyForAction(TEEP& device, DeviceAction action,
                                 const std::function<void(int modelClass)>& recordClass)
{
    const PreludeRules rules = PreludeRulesFor(action);
    Identification id;
    id.type = device.ReadDeviceType();
    const Classification c = ModelClassOfType(id.type);
    id.modelClass = c.modelClass;
    id.accessFlag = c.accessFlag;

    const bool refused = c.modelClass == devlink::ClassNone || (c.modelClass == devlink::ClassUnknown && rules.stopOnUnknown)
        || (c.modelClass == devlink::Class5 && rules.refuseClass5);
    // Runs before the first early return, so a refused class can still reach the caller where
    // recordRefused asks for it.
    if (recordClass && (rules.recordRefused || !refused))
        recordClass(c.modelClass);
    if (c.modelClass == devlink::ClassNone)
        return id;
    // Reporting and stopping are separate rules: without stopOnUnknown an unknown class keeps this
    // text and still goes on towards proceed.
    if (c.modelClass == devlink::ClassUnknown && rules.reportUnknown)
        id.failure = QString::fromUtf8(MyConsts::sErrUnknownVersion);
    if (refused) {
        if (c.modelClass == devlink::Class5)
            id.failure = QString::fromUtf8(MyConsts::sErrNotSupported);
        return id;
    }
    if (rules.beginAccess && c.accessFlag && !device.BeginAccess(0)) {
        id.failure = QString::fromUtf8(MyConsts::sErrAborted);
        return id;
    }
    id.proceed = true;
    return id;
}

}  // namespace cfg
