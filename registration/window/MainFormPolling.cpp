// The window and the analyser: the port menu, polling switched on and off, and each result
// read, entered in the journal and acknowledged only once it is kept.

#include "MainForm.h"

#include "CaptureRecovery.h"
#include "ClGrid.h"
#include "DeviceFrame.h"
#include "DeviceValueText.h"
#include "LineMessages.h"
#include "OpTarvo.h"
#include "PortList.h"
#include "numedit.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTime>

namespace tarvo {

namespace {

constexpr std::uint8_t kCmdNone = 0;  // no exchange: the worker idles until a handler asks for one

}  // namespace

void TForm1::FillPortMenu(QMenu* menu, const QString& currentPort)
{
    const QStringList names = devlink::SplitPortList(options_.listPorts());
    menu->clear();
    delete portGroup_;
    portGroup_ = new QActionGroup(menu);
    portGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const QString& name : names) {
        QAction* item = menu->addAction(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setObjectName(name);
        item->setData(name);
        item->setCheckable(true);
        item->setActionGroup(portGroup_);
        item->setChecked(name == currentPort);
        connect(item, &QAction::triggered, this, [this, item] { PortMenuItemClick(item); });
    }
}

void TForm1::PortMenuItemClick(QAction* item)
{
    // A run under way keeps its port; the new one is used from the next start.
    OpTarvo1->Port = item->data().toString();
}

void TForm1::actOprExecute()
{
    if (OpTarvo1->Running()) {
        userStopped_ = true;
        stopReconnecting();
        OpTarvo1->Stop();
        return;
    }
    if (reconnecting_) {
        // Between two attempts to reopen the port: the user gives up polling.
        userStopped_ = true;
        const QString lost = lostAt_;
        stopReconnecting();
        OpTarvo1Stoping();
        setStatus(QStringLiteral("Опрос выключен. Связь с анализатором была потеряна в ") + lost + QLatin1Char('.'),
                  false);
        return;
    }
    userStopped_ = false;
    MainGrid->setFocus();
    OpTarvo1->Start();
}

void TForm1::OpTarvo1Starting()
{
    NumberEdit1->setEnabled(false);
    setOprLook(true);
}

void TForm1::OpTarvo1Stoping()
{
    // A run that the line ended (not the user) is not the end of polling.
    if (!userStopped_ && !closing_ && !closed_ && (reconnecting_ || !OpTarvo1->LastRunError().isEmpty())) {
        lineLost(PortErrorReason(OpTarvo1->LastRunError()));
        return;
    }
    NumberEdit1->setEnabled(true);
    setOprLook(false);
}

void TForm1::OpTarvo1ErrorOpenPort()
{
    // While the port is being reopened after a lost line, each failure is shown in the status
    // line, not in a box that would wait for the operator.
    if (reconnecting_)
        return;
    // The reason (such as a missing permission) tells the user what to do about it.
    ShowError(devlink::portOpenFailureMessage(OpTarvo1->LastOpenError()));
}

void TForm1::ShowError(const QString& text)
{
    dialogs_->ShowError(this, text);
}

void TForm1::OpTarvo1GetNumber()
{
    // The box holds 0..65535; anything else (a pasted text, say) polls device 0, never a
    // number wrapped round.
    OpTarvo1->DeviceNumber = DeviceNumberFromValue(NumberEdit1->Value()).value_or(0);
    if (reconnecting_) {
        // The port is open again.
        const QString lost = lostAt_;
        stopReconnecting();
        setStatus(QStringLiteral("Связь восстановлена в ") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))
                      + QStringLiteral(" (была потеряна в ") + lost + QStringLiteral("); опрос продолжается."),
                  false);
    }
    // A 9 is sent only right after the 6 that read the record it acknowledges: after a failed 9,
    // a lost line or a new run the analyser may hold a newer measurement, which a blind 9 would
    // make it forget unread. So the record is read again first (the key check skips it when it
    // is still the one kept), and a kept record that is not yet acknowledged does not wait for
    // the pause.
    if (OpTarvo1->PollCommand == devlink::CmdPollAck || !unacknowledgedKey_.isEmpty()
        || pause_.Over(clock_->Monotonic()))
        OpTarvo1->PollCommand = devlink::CmdPollResult;
}

void TForm1::OpTarvo1PutResult()
{
    switch (OpTarvo1->PollCommand) {
    case devlink::CmdPollResult:
        if (!DecodeResult(OpTarvo1->LastReply(), result_))
            return;  // asked again next cycle, with no pause
        pause_.RecordTaken(clock_->Monotonic());
        if (!(result_.ResultFlags & kResultFlagNew)) {
            // Nothing to acknowledge: a record kept earlier whose 9 went through unseen.
            noteAcknowledged();
            OpTarvo1->PollCommand = kCmdNone;
            break;
        }
        if (result_.EntersJournal()) {
            const QString key = RecordKey(result_);
            // A record entered before its acknowledgement was lost (the line broke, or the
            // program was ended) is offered again by the analyser: it is in the journal already.
            if (key != unacknowledgedKey_) {
                const int row = enterResult();
                // The row kept: on the disk before the analyser is told it may forget it (the
                // worker syncs it before the 9 below goes out).
                keepCapturedRow(row, key);
                unacknowledgedKey_ = key;
            }
        }
        OpTarvo1->PollCommand = devlink::CmdPollAck;
        break;
    case devlink::CmdPollAck:
        noteAcknowledged();
        OpTarvo1->PollCommand = kCmdNone;
        break;
    default: break;
    }
}

void TForm1::noteAcknowledged()
{
    if (unacknowledgedKey_.isEmpty())
        return;
    // Synced by the polling worker before its next exchange, as a captured row is.
    recovery_->QueueAcknowledged(unacknowledgedKey_);
    OpTarvo1->DeferFromPutResult([recovery = recovery_.get()] { recovery->KeepQueued(nullptr); }, nullptr);
    unacknowledgedKey_.clear();
}

int TForm1::enterResult()
{
    // A sample name being typed goes into the row it was typed in before the row fills.
    CommitGridEdit();
    const int r = MainGrid->RowCount() - 1;
    for (const auto& [col, text] : ResultCells(result_, clock_->Now(), locale_))
        MainGrid->SetCells(col, r, text);
    MainGrid->AppendRow();
    MainGrid->SetCells(0, r + 1, QString::number(r + 1));
    ++rowsCaptured_;
    // A captured row is journal content like a typed one: closing or New must ask first.
    modified_ = true;
    return r;
}

}  // namespace tarvo
