// The window's journal files: opening, saving, New, Open, Save as and printing.
#include "MainForm.h"

#include "CaptureRecovery.h"
#include "ChartForm.h"
#include "ClGrid.h"
#include "SafeSave.h"
#include "JournalConflict.h"
#include "JournalFile.h"
#include "JournalRecognition.h"
#include "PrintLayout.h"
#include "AboutForm.h"
#include "ManualWindow.h"
#include "IniPlus.h"
#include "Tarvo2Settings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPrinter>

namespace tarvo {

namespace {

// Restores the normal cursor however the work below ends.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { Restore(); }
    void Restore()
    {
        if (on) {
            QApplication::restoreOverrideCursor();
            on = false;
        }
    }
    bool on = true;
};

const QString kInterruptedSave =
    QStringLiteral("Прошлая запись журнала была прервана; его прежнее содержимое сохранено в файле ");

const QString kNotJournal = QStringLiteral("Файл не открыт: он не похож на журнал Тарво-2");
const QString kCutJournal = QStringLiteral("Журнал открыт, но ");

}  // namespace

bool TForm1::OpenJournal(const QString& fileName)
{
    QString error;
    archive::JournalVerdict verdict;
    {
        BusyCursor busy;
        // The whole file is read into grid rows before anything on screen changes: the grid
        // keeps a row as one string, while a string per cell would take many times the text's
        // size for a large journal, and the file is read in pieces so that its bytes are never
        // all held beside the rows.
        std::vector<TGridRow> rows;
        const int cols = MainGrid->ColCount();
        const auto toRows = [&rows, cols](std::vector<QString>&& lines) {
            for (QString& line : lines)
                rows.emplace_back(std::move(line), u'\t', cols);
        };
        JournalStamp read;
        archive::JournalRecogniser recogniser;
        const JournalLineSeen seen = [&recogniser](QByteArrayView line, bool ended) { recogniser.Line(line, ended); };
        openRefused_ = false;
        if (!ReadJournalLines(ResolveJournalPath(fileName, settings_.folder), 2048, 1, toRows, &error, &read, seen)) {
            busy.Restore();  // the box shows the normal pointer
            ShowError(QStringLiteral("Ошибка чтения файла") + QStringLiteral("\n") + fileName + QStringLiteral("\n")
                      + error);
            return false;
        }
        // A missing file is an empty journal under its name; a file that is there must be one.
        verdict = read.exists ? recogniser.Verdict() : archive::JournalVerdict{};
        if (!verdict.Opens()) {
            busy.Restore();
            openRefused_ = true;
            showNotJournal(fileName, verdict);
            return false;
        }
        CommitGridEdit();
        MainGrid->SetGridRows(1, std::move(rows));
        archiveLag_.clear();
        stampPath_ = QFileInfo(ResolveJournalPath(fileName, settings_.folder)).absoluteFilePath();
        stamp_ = read;
    }
    ShowFileInTitle(fileName);
    modified_ = false;
    // A save in place that was cut off left the journal's previous content aside: say where.
    const QString path = ResolveJournalPath(fileName, settings_.folder);
    if (ardvik::HasInterruptedSave(path))
        setStatus(kInterruptedSave + QDir::toNativeSeparators(ardvik::BackupPathFor(path))
                      + QStringLiteral(". Проверьте журнал и сохраните его."),
                  true);
    else if (verdict.kind == archive::JournalVerdictKind::Cut)
        setStatus(kCutJournal + verdict.reason + QStringLiteral(". Проверьте её, прежде чем сохранять журнал."), true);
    else if (StatusText().startsWith(kInterruptedSave) || StatusText().startsWith(kCutJournal))
        setStatus(QString(), false);
    return true;
}

bool TForm1::SaveJournal(const QString& fileName)
{
    CommitGridEdit();
    const QString target = QFileInfo(ResolveJournalPath(fileName, settings_.folder)).absoluteFilePath();
    if (!unreadableJournal_.isEmpty() && target == unreadableJournal_ && QFileInfo::exists(target)) {
        // What the file holds was never shown: it may be a colleague's journal.
        if (dialogs_->AskYesNoDefaultNo(this, QStringLiteral("Подтверждение"),
                                        QStringLiteral("Журнал ") + QDir::toNativeSeparators(target)
                                            + QStringLiteral(" не удалось прочитать при запуске программы, и его "
                                                             "содержимое не показано. Записать данные окна поверх "
                                                             "него?"))
            != TDialogs::Answer::Yes)
            return false;
    }
    if (target == stampPath_) {
        QString keepBoth;
        if (!resolveSaveConflict(fileName, target, &keepBoth)) {
            if (keepBoth.isEmpty() || !SaveJournal(keepBoth))
                return false;
            journalName_ = keepBoth;
            return true;
        }
    }
    QString error;
    JournalStamp written;
    {
        BusyCursor busy;
        // Encoded straight from the grid's cells, with no copy of the journal in between.
        const JournalCellSource cell = [this](int row, int col) { return MainGrid->CellView(col, row + 1); };
        if (!WriteJournalCells(ResolveJournalPath(fileName, settings_.folder), MainGrid->RowCount() - 1, cell,
                               &error, &written)) {
            busy.Restore();
            logJournalSave(fileName, false, error);
            ShowError(QStringLiteral("Ошибка записи файла") + QStringLiteral("\n") + fileName + QStringLiteral("\n")
                      + error);
            return false;
        }
    }
    stampPath_ = target;
    stamp_ = written;
    savedName_ = fileName;
    logJournalSave(fileName, true, QString());
    noteRecentJournal(fileName);
    ShowFileInTitle(fileName);
    modified_ = false;
    if (target == unreadableJournal_)
        unreadableJournal_.clear();
    if (StatusText().startsWith(kInterruptedSave) || StatusText().startsWith(kCutJournal))
        setStatus(QString(), false);
    archiveJournalRows(QFileInfo(ResolveJournalPath(fileName, settings_.folder)).absoluteFilePath());
    // The rows are in the journal file now: the recovery file of the journal they came from is
    // emptied, and the next rows are kept for the file just written.
    clearRecovery();
    const QString before = recovery_->JournalPath();
    followJournalForRecovery(fileName);
    if (recovery_->JournalPath() != before) {
        // Rows left there by an earlier crash are not this window's: set aside, never lost.
        QString error;
        if (!recovery_->Read().rows.empty())
            recovery_->MoveOwnAside(&error);
        clearRecovery();
    }
    return true;
}

bool TForm1::resolveSaveConflict(const QString& fileName, const QString& target, QString* keepBoth)
{
    // Asked again while the file keeps changing under the question or the merge.
    for (;;) {
        const JournalChange change = CompareStamps(stamp_, CurrentStamp(target, stamp_));
        if (change == JournalChange::None)
            return true;
        const QString other = KeepBothName(fileName, [this](const QString& name) {
            return QFileInfo::exists(ResolveJournalPath(name, settings_.folder));
        });
        const QString path = QDir::toNativeSeparators(target);
        QString text = change == JournalChange::Appeared
            ? QStringLiteral("Файл журнала ") + path
                + QStringLiteral(" появился на диске после того, как это окно начало журнал с этим именем.")
            : QStringLiteral("Файл журнала ") + path
                + QStringLiteral(" изменён после того, как это окно его открыло или сохранило.");
        text += QStringLiteral(" Его записали другое окно Тарво-2, другой пользователь или другая программа; если "
                               "записать поверх него журнал этого окна, строки того файла пропадут.\n\n")
            + QStringLiteral("«Сохранить оба» — журнал этого окна записывается в новый файл ")
            + QDir::toNativeSeparators(QFileInfo(ResolveJournalPath(other, settings_.folder)).absoluteFilePath())
            + QStringLiteral(", тот файл не меняется.\n")
            + QStringLiteral("«Объединить» — строки того файла, которых нет в этом окне, добавляются в журнал перед "
                             "строкой ввода, и журнал записывается.\n")
            + QStringLiteral("«Отмена» — ничего не записывается.");
        enum { kKeepBoth, kMerge, kCancel };
        TDialogs::Choice choice;
        choice.buttons = {QStringLiteral("Сохранить оба"), QStringLiteral("Объединить"), QStringLiteral("Отмена")};
        choice.defaultButton = kMerge;
        choice.escapeButton = kCancel;
        choice.unattended = kMerge;
        const int answer = dialogs_->AskChoice(this, QStringLiteral("Журнал изменён"), text, choice);
        if (answer == kKeepBoth) {
            *keepBoth = other;
            return false;
        }
        if (answer != kMerge)
            return false;
        QByteArray bytes;
        QString error;
        if (!ReadJournalBytes(target, &bytes, &error)) {
            ShowError(QStringLiteral("Ошибка чтения файла") + QStringLiteral("\n") + fileName + QStringLiteral("\n")
                      + error);
            return false;
        }
        std::vector<QString> ours;
        for (int r = 1; r < MainGrid->RowCount(); ++r)
            ours.push_back(rowText(r));
        std::vector<RecoveredRow> rows;
        for (QString& text : RowsToMerge(ParseJournal(bytes), ours))
            rows.push_back({QString(), std::move(text)});
        if (!rows.empty()) {
            const int first = MainGrid->RowCount() - 1;
            insertRecoveredRows(rows);
            // Another station's rows, or typed elsewhere: not this station's captures to archive.
            for (int r = first; r < first + int(rows.size()); ++r)
                archiveLag_.erase(r);
        }
        // What is merged is what the file held: a change after this read is asked about again.
        stamp_ = StampOfBytes(target, bytes);
    }
}

void TForm1::resetJournal()
{
    CommitGridEdit();
    archiveLag_.clear();
    MainGrid->SetRowCount(2);
    MainGrid->ClearCells({1, 1, kColumnCount - 1, 1});
    MainGrid->SetCells(0, 1, QStringLiteral("1"));
}

TDialogs::Answer TForm1::askSaveJournal()
{
    return askCoveringCaptures([this] {
        return dialogs_->AskYesNoCancel(this, QStringLiteral("Данные были изменены"), QStringLiteral("Сохранить данные?"));
    });
}

bool TForm1::confirmJournalReplace(bool* discarded)
{
    *discarded = false;
    CommitGridEdit();
    if (!modified_)
        return true;
    const TDialogs::Answer answer = askSaveJournal();
    if (answer == TDialogs::Answer::Cancel)
        return false;
    if (answer == TDialogs::Answer::No) {
        *discarded = true;
        return true;
    }
    // The journal is not given up when it could not be saved.
    return SaveJournal(journalName_);
}

void TForm1::actNewExecute()
{
    bool discarded = false;
    if (!confirmJournalReplace(&discarded))
        return;
    resetJournal();
    if (discarded)
        clearRecovery();
    journalName_ = NewJournalName(journalName_, [this](const QString& name) {
        return QFileInfo::exists(ResolveJournalPath(name, settings_.folder));
    });
    // Not on the disk: one that appears there before the save is someone else's.
    stampPath_ = QFileInfo(JournalPath()).absoluteFilePath();
    stamp_ = MissingStamp();
    ShowFileInTitle(journalName_);
    followJournalForRecovery(journalName_);
    offerRecovery(false);
}

void TForm1::actOpenFileExecute()
{
    const QString name = dialogs_->OpenFileName(this, JournalPath());
    if (!name.isEmpty())
        OpenJournalFile(name);
}

void TForm1::showNotJournal(const QString& fileName, const archive::JournalVerdict& verdict)
{
    ShowError(kNotJournal + QStringLiteral("\n")
              + QDir::toNativeSeparators(QFileInfo(ResolveJournalPath(fileName, settings_.folder)).absoluteFilePath())
              + QStringLiteral("\n") + verdict.reason);
}

bool TForm1::OpenJournalFile(const QString& name)
{
    // A file that is no journal is refused before the question about the journal shown: that
    // one stays whatever the answer would have been. (A file that cannot be read is told by
    // OpenJournal.)
    {
        BusyCursor busy;
        archive::JournalRecogniser recogniser;
        QString error;
        JournalStamp read;
        if (ReadJournalLines(
                ResolveJournalPath(name, settings_.folder), 4096, 0, [](std::vector<QString>&&) {}, &error, &read,
                [&recogniser](QByteArrayView line, bool ended) { recogniser.Line(line, ended); })
            && read.exists) {
            if (const archive::JournalVerdict verdict = recogniser.Verdict(); !verdict.Opens()) {
                busy.Restore();
                showNotJournal(name, verdict);
                return false;
            }
        }
    }
    bool discarded = false;
    if (!confirmJournalReplace(&discarded))
        return false;
    if (!OpenJournal(name))
        return false;
    if (discarded)
        clearRecovery();
    journalName_ = name;
    noteRecentJournal(name);
    followJournalForRecovery(journalName_);
    offerRecovery(false);
    return true;
}

void TForm1::noteRecentJournal(const QString& name)
{
    recent_ = RecentJournalsAfter(recent_, name, settings_.folder);
    fillRecentMenu();
}

void TForm1::fillRecentMenu()
{
    // Removed, not deleted at once: the item chosen is still delivering its click when the
    // journal it opened comes to the top of the list.
    for (QAction* old : mnRecent->actions()) {
        mnRecent->removeAction(old);
        old->deleteLater();
    }
    for (int i = 0; i < recent_.size(); ++i) {
        const QString name = recent_[i];
        const QString path =
            QDir::toNativeSeparators(QFileInfo(ResolveJournalPath(name, settings_.folder)).absoluteFilePath());
        QString shown = path;
        QAction* item =
            mnRecent->addAction(QStringLiteral("&%1  ").arg(i + 1) + shown.replace(u'&', QStringLiteral("&&")));
        item->setObjectName(QStringLiteral("mnRecent%1").arg(i + 1));
        // A journal that is gone stays in the list, greyed, until newer ones push it out: it may
        // be on a drive that is not connected now.
        item->setEnabled(QFileInfo::exists(ResolveJournalPath(name, settings_.folder)));
        item->setToolTip(path);
        connect(item, &QAction::triggered, this, [this, name] { OpenJournalFile(name); });
    }
    mnRecent->setEnabled(!recent_.isEmpty());
}

void TForm1::actSaveExecute()
{
    SaveJournal(journalName_);
}

void TForm1::actSaveAsExecute()
{
    CommitGridEdit();
    // The dialog starts where the journal really is, never in the working folder.
    const QString name = dialogs_->SaveFileName(this, JournalPath());
    if (name.isEmpty())
        return;
    // Another file by that name is replaced only when the user says so; the journal's own file
    // is what Save writes anyway.
    const QString target = QFileInfo(ResolveJournalPath(name, settings_.folder)).absoluteFilePath();
    if (QFileInfo::exists(target) && target != QFileInfo(JournalPath()).absoluteFilePath()
        && dialogs_->AskYesNoDefaultNo(this, QStringLiteral("Подтверждение"),
                                       QStringLiteral("Файл «") + QDir::toNativeSeparators(target)
                                           + QStringLiteral("» уже существует.\nЗаменить его?"))
            != TDialogs::Answer::Yes)
        return;
    // The new name becomes current only once the journal is written there (or beside it, when
    // both were kept).
    if (SaveJournal(name))
        journalName_ = savedName_;
}

// The last grid row is the entry row waiting for the next sample: it is not printed.
void TForm1::actPrintExecute()
{
    CommitGridEdit();
    const std::unique_ptr<QPrinter> printer = options_.currentPrinter();
    PrintJournal(*MainGrid, MainGrid->RowCount() - 2, journalName_, *dialogs_, this, printer.get());
}

void TForm1::actPrintPreviewExecute()
{
    CommitGridEdit();
    const std::unique_ptr<QPrinter> printer = options_.currentPrinter();
    PreviewJournal(*MainGrid, MainGrid->RowCount() - 2, journalName_, *dialogs_, this, printer.get());
}

void TForm1::actSavePdfExecute()
{
    CommitGridEdit();
    SaveJournalAsPdf(*MainGrid, MainGrid->RowCount() - 2, journalName_, *dialogs_, this, JournalPath());
}

void TForm1::mnManualClick()
{
    if (!ardvik::ShowManual(this, options_.programDir))
        dialogs_->ShowError(this, ardvik::ManualMissingText(options_.programDir));
}

void TForm1::mnAboutClick()
{
    TAboutContacts contacts;
    const TIniPlus ini =
        settings_.path.isEmpty() ? TIniPlus::FromBytes(settings_.fallbackContent) : TIniPlus(settings_.path);
    const QString section = QStringLiteral("About");
    contacts.telephone = ini.ReadString(section, QStringLiteral("Telephone"), QString());
    contacts.site = ini.ReadString(section, QStringLiteral("Site"), QString());
    contacts.email = ini.ReadString(section, QStringLiteral("EMail"), QString());
    ShowAbout(this, contacts);
}

void TForm1::actChartExecute()
{
    if (!chart_) {
        chart::ChartFormOptions o;
        o.grid = MainGrid;
        o.locale = locale_;
        o.dialogs = dialogs_;
        o.currentPrinter = options_.currentPrinter;
        o.settingsPath = settings_.writable ? settings_.path : QString();
        o.journalName = [this] { return journalName_; };
        o.shownColumns = [this] { return shownColumns(); };
        chart_ = new chart::ChartForm(std::move(o), this);
    }
    chart_->show();
    chart_->raise();
    chart_->activateWindow();
}

}  // namespace tarvo
