#include "LineMessages.h"

#include "SystemReason.h"

namespace devlink {

QString withSystemReason(const QString& sentence, const QString& reason)
{
    const QString trimmed = russianSystemReason(reason);
    if (trimmed.isEmpty())
        return sentence;
    return sentence + u'\n' + QString::fromUtf8(kMsgSystemReason) + trimmed;
}

QString lineFailureMessage(const SerialError& error)
{
    const char* sentence = kMsgPortGone;
    switch (error.step()) {
    case SerialError::Step::Read:
    case SerialError::Step::Clear: sentence = kMsgPortGone; break;
    case SerialError::Step::Write: sentence = kMsgPortWriteFailed; break;
    case SerialError::Step::NotOpen: sentence = kMsgPortNotOpen; break;
    }
    return withSystemReason(QString::fromUtf8(sentence), error.reason());
}

}  // namespace devlink
