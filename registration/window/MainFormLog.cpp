// The register and the operations log: polling switched on and off, the line lost and found,
// each measurement taken, kept in the recovery file and acknowledged, rows that reached the lab
// server, journal saves; and the window that shows the log ("Файл → Журнал действий…").

#include "MainForm.h"

#include "ClGrid.h"
#include "OpTarvo.h"
#include "OperationsLog.h"
#include "OperationsLogWindow.h"
#include "numedit.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

namespace tarvo {

void TForm1::addOperationsLogItem()
{
    actOperationsLog = new QAction(QStringLiteral("Журнал действий…"), this);
    actOperationsLog->setObjectName(QStringLiteral("actOperationsLog"));
    mnFile->addAction(actOperationsLog);
    connect(actOperationsLog, &QAction::triggered, this, [this] { actOperationsLogExecute(); });
}

void TForm1::actOperationsLogExecute()
{
    // One window, kept: it opens on today each time, read again.
    auto* window = static_cast<ardvik::OperationsLogWindow*>(opLogWindow_);
    if (!window)
        opLogWindow_ = window = new ardvik::OperationsLogWindow(ardvik::OpLog().Folder(), clock_->Now().date(), this);
    else
        window->ShowDay(clock_->Now().date());
    opLogWindow_->show();
    opLogWindow_->raise();
    opLogWindow_->activateWindow();
}

namespace {

// Any thread: the polling worker writes the capture's lines beside the recovery file's.
bool appendEvent(const OpLogEvent& e)
{
    ardvik::OpLogFields f;
    for (const auto& [name, value] : e.fields)
        f.push_back({name, value});
    return ardvik::OpLog().Append(e.event, f);
}

}  // namespace

void TForm1::logEvent(const QString& event, const std::vector<std::pair<QString, QString>>& fields)
{
    showLogOutcome(appendEvent({event, fields}));
}

void TForm1::showLogOutcome(bool written)
{
    ardvik::OperationsLog& log = ardvik::OpLog();
    const QString text = written ? QString() : ardvik::OpLogFailureText(log.Folder(), log.LastFailure());
    if (!opLogLine_) {
        if (written)
            return;
        opLogLine_ = new QLabel(this);
        opLogLine_->setObjectName(QStringLiteral("OpLogLine"));
        statusBar()->addPermanentWidget(opLogLine_);
    }
    // Standing in the status bar while it lasts, not a box per event: capture goes on.
    if (opLogLine_->text() != text) {
        opLogLine_->setText(text);
        opLogLine_->setToolTip(text);
        opLogLine_->setVisible(!text.isEmpty());
        updateStatusBar();
    }
}

std::vector<std::pair<QString, QString>> TForm1::lineFields() const
{
    // The number in the box: the run takes it from there at its first cycle.
    return {{QStringLiteral("порт"), OpTarvo1->Port},
            {QStringLiteral("прибор"), QString::number(DeviceNumberFromValue(NumberEdit1->Value()).value_or(0))}};
}

QString TForm1::OpLogLineText() const
{
    return opLogLine_ ? opLogLine_->text() : QString();
}

OpLogEvent TForm1::capturedEvent(int row, const QString& key, bool acknowledgedUnread) const
{
    OpLogEvent e{QStringLiteral("Измерение принято"), lineFields()};
    e.fields.push_back({QStringLiteral("строка"), QString::number(row)});
    e.fields.push_back({QStringLiteral("запись"), key});
    e.fields.push_back({QStringLiteral("время измерения"),
                        MainGrid->Cells(kDateColumn, row) + QLatin1Char(' ') + MainGrid->Cells(kDateColumn + 1, row)});
    if (acknowledgedUnread)
        e.fields.push_back({QStringLiteral("пометка"), QStringLiteral("подтверждено прибором до чтения")});
    return e;
}

OpLogEvent KeptEvent(int row, bool kept, const QString& error)
{
    if (kept)
        return {QStringLiteral("Измерение сохранено в файле восстановления"), {{QStringLiteral("строка"), QString::number(row)}}};
    return {QStringLiteral("Измерение не сохранено в файле восстановления"),
            {{QStringLiteral("строка"), QString::number(row)}, {QStringLiteral("причина"), error}}};
}

std::vector<OpLogEvent> TForm1::acknowledgedEvents(const QStringList& keys) const
{
    std::vector<OpLogEvent> out;
    for (const QString& key : keys) {
        OpLogEvent e{QStringLiteral("Прибору сказано забыть измерение (команда 9)"), lineFields()};
        e.fields.push_back({QStringLiteral("запись"), key});
        out.push_back(std::move(e));
    }
    return out;
}

bool AppendEvents(const std::vector<OpLogEvent>& events)
{
    bool all = true;
    for (const OpLogEvent& e : events)
        all = appendEvent(e) && all;
    return all;
}

void TForm1::logSentToServer(int rows, qint64 waiting)
{
    logEvent(QStringLiteral("Отправлено на сервер лаборатории"),
             {{QStringLiteral("строк"), QString::number(rows)}, {QStringLiteral("ещё ждут"), QString::number(waiting)}});
}

void TForm1::logJournalSave(const QString& fileName, bool saved, const QString& error)
{
    std::vector<std::pair<QString, QString>> f = {
        {QStringLiteral("файл"),
         QDir::toNativeSeparators(QFileInfo(ResolveJournalPath(fileName, settings_.folder)).absoluteFilePath())},
        {QStringLiteral("строк"), QString::number(MainGrid->RowCount() - 2)},
    };
    if (!saved)
        f.push_back({QStringLiteral("причина"), error});
    logEvent(saved ? QStringLiteral("Журнал сохранён") : QStringLiteral("Журнал не сохранён"), f);
}

}  // namespace tarvo
