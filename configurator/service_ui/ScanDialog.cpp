/*
 * Lets the user search a port for analysers and pick one of those that answered. The search runs
 * in the window's own thread: each timer event asks one device number and queues the next, so
 * clicks and repaints are handled in between. startScan creates the BusScan, and a search that
 * completes, fails or is stopped goes through finishScan, which drops it and restores the
 * controls; closing the dialog drops it directly. The list rows and found_ run in parallel, and
 * the chosen device is looked up by row.
 */
#include "ScanDialog.h"

#include "LineMessages.h"
#include "MyConsts.h"
#include "SnapshotDiff.h"

#include "ScreenFit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace cfg {

namespace {

constexpr int kDefaultLast = 255;
// BusScan converts the number to std::uint16_t, so a larger one would wrap round to another
// device.
constexpr int kMaxDevice = 65535;

using MyConsts::T;

}  // namespace

QString FoundAnalyserText(const FoundAnalyser& f)
{
    return T(MyConsts::sScanFoundRow).arg(f.device).arg(ModelName(f.type)).arg(f.type).arg(f.classification.modelClass);
}

ScanDialog::ScanDialog(const QString& port, QWidget* parent) : QDialog(parent), port_(port)
{
    setObjectName(QStringLiteral("ScanDialog"));
    setWindowTitle(T(MyConsts::sScanCaption).arg(port));
    auto* layout = new QGridLayout(this);
    spinFrom = new QSpinBox(this);
    spinFrom->setObjectName(QStringLiteral("spinFrom"));
    spinFrom->setRange(0, kMaxDevice);
    spinTo = new QSpinBox(this);
    spinTo->setObjectName(QStringLiteral("spinTo"));
    spinTo->setRange(0, kMaxDevice);
    spinTo->setValue(kDefaultLast);
    btnScan = new QPushButton(T(MyConsts::sScanBtnFind), this);
    btnScan->setObjectName(QStringLiteral("btnScan"));
    gauge = new QProgressBar(this);
    gauge->setObjectName(QStringLiteral("gauge"));
    gauge->setRange(0, 100);
    gauge->setValue(0);
    gauge->setFormat(QStringLiteral("%p %"));  // Russian puts a blank before the percent sign
    listFound = new QListWidget(this);
    // Names a screen reader gives the boxes that have only a short caption beside them.
    spinFrom->setAccessibleName(T(MyConsts::sScanFromName));
    spinTo->setAccessibleName(T(MyConsts::sScanToName));
    listFound->setAccessibleName(T(MyConsts::sScanListName));
    listFound->setObjectName(QStringLiteral("listFound"));
    lblStatus = new QLabel(T(MyConsts::sScanPrompt), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    btnChoose = new QPushButton(T(MyConsts::sScanBtnChoose), this);
    btnChoose->setObjectName(QStringLiteral("btnChoose"));
    btnChoose->setEnabled(false);
    btnClose = new QPushButton(T(MyConsts::sBtnClose), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));

    layout->addWidget(new QLabel(T(MyConsts::sScanFrom), this), 0, 0);
    layout->addWidget(spinFrom, 0, 1);
    layout->addWidget(new QLabel(T(MyConsts::sScanTo), this), 0, 2);
    layout->addWidget(spinTo, 0, 3);
    layout->addWidget(btnScan, 0, 4);
    layout->addWidget(gauge, 1, 0, 1, 5);
    layout->addWidget(listFound, 2, 0, 1, 5);
    layout->addWidget(lblStatus, 3, 0, 1, 5);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnChoose);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons, 4, 0, 1, 5);
    appstart::ResizeToScreen(this, QSize(460, 360));

    // One button both starts and stops; its caption is switched in startScan and finishScan.
    connect(btnScan, &QPushButton::clicked, this, [this] { scanning() ? stopScan() : startScan(); });
    connect(btnChoose, &QPushButton::clicked, this, &ScanDialog::choose);
    connect(btnClose, &QPushButton::clicked, this, &ScanDialog::reject);
    connect(listFound, &QListWidget::itemDoubleClicked, this, &ScanDialog::choose);
    // A row selected during a search does not enable the button; finishScan does that afterwards.
    connect(listFound, &QListWidget::currentRowChanged, this,
            [this](int row) { btnChoose->setEnabled(row >= 0 && !scanning()); });
}

ScanDialog::~ScanDialog() = default;

void ScanDialog::startScan()
{
    if (scanning())
        return;
    // Equal ends are allowed and search a single number. A reversed range has to stop here: with
    // the start one above the end, BusScan::fraction would divide by zero.
    if (spinFrom->value() > spinTo->value()) {
        lblStatus->setText(T(MyConsts::sScanBadRange));
        return;
    }
    // Both are cleared together, since choose uses the list row as an index into found_.
    found_.clear();
    listFound->clear();
    gauge->setValue(0);
    gauge->setFormat(QStringLiteral("%p %"));  // Russian puts a blank before the percent sign
    scan_ = std::make_unique<BusScan>(port_, spinFrom->value(), spinTo->value(), timeoutMs);
    btnScan->setText(T(MyConsts::sBtnStop));
    btnChoose->setEnabled(false);
    spinFrom->setEnabled(false);
    spinTo->setEnabled(false);
    lblStatus->setText(T(MyConsts::sScanRunning));
    // The zero delay returns to the event loop first, so the new captions can be painted before
    // the first request blocks.
    QTimer::singleShot(0, this, &ScanDialog::stepScan);
}

void ScanDialog::stopScan()
{
    // nextDevice is the first number not yet asked. The text is complete before finishScan drops
    // scan_, from which it is built.
    if (scanning())
        finishScan(T(MyConsts::sScanStopped).arg(scan_->nextDevice()).arg(found_.size()));
}

void ScanDialog::stepScan()
{
    // A step queued before a stop or close can still arrive, when scan_ is already gone.
    if (!scanning())
        return;
    std::optional<FoundAnalyser> f;
    try {
        // Blocks the window while it waits for this one number, which is why the read time-out is
        // short.
        f = scan_->step();
    } catch (const devlink::SerialError& e) {
        // Analysers found before the failure stay in the list and can still be chosen.
        finishScan(devlink::lineFailureMessage(e));
        return;
    }
    if (f) {
        found_.push_back(*f);
        listFound->addItem(FoundAnalyserText(*f));
    }
    // The step has already moved on to the next number: with 0..255, after device 127 the fraction
    // is 128/256 and the gauge shows 50.
    gauge->setValue(int(scan_->fraction() * 100.0));
    // Must come before the atEnd test, which is also true after a port failure and would report
    // that nothing was found.
    if (scan_->portFailed()) {
        finishScan(devlink::portOpenFailureMessage(scan_->portError()));
        return;
    }
    if (scan_->atEnd()) {
        finishScan(found_.empty() ? T(MyConsts::sScanNoneFound) : T(MyConsts::sScanFound).arg(found_.size()));
        return;
    }
    QTimer::singleShot(0, this, &ScanDialog::stepScan);
}

void ScanDialog::finishScan(const QString& status)
{
    // Dropped before the list is touched, because setCurrentRow below triggers the handler that
    // asks scanning().
    scan_.reset();
    btnScan->setText(T(MyConsts::sScanBtnFind));
    spinFrom->setEnabled(true);
    spinTo->setEnabled(true);
    lblStatus->setText(status);
    // Preselects the first analyser, but leaves a row the user picked during the search.
    if (!found_.empty() && listFound->currentRow() < 0)
        listFound->setCurrentRow(0);
    // Set directly, because a row that was already current sends no change signal.
    btnChoose->setEnabled(listFound->currentRow() >= 0);
}

void ScanDialog::choose()
{
    const int row = listFound->currentRow();
    // A double click comes here even during a search, when the button is disabled, so the state is
    // checked again.
    if (scanning() || row < 0 || row >= int(found_.size()))
        return;
    chosen_ = found_[std::size_t(row)].device;
    accept();
}

// Escape and the close button end here as well. Dropping scan_ ends the search, and a step still
// queued then does nothing.
void ScanDialog::reject()
{
    scan_.reset();
    QDialog::reject();
}

}  // namespace cfg
