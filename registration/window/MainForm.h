#pragma once
// TForm1, the register's main window: the journal grid, the tool bar with the device number
// and the polling button, the View menu of switchable columns, and the polling component
// OpTarvo1 whose results it enters into the journal.

#include "CaptureSession.h"
#include "Dialogs.h"
#include "JournalConflict.h"
#include "JournalLock.h"
#include "MeasurementResult.h"
#include "ResultCapture.h"
#include "Tarvo2Settings.h"

#include <QList>
#include <QLocale>
#include <QMainWindow>
#include <QSet>

#include <array>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QDialog;
class QLabel;
class QTimer;
class QMenu;
class QPrinter;
class QToolBar;
class QToolButton;
class TColorStringGrid;
class TNumberEdit;
class TOpTarvo;

namespace tarvo {

namespace chart {
class ChartForm;
}

// What the window takes from its surroundings; tests replace each part.
struct TForm1Options {
    QString programDir;                  // empty: the executable's folder
    QString userConfigDir;               // empty: the user's configuration folder for Tarvo2
    // Where journals go when the settings are kept per user; empty: <documents>/Тарво-2.
    QString journalDir;
    TDialogs* dialogs = nullptr;         // not owned; null: the real boxes and dialogs
    const TClock* clock = nullptr;       // not owned; null: the system clocks
    std::optional<QLocale> locale;       // journal formats; empty: Russian
    std::function<QString()> listPorts;  // comma text of port names; empty: the system's list
    // The printer Print uses, null when there is none; empty: the system's current printer.
    std::function<std::unique_ptr<QPrinter>()> currentPrinter;
    // Where captured rows are kept until the journal is saved; empty: the per-user folder's.
    QString recoveryDir;
    // The measurement archive file; empty: the per-user data folder's.
    QString archivePath;
    // Pause between two attempts to reopen the port after the line was lost.
    int reconnectIntervalMs = 3000;
    // Pause between two attempts to keep what the recovery file or the archive still owes.
    int owedRetryMs = 2000;
};

class TCaptureRecovery;
struct RecoveredRow;
class ArchiveForm;
class TDiscWorker;
}  // namespace tarvo
namespace archive {
struct JournalVerdict;
class ArchiveBacklog;
class StationArchive;
class ArchiveSender;
struct ServerSettings;
}  // namespace archive
class TIniPlus;
namespace tarvo {

// One line of the operations log as the window hands it on: the event and its fields.
struct OpLogEvent {
    QString event;
    std::vector<std::pair<QString, QString>> fields;
};
// Any thread: appends them all; false when one could not be written.
bool AppendEvents(const std::vector<OpLogEvent>& events);
// The line after a captured row's attempt to reach the recovery file.
OpLogEvent KeptEvent(int row, bool kept, const QString& error);

// The words for captured rows not yet safe from a crash, and for rows the archive owes.
QString UnprotectedText(int count);
QString ArchiveOwedText(qint64 count);

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(TForm1Options options = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- components (named as the window description names them)
    QToolBar* ToolBar1 = nullptr;
    QAction* actNew = nullptr;
    QAction* actOpenFile = nullptr;
    QAction* actSave = nullptr;
    QAction* actSaveAs = nullptr;
    QAction* actPrint = nullptr;
    QAction* actPrintPreview = nullptr;  // "Печать с просмотром…": preview, printer choice
    QAction* actSavePdf = nullptr;       // "Сохранить журнал в PDF…"
    QAction* actOpr = nullptr;
    QToolButton* btnOpr = nullptr;
    TNumberEdit* NumberEdit1 = nullptr;
    TColorStringGrid* MainGrid = nullptr;
    QMenu* mnFile = nullptr;
    QMenu* mnView = nullptr;
    QAction* mnManual = nullptr;
    QMenu* mnRecent = nullptr;  // "Последние журналы" in the File menu, items mnRecent1..8
    QAction* mnAbout = nullptr;
    QAction* actChart = nullptr;  // "График…" at the end of the View menu
    QMenu* MenuPort = nullptr;
    TOpTarvo* OpTarvo1 = nullptr;
    QList<QIcon> ImageList1;

    // ---- state that tests and later parts read
    bool JournalModified() const { return modified_; }
    QString JournalFileName() const { return journalName_; }
    // The journal file name as the file system takes it (relative names beside the settings).
    QString JournalPath() const;
    QString SettingsPath() const { return settings_.path; }
    bool SettingsWritable() const { return settings_.writable; }
    int OprImageIndex() const { return oprImage_; }
    const TResultPause& ResultPause() const { return session_.Pause(); }
    const TMeasurementResult& LastResult() const { return session_.LastResult(); }
    // The row was entered after the analyser had been told to forget it (drawn marked).
    bool RowMarkedAcknowledgedUnread(int row) const;
    // The line status shown under the grid (empty when all is well), and whether it is an alarm.
    QString StatusText() const;
    // Why another window on this journal cannot be detected, while that lasts; empty otherwise.
    QString UnguardedText() const;
    bool StatusAlarm() const { return statusAlarm_; }
    // The polling run ended because of the line and the port is being reopened.
    bool Reconnecting() const { return reconnecting_; }
    QString RecoveryPath() const;
    // Captured rows not yet safe from a crash (neither in the recovery file nor in a saved
    // journal), and the grid rows they are, marked in the grid until kept.
    int UnprotectedCount() const { return unprotected_; }
    std::vector<int> UnprotectedRows() const;
    // Rows the archive has not taken yet (it was full, failing or held by another program).
    qint64 ArchiveOwedCount() const;
    // The status bar's words for them (empty when none wait).
    QString ArchiveOwedLineText() const;
    QString UnprotectedLineText() const;

    // ---- operations
    void SetCaptions();
    void ShowFileInTitle(const QString& fileName);
    // Port items of the system's list, `currentPort` checked when listed (exact case); at start
    // and each time MenuPort opens.
    void FillPortMenu(QMenu* menu, const QString& currentPort);
    void ShowError(const QString& text);
    // Loads a journal file into the grid; a missing file gives an empty journal under that
    // name. False (nothing changed) when the file cannot be read or is no journal (a PDF, a
    // binary file, a foreign text: JournalRecognition.h), each told with the file and why.
    bool OpenJournal(const QString& fileName);
    // False (flag and title as they were) when the file cannot be written, or when the file
    // changed since this window read or wrote it and the user cancelled. Kept both, the
    // journal is written under a free name beside it, which becomes the journal's name.
    bool SaveJournal(const QString& fileName);
    // The journal whose lock this window holds (canonical path), empty when none.
    QString LockedJournal() const { return journalLock_.Journal(); }
    // Ends an edit of a grid cell under way, keeping what was typed.
    void CommitGridEdit();

    // ---- handlers
    void FormResize();
    void ViewItemClick(QAction* item);
    void MainGridSelectCell(int ACol, int ARow, bool& CanSelect);
    void MainGridGetEditText(int ACol, int ARow, QString& Value);
    void PortMenuItemClick(QAction* item);
    void actOprExecute();
    void OpTarvo1Starting();
    void OpTarvo1Stoping();
    void OpTarvo1ErrorOpenPort();
    void OpTarvo1GetNumber();
    void OpTarvo1PutResult();
    // Journal files, printing and the about window.
    void actNewExecute();
    void actOpenFileExecute();
    // Open of a named journal, as Open does after its dialog (from the recent list, the command
    // line or the desktop); false when the journal shown stays.
    bool OpenJournalFile(const QString& name);
    QStringList RecentJournals() const { return recent_; }
    void actSaveExecute();
    void actSaveAsExecute();
    void actPrintExecute();
    void actPrintPreviewExecute();
    void actSavePdfExecute();
    void mnManualClick();
    void mnAboutClick();
    // Opens the chart window (made on first use) or brings it to the front.
    void actChartExecute();
    chart::ChartForm* ChartWindow() const { return chart_; }
    // The measurement archive (MainFormArchive.cpp): its file, and the words about rows the
    // lab server has not yet received (empty when none wait or no server is set).
    QString ArchivePath() const;
    QString ArchiveWaitingText() const;
    QAction* actArchive = nullptr;
    void actArchiveExecute();
    ArchiveForm* ArchiveWindow() const { return archiveForm_; }
    // "Журнал действий…" in the File menu (MainFormLog.cpp), its window once opened, and why the
    // operations log is not written (empty while it is).
    QAction* actOperationsLog = nullptr;
    void actOperationsLogExecute();
    QDialog* OperationsLogWindow() const { return opLogWindow_; }
    QString OpLogLineText() const;
    // The width each column's header text needs, so that the layout never cuts a name.
    std::array<int, kColumnCount> HeaderWidths() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void buildComponents();
    void setOprLook(bool running);
    // ---- capture (MainFormPolling.cpp): what the session decided, carried out
    void applyCaptureStep(const CaptureStep& step);
    int enterResult(const TMeasurementResult& result);  // the row it filled
    void markAcknowledgedUnread(int row);
    // The rows whose archive copy waited for their acknowledgement, archived now.
    void archiveWaitingRows();
    void showUnreadable(const std::optional<TDecodeFailure>& failure);
    void resetJournal();
    // The question before a modified journal is replaced (New, Open); false when the journal
    // must stay: the user cancelled, or the save asked for failed.
    bool confirmJournalReplace(bool* discarded);
    // Whether to save the modified journal first: one question, worded and answered alike
    // before the journal is replaced and before the window closes (Yes, No, Cancel).
    TDialogs::Answer askSaveJournal();
    void sanitizeSample(int col, int row);
    std::array<bool, kColumnCount> shownColumns() const;
    // The journal question at close; false when the close is to be refused.
    bool confirmJournalAtClose(TDialogs::Answer* answer);
    // What close would write now; this window's own changes are where it differs from
    // settingsBase_.
    CloseSettings closeSettings() const;
    void writeSettings();
    void noteRecentJournal(const QString& name);
    // The message for a file that is no journal: what, the file, why.
    void showNotJournal(const QString& fileName, const archive::JournalVerdict& verdict);
    void fillRecentMenu();

    // ---- durable capture and recovery (MainFormRecovery.cpp)
    void setupRecovery();
    // The grid's marks: rows not yet safe from a crash, measurements acknowledged unread.
    void setupRowMarks();
    // Follows the journal now named in the window (its lock and its recovery file); its
    // leftover rows are not taken over. A journal another window holds is not shared: this
    // window then takes a new journal of its own and says why.
    void followJournalForRecovery(const QString& fileName);
    // Says in the status line that another window on this journal could not be detected, or
    // takes that back (empty reason).
    void showUnguarded(const QString& reason);
    // The file was changed by someone else since this window read or wrote it: asks, and
    // merges when told to. False when the save is not to go on; *keepBoth then names the
    // file to save instead, when one was chosen.
    bool resolveSaveConflict(const QString& fileName, const QString& target, QString* keepBoth);
    // Keeps the row just captured in the recovery file before the analyser forgets it.
    // `captured` is its line in the operations log, written there first.
    void keepCapturedRow(int row, const QString& key, const OpLogEvent& captured);
    // Whether the rows owed could be kept: the warning shown or taken back.
    void showRowKept(bool kept, const QString& error);
    // The title, the status bar and the grid's marks after the owed rows changed; the retries
    // go on while anything is owed.
    void showOwed();
    // One attempt, on the disc worker, at what the recovery file and the archive still owe.
    void retryOwed();
    // The rows of the window are in the journal file now, or were given up knowingly.
    void clearRecovery();
    // Offers the rows that the journal's recovery file holds (and, at start, those of journals
    // that are gone).
    void offerRecovery(bool atStart);
    // Rows of the recovery file that the journal holds already go into the archive (again).
    void archiveRowsInJournal(const std::vector<RecoveredRow>& kept);
    // Asks; false when the user declined.
    bool askRecover(int count);
    void insertRecoveredRows(const std::vector<RecoveredRow>& rows);
    QString rowText(int row) const;
    // Asks the question again while rows arrived during it.
    TDialogs::Answer askCoveringCaptures(const std::function<TDialogs::Answer()>& ask);

    // ---- the measurement archive (MainFormArchive.cpp)
    void setupArchive(const TIniPlus& ini);
    void addArchiveMenu();
    // Keeps a captured row in the archive, once the analyser has been told to forget it.
    // `raw`: the reply to the command 6 that read it. What the archive cannot take now waits in
    // the backlog and is tried again until it is in.
    void archiveCapturedRow(int row, const QByteArray& raw);
    void showRowArchived(bool kept, const QString& error);
    // Tries the archive's backlog on the calling (never the window's) thread.
    bool flushArchiveBacklog(QString* error);
    // The count of rows the archive owes, in the status bar while there are any.
    void showArchiveOwed();
    // The sentences of both failures; the one still lasting comes back when the other goes.
    QString recoveryFailureText() const;
    QString archiveFailureText() const;
    // The journal's rows as just saved whose archived copy may lag the grid (captured,
    // recovered or named in this window since the last save); a journal opened from its file is
    // the import's business, so a save stays as quick as the file write.
    void archiveJournalRows(const QString& journalPath);
    void showArchiveWaiting(qint64 count, qint64 refused, const QString& error);
    QStringList rowCells(int row) const;

    // ---- the operations log (MainFormLog.cpp)
    void addOperationsLogItem();
    // Appends one event; a failure stands in the status bar until an append goes through.
    void logEvent(const QString& event, const std::vector<std::pair<QString, QString>>& fields);
    std::vector<std::pair<QString, QString>> lineFields() const;
    // Whether the last appends went through: the status bar's warning shown or taken back.
    void showLogOutcome(bool written);
    // The capture's lines, built here and written by the polling worker with the recovery file.
    OpLogEvent capturedEvent(int row, const QString& key, bool acknowledgedUnread) const;
    std::vector<OpLogEvent> acknowledgedEvents(const QStringList& keys) const;
    // Rows the lab server took in one attempt, and those still waiting.
    void logSentToServer(int rows, qint64 waiting);
    void logJournalSave(const QString& fileName, bool saved, const QString& error);

    // ---- the line (MainFormLink.cpp)
    void setStatus(const QString& text, bool alarm);
    void updateStatusBar();
    // The status line: the standing warning about other windows, then the line status.
    void showStatusLine();
    void refreshTitle();
    void lineLost(const QString& reason);
    void tryReconnect();
    void stopReconnecting();

    TForm1Options options_;
    std::unique_ptr<TDialogs> ownDialogs_;
    std::unique_ptr<TClock> ownClock_;
    TDialogs* dialogs_ = nullptr;
    const TClock* clock_ = nullptr;
    QLocale locale_;

    SettingsLocation settings_;
    // The settings as this window found them at start-up or last wrote them.
    CloseSettings settingsBase_;
    QString journalName_;
    bool modified_ = false;
    QString unreadableJournal_;  // the journal that could not be read at start (absolute path)
    bool openRefused_ = false;   // the last OpenJournal found a file that is no journal
    QStringList recent_;         // the recent journals, newest first, as the settings keep them
    int oprImage_ = 4;
    QActionGroup* portGroup_ = nullptr;

    TCaptureSession session_;
    struct WaitingArchive {
        int row = 0;
        QByteArray raw;
    };
    std::vector<WaitingArchive> archiveWaiting_;  // entered rows whose 9 has not been seen yet
    // Rows entered after their acknowledgement, by their cells 2..31 (so that a new journal's
    // rows are never taken for them).
    QSet<QString> markedRows_;
    QString unreadableTitle_;  // what cannot be read, for the title; empty when all reads
    int rowsCaptured_ = 0;  // counts entered rows, so the close sees rows that came after its question
    bool closing_ = false;
    bool closed_ = false;
    bool centred_ = false;
    chart::ChartForm* chart_ = nullptr;

    std::unique_ptr<TCaptureRecovery> recovery_;
    JournalLock journalLock_;
    QString stampPath_;  // the file (absolute) that stamp_ is of: as read or last written
    JournalStamp stamp_;
    QString savedName_;  // the name the last successful save wrote
    int unprotected_ = 0;  // rows owed by the recovery file, as last shown
    std::map<std::uint64_t, int> unprotectedRows_;  // row number in the recovery queue → grid row
    QLabel* unprotectedLine_ = nullptr;
    QTimer* owedTimer_ = nullptr;
    TDiscWorker* discWorker_ = nullptr;
    // The archive the disc worker opens on its own thread when the window's could not be opened.
    std::shared_ptr<std::unique_ptr<archive::StationArchive>> workerArchive_;
    std::unique_ptr<archive::ArchiveBacklog> archiveBacklog_;
    QLabel* archiveOwedLine_ = nullptr;
    QString archivePath_;
    std::unique_ptr<archive::StationArchive> archive_;
    std::unique_ptr<archive::ArchiveSender> archiveSender_;
    QString stationName_;
    QLabel* archiveLine_ = nullptr;
    ArchiveForm* archiveForm_ = nullptr;
    std::unique_ptr<archive::ServerSettings> archiveServer_;
    bool archiveFailing_ = false;  // the last attempt at the archive failed
    QString archiveError_;          // and why
    QString recoveryError_;         // why the recovery file's last attempt failed
    std::set<int> archiveLag_;  // grid rows to archive at the next save
    quint64 captureSequence_ = 0;  // captures archived by this window, for their keys

    QLabel* opLogLine_ = nullptr;
    QDialog* opLogWindow_ = nullptr;

    QLabel* statusLine_ = nullptr;
    QString statusText_;     // the line status
    QString unguardedText_;  // another window on this journal cannot be detected: why
    bool statusAlarm_ = false;
    QString titleName_;
    QTimer* reconnectTimer_ = nullptr;
    bool userStopped_ = false;  // the user switched polling off
    bool reconnecting_ = false;
    QString lostAt_;  // time the line was lost, as shown
    QString lostReason_;
};

}  // namespace tarvo
