/*
 * Turns the event-driven TEEP component into calls that return once their step has ended. A
 * session works on one eep_, whose device number and memory image callers use through eep(); a
 * failure leaves its text in lastError_ and goes to the reporter, so a caller only has to look at
 * the returned value. The prelude or beginAccess comes before a transfer, because transfer() opens
 * no access itself. Ctrl+C is looked at once before a transfer and then by a timer while it runs.
 */
#include "DeviceSession.h"

#include "DeviceClock.h"
#include "DeviceMessages.h"
#include "EEPRWThread.h"
#include "Interrupt.h"
#include "LineMessages.h"
#include "MemoryMap.h"
#include "MyConsts.h"

#include <QEventLoop>
#include <QTimer>

namespace cli {

namespace {

// The signal handler only sets flags, so the event loop of a transfer has to look at them; at 50
// ms a press is noticed about one tick later.
constexpr int kInterruptPollMs = 50;

using MyConsts::T;

// How many progress reports a transfer of `total` bytes gives.
int reportCount(std::size_t total)
{
    // Runs a fresh pacer over the byte count instead of using a formula, so the number follows
    // whatever pacing rule the class has.
    eep::TransferProgressPacer pacer(total);
    int reports = 0;
    for (std::size_t i = 0; i < total; ++i)
        reports += pacer.advance() ? 1 : 0;
    return reports;
}

std::size_t rangeTotal(const std::vector<std::uint16_t>& ranges)
{
    // The list holds pairs of first and last address, both included: {0, 15, 32, 47} gives 16 + 16
    // = 32 bytes. A last element without a partner is ignored. Each pair must rise, since a
    // negative difference would be cast to an unsigned type.
    std::size_t total = 0;
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
        total += std::size_t(ranges[i + 1] - ranges[i]) + 1;
    return total;
}

}  // namespace

QString OpenPortMessage(const QString& systemText)
{
    // One line on a terminal: the sentence, then the reason after a colon.
    return devlink::portOpenFailureMessage(systemText).replace(u'\n', QStringLiteral(": "));
}

QString OneLine(const QString& text)
{
    // The window's second line ("Сообщение системы: ...") follows the sentence's full stop.
    return QString(text).replace(u'\n', u' ');
}

QString LineFailure(const devlink::SerialError& error)
{
    return OneLine(devlink::lineFailureMessage(error));
}

DeviceSession::DeviceSession(const QString& port, std::uint16_t device, Reporter& reporter) : reporter_(reporter)
{
    eep_.Port = port;
    eep_.DeviceNumber = device;
    // The handlers capture this, so the session must stay at its address for as long as eep_ can
    // call them.
    eep_.OnErrorOpenPort = [this](QObject*) { fail(OpenPortMessage(eep_.LastOpenError())); };
    eep_.OnNoAnswerDevice = [this](QObject*) {
        lastError_ = T(MyConsts::sErrNoAnswer);
        reporter_.error(QStringLiteral("прибор %1 не отвечает").arg(eep_.DeviceNumber), eep_.DeviceNumber);
    };
}

void DeviceSession::fail(const QString& text)
{
    // Stored without the device prefix, which only the reported line carries.
    lastError_ = OneLine(text);
    reporter_.error(QStringLiteral("прибор %1: %2").arg(eep_.DeviceNumber).arg(lastError_), eep_.DeviceNumber);
}

QString DeviceSession::commandFailure(const QString& otherwise) const
{
    return eep_.LastCommandFailure(otherwise);
}

void DeviceSession::failInterrupted()
{
    // Set even when the message was already given, because callers choose their exit status by it;
    // only the message is limited to once.
    interrupted_ = true;
    if (interruptReported_)
        return;
    interruptReported_ = true;
    fail(QStringLiteral("%1 (Ctrl+C)").arg(T(MyConsts::sErrAborted)));
}

bool DeviceSession::prelude(cfg::DeviceAction action, Identity* id)
{
    // Emptied first so that a text found here after the identification means a handler has already
    // reported; the ClassNone case below relies on this to avoid a second message.
    lastError_.clear();
    cfg::Identification r;
    try {
        r = cfg::IdentifyForAction(eep_, action);
    } catch (const devlink::SerialError& e) {
        fail(devlink::lineFailureMessage(e));
        return false;
    }
    // Filled also when the action does not go on, but left untouched when the line threw.
    id->type = r.type;
    id->classification = {r.modelClass, r.accessFlag};
    // The access that did not begin is said as the window says it, unless the line was at fault.
    if (r.failure == T(MyConsts::sErrAborted))
        fail(commandFailure(r.failure));
    else if (!r.failure.isEmpty())
        fail(r.failure);
    else if (r.modelClass == devlink::ClassNone && lastError_.isEmpty())
        fail(QStringLiteral("неверный ответ прибора"));
    else if (!r.proceed && r.modelClass == devlink::ClassUnknown)
        fail(T(MyConsts::sErrUnknownVersion));
    // A snapshot of an unknown type goes on only to end with "not supported"; here it ends at once.
    return r.proceed && r.modelClass >= devlink::Class2;
}

bool DeviceSession::beginAccess(const Identity& id)
{
    return accessStep(id, &TEEP::BeginAccess);
}

bool DeviceSession::endAccess(const Identity& id)
{
    return accessStep(id, &TEEP::EndAccess);
}

bool DeviceSession::accessStep(const Identity& id, bool (TEEP::*step)(std::uint8_t))
{
    // A type without the flag has no access to open or close, so the step counts as done and
    // callers need no test of their own.
    if (!id.classification.accessFlag)
        return true;
    bool ok = false;
    // A line failure arrives as an exception and a refusal as false; both are reported here and
    // end as false.
    try {
        ok = (eep_.*step)(0);
    } catch (const devlink::SerialError& e) {
        fail(devlink::lineFailureMessage(e));
        return false;
    }
    if (!ok)
        fail(commandFailure(T(MyConsts::sErrAborted)));
    return ok;
}

bool DeviceSession::read(const std::vector<std::uint16_t>& ranges, const QString& what)
{
    return transfer(true, ranges, what);
}

bool DeviceSession::write(const std::vector<std::uint16_t>& ranges, const QString& what)
{
    return transfer(false, ranges, what);
}

bool DeviceSession::transfer(bool read, const std::vector<std::uint16_t>& ranges, const QString& what)
{
    // Cleared before the first return, so that an early end does not leave the value of the
    // previous transfer.
    started_ = false;
    // The flags stay set after a write that ran to its end in spite of Ctrl+C, so the next
    // transfer ends here before anything is started.
    if (Interrupted()) {
        failInterrupted();
        return false;
    }
    // At least 1, because the progress handler divides by it: with 4 reports expected, the third
    // shows 0.75.
    const int reports = std::max(1, reportCount(rangeTotal(ranges)));
    int done = 0;
    bool finished = false;
    // True until the completion handler says otherwise, so a loop that ends without that event
    // counts as a failure.
    bool failed = true;
    bool stopAsked = false;
    bool finishing = false;
    QEventLoop loop;
    reporter_.step(QStringLiteral("Прибор %1: %2").arg(eep_.DeviceNumber).arg(what));
    eep_.OnProgressReadWrite = [&](QObject*) { reporter_.progress(double(++done) / reports); };
    eep_.OnCompleteReadWrite = [&](QObject*, bool error) {
        finished = true;
        failed = error;
        loop.quit();
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!Interrupted() || stopAsked)
            return;
        interrupted_ = true;
        // A write is taken to the end of its area unless the stop is to be at once.
        if (!read && !StopAtOnce()) {
            // The timer keeps ticking while the write runs on, so this flag keeps the notice to
            // one. A second press makes StopAtOnce() true, and the next tick goes past this block
            // to Stop().
            if (!finishing) {
                finishing = true;
                reporter_.error(QStringLiteral("прибор %1: Ctrl+C: %2 доводится до конца, чтобы область не осталась "
                                               "записанной наполовину; повторное Ctrl+C прервёт её сразу")
                                    .arg(eep_.DeviceNumber)
                                    .arg(what));
            }
            return;
        }
        // Later ticks return at the top, so Stop() is asked for once.
        stopAsked = true;
        eep_.Stop();
    });
    watch.start(kInterruptPollMs);
    if (read)
        eep_.StartRead(ranges);
    else
        eep_.StartWrite(ranges);
    // A transfer that already ended inside the start call may no longer be busy, yet it did start.
    started_ = eep_.Busy() || finished;
    if (!started_) {
        fail(T(MyConsts::sErrAborted));
        return false;
    }
    // A quit() sent before exec() is lost, so entering the loop after an early completion would
    // wait for an event that has already come.
    if (!finished)
        loop.exec();
    eep_.OnProgressReadWrite = nullptr;
    eep_.OnCompleteReadWrite = nullptr;
    if (!failed) {
        reporter_.progress(1.0);
        return true;
    }
    // Looked at only after a failure: a transfer that completed before the stop took effect is
    // still a success.
    if (stopAsked) {
        failInterrupted();
        return false;
    }
    // The window's own text for the way the transfer ended; a port that did not open as every
    // other open failure of the program.
    const QString message = eep_.LastTransferEnd() == eep::TransferEnd::OpenFailed
        ? OpenPortMessage(eep_.LastTransferError())
        : eep_.LastTransferMessage();
    fail(message.isEmpty() ? T(MyConsts::sErrAborted) : message);
    return false;
}

QDateTime DeviceSession::readClock()
{
    double days = 0;
    lastError_.clear();
    try {
        days = eep_.ReadDeviceClock();
    } catch (const devlink::SerialError& e) {
        fail(devlink::lineFailureMessage(e));
        return {};
    }
    // Zero stands for no reading. A handler may have told the reason already, so a text is added
    // only while lastError_ is empty.
    if (days == 0) {
        if (lastError_.isEmpty())
            fail(commandFailure(QStringLiteral("время в приборе не прочитано")));
        return {};
    }
    return eep::fromDayCount(days);
}

}  // namespace cli
