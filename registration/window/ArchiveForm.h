#pragma once
// The archive window: searches the measurement archive (the station's, or the lab server's
// when one is set) by sample, dates, station and analyser, shows the rows with the journal's
// columns, charts them with the journal's chart window and exports them for a LIMS.

#include "ArchiveRow.h"
#include "LabServer.h"

#include <QLocale>
#include <QPrinter>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TColorStringGrid;

namespace tarvo {

class TDialogs;
namespace chart {
class ChartForm;
}

struct ArchiveFormOptions {
    QString archivePath;
    archive::ServerSettings server;  // not configured: the station archive only
    QStringList captions;            // the journal's column captions 0..31
    QLocale locale;
    TDialogs* dialogs = nullptr;     // not owned
    std::function<std::unique_ptr<QPrinter>()> currentPrinter;
};

class ArchiveForm : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveForm(ArchiveFormOptions options, QWidget* parent = nullptr);
    ~ArchiveForm() override;

    QLineEdit* edSample = nullptr;
    QCheckBox* cbExact = nullptr;
    QCheckBox* cbPeriod = nullptr;
    QDateEdit* deFrom = nullptr;
    QDateEdit* deTo = nullptr;
    QLineEdit* edStation = nullptr;
    QSpinBox* seDevice = nullptr;  // -1: any analyser
    QCheckBox* cbServer = nullptr;
    QPushButton* btnFind = nullptr;
    QPushButton* btnChart = nullptr;
    QPushButton* btnCsv = nullptr;
    QPushButton* btnCsvC = nullptr;
    QPushButton* btnJournal = nullptr;
    QLabel* lbFound = nullptr;
    TColorStringGrid* Grid = nullptr;

    // Runs the search the controls describe; false when it failed (the reason is shown).
    bool Find();
    const std::vector<archive::ArchiveRow>& Rows() const { return rows_; }
    chart::ChartForm* ChartWindow() const { return chart_; }
    // Exports the rows found to the file (the dialog is skipped when a name is given).
    bool ExportCsv(bool russian, const QString& path = QString());
    bool ExportJournal(const QString& path = QString());
    void ShowChart();

private:
    bool save(const QString& givenPath, const QString& suggested, const QByteArray& bytes);

    ArchiveFormOptions options_;
    std::vector<archive::ArchiveRow> rows_;
    chart::ChartForm* chart_ = nullptr;
};

}  // namespace tarvo
