// The window's durable capture: captured rows kept in the journal's recovery file until the
// journal is saved, and offered back after a crash.
#include "MainForm.h"

#include "CaptureRecovery.h"
#include "ClGrid.h"
#include "Tarvo2Settings.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>

namespace tarvo {

namespace {

const QString kRecoverTitle = QStringLiteral("Восстановление измерений");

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
    if (path == recovery_->JournalPath())
        return;
    recovery_->SetJournal(path);
}

QString TForm1::rowText(int row) const
{
    return MainGrid->JoinRow(row, 1, kColumnCount - 1, u"\t");
}

void TForm1::keepCapturedRow(int row, const QString& key)
{
    archiveCapturedRow(row);
    QString error;
    if (recovery_->AppendRow(key, rowText(row), &error)) {
        if (recoveryFailureShown_ && statusAlarm_ && !reconnecting_)
            setStatus(QString(), false);
        recoveryFailureShown_ = false;
        return;
    }
    // Capture goes on; the operator is told once that a crash would now lose rows.
    if (!recoveryFailureShown_) {
        recoveryFailureShown_ = true;
        setStatus(QStringLiteral("Измерения не удаётся сохранить в файл восстановления (") + error
                      + QStringLiteral("): до записи журнала они хранятся только в окне."),
                  true);
    }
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
        if (rowsCaptured_ == before || answer == TDialogs::Answer::Cancel)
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

void TForm1::offerRecovery(bool atStart)
{
    const RecoveryContent own = recovery_->Read();
    // A crash between the save and the emptying of the file leaves rows the journal holds.
    std::vector<RecoveredRow> rows;
    if (!own.rows.empty()) {
        QSet<QString> known;
        for (int r = 1; r < MainGrid->RowCount(); ++r)
            known.insert(rowText(r));
        for (const RecoveredRow& row : own.rows)
            if (!known.contains(row.text))
                rows.push_back(row);
    }
    if (!rows.empty()) {
        if (askRecover(int(rows.size()))) {
            insertRecoveredRows(rows);
            // The record the analyser may still offer is in the journal already.
            if (!own.unacknowledgedKey.isEmpty())
                unacknowledgedKey_ = own.unacknowledgedKey;
        } else {
            QString error;
            if (recovery_->MoveOwnAside(&error).isEmpty())
                ShowError(QStringLiteral("Файл восстановления не удалось отложить: ") + error);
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
        const RecoveryContent other = TCaptureRecovery::ReadFile(path);
        if (other.rows.empty())
            continue;
        QString error;
        if (askRecover(int(other.rows.size()))) {
            insertRecoveredRows(other.rows);
            if (!recovery_->AppendRows(other.rows, &error)) {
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
