#pragma once
// TForm1: ConfigArdvik's one window. It owns EEP1 (the analyser access), shows the analyser's
// configuration memory on five pages and glues the image-area code to the widgets. Every
// widget carries its object name so that tests can find it; every message box and file dialog
// goes through the UserDialogs seam.

#include "Identification.h"
#include "ImageArea.h"
#include "TransferPace.h"
#include "UserDialogs.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class TColorStringGrid;
class TEEP;

namespace cfg {
// What the window takes from its surroundings; tests replace each part.
struct TForm1Options {
    UserDialogs* dialogs = nullptr;  // not owned; null: the toolkit's own boxes and file dialogs
    // Folder searched for the marker file "fut" and the manual; empty: the executable's folder.
    QString programFolder;
    std::function<QDateTime()> now;      // the computer's time; empty: the system clock
    std::function<QString()> listPorts;  // comma text of port names; empty: the system's list
};
}  // namespace cfg

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(cfg::TForm1Options options = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- components (names are the window's own)
    QProgressBar* Gauge1 = nullptr;
    // Beside the gauge: the time left during a transfer, the repeats a noisy line needed after it.
    QLabel* LineState = nullptr;
    QLabel* lblVersion = nullptr;  // the program's own version, at the bottom right
    QFrame* Panel1 = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label5 = nullptr;
    QSpinBox* SpinDevice = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnRead = nullptr;
    QPushButton* btnWrite = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabMain = nullptr;
    QWidget* TabPrint = nullptr;
    QWidget* TabExtInd = nullptr;
    QWidget* TabLastMeas = nullptr;
    QWidget* TabPad = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* versProg = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* IndTime = nullptr;
    QPushButton* btnSetTime = nullptr;
    QPushButton* btnReadFull = nullptr;
    QPushButton* btnSaveFull = nullptr;
    QPushButton* btnFindDevices = nullptr;       // the search of the line (ScanDialog)
    QPushButton* btnCompareSnapshots = nullptr;  // the comparison of snapshots
    TColorStringGrid* GridPrint = nullptr;
    QFrame* Panel2 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QSpinBox* SpinEdit2 = nullptr;
    QSpinBox* SpinEdit3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* cmbPrint = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* cmbExtInd1 = nullptr;
    QComboBox* cmbExtInd2 = nullptr;
    QComboBox* cmbExtInd3 = nullptr;
    QComboBox* cmbExtInd4 = nullptr;
    TColorStringGrid* GridLastMeas = nullptr;
    TColorStringGrid* GridUsrPad = nullptr;
    QPushButton* btnOperationsLog = nullptr;  // "Журнал действий…"
    // Beside LineState: why the operations log is not written, while that lasts.
    QLabel* OpLogState = nullptr;
    TEEP* EEP1 = nullptr;
    QTimer* Timer1 = nullptr;

    // ---- window state
    std::uint8_t ModelClass = 0;
    bool AccessFlag = false;
    double DeviceClock = 0;  // day count; 0 when no clock has been read

    // ---- operations
    void SetCaptions();
    void ShowError(const QString& text);
    void ShowDeviceClock(double value);
    void SelectDevice();
    // Fills ComboBox1 from the system's port list, keeping the chosen port (also one the system
    // no longer lists); the first port when none was chosen.
    void FillPortList();
    void RefreshDeviceClock();
    // The class of a loaded snapshot whose type byte is `type`; sets AccessFlag. Also reads the
    // family letters of EEP1's image.
    std::uint8_t ModelClassOfImage(std::uint8_t type);
    void SetModelClass(std::uint8_t modelClass);
    // The prelude of a button's action (SelectDevice, then IdentifyForAction): records the class
    // (SetModelClass unless `recordClass` is given), sets AccessFlag and shows the failure.
    cfg::Identification Identify(cfg::DeviceAction action, const std::function<void(int)>& recordClass = {});
    void ShowVersion();
    void ShowTransferResult(int code);
    void ShowPrintTemplate();
    bool BuildPrintTemplate(std::uint8_t type);
    void ShowIndicator(QComboBox* list);
    bool StoreIndicator(QComboBox* list, std::uint8_t type);
    bool ShowTable(TColorStringGrid* grid, int address);
    void ClearGrid(TColorStringGrid* grid);
    bool ExportTable(TColorStringGrid* grid, const QString& fileName);

    // `message` alone, or with the system's reason on a second line when there is one.
    // The text ShowDeviceClock puts into IndTime for a day count above 0.
    static QString DeviceClockText(double value);

public slots:
    void FormResize();
    void PageControl1Change();
    void Timer1Timer();
    void btnOpenClick();
    void btnSaveClick();
    void btnReadClick();
    void btnWriteClick();
    void btnReadFullClick();
    void btnSaveFullClick();
    void btnSetTimeClick();
    void cmbPrintChange();
    // In ServiceTools.cpp.
    void btnFindDevicesClick();
    void btnCompareSnapshotsClick();
    // In MainFormLog.cpp.
    void btnOperationsLogClick();
    QDialog* OperationsLogWindow() const { return opLogWindow_; }

public:
    // A file given on the command line or by the desktop, opened as Open would: a .prn on the
    // print page, an .ind on the indicators page, anything else as a snapshot; false when it
    // did not load (told as Open tells it).
    bool OpenGivenFile(const QString& file);
    void GridPrintSelectCell(int ACol, int ARow, bool& CanSelect);
    void EEP1StartReadWrite(bool TheRead);
    void EEP1ProgressReadWrite();
    void EEP1CompleteReadWrite(bool Error);
    void EEP1ErrorOpenPort();
    void EEP1NoAnswerDevice();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void FormCreate();
    void bindDevice();
    // Mouse wheel over the in-cell list: scroll the grid instead. True when consumed.
    bool ApplicationEvents1Message(QObject* watched, QEvent* event);
    bool belongsToPrintList(QObject* object) const;
    void layPrintList(int col, int row);
    // Runs a handler body; a port error raised inside is shown instead of leaving the handler.
    template <class F>
    void guarded(F&& body);
    // A transfer button's click: while a transfer runs the button only stops it, and only when
    // it is the button that started it; otherwise `start` runs (guarded).
    template <class F>
    void transferButton(bool (*stoppedByThisButton)(int code), F&& start);
    // Stops a running transfer and waits for its end; no handler runs afterwards.
    void stopDevice();
    // stopDevice, then EEP1 goes.
    void shutDownDevice();
    // The in-cell list and its drop-down: the widgets a wheel may reach it through.
    QList<QWidget*> printListWidgets() const;
    int activePage() const;
    // Reads `file` into the part of the image that `page` shows (a whole snapshot on the other
    // pages) and shows it; false, with the message, and the page as it was, when it does not load.
    bool openFileOnPage(int page, const QString& file);
    // The port that did not open, by name, and where the window chooses another.
    QString portOpenMessage(const QString& systemText) const;
    // The files a page keeps its part of the image in: the print template, the indicators, the
    // tables as text; a whole image on the main page.
    static cfg::FileRequest pageFiles(int page);
    cfg::ImageSpan image();

    // ---- the operations log (MainFormLog.cpp)
    // Appends one event; a failure stands in OpLogState until an append goes through.
    void logEvent(const QString& event, const std::vector<std::pair<QString, QString>>& fields);
    // The end of a transfer of the analyser: a write or a snapshot read.
    void logTransferEnd(int code, bool error);
    // A write that did not start (identification, a check of the page): why.
    void logWriteNotStarted(const QString& why);
    // The fields every event about the analyser carries.
    std::vector<std::pair<QString, QString>> deviceFields() const;
    // What a write is about to put where: the area and the file its content came from.
    QString writeArea_;
    QString writeSource_;
    std::uint8_t writeType_ = 0;
    // The files the areas' content was last loaded from (page → path); empty: edited or read.
    std::map<int, QString> areaSource_;
    QString lastShownError_;  // the last message shown, for the log of what failed
    QDialog* opLogWindow_ = nullptr;

    cfg::UserDialogs* dialogs_ = nullptr;
    std::unique_ptr<cfg::UserDialogs> ownDialogs_;
    QString programFolder_;
    std::function<QDateTime()> now_;
    std::function<QString()> listPorts_;
    bool closing_ = false;
    // The end of a transfer is being handled (its box is open, EndAccess is under way): the
    // transfer buttons start nothing meanwhile.
    bool ending_ = false;
    eep::TransferPace pace_;
    // Gauge and time left follow the transfer at least once a second, also while it redoes
    // exchanges and no progress call comes; it reads the worker's count and never waits for it.
    QTimer* paceTimer_ = nullptr;
    void showPace();
    // Widest cell of each column of a table, set by ShowTable: the least width FormResize gives.
    std::map<const TColorStringGrid*, std::vector<int>> contentWidths_;
    static constexpr int kCellTextMargin = 4;
    QElapsedTimer transferClock_;
    bool printListOpen_ = false;
    int printListCol_ = 0;
    int printListRow_ = 0;
};
