// The window's measurement archive: every captured row kept in the station archive once the
// analyser has been told to forget it (the recovery file alone holds it before), the rows of a
// saved journal archived on save, what the archive could not take tried again until it is in,
// and the rows the lab server has not yet received counted in the status bar.
#include "MainForm.h"

#include "ArchiveBacklog.h"
#include "ArchiveForm.h"
#include "ArchiveRow.h"
#include "ArchiveSender.h"
#include "ArchiveSettings.h"
#include "CaptureRecovery.h"
#include "ClGrid.h"
#include "DiscWorker.h"
#include "OpTarvo.h"
#include "StationArchive.h"

#include <QDebug>
#include <QHash>
#include <QDir>
#include <QFileInfo>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

#include <memory>

namespace tarvo {

namespace {

const QString kArchiveNotOpen = QStringLiteral("Архив измерений не открывается (");
const QString kArchiveWarning = QStringLiteral("Измерения не удаётся сохранить в архив (");

}  // namespace

QString ArchiveOwedText(qint64 count)
{
    return QStringLiteral("Ждут записи в архив: ") + QString::number(count);
}

void TForm1::setupArchive(const TIniPlus& ini)
{
    const QString path = options_.archivePath.isEmpty() ? archive::DefaultArchivePath() : options_.archivePath;
    archivePath_ = path;
    const archive::ServerSettings server = archive::ReadServerSettings(ini);
    stationName_ = archive::StationName(server.station);
    // The disc worker's own archive, for when the window's could not be opened: made, used and
    // closed on its thread.
    workerArchive_ = std::make_shared<std::unique_ptr<archive::StationArchive>>();
    discWorker_->AtEnd([own = workerArchive_] { own->reset(); });
    auto a = std::make_unique<archive::StationArchive>(path);
    QString error;
    if (!a->Open(&error)) {
        // Capture goes on without it; the recovery file keeps every row, and the rows wait for
        // the archive, which is tried again.
        setStatus(kArchiveNotOpen + error
                      + QStringLiteral("): измерения хранятся в окне и в файле восстановления и будут записаны в "
                                       "архив, как только он откроется."),
                  true);
        archiveFailing_ = true;
        archiveError_ = error;
        return;
    }
    archive_ = std::move(a);
    archiveServer_ = std::make_unique<archive::ServerSettings>(server);
    if (!server.Configured())
        return;
    archiveSender_ = std::make_unique<archive::ArchiveSender>(path, server);
    connect(archiveSender_.get(), &archive::ArchiveSender::Waiting, this,
            [this](qint64 count, qint64 refused, const QString& error) { showArchiveWaiting(count, refused, error); });
    connect(archiveSender_.get(), &archive::ArchiveSender::Sent, this,
            [this](int rows, qint64 waiting) { logSentToServer(rows, waiting); });
    showArchiveWaiting(archive_->OutboxCount(), archive_->RefusedCount(), QString());
    archiveSender_->Start();
}

void TForm1::addArchiveMenu()
{
    mnFile->addSeparator();
    actArchive = mnFile->addAction(QStringLiteral("Архив измерений…"));
    actArchive->setObjectName(QStringLiteral("actArchive"));
    connect(actArchive, &QAction::triggered, this, [this] { actArchiveExecute(); });
}

void TForm1::actArchiveExecute()
{
    if (!archive_) {
        ShowError(QStringLiteral("Архив измерений не открыт."));
        return;
    }
    if (!archiveForm_) {
        ArchiveFormOptions o;
        o.archivePath = archive_->Path();
        if (archiveServer_)
            o.server = *archiveServer_;
        o.captions = MainGrid->RowCells(0);
        o.locale = locale_;
        o.dialogs = dialogs_;
        o.currentPrinter = options_.currentPrinter;
        o.today = clock_->Now().date();
        archiveForm_ = new ArchiveForm(std::move(o), this);
    }
    archiveForm_->show();
    archiveForm_->raise();
    archiveForm_->activateWindow();
}

QString TForm1::ArchivePath() const
{
    return archive_ ? archive_->Path() : QString();
}

QString TForm1::ArchiveWaitingText() const
{
    // Empty until the first count is shown; setStatus relies on this to decide whether the status
    // bar may be hidden.
    return archiveLine_ ? archiveLine_->text() : QString();
}

QStringList TForm1::rowCells(int row) const
{
    // Empty cells keep their place, so a list index is also the column number: "1", tab, tab, "5"
    // gives three cells with the middle one empty.
    return rowText(row).split(u'\t');
}

qint64 TForm1::ArchiveOwedCount() const
{
    return archiveBacklog_ ? archiveBacklog_->Count() : 0;
}

void TForm1::archiveCapturedRow(int row, const QByteArray& raw)
{
    // Archived again at the save too: the sample name is often typed after the measurement.
    archiveLag_.insert(row);
    archive::ArchiveRow r = archive::RowFromCells(rowCells(row), MainGrid->JoinRow(0, 0, kColumnCount - 1, u"\t").split(u'\t'),
                                                  stationName_, archive::HostName(), recovery_->JournalPath());
    r.port = OpTarvo1->Port;
    r.device = OpTarvo1->DeviceNumber;
    r.raw = raw;
    // Known from now on by its record and its place in the capture sequence: neither a later
    // name nor a renamed station changes it, and two measurements alike in every byte stay two.
    const QDateTime now = clock_->Now();
    archive::SetCaptureInstant(&r, now);
    if (!raw.isEmpty())
        r.key = archive::CaptureKey(raw, now, ++captureSequence_);
    // Behind the rows the archive still owes, in order: the retries take it along. A busy file
    // would hold each acknowledgement for the whole busy timeout otherwise.
    const bool behind = !archive_ || archiveBacklog_->Count() > 0;
    archiveBacklog_->Add(std::move(r));
    if (behind) {
        showArchiveOwed();
        return;
    }
    // Synced by the polling worker (before its next exchange), so the disk holds the worker,
    // not the window.
    struct Outcome {
        bool kept = false;
        QString error;
    };
    const auto outcome = std::make_shared<Outcome>();
    OpTarvo1->DeferFromPutResult([this, outcome] { outcome->kept = flushArchiveBacklog(&outcome->error); },
                                 [this, outcome] { showRowArchived(outcome->kept, outcome->error); });
}

bool TForm1::flushArchiveBacklog(QString* error)
{
    return archiveBacklog_->Flush(
        [this](const std::vector<archive::ArchiveRow>& rows, QString* why) {
            int added = 0;
            if (archive_)
                return archive_->InsertAllFromWorker(rows, &added, why);
            // Only the disc worker comes here: the window's archive never opened.
            std::unique_ptr<archive::StationArchive>& own = *workerArchive_;
            if (!own) {
                auto a = std::make_unique<archive::StationArchive>(archivePath_);
                if (!a->Open(why))
                    return false;
                own = std::move(a);
            }
            return own->InsertAll(rows, &added, why);
        },
        error);
}

void TForm1::showRowArchived(bool kept, const QString& error)
{
    if (!kept) {
        // Said again after each attempt that fails, with where the rows are safe meanwhile.
        archiveFailing_ = true;
        archiveError_ = error;
        setStatus(archiveFailureText(), true);
    } else if (archiveBacklog_->Count() == 0) {
        // The archive takes rows again: only its own warning goes, and the recovery file's,
        // when rows are still at risk, comes back.
        if (archiveFailing_ && (StatusText().startsWith(kArchiveWarning) || StatusText().startsWith(kArchiveNotOpen)))
            setStatus(recoveryError_.isEmpty() ? QString() : recoveryFailureText(), !recoveryError_.isEmpty());
        archiveFailing_ = false;
    }
    if (kept && archiveSender_)
        archiveSender_->SendSoon();
    showArchiveOwed();
}

void TForm1::showArchiveOwed()
{
    const qint64 owed = archiveBacklog_->Count();
    if (!archiveOwedLine_ && owed > 0) {
        archiveOwedLine_ = new QLabel(this);
        archiveOwedLine_->setObjectName(QStringLiteral("ArchiveOwedLine"));
        archiveOwedLine_->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
        statusBar()->addPermanentWidget(archiveOwedLine_);
    }
    if (archiveOwedLine_) {
        archiveOwedLine_->setText(owed > 0 ? ArchiveOwedText(owed) : QString());
        archiveOwedLine_->setVisible(owed > 0);
    }
    updateStatusBar();
    showOwed();
}

QString TForm1::archiveFailureText() const
{
    return kArchiveWarning + archiveError_
        + (recovery_->Owed() > 0
               ? QStringLiteral("): они хранятся только в окне и будут записаны в архив, как только это станет возможно.")
               : QStringLiteral("): они хранятся в файле восстановления и будут записаны в архив, как только это "
                                "станет возможно."));
}

QString TForm1::ArchiveOwedLineText() const
{
    return archiveOwedLine_ ? archiveOwedLine_->text() : QString();
}

void TForm1::archiveJournalRows(const QString& journalPath)
{
    archiveWaitingRows();  // among the rows saved; their 9 may not be through yet
    const QStringList captions = MainGrid->JoinRow(0, 0, kColumnCount - 1, u"\t").split(u'\t');
    const QString host = archive::HostName();
    std::vector<archive::ArchiveRow> rows;
    // Row 0 holds the captions, the last row is the entry row. A row's place among the journal's
    // rows of equal content tells two measurements alike in every cell apart, as an import of
    // the saved journal does.
    QHash<QString, int> seen;
    for (int row = 1; row < MainGrid->RowCount() - 1; ++row) {
        const QStringList cells = rowCells(row);
        if (!archive::RowHasContent(cells))
            continue;
        const QString content = archive::ContentHash(cells);
        const int occurrence = seen[content]++;
        if (!archiveLag_.count(row))
            continue;
        archive::ArchiveRow r = archive::RowFromCells(cells, captions, stationName_, host, journalPath);
        r.occurrence = occurrence;
        r.key = archive::JournalRowKey(stationName_, content, occurrence);
        rows.push_back(std::move(r));
    }
    archiveLag_.clear();
    if (rows.empty())
        return;
    // Behind what the archive still owes, so that a row's later state is written last.
    if (!archive_ || archiveBacklog_->Count() > 0) {
        archiveBacklog_->Add(std::move(rows));
        showArchiveOwed();
        return;
    }
    QString error;
    int added = 0;
    if (!archive_->InsertAll(rows, &added, &error)) {
        archiveBacklog_->Add(std::move(rows));
        showRowArchived(false, error);
        return;
    }
    if (archiveSender_)
        archiveSender_->SendSoon();
}

void TForm1::showArchiveWaiting(qint64 count, qint64 refused, const QString& error)
{
    if (!archiveLine_) {
        archiveLine_ = new QLabel(this);
        archiveLine_->setObjectName(QStringLiteral("ArchiveLine"));
        statusBar()->addPermanentWidget(archiveLine_);
    }
    archiveLine_->setText(archive::ServerStatusText(count, refused, *archiveServer_));
    archiveLine_->setToolTip(error);
    updateStatusBar();
}

}  // namespace tarvo
