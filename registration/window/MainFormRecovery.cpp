// The window's durable capture: captured rows kept in the journal's recovery file until the
// journal is saved, and offered back after a crash.
#include "MainForm.h"

#include "ArchiveBacklog.h"
#include "CaptureRecovery.h"
#include "ClGrid.h"
#include "DiscWorker.h"
#include "JournalFile.h"
#include "JournalLock.h"
#include "OpTarvo.h"
#include "Tarvo2Settings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSet>
#include <QStatusBar>
#include <QTimer>

#include <memory>
#include <utility>

namespace tarvo {

namespace {

const QString kRecoverTitle = QStringLiteral("Восстановление измерений");
const QString kRecoveryWarning = QStringLiteral("Измерения не удаётся сохранить в файл восстановления (");
const QString kUnguardedWarning = QStringLiteral("Другое окно Тарво-2 с этим журналом обнаружить нельзя: ");
const QColor kUnprotectedColor(0xff, 0xd6, 0xd6);
const QColor kAcknowledgedUnreadColor(0xff, 0xe8, 0xa8);

}  // namespace

QString UnprotectedText(int count)
{
    return QStringLiteral("Не защищено от сбоя измерений: ") + QString::number(count);
}

void TForm1::setupRecovery()
{
    const QString folder = options_.recoveryDir.isEmpty() ? DefaultRecoveryFolder() : options_.recoveryDir;
    recovery_ = std::make_unique<TCaptureRecovery>(folder);
    archiveBacklog_ = std::make_unique<archive::ArchiveBacklog>();
    discWorker_ = new TDiscWorker(this);
    owedTimer_ = new QTimer(this);
    owedTimer_->setInterval(options_.owedRetryMs);
    connect(owedTimer_, &QTimer::timeout, this, [this] { retryOwed(); });
}

void TForm1::setupRowMarks()
{
    // A row not yet safe from a crash stands out until it is kept; a measurement acknowledged
    // before it was read stays marked. The selection stays visible on a marked row.
    MainGrid->OnGetCellColor = [this](TColorStringGrid*, int ARow, int ACol, TGridDrawState AState, QBrush& ABrush,
                                      TCellFont&) {
        if (ARow < 1 || (AState & (gdSelected | gdFixed)))
            return;
        if (unprotected_ > 0)
            for (const auto& [number, row] : unprotectedRows_)
                if (row == ARow) {
                    ABrush = QBrush(kUnprotectedColor);
                    return;
                }
        if (ACol >= 1 && RowMarkedAcknowledgedUnread(ARow))
            ABrush = QBrush(kAcknowledgedUnreadColor);
    };
}

QString TForm1::UnprotectedLineText() const
{
    return unprotectedLine_ ? unprotectedLine_->text() : QString();
}

std::vector<int> TForm1::UnprotectedRows() const
{
    std::vector<int> rows;
    if (unprotected_ > 0)
        for (const auto& [number, row] : unprotectedRows_)
            rows.push_back(row);
    return rows;
}

QString TForm1::RecoveryPath() const
{
    return recovery_ ? recovery_->Path() : QString();
}

void TForm1::followJournalForRecovery(const QString& fileName)
{
    const QString path = QFileInfo(ResolveJournalPath(fileName, settings_.folder)).absoluteFilePath();
    if (path == recovery_->JournalPath())
        return;
    // The journals' folder of a per-user program is made when its first journal needs it: the
    // lock beside the journal and its save.
    if (!settings_.oldFolder.isEmpty() && QFileInfo(path).absolutePath() == settings_.folder)
        QDir().mkpath(settings_.folder);
    // The journal's own lock, beside it, is seen by every account and every path to the folder;
    // the recovery file's, in the per-user folder, by this account's windows on this path.
    QString unguarded;
    JournalLockHolder holder;
    bool leftBehind = false;
    const auto take = [this, &unguarded, &holder, &leftBehind](const QString& journal) {
        JournalLock next;
        const LockAttempt attempt = next.Take(journal, clock_->Now());
        if (attempt.state == LockState::Busy) {
            holder = attempt.holder;
            leftBehind = attempt.leftBehind;
            return false;
        }
        QString recoveryUnguarded;
        if (!recovery_->SetJournal(journal, &recoveryUnguarded))
            return false;
        journalLock_ = std::move(next);
        QStringList reasons;
        if (attempt.state == LockState::Unavailable)
            reasons << attempt.reason;
        if (!recoveryUnguarded.isEmpty())
            reasons << recoveryUnguarded;
        unguarded = reasons.join(QStringLiteral("; "));
        return true;
    };
    if (take(path)) {
        showUnguarded(unguarded);
        return;
    }
    const JournalLockHolder heldBy = holder;
    const bool heldByGone = leftBehind;
    // Another window captures into this journal: its recovery file, and a save of one window
    // would empty the rows of the other. This window takes a new journal of its own.
    QSet<QString> taken;
    QString name = fileName;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = NewJournalName(name, [this, &taken](const QString& n) {
            return taken.contains(n) || QFileInfo::exists(ResolveJournalPath(n, settings_.folder));
        });
        taken.insert(name);
        if (take(QFileInfo(ResolveJournalPath(name, settings_.folder)).absoluteFilePath()))
            break;
    }
    resetJournal();
    journalName_ = name;
    modified_ = false;
    stampPath_ = QFileInfo(ResolveJournalPath(name, settings_.folder)).absoluteFilePath();
    stamp_ = MissingStamp();
    ShowFileInTitle(journalName_);
    const QString who = LockHolderText(heldBy);
    const QString held = heldByGone
        ? QStringLiteral(" отмечен как открытый в окне Тарво-2 (") + who
            + QStringLiteral("), которое уже закрыто; снять эту отметку может только её владелец")
        : QStringLiteral(" открыт в другом окне Тарво-2")
            + (who.isEmpty() ? QString() : QStringLiteral(" (") + who + QLatin1Char(')'));
    ShowError(QStringLiteral("Журнал ") + QDir::toNativeSeparators(path) + held
              + QStringLiteral(". Это окно записывает измерения в новый журнал ")
              + QDir::toNativeSeparators(stampPath_) + QLatin1Char('.'));
    showUnguarded(unguarded);
}

void TForm1::showUnguarded(const QString& reason)
{
    // A standing condition of the journal, shown above whatever the line status says.
    unguardedText_ = reason.isEmpty()
        ? QString()
        : kUnguardedWarning + reason + QStringLiteral(". Не открывайте этот журнал в двух окнах сразу.");
    showStatusLine();
}

QString TForm1::UnguardedText() const
{
    return unguardedText_;
}

QString TForm1::rowText(int row) const
{
    return MainGrid->JoinRow(row, 1, kColumnCount - 1, u"\t");
}

void TForm1::keepCapturedRow(int row, const QString& key, const OpLogEvent& captured)
{
    // Written and synced by the polling worker before it sends the acknowledgement: a slow or
    // busy disk then holds the worker, not the window. Rows an earlier attempt could not keep
    // go first. The operations log's lines about it are written there too, around it.
    unprotectedRows_[recovery_->QueueRow(key, rowText(row))] = row;
    struct Outcome {
        bool kept = false;
        QString error;
        bool logged = false;
    };
    const auto outcome = std::make_shared<Outcome>();
    OpTarvo1->DeferFromPutResult(
        [recovery = recovery_.get(), outcome, captured, row] {
            const bool taken = AppendEvents({captured});
            outcome->kept = recovery->KeepQueued(&outcome->error);
            outcome->logged = AppendEvents({KeptEvent(row, outcome->kept, outcome->error)}) && taken;
        },
        [this, outcome] {
            showLogOutcome(outcome->logged);
            showRowKept(outcome->kept, outcome->error);
        });
}

void TForm1::showRowKept(bool kept, const QString& error)
{
    // Capture goes on while the file cannot be written; every attempt that fails says why again
    // (other messages do not hide the count of rows at risk).
    if (!kept && recovery_->Owed() > 0) {
        recoveryError_ = error.isEmpty() ? QStringLiteral("причина неизвестна") : error;
        setStatus(recoveryFailureText(), true);
    }
    showOwed();
}

QString TForm1::recoveryFailureText() const
{
    return kRecoveryWarning + recoveryError_ + QStringLiteral("): до записи журнала они хранятся только в окне.");
}

void TForm1::showOwed()
{
    const int queued = recovery_->Owed();
    if (queued == 0)
        recoveryError_.clear();
    // A row just taken is on its way to the disc; rows are at risk once an attempt failed.
    const int owed = recoveryError_.isEmpty() ? 0 : queued;
    const std::uint64_t first = recovery_->FirstOwed();
    const bool marksChanged = !unprotectedRows_.empty() && unprotectedRows_.begin()->first < first;
    unprotectedRows_.erase(unprotectedRows_.begin(), unprotectedRows_.lower_bound(first));
    if (owed != unprotected_) {
        unprotected_ = owed;
        refreshTitle();
        if (!unprotectedLine_) {
            unprotectedLine_ = new QLabel(this);
            unprotectedLine_->setObjectName(QStringLiteral("UnprotectedLine"));
            unprotectedLine_->setStyleSheet(QStringLiteral("QLabel { color: #c00000; font-weight: bold; }"));
            statusBar()->addPermanentWidget(unprotectedLine_);
        }
        unprotectedLine_->setText(owed > 0 ? UnprotectedText(owed) : QString());
        unprotectedLine_->setVisible(owed > 0);
        // Only this warning goes; whatever else the window says stays, and the archive's own,
        // when it still fails, comes back (the rows are in the recovery file now).
        if (owed == 0 && StatusText().startsWith(kRecoveryWarning))
            setStatus(archiveFailing_ ? archiveFailureText() : QString(), archiveFailing_);
        updateStatusBar();
    }
    if (marksChanged || owed > 0)
        MainGrid->Invalidate();
    const bool anything = queued > 0 || archiveBacklog_->Count() > 0;
    if (anything && !owedTimer_->isActive())
        owedTimer_->start();
    else if (!anything)
        owedTimer_->stop();
}

void TForm1::retryOwed()
{
    if (closed_ || discWorker_->Busy())
        return;
    struct Outcome {
        bool kept = true;
        QString error;
        bool archived = true;
        QString archiveError;
    };
    const auto outcome = std::make_shared<Outcome>();
    const bool recoveryOwes = recovery_->Owed() > 0;
    const bool archiveOwes = archiveBacklog_->Count() > 0;
    discWorker_->Run(
        [this, recoveryOwes, archiveOwes, outcome] {
            // Only what is thread-safe here: the recovery file's queue and the backlog.
            if (recoveryOwes)
                outcome->kept = recovery_->KeepQueued(&outcome->error);
            if (archiveOwes)
                outcome->archived = flushArchiveBacklog(&outcome->archiveError);
        },
        [this, recoveryOwes, archiveOwes, outcome] {
            if (recoveryOwes)
                showRowKept(outcome->kept, outcome->error);
            if (archiveOwes)
                showRowArchived(outcome->archived, outcome->archiveError);
            showOwed();
        });
}

void TForm1::clearRecovery()
{
    // What the archive still owes is tried once more first (a save waits for the disc anyway);
    // what it still cannot take stays: the journal has it, the archive may not after a crash.
    if (archive_ && archiveBacklog_->Count() > 0) {
        QString notYet;
        const bool taken = flushArchiveBacklog(&notYet);
        showRowArchived(taken, notYet);
    }
    std::vector<RecoveredRow> owedToArchive;
    for (const QStringList& cells : archiveBacklog_->WaitingCells())
        owedToArchive.push_back({QStringLiteral("archive"), cells.join(u'\t')});
    QString error;
    if (!recovery_->Clear(session_.Kept(), &error, owedToArchive))
        qWarning().noquote() << "Tarvo2: recovery file not emptied:" << error;
    // The rows still owed are in the journal (or given up knowingly): safe, and unmarked.
    showOwed();
}

TDialogs::Answer TForm1::askCoveringCaptures(const std::function<TDialogs::Answer()>& ask)
{
    // A row captured while the box is open is covered only by an answer given after it came.
    // Whatever the answer, the grid may be replaced next: rows whose archive copy waits for
    // their acknowledgement are archived first.
    archiveWaitingRows();
    for (;;) {
        const int before = rowsCaptured_;
        const TDialogs::Answer answer = ask();
        archiveWaitingRows();
        // Yes saves the journal after the box, with whatever came meanwhile: asked once.
        if (rowsCaptured_ == before || answer != TDialogs::Answer::No)
            return answer;
    }
}

bool TForm1::askRecover(int count)
{
    const QString text = QStringLiteral("Найдены измерения, не записанные в журнал: ") + QString::number(count)
        + QStringLiteral(". Добавить их в журнал?");
    return dialogs_->AskYesNo(this, kRecoverTitle, text) == TDialogs::Answer::Yes;
}

void TForm1::insertRecoveredRows(const std::vector<RecoveredRow>& rows)
{
    CommitGridEdit();
    // They go before the entry row, which keeps a sample name typed into it.
    const int entry = MainGrid->RowCount() - 1;
    const QStringList entryCells = MainGrid->RowCells(entry);
    int r = entry;
    for (const RecoveredRow& row : rows) {
        QStringList cells = row.text.split(u'\t');
        while (cells.size() < kColumnCount - 1)
            cells << QString();
        while (cells.size() > kColumnCount - 1)
            cells[kColumnCount - 2] += cells.takeLast();
        cells.prepend(QString::number(r));
        MainGrid->SetRowCells(r, cells);
        MainGrid->AppendRow();
        archiveLag_.insert(r);
        ++r;
    }
    QStringList last = entryCells;
    if (!last.isEmpty())
        last[0] = QString::number(r);
    else
        last << QString::number(r);
    MainGrid->SetRowCells(r, last);
    modified_ = true;
}

void TForm1::archiveRowsInJournal(const std::vector<RecoveredRow>& kept)
{
    // A cut after the save of the journal and before the archive's commit leaves rows that
    // the journal holds and the archive may lack; this file is the last to know them.
    if (kept.empty())
        return;
    QSet<QString> texts;
    for (const RecoveredRow& row : kept)
        texts.insert(row.text);
    const std::set<int> lag = std::exchange(archiveLag_, {});
    for (int r = 1; r < MainGrid->RowCount() - 1; ++r)
        if (texts.contains(rowText(r)))
            archiveLag_.insert(r);
    if (!archiveLag_.empty())
        archiveJournalRows(QFileInfo(JournalPath()).absoluteFilePath());
    archiveLag_.insert(lag.begin(), lag.end());
}

void TForm1::offerRecovery(bool atStart)
{
    // A question that a crash or a power cut left unanswered is asked again.
    QString takeBackError;
    if (!recovery_->TakeBackAsked(&takeBackError))
        ShowError(QStringLiteral("Измерения, о которых был задан вопрос перед сбоем, остаются в файле ")
                  + QDir::toNativeSeparators(TCaptureRecovery::AskedPathFor(recovery_->Path())) + QStringLiteral(": ")
                  + takeBackError);
    const RecoveryContent own = recovery_->Read();
    // A crash between the save and the emptying of the file leaves rows the journal holds.
    const auto notInJournal = [this](const std::vector<RecoveredRow>& found) {
        QSet<QString> known;
        for (int r = 1; r < MainGrid->RowCount(); ++r)
            known.insert(rowText(r));
        std::vector<RecoveredRow> out;
        for (const RecoveredRow& row : found)
            if (!known.contains(row.text))
                out.push_back(row);
        return out;
    };
    const std::vector<RecoveredRow> rows = notInJournal(own.rows);
    archiveRowsInJournal(own.rows);
    if (!rows.empty()) {
        // The leftover file goes aside before the question: rows captured while it is open go to
        // a fresh file, which neither answer touches.
        QString error;
        const QString aside = recovery_->MoveOwnAsideForQuestion(&error);
        if (aside.isEmpty()) {
            ShowError(QStringLiteral("Файл восстановления не удалось отложить: ") + error);
            return;
        }
        // The record the analyser may still offer was entered already (or given up knowingly).
        session_.Restore(own.unacknowledgedKey, own.acknowledgedKey);
        if (askRecover(int(rows.size()))) {
            insertRecoveredRows(rows);
            if (recovery_->AppendRows(rows, &error)) {
                if (own.unacknowledgedKey.isEmpty())
                    recovery_->NoteAcknowledged(rows.back().key);
                QFile::remove(aside);
            } else {
                ShowError(QStringLiteral("Восстановленные измерения не удалось сохранить в файл восстановления: ")
                          + error + QStringLiteral(". Они остаются в файле ") + QDir::toNativeSeparators(aside));
            }
        } else {
            // Given up knowingly: under a dated name, never offered again.
            const QString kept = TCaptureRecovery::MoveAside(aside, &error);
            setStatus(QStringLiteral("Измерения, не добавленные в журнал, оставлены в файле ")
                          + QDir::toNativeSeparators(kept.isEmpty() ? aside : kept) + QLatin1Char('.'),
                      false);
        }
    } else if (!own.rows.empty() || !own.unacknowledgedKey.isEmpty() || !own.acknowledgedKey.isEmpty()) {
        session_.Restore(own.unacknowledgedKey, own.acknowledgedKey);
        if (!own.rows.empty())
            clearRecovery();
    }
    if (!atStart)
        return;
    // Rows of journals that are gone are offered for the journal the program starts with.
    for (const QString& path : recovery_->Orphans()) {
        // A window whose journal is not on the disk yet keeps its rows there: not an orphan, even
        // where the recovery file's own lock cannot tell.
        const RecoveryContent other = TCaptureRecovery::ReadFile(path);
        if (JournalLock::LiveHolder(other.journalPath))
            continue;
        const std::vector<RecoveredRow> otherRows = notInJournal(other.rows);
        QString error;
        if (!otherRows.empty() && askRecover(int(otherRows.size()))) {
            insertRecoveredRows(otherRows);
            if (!recovery_->AppendRows(otherRows, &error)) {
                ShowError(QStringLiteral("Восстановленные измерения не удалось сохранить в файл восстановления: ")
                          + error);
                continue;  // the old file stays as it is
            }
        }
        if (TCaptureRecovery::MoveAside(path, &error).isEmpty())
            ShowError(QStringLiteral("Файл восстановления не удалось отложить: ") + error);
    }
}

}  // namespace tarvo
