/*
 * Decides which command goes out next and what follows from each reply, without touching the line
 * or the window itself. Cycle picks the command when a polling cycle begins; Replied passes the
 * reply to a 6 on to readResult, and after a 9 reports the pending keys as acknowledged.
 * readResult sorts a record by its new flag and by comparing its key with kept_ and acknowledged_,
 * so those two must change in the same step that reports the change. The functions at the end word
 * the outcome in Russian.
 */
#include "CaptureSession.h"

#include "CaptureRecovery.h"
#include "MemoryMap.h"

namespace tarvo {

namespace {

constexpr std::uint8_t kCmdNone = 0;

}  // namespace

CaptureStep TCaptureSession::Cycle(TimePoint now)
{
    // The order matters: an unfinished 9 comes first, then a decode failure, whose pacing
    // overrides both a kept record and the pause. Where no branch applies command_ stays, so a 6
    // whose reply was lost goes out again.
    if (command_ == devlink::CmdPollAck)
        command_ = devlink::CmdPollResult;  // the 9 failed or its run ended: read the record first
    else if (failures_ > 0)
        command_ = now - lastFailure_ >= kRetryPacing ? devlink::CmdPollResult : kCmdNone;
    else if (command_ != devlink::CmdPollResult && (!kept_.isEmpty() || pause_.Over(now)))
        command_ = devlink::CmdPollResult;
    CaptureStep step;
    step.command = command_;
    return step;
}

CaptureStep TCaptureSession::Replied(std::uint8_t command, const TPollReply& reply, TimePoint now)
{
    CaptureStep step;
    if (command == devlink::CmdPollResult) {
        step = readResult(reply, now);
    } else if (command == devlink::CmdPollAck) {
        // The analyser has forgotten what it held; as far as can be known, the record just read.
        if (!kept_.isEmpty() && kept_ != awaitingNine_)
            step.acknowledged << kept_;
        // The awaited key goes in last, since the last entry is taken as the record most recently
        // forgotten. The two keys differ when a kept record A was followed by a rejected B: the
        // list is then A, B.
        if (!awaitingNine_.isEmpty()) {
            step.acknowledged << awaitingNine_;
            acknowledged_ = awaitingNine_;
        }
        kept_.clear();
        awaitingNine_.clear();
        command_ = kCmdNone;
    }
    step.command = command_;
    step.archiveDue = command_ != devlink::CmdPollAck;
    return step;
}

CaptureStep TCaptureSession::readResult(const TPollReply& reply, TimePoint now)
{
    CaptureStep step;
    TMeasurementResult decoded;
    TDecodeFailure why;
    if (!DecodeResult(reply, decoded, &why)) {
        ++failures_;
        lastFailure_ = now;
        command_ = kCmdNone;  // the next cycle asks again once the pacing allows
        // alarm_ holds the failure last told: the third failure in a row raises the alarm, a
        // fourth of the same sort is silent, and a different one is told at once.
        if (failures_ >= kAlarmAfter && alarm_ != why) {
            alarm_ = why;
            step.alarm = why;
        }
        return step;
    }
    step.alarmOver = alarm_.has_value();
    alarm_.reset();
    failures_ = 0;
    result_ = decoded;
    // A record seen before restarts the pause too; a non-empty kept_ is what lets Cycle ask again
    // sooner.
    pause_.RecordTaken(now);
    const QString key = RecordKey(decoded);
    const bool rejected = decoded.ResultFlags & kResultFlagInvalid;

    if (decoded.ResultFlags & kResultFlagNew) {
        if (rejected) {
            if (rejectedTold_ != key)
                step.tell = CaptureStep::Tell::Rejected;
            rejectedTold_ = key;
        } else if (key != kept_) {
            step.entry = CaptureStep::Entry::New;
            step.result = decoded;
            step.key = key;
            step.raw = QByteArray(reinterpret_cast<const char*>(reply.Data.data()), qsizetype(reply.Data.size()));
            kept_ = key;
        }
        // Set even when nothing was entered: a rejected or already kept record still needs its 9,
        // or the analyser would go on offering it as new.
        awaitingNine_ = key;
        command_ = devlink::CmdPollAck;
        return step;
    }

    // No new flag: nothing to acknowledge.
    command_ = kCmdNone;
    if (key == kept_) {
        // The 9 reached the analyser, its echo did not reach us.
        step.acknowledged << key;
        acknowledged_ = key;
        kept_.clear();
    } else if (acknowledged_ == key) {
        if (!kept_.isEmpty())
            step.acknowledged << kept_;  // replaced before it was read again: gone
        kept_.clear();
    } else if (!acknowledged_ && kept_.isEmpty()) {
        // Nothing known yet: an earlier program acknowledged it.
        step.acknowledged << key;
        acknowledged_ = key;
    } else {
        step = acknowledgedUnread(key, rejected);
        if (step.entry != CaptureStep::Entry::None) {
            step.result = decoded;
            step.raw = QByteArray(reinterpret_cast<const char*>(reply.Data.data()), qsizetype(reply.Data.size()));
        }
    }
    return step;
}

CaptureStep TCaptureSession::acknowledgedUnread(const QString& key, bool rejected)
{
    CaptureStep step;
    if (rejected) {
        // A rejected record whose 9 arrived but whose echo was lost can come here, because its key
        // never went into kept_. rejectedTold_ then keeps the message from being repeated.
        if (rejectedTold_ != key)
            step.tell = CaptureStep::Tell::Rejected;
        rejectedTold_ = key;
    } else {
        step.entry = CaptureStep::Entry::AfterAcknowledgement;
        step.key = key;
        step.tell = CaptureStep::Tell::AcknowledgedUnread;
    }
    if (!kept_.isEmpty())
        step.acknowledged << kept_;
    step.acknowledged << key;
    acknowledged_ = key;
    kept_.clear();
    return step;
}

CaptureStep TCaptureSession::RunEnded() const
{
    // The state is left alone, so a 9 cut off by the end of the run becomes a 6 at the next Cycle.
    CaptureStep step;
    step.command = command_;
    step.archiveDue = true;
    return step;
}

void TCaptureSession::Restore(const QString& kept, const QString& acknowledged)
{
    // An empty key means nothing is known. acknowledged_ then stays without a value instead of
    // holding an empty string, and readResult relies on that to recognise a first run.
    if (kept_.isEmpty() && !kept.isEmpty())
        kept_ = kept;
    if (!acknowledged_ && !acknowledged.isEmpty())
        acknowledged_ = acknowledged;
}

// ---- texts

namespace {

QString timeText(const QDateTime& at, const QLocale& locale)
{
    return locale.toString(at.time(), JournalTimeFormat(locale));
}

QString valueName(const TDecodeFailure& f, const QString& caption)
{
    // slot counts from 0 and the message from 1, so slot 0 is shown as value 1.
    const QString number = QStringLiteral("значение №") + QString::number(f.slot + 1);
    return caption.isEmpty() ? number : number + QStringLiteral(" «") + caption + QStringLiteral("»");
}

}  // namespace

QString RejectedNote(const QDateTime& at, const QLocale& locale)
{
    return QStringLiteral("Анализатор отклонил измерение (") + timeText(at, locale)
        + QStringLiteral(") как недостоверное: в журнал оно не внесено.");
}

QString AcknowledgedUnreadNote(const QDateTime& at, const QLocale& locale)
{
    return QStringLiteral("Измерение (") + timeText(at, locale)
        + QStringLiteral(") принято после подтверждения: анализатор счёл его прочитанным раньше, чем программа "
                         "его прочла. Строка выделена цветом.");
}

QString UnreadableAlarm(const TDecodeFailure& f, const QString& caption)
{
    QString what;
    switch (f.kind) {
    case TDecodeFailure::Kind::Value:
        what = f.brokenNibbles ? QStringLiteral("байты, в которых передано ") + valueName(f, caption)
                + QStringLiteral(", искажены в линии")
                               : valueName(f, caption) + QStringLiteral(" — не число в формате анализатора");
        break;
    case TDecodeFailure::Kind::ReplyLength:
    case TDecodeFailure::Kind::None: what = QStringLiteral("ответ неполной длины"); break;
    }
    // "Once a second" is fixed wording that matches kRetryPacing; if that constant changes, this
    // text must change with it.
    return QStringLiteral("Результат анализатора не читается: ") + what
        + QStringLiteral(". Измерение не внесено в журнал и не подтверждено; запрос повторяется раз в секунду.");
}

QString UnreadableTitle(const TDecodeFailure& f, const QString& caption)
{
    return QStringLiteral("РЕЗУЛЬТАТ НЕ ЧИТАЕТСЯ: ")
        + (f.kind == TDecodeFailure::Kind::Value ? valueName(f, caption) : QStringLiteral("ответ неполной длины"));
}

}  // namespace tarvo
