// The window and the analyser: the port menu, polling switched on and off, and the steps of the
// capture session (TCaptureSession decides; the window enters, keeps, archives and tells).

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
#include <QBrush>
#include <QTime>

#include <memory>

namespace tarvo {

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
        logEvent(QStringLiteral("Опрос выключен"), lineFields());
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
    // Each attempt to reopen a lost line starts a run too: only the user's start is logged.
    if (!reconnecting_)
        logEvent(QStringLiteral("Опрос включён"), lineFields());
}

void TForm1::OpTarvo1Stoping()
{
    if (session_.RunEnded().archiveDue)
        archiveWaitingRows();
    // A run that the line ended (not the user) is not the end of polling.
    if (!userStopped_ && !closing_ && !closed_ && (reconnecting_ || !OpTarvo1->LastRunError().isEmpty())) {
        lineLost(devlink::portOpenReason(OpTarvo1->LastRunError()));
        return;
    }
    NumberEdit1->setEnabled(true);
    setOprLook(false);
    if (!closed_)
        logEvent(QStringLiteral("Опрос выключен"), lineFields());
}

void TForm1::OpTarvo1ErrorOpenPort()
{
    // While the port is being reopened after a lost line, each failure is shown in the status
    // line, not in a box that would wait for the operator.
    if (reconnecting_)
        return;
    // The reason (such as a missing permission) tells the user what to do about it.
    ShowError(devlink::portOpenFailureMessage(OpTarvo1->LastOpenError(), OpTarvo1->Port,
                                              QStringLiteral("стрелка справа от кнопки «Включить опрос» на панели "
                                                             "инструментов, в её списке — порт")));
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
        auto f = lineFields();
        f.push_back({QStringLiteral("потеряна в"), lost});
        logEvent(QStringLiteral("Связь с анализатором восстановлена"), f);
        setStatus(QStringLiteral("Связь восстановлена в ") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))
                      + QStringLiteral(" (была потеряна в ") + lost + QStringLiteral("); опрос продолжается."),
                  false);
    }
    OpTarvo1->PollCommand = session_.Cycle(clock_->Monotonic()).command;
}

void TForm1::OpTarvo1PutResult()
{
    applyCaptureStep(session_.Replied(OpTarvo1->PollCommand, OpTarvo1->LastReply(), clock_->Monotonic()));
}

void TForm1::applyCaptureStep(const CaptureStep& step)
{
    if (step.entry != CaptureStep::Entry::None) {
        const int row = enterResult(step.result);
        // On the disk before the analyser is told it may forget it: the worker syncs it before
        // the 9 goes out. Its archive copy waits until the 9 is through.
        keepCapturedRow(row, step.key,
                        capturedEvent(row, step.key, step.entry == CaptureStep::Entry::AfterAcknowledgement));
        archiveWaiting_.push_back({row, step.raw});
        if (step.entry == CaptureStep::Entry::AfterAcknowledgement)
            markAcknowledgedUnread(row);
    }
    if (!step.acknowledged.isEmpty()) {
        for (const QString& key : step.acknowledged)
            recovery_->QueueAcknowledged(key);
        // Synced by the polling worker before its next exchange, as a captured row is, and its
        // lines in the operations log with it.
        const auto logged = std::make_shared<bool>(false);
        OpTarvo1->DeferFromPutResult(
            [recovery = recovery_.get(), events = acknowledgedEvents(step.acknowledged), logged] {
                recovery->KeepQueued(nullptr);
                *logged = AppendEvents(events);
            },
            [this, logged] { showLogOutcome(*logged); });
    }
    if (step.archiveDue)
        archiveWaitingRows();
    switch (step.tell) {
    case CaptureStep::Tell::Rejected: setStatus(RejectedNote(clock_->Now(), locale_), false); break;
    case CaptureStep::Tell::AcknowledgedUnread: setStatus(AcknowledgedUnreadNote(clock_->Now(), locale_), false); break;
    case CaptureStep::Tell::Nothing: break;
    }
    if (step.alarm)
        showUnreadable(step.alarm);
    else if (step.alarmOver)
        showUnreadable(std::nullopt);
    OpTarvo1->PollCommand = step.command;
}

void TForm1::archiveWaitingRows()
{
    // Taken first: archiving may serve events, and a row entered meanwhile waits for its own 9.
    std::vector<WaitingArchive> due;
    due.swap(archiveWaiting_);
    for (const WaitingArchive& w : due)
        if (w.row >= 1 && w.row < MainGrid->RowCount() - 1)
            archiveCapturedRow(w.row, w.raw);
}

void TForm1::showUnreadable(const std::optional<TDecodeFailure>& failure)
{
    const QString before = unreadableTitle_;
    if (!failure) {
        if (StatusText().startsWith(QStringLiteral("Результат анализатора не читается")))
            setStatus(QString(), false);
        unreadableTitle_.clear();
    } else {
        const QString caption = failure->kind == TDecodeFailure::Kind::Value
            ? MainGrid->Cells(kFirstValueColumn + failure->slot, 0)
            : QString();
        setStatus(UnreadableAlarm(*failure, caption), true);
        unreadableTitle_ = UnreadableTitle(*failure, caption);
    }
    if (unreadableTitle_ != before)
        refreshTitle();
}

void TForm1::markAcknowledgedUnread(int row)
{
    markedRows_.insert(MainGrid->JoinRow(row, kDateColumn, kColumnCount - 1, u"\t"));
    MainGrid->viewport()->update();
}

bool TForm1::RowMarkedAcknowledgedUnread(int row) const
{
    // Known by its content, which stays with it when rows are inserted before it.
    return row >= 1 && row < MainGrid->RowCount() - 1 && !markedRows_.isEmpty()
        && markedRows_.contains(MainGrid->JoinRow(row, kDateColumn, kColumnCount - 1, u"\t"));
}

int TForm1::enterResult(const TMeasurementResult& result)
{
    // A sample name being typed goes into the row it was typed in before the row fills.
    CommitGridEdit();
    const int r = MainGrid->RowCount() - 1;
    for (const auto& [col, text] : ResultCells(result, clock_->Now(), locale_))
        MainGrid->SetCells(col, r, text);
    MainGrid->AppendRow();
    MainGrid->SetCells(0, r + 1, QString::number(r + 1));
    ++rowsCaptured_;
    // A captured row is journal content like a typed one: closing or New must ask first.
    modified_ = true;
    return r;
}

}  // namespace tarvo
