// The window's durable capture: captured rows kept in the journal's recovery file until the
// journal is saved, and offered back after a crash.
#include "MainForm.h"

#include "CaptureRecovery.h"
#include "ClGrid.h"
#include "JournalFile.h"
#include "OpTarvo.h"
#include "Tarvo2Settings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <memory>
#include <utility>

namespace tarvo {

namespace {

const QString kRecoverTitle = QStringLiteral("Восстановление измерений");
const QString kRecoveryWarning = QStringLiteral("Измерения не удаётся сохранить в файл восстановления (");

}  // namespace

void TForm1::setupRecovery()
{
    const QString folder = options_.recoveryDir.isEmpty() ? DefaultRecoveryFolder() : options_.recoveryDir;
    recovery_ = std::make_unique<TCaptureRecovery>(folder);
}

QString TForm1::RecoveryPath() const
{
    return recovery_ ? recovery_->Path() : QString();
}

void TForm1::followJournalForRecovery(const QString& fileName)
{
    const QString path = QFileInfo(ResolveJournalPath(fileName, settings_.folder)).absoluteFilePath();
    if (path == recovery_->JournalPath() || recovery_->SetJournal(path))
        return;
    // Another window captures into this journal: its recovery file, and a save of one window
    // would empty the rows of the other. This window takes a new journal of its own.
    QSet<QString> taken;
    QString name = fileName;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = NewJournalName(name, [this, &taken](const QString& n) {
            return taken.contains(n) || QFileInfo::exists(ResolveJournalPath(n, settings_.folder));
        });
        taken.insert(name);
        if (recovery_->SetJournal(QFileInfo(ResolveJournalPath(name, settings_.folder)).absoluteFilePath()))
            break;
    }
    resetJournal();
    journalName_ = name;
    modified_ = false;
    ShowFileInTitle(journalName_);
    ShowError(QStringLiteral("Журнал ") + QDir::toNativeSeparators(path)
              + QStringLiteral(" открыт в другом окне Тарво-2. Это окно записывает измерения в новый журнал ")
              + QDir::toNativeSeparators(QFileInfo(ResolveJournalPath(name, settings_.folder)).absoluteFilePath())
              + QLatin1Char('.'));
}

QString TForm1::rowText(int row) const
{
    return MainGrid->JoinRow(row, 1, kColumnCount - 1, u"\t");
}

void TForm1::keepCapturedRow(int row, const QString& key)
{
    // Written and synced by the polling worker before it sends the acknowledgement: a slow or
    // busy disk then holds the worker, not the window.
    recovery_->QueueRow(key, rowText(row));
    struct Outcome {
        bool kept = false;
        QString error;
    };
    const auto outcome = std::make_shared<Outcome>();
    OpTarvo1->DeferFromPutResult(
        [recovery = recovery_.get(), outcome] { outcome->kept = recovery->KeepQueued(&outcome->error); },
        [this, outcome] { showRowKept(outcome->kept, outcome->error); });
    archiveCapturedRow(row);
}

void TForm1::showRowKept(bool kept, const QString& error)
{
    if (kept) {
        // Only this warning goes; whatever else the window says stays.
        if (recoveryFailing_) {
            recoveryFailing_ = false;
            refreshTitle();
            if (StatusText().startsWith(kRecoveryWarning))
                setStatus(QString(), false);
        }
        return;
    }
    // Capture goes on; the title says it while it lasts (other messages do not hide it), and
    // every row that is not kept says it again.
    recoveryFailing_ = true;
    refreshTitle();
    setStatus(kRecoveryWarning + error + QStringLiteral("): до записи журнала они хранятся только в окне."), true);
}

void TForm1::clearRecovery()
{
    QString error;
    if (!recovery_->Clear(unacknowledgedKey_, &error))
        qWarning().noquote() << "Tarvo2: recovery file not emptied:" << error;
}

TDialogs::Answer TForm1::askCoveringCaptures(const std::function<TDialogs::Answer()>& ask)
{
    // A row captured while the box is open is covered only by an answer given after it came.
    for (;;) {
        const int before = rowsCaptured_;
        const TDialogs::Answer answer = ask();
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
        if (!own.unacknowledgedKey.isEmpty() && unacknowledgedKey_.isEmpty())
            unacknowledgedKey_ = own.unacknowledgedKey;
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
    } else if (!own.rows.empty() || !own.unacknowledgedKey.isEmpty()) {
        if (!own.unacknowledgedKey.isEmpty())
            unacknowledgedKey_ = own.unacknowledgedKey;
        if (!own.rows.empty())
            clearRecovery();
    }
    if (!atStart)
        return;
    // Rows of journals that are gone are offered for the journal the program starts with.
    for (const QString& path : recovery_->Orphans()) {
        const std::vector<RecoveredRow> otherRows = notInJournal(TCaptureRecovery::ReadFile(path).rows);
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
