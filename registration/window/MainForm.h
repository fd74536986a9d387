#pragma once
// TForm1, the register's only window: the journal grid, the tool bar with the device number
// and the polling button, the View menu of switchable columns, and the polling component
// OpTarvo1 whose results it enters into the journal.

#include "Dialogs.h"
#include "MeasurementResult.h"
#include "ResultCapture.h"
#include "Tarvo2Settings.h"

#include <QList>
#include <QLocale>
#include <QMainWindow>

#include <array>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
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
};

class TCaptureRecovery;
struct RecoveredRow;
class ArchiveForm;
}  // namespace tarvo
namespace archive {
class StationArchive;
class ArchiveSender;
struct ServerSettings;
}  // namespace archive
class TIniPlus;
namespace tarvo {

// The reason a port could not be opened or a run ended, in Russian, from the system's text.
QString PortErrorReason(const QString& systemText);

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
    QAction* actOpr = nullptr;
    QToolButton* btnOpr = nullptr;
    TNumberEdit* NumberEdit1 = nullptr;
    TColorStringGrid* MainGrid = nullptr;
    QMenu* mnFile = nullptr;
    QMenu* mnView = nullptr;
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
    const TResultPause& ResultPause() const { return pause_; }
    const TMeasurementResult& LastResult() const { return result_; }
    // The line status shown under the grid (empty when all is well), and whether it is an alarm.
    QString StatusText() const;
    bool StatusAlarm() const { return statusAlarm_; }
    // The polling run ended because of the line and the port is being reopened.
    bool Reconnecting() const { return reconnecting_; }
    QString RecoveryPath() const;

    // ---- operations
    void SetCaptions();
    void ShowFileInTitle(const QString& fileName);
    // Port items of the system's list, `currentPort` checked when listed (exact case); at start
    // and each time MenuPort opens.
    void FillPortMenu(QMenu* menu, const QString& currentPort);
    void ShowError(const QString& text);
    // Loads a journal file into the grid; a missing file gives an empty journal under that
    // name. False (nothing changed) when the file cannot be read.
    bool OpenJournal(const QString& fileName);
    // False (flag and title as they were) when the file cannot be written.
    bool SaveJournal(const QString& fileName);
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
    void actSaveExecute();
    void actSaveAsExecute();
    void actPrintExecute();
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
    int enterResult();  // the row it filled
    void noteAcknowledged();  // the analyser no longer holds the kept record as new
    void resetJournal();
    // The question before a modified journal is replaced (New, Open); false when the journal
    // must stay because the save asked for failed.
    bool confirmJournalReplace(bool* discarded);
    void sanitizeSample(int col, int row);
    std::array<bool, kColumnCount> shownColumns() const;
    // The journal question at close; false when the close is to be refused.
    bool confirmJournalAtClose(TDialogs::Answer* answer);
    // What close would write now; this window's own changes are where it differs from
    // settingsBase_.
    CloseSettings closeSettings() const;
    void writeSettings();

    // ---- durable capture and recovery (MainFormRecovery.cpp)
    void setupRecovery();
    // Follows the journal now named in the window; its leftover rows are not taken over.
    void followJournalForRecovery(const QString& fileName);
    // Keeps the row just captured in the recovery file before the analyser forgets it.
    void keepCapturedRow(int row, const QString& key);
    // Whether the row just captured could be kept: the warning shown or taken back.
    void showRowKept(bool kept, const QString& error);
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
    // Keeps the row just captured in the archive, in the step that keeps it for recovery.
    void archiveCapturedRow(int row);
    void showRowArchived(bool kept, const QString& error);
    // The journal's rows as just saved whose archived copy may lag the grid (captured,
    // recovered or named in this window since the last save); a journal opened from its file is
    // the import's business, so a save stays as quick as the file write.
    void archiveJournalRows(const QString& journalPath);
    void showArchiveWaiting(qint64 count, const QString& error);
    QStringList rowCells(int row) const;

    // ---- the line (MainFormLink.cpp)
    void setStatus(const QString& text, bool alarm);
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
    int oprImage_ = 4;
    QActionGroup* portGroup_ = nullptr;

    TMeasurementResult result_;
    TResultPause pause_;
    int rowsCaptured_ = 0;  // counts entered rows, so the close sees rows that came after its question
    bool closing_ = false;
    bool closed_ = false;
    bool centred_ = false;
    chart::ChartForm* chart_ = nullptr;

    std::unique_ptr<TCaptureRecovery> recovery_;
    bool recoveryFailing_ = false;  // the last captured row could not be kept in the recovery file
    std::unique_ptr<archive::StationArchive> archive_;
    std::unique_ptr<archive::ArchiveSender> archiveSender_;
    QString stationName_;
    QLabel* archiveLine_ = nullptr;
    ArchiveForm* archiveForm_ = nullptr;
    std::unique_ptr<archive::ServerSettings> archiveServer_;
    bool archiveFailureShown_ = false;
    std::set<int> archiveLag_;  // grid rows to archive at the next save
    QString unacknowledgedKey_;  // record entered but not yet acknowledged by the analyser

    QLabel* statusLine_ = nullptr;
    bool statusAlarm_ = false;
    QString titleName_;
    QTimer* reconnectTimer_ = nullptr;
    bool userStopped_ = false;  // the user switched polling off
    bool reconnecting_ = false;
    QString lostAt_;  // time the line was lost, as shown
    QString lostReason_;
};

}  // namespace tarvo
