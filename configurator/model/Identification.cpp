/*
 * Decides whether an action on an analyser may go on. The type byte is read and classified, the
 * action's rules are applied to the class, and access is opened last. Each early return leaves
 * proceed false, and the class is passed to the callback before access is opened.
 */
#include "Identification.h"

#include "EEP.h"
#include "MemoryMap.h"
#include "MyConsts.h"

namespace cfg {

PreludeRules PreludeRulesFor(DeviceAction action)
{
    switch (action) {
    // Values are positional: unknown, onShownPages, beginAccess.
    case DeviceAction::Read: return {OnUnknownVersion::Refuse, false, true};
    case DeviceAction::Write: return {OnUnknownVersion::Refuse, true, true};
    case DeviceAction::FullSnapshot: return {OnUnknownVersion::ReportAndGoOn, false, true};
    case DeviceAction::SetClock: return {OnUnknownVersion::EndSilently, false, false};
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

    const bool unknown = c.modelClass == devlink::ClassUnknown;
    const bool refused = c.modelClass == devlink::ClassNone
        || (unknown && rules.unknown != OnUnknownVersion::ReportAndGoOn)
        || (c.modelClass == devlink::Class5 && rules.onShownPages);
    // A failed identification tells nothing about the analyser: the class known before stays,
    // so the next action acts on the pages shown.
    if (recordClass && c.modelClass != devlink::ClassNone && !(refused && rules.onShownPages))
        recordClass(c.modelClass);
    if (c.modelClass == devlink::ClassNone) {
        id.failure = device.LastCommandMessage();
        return id;
    }
    // A full snapshot of an unknown type keeps this text and still proceeds, so failure and
    // proceed can both be set. When the type is refused instead, the text stays, since only class
    // 5 replaces it below.
    if (unknown && rules.unknown != OnUnknownVersion::EndSilently)
        id.failure = QString::fromUtf8(MyConsts::sErrUnknownVersion);
    if (refused) {
        if (c.modelClass == devlink::Class5)
            id.failure = QString::fromUtf8(MyConsts::sErrNotSupported);
        return id;
    }
    // The order of the tests matters: BeginAccess is called only when both the rule and the type's
    // flag ask for it.
    if (rules.beginAccess && c.accessFlag && !device.BeginAccess(0)) {
        id.failure = device.LastCommandFailure(QString::fromUtf8(MyConsts::sErrAborted));
        return id;
    }
    id.proceed = true;
    return id;
}

}  // namespace cfg
