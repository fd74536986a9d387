// The window's measurement archive: every captured row kept in the station archive in the step
// that keeps it for recovery, the rows of a saved journal archived on save, and the rows the
// lab server has not yet received counted in the status bar.
#include "MainForm.h"

#include "ArchiveForm.h"
#include "ArchiveRow.h"
#include "ArchiveSender.h"
#include "ArchiveSettings.h"
#include "CaptureRecovery.h"
#include "ClGrid.h"
#include "OpTarvo.h"
#include "StationArchive.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

#include <memory>

namespace tarvo {

void TForm1::setupArchive(const TIniPlus& ini)
{
    const QString path = options_.archivePath.isEmpty() ? archive::DefaultArchivePath() : options_.archivePath;
    const archive::ServerSettings server = archive::ReadServerSettings(ini);
    stationName_ = archive::StationName(server.station);
    auto a = std::make_unique<archive::StationArchive>(path);
    QString error;
    if (!a->Open(&error)) {
        // Capture goes on without it; the journal and the recovery file still keep every row.
        setStatus(QStringLiteral("Архив измерений не открывается (") + error
                      + QStringLiteral("): измерения сохраняются только в журнале."),
                  true);
        archiveFailureShown_ = true;
        return;
    }
    archive_ = std::move(a);
    archiveServer_ = std::make_unique<archive::ServerSettings>(server);
    if (!server.Configured())
        return;
    archiveSender_ = std::make_unique<archive::ArchiveSender>(path, server);
    connect(archiveSender_.get(), &archive::ArchiveSender::Waiting, this,
            [this](qint64 count, const QString& error) { showArchiveWaiting(count, error); });
    showArchiveWaiting(archive_->OutboxCount(), QString());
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
    return archiveLine_ ? archiveLine_->text() : QString();
}

QStringList TForm1::rowCells(int row) const
{
    return rowText(row).split(u'\t');
}

void TForm1::archiveCapturedRow(int row)
{
    // Archived again at the save too: the sample name is often typed after the measurement.
    archiveLag_.insert(row);
    if (!archive_)
        return;
    archive::ArchiveRow r = archive::RowFromCells(rowCells(row), MainGrid->JoinRow(0, 0, kColumnCount - 1, u"\t").split(u'\t'),
                                                  stationName_, archive::HostName(), recovery_->JournalPath());
    r.port = OpTarvo1->Port;
    r.device = OpTarvo1->DeviceNumber;
    const auto& reply = OpTarvo1->LastReply().Data;
    r.raw = QByteArray(reinterpret_cast<const char*>(reply.data()), qsizetype(reply.size()));
    // Synced by the polling worker (before its next exchange), so the disk holds the worker,
    // not the window.
    struct Outcome {
        bool kept = false;
        QString error;
    };
    const auto outcome = std::make_shared<Outcome>();
    OpTarvo1->DeferFromPutResult(
        [archive = archive_.get(), r = std::move(r), outcome] {
            bool added = false;
            outcome->kept = archive->InsertFromWorker(r, &added, &outcome->error);
        },
        [this, outcome] { showRowArchived(outcome->kept, outcome->error); });
}

void TForm1::showRowArchived(bool kept, const QString& error)
{
    if (!kept) {
        if (!archiveFailureShown_) {
            archiveFailureShown_ = true;
            setStatus(QStringLiteral("Измерение не удаётся сохранить в архив (") + error
                          + QStringLiteral("): оно сохраняется только в журнале."),
                      true);
        }
        return;
    }
    if (archiveSender_)
        archiveSender_->SendSoon();
}

void TForm1::archiveJournalRows(const QString& journalPath)
{
    if (!archive_)
        return;
    const QStringList captions = MainGrid->JoinRow(0, 0, kColumnCount - 1, u"\t").split(u'\t');
    const QString host = archive::HostName();
    std::vector<archive::ArchiveRow> rows;
    // Row 0 holds the captions, the last row is the entry row.
    for (const int row : archiveLag_) {
        if (row < 1 || row >= MainGrid->RowCount() - 1)
            continue;
        const QStringList cells = rowCells(row);
        if (archive::RowHasContent(cells))
            rows.push_back(archive::RowFromCells(cells, captions, stationName_, host, journalPath));
    }
    QString error;
    int added = 0;
    if (!archive_->InsertAll(rows, &added, &error)) {
        qWarning().noquote() << "Tarvo2: journal rows not archived:" << error;
        setStatus(QStringLiteral("Строки журнала не удаётся сохранить в архив (") + error + QStringLiteral(")."), true);
        return;
    }
    archiveLag_.clear();
    if (archiveSender_)
        archiveSender_->SendSoon();
}

void TForm1::showArchiveWaiting(qint64 count, const QString& error)
{
    if (!archiveLine_) {
        archiveLine_ = new QLabel(this);
        archiveLine_->setObjectName(QStringLiteral("ArchiveLine"));
        statusBar()->addPermanentWidget(archiveLine_);
    }
    archiveLine_->setText(archive::WaitingText(count));
    archiveLine_->setToolTip(error);
    statusBar()->setVisible(!StatusText().isEmpty() || !archiveLine_->text().isEmpty());
}

}  // namespace tarvo
