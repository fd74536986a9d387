// TForm1 and the operations log: every write to an analyser, every snapshot read and saved, the
// clock set, each as one line with the analyser's number, type and version; and the window
// that shows the log.
#include "MainForm.h"

#include "EEP.h"
#include "MyConsts.h"
#include "OperationsLog.h"
#include "OperationsLogWindow.h"
#include "SnapshotDiff.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

using MyConsts::T;

}  // namespace

std::vector<std::pair<QString, QString>> TForm1::deviceFields() const
{
    const std::uint8_t type = writeType_;
    std::vector<std::pair<QString, QString>> f = {
        {T(MyConsts::sFieldDevice), QString::number(SpinDevice->value())},
        {T(MyConsts::sFieldPort), EEP1->Port},
    };
    if (type != 0) {
        f.push_back({T(MyConsts::sFieldType), QString::number(type)});
        f.push_back({T(MyConsts::sFieldModel), cfg::ModelName(type)});
    }
    f.push_back({T(MyConsts::sFieldVersion),
                 versProg->text().isEmpty() ? T(MyConsts::sVersionUnread) : versProg->text()});
    return f;
}

void TForm1::logEvent(const QString& event, const std::vector<std::pair<QString, QString>>& fields)
{
    ardvik::OpLogFields f;
    for (const auto& [name, value] : fields)
        f.push_back({name, value});
    ardvik::OperationsLog& log = ardvik::OpLog();
    if (log.Append(event, f)) {
        OpLogState->hide();
        return;
    }
    // Standing, not a box per event: the work goes on without the log.
    OpLogState->setText(ardvik::OpLogFailureText(log.Folder(), log.LastFailure()));
    OpLogState->setToolTip(OpLogState->text());
    OpLogState->show();
}

void TForm1::logWriteNotStarted(const QString& why)
{
    auto f = deviceFields();
    f.push_back({T(MyConsts::sFieldArea), writeArea_});
    f.push_back({T(MyConsts::sFieldSource), writeSource_});
    f.push_back({T(MyConsts::sFieldResult), why});
    logEvent(T(MyConsts::sLogWriteNotStarted), f);
}

void TForm1::logTransferEnd(int code, bool error)
{
    const QString result = error ? EEP1->LastTransferMessage() : T(MyConsts::sResultDone);
    if (code == cfg::OpWrite || code == cfg::OpAccessWrite) {
        auto f = deviceFields();
        f.push_back({T(MyConsts::sFieldArea), writeArea_});
        f.push_back({T(MyConsts::sFieldSource), writeSource_});
        f.push_back({T(MyConsts::sFieldResult), result});
        // Every stretch written was proven in step by bytes read back from known places.
        const bool verified = !error && EEP1->LastTransferEnd() == eep::TransferEnd::Done
            && EEP1->LastTransferUnverified() == 0;
        f.push_back({T(MyConsts::sFieldVerified), T(verified ? MyConsts::sVerifiedYes : MyConsts::sVerifiedNo)});
        logEvent(T(MyConsts::sLogWrite), f);
        if (!error) {
            // What the analyser now holds came from this window.
            areaSource_.clear();
        }
    } else if (code == cfg::OpFullSnapshot) {
        if (!error)
            ShowVersion();
        auto f = deviceFields();
        f.push_back({T(MyConsts::sFieldResult), result});
        logEvent(T(MyConsts::sLogSnapshotTaken), f);
        if (!error)
            areaSource_.clear();
    } else if (!error && (code == cfg::OpPrintRead || code == cfg::OpExtIndRead)) {
        areaSource_.erase(code == cfg::OpPrintRead ? cfg::PagePrint : cfg::PageExtInd);
    }
}

void TForm1::btnOperationsLogClick()
{
    // One window, kept: it opens on today each time, read again.
    auto* window = static_cast<ardvik::OperationsLogWindow*>(opLogWindow_);
    if (!window)
        opLogWindow_ = window = new ardvik::OperationsLogWindow(ardvik::OpLog().Folder(), now_().date(), this);
    else
        window->ShowDay(now_().date());
    opLogWindow_->show();
    opLogWindow_->raise();
    opLogWindow_->activateWindow();
}
