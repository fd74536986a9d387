#pragma once
// "Найти приборы": searches a range of device numbers on the chosen port, with progress and a
// stop button, lists the analysers that answered and hands back the one the user chooses.

#include "BusScan.h"

#include <QDialog>

#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace cfg {

class ScanDialog : public QDialog {
    Q_OBJECT
public:
    ScanDialog(const QString& port, QWidget* parent = nullptr);
    ~ScanDialog() override;

    QSpinBox* spinFrom = nullptr;
    QSpinBox* spinTo = nullptr;
    QPushButton* btnScan = nullptr;  // "Найти" / "Остановить"
    QProgressBar* gauge = nullptr;
    QListWidget* listFound = nullptr;  // one row per analyser found
    QLabel* lblStatus = nullptr;
    QPushButton* btnChoose = nullptr;  // "Выбрать": closes with the current row's device
    QPushButton* btnClose = nullptr;

    // Read time-out for each number of the next search.
    int timeoutMs = kScanTimeoutMs;

    bool scanning() const { return scan_ != nullptr; }
    const std::vector<FoundAnalyser>& found() const { return found_; }
    // The device number chosen when the dialog was accepted; -1 otherwise.
    int chosenDevice() const { return chosen_; }

    void startScan();
    void stopScan();

protected:
    void reject() override;

private:
    void stepScan();
    void finishScan(const QString& status);
    void choose();

    QString port_;
    std::unique_ptr<BusScan> scan_;
    std::vector<FoundAnalyser> found_;
    int chosen_ = -1;
};

// A found analyser as the list shows it: "Прибор 7: Мовена-47 (байт типа 3, класс 3)".
QString FoundAnalyserText(const FoundAnalyser& f);

}  // namespace cfg
