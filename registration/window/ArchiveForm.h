#pragma once
// The archive window: searches the measurement archive (the station's by default, or the lab
// server's when one is set and ticked) by sample, dates, station and analyser, shows the rows
// a page at a time with the journal's columns, charts the page with the journal's chart window
// and exports every row found for a LIMS. Searches and exports run on threads of their own, so
// the capture on the window's thread never waits for them.

#include "ArchiveQuery.h"
#include "ArchiveRow.h"
#include "LabServer.h"

#include <QDate>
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

namespace archive {
class ArchiveSearch;
enum class ExportFormat;
}  // namespace archive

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
    QDate today;                     // the default period ends here; invalid: the computer's date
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
    QPushButton* btnPrevious = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnChart = nullptr;
    QPushButton* btnCsv = nullptr;
    QPushButton* btnCsvC = nullptr;
    QPushButton* btnJournal = nullptr;
    QLabel* lbFound = nullptr;   // "Найдено: N"
    QLabel* lbPage = nullptr;    // the rows of the page among those found
    QLabel* lbExport = nullptr;  // how the export goes
    TColorStringGrid* Grid = nullptr;

    // Starts the search the controls describe; its first page and count follow (PageShown).
    void Find();
    // The page after or before the one shown.
    void NextPage();
    void PreviousPage();
    bool Searching() const { return pageTicket_ != 0 || countTicket_ != 0; }
    // The rows of the page shown, and the number of the first among all found (from 0).
    const std::vector<archive::ArchiveRow>& Rows() const { return page_.rows; }
    qint64 PageOffset() const { return offset_; }
    // The rows the search found; -1 until counted.
    qint64 FoundCount() const { return count_; }
    chart::ChartForm* ChartWindow() const { return chart_; }
    // Exports every row the search shown found (the dialog is skipped when a name is given;
    // otherwise its filter chosen decides perValue); false when nothing was started.
    bool ExportCsv(bool russian, const QString& path = QString(), bool perValue = false);
    bool ExportJournal(const QString& path = QString());
    bool Exporting() const { return exportTicket_ != 0; }
    void ShowChart();

signals:
    // A page of the search is in the grid, or the search failed (its reason shown).
    void PageShown();
    void ExportEnded(bool saved);

private:
    void request(archive::PageDirection direction, bool count);
    void showPage(quint64 ticket, const archive::ArchivePage& page, const QString& error);
    void showCount(quint64 ticket, qint64 count, const QString& error);
    void exportEnded(quint64 ticket, qint64 rows, const QString& error);
    bool startExport(archive::ExportFormat format, const QString& path);
    // Every column as wide as its caption and the widest cell of the page.
    void fitColumns();
    void enableButtons();

    ArchiveFormOptions options_;
    std::unique_ptr<archive::ArchiveSearch> search_;
    std::unique_ptr<archive::ArchiveSearch> exporter_;
    // The search shown: what the page buttons turn and the exports write.
    archive::ArchiveFilter filter_;
    archive::ArchiveSource source_ = archive::ArchiveSource::Station;
    bool searched_ = false;
    quint64 pageTicket_ = 0;
    quint64 countTicket_ = 0;
    quint64 exportTicket_ = 0;
    archive::PageDirection direction_ = archive::PageDirection::First;
    archive::ArchivePage page_;
    qint64 offset_ = 0;
    qint64 count_ = -1;
    chart::ChartForm* chart_ = nullptr;
};

}  // namespace tarvo
