/*
 * Turns the way a transfer ended into the user's text, passing on the system's reason only where
 * opening or using the port failed.
 */
#include "DeviceMessages.h"

#include "LineMessages.h"

namespace eep {

QString transferFailureMessage(TransferEnd end, const QString& reason, bool writeRefused)
{
    const auto text = [](const char* s) { return QString::fromUtf8(s); };
    switch (end) {
    case TransferEnd::Done: return {};
    case TransferEnd::Stopped: return text(kMsgStopped);
    case TransferEnd::OpenFailed: return devlink::portOpenFailureMessage(reason);
    case TransferEnd::NoAnswer: return text(kMsgNoAnswer);
    case TransferEnd::Silent: return text(kMsgSilent);
    case TransferEnd::Garbled: return text(kMsgGarbled);
    case TransferEnd::NotConfirmed: return text(kMsgNotConfirmed);
    case TransferEnd::PortError:
        // writeRefused matters only for this ending; it picks between two texts.
        return devlink::withSystemReason(text(writeRefused ? kMsgPortWriteFailed : kMsgPortGone), reason);
    }
    // Reached only by a value outside the cases above.
    return text(kMsgStopped);
}

}  // namespace eep
