/*
 * Find turns the filter controls into an archive query, runs it against either the lab server or
 * the station's own archive file, and keeps the result twice: in rows_ and as text in Grid. The
 * exports format rows_, while the chart is handed Grid, so a search has to refresh both together.
 * The chart and export buttons stay disabled until a search has found something. Both exports end
 * in save, which settles the path, writes the bytes and reports a failure.
 */
#include "ArchiveForm.h"

#include "ArchiveExport.h"
#include "ChartForm.h"
#include "ClGrid.h"
#include "Dialogs.h"
#include "ResultCapture.h"
#include "SafeSave.h"
#include "StationArchive.h"
#include "Tarvo2Settings.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// The archive window's grid holds the rows as the journal does: date and time in the journal's
// locale, so the chart reads them as it reads the journal.
QStringList GridRow(const archive::ArchiveRow& r, int number, const QLocale& locale)
{
    // Column 0 takes the running number, so archived cell i lands in column i + 1. value(i) gives
    // an empty string past the end of the list, which pads a short record to full width and keeps
    // the indexed writes below within the list.
    QStringList cells;
    cells << QString::number(number);
    for (int i = 0; i < archive::kCellCount; ++i)
        cells << r.cells.value(i);
    cells[kSampleColumn] = r.sample;
    // Without a valid capture time the date and time columns keep the text that came with the
    // archived cells.
    if (r.capturedAt.isValid()) {
        cells[kDateColumn] = locale.toString(r.capturedAt.date(), JournalDateFormat(locale));
        cells[kTimeColumn] = locale.toString(r.capturedAt.time(), JournalTimeFormat(locale));
    }
    return cells;
}

}  // namespace

ArchiveForm::ArchiveForm(ArchiveFormOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window), options_(std::move(options))
{
    setObjectName(QStringLiteral("ArchiveForm"));
    setWindowTitle(QStringLiteral("Архив измерений"));
    resize(900, 560);

    edSample = new QLineEdit(this);
    edSample->setObjectName(QStringLiteral("edSample"));
    edSample->setPlaceholderText(QStringLiteral("начало названия пробы"));
    cbExact = new QCheckBox(QStringLiteral("Название целиком"), this);
    cbPeriod = new QCheckBox(QStringLiteral("За период с"), this);
    // addMonths keeps to real dates: three months before 31 May is the last day of February.
    deFrom = new QDateEdit(QDate::currentDate().addMonths(-3), this);
    deTo = new QDateEdit(QDate::currentDate(), this);
    // The dates start disabled by hand because toggled fires only on a change, and the period box
    // begins unchecked.
    for (QDateEdit* d : {deFrom, deTo}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setEnabled(false);
    }
    connect(cbPeriod, &QCheckBox::toggled, deFrom, &QWidget::setEnabled);
    connect(cbPeriod, &QCheckBox::toggled, deTo, &QWidget::setEnabled);
    edStation = new QLineEdit(this);
    edStation->setPlaceholderText(QStringLiteral("все станции"));
    seDevice = new QSpinBox(this);
    // The spin box shows its special text only at the minimum, so -1 must stay the lower bound for
    // "все" to appear.
    seDevice->setRange(-1, 65535);
    seDevice->setSpecialValueText(QStringLiteral("все"));
    seDevice->setValue(-1);
    cbServer = new QCheckBox(QStringLiteral("На сервере лаборатории"), this);
    // With no server configured the box is both cleared and locked, which sends Find to the
    // station archive.
    cbServer->setEnabled(options_.server.Configured());
    cbServer->setChecked(options_.server.Configured());
    btnFind = new QPushButton(QStringLiteral("Найти"), this);
    btnFind->setDefault(true);
    // Find's result can be dropped here, as it has already shown any error itself.
    connect(btnFind, &QPushButton::clicked, this, [this] { Find(); });
    connect(edSample, &QLineEdit::returnPressed, this, [this] { Find(); });

    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("Проба:"), this), 0, 0);
    filters->addWidget(edSample, 0, 1);
    filters->addWidget(cbExact, 0, 2);
    filters->addWidget(cbPeriod, 0, 3);
    filters->addWidget(deFrom, 0, 4);
    filters->addWidget(new QLabel(QStringLiteral("по"), this), 0, 5);
    filters->addWidget(deTo, 0, 6);
    filters->addWidget(new QLabel(QStringLiteral("Станция:"), this), 1, 0);
    filters->addWidget(edStation, 1, 1);
    filters->addWidget(new QLabel(QStringLiteral("Прибор:"), this), 1, 3);
    filters->addWidget(seDevice, 1, 4);
    filters->addWidget(cbServer, 1, 5, 1, 2);
    filters->addWidget(btnFind, 0, 7, 2, 1);

    Grid = new TColorStringGrid(this);
    Grid->setObjectName(QStringLiteral("ArchiveGrid"));
    Grid->SetColCount(kColumnCount);
    // Row 0 holds the captions; Find replaces rows from 1 on, so they survive each search.
    Grid->SetRowCount(2);
    Grid->SetRowCells(0, options_.captions);

    lbFound = new QLabel(this);
    btnChart = new QPushButton(QStringLiteral("График"), this);
    btnCsv = new QPushButton(QStringLiteral("Экспорт CSV…"), this);
    btnCsv->setToolTip(QStringLiteral("UTF-8 с BOM, разделитель «;», десятичная запятая"));
    btnCsvC = new QPushButton(QStringLiteral("CSV с точкой…"), this);
    btnCsvC->setToolTip(QStringLiteral("разделитель «,», десятичная точка"));
    btnJournal = new QPushButton(QStringLiteral("В файл журнала…"), this);
    connect(btnChart, &QPushButton::clicked, this, [this] { ShowChart(); });
    connect(btnCsv, &QPushButton::clicked, this, [this] { ExportCsv(true); });
    connect(btnCsvC, &QPushButton::clicked, this, [this] { ExportCsv(false); });
    connect(btnJournal, &QPushButton::clicked, this, [this] { ExportJournal(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbFound, 1);
    for (QPushButton* b : {btnChart, btnCsv, btnCsvC, btnJournal}) {
        b->setEnabled(false);
        buttons->addWidget(b);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(Grid, 1);
    layout->addLayout(buttons);
}

ArchiveForm::~ArchiveForm() = default;

bool ArchiveForm::Find()
{
    archive::ArchiveFilter f;
    f.sample = edSample->text();
    f.exact = cbExact->isChecked();
    // Unless the period is ticked, from and to keep their default values and the dates on screen
    // play no part.
    if (cbPeriod->isChecked()) {
        f.from = deFrom->date();
        f.to = deTo->date();
    }
    f.station = edStation->text().trimmed();
    f.device = seDevice->value();
    QString error;
    std::vector<archive::ArchiveRow> rows;
    // Each source is a local object, opened for this one search and destroyed at the end of its
    // branch.
    if (cbServer->isChecked() && options_.server.Configured()) {
        archive::LabServer server(options_.server);
        if (server.Connect(&error))
            rows = server.Query(f, &error);
    } else {
        archive::StationArchive store(options_.archivePath);
        if (store.Open(&error))
            rows = store.Query(f, &error);
    }
    // Only the error text tells failure from an empty result. On failure the previous rows_ and
    // grid stay as they were, since the new rows are still in a local.
    if (!error.isEmpty()) {
        if (options_.dialogs)
            options_.dialogs->ShowError(this, QStringLiteral("Поиск в архиве не выполнен:\n") + error);
        return false;
    }
    rows_ = std::move(rows);
    std::vector<QStringList> grid;
    // One extra place is for the closing empty row: 3 hits fill grid rows 1 to 3 and row 4 is
    // blank.
    grid.reserve(rows_.size() + 1);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        grid.push_back(GridRow(rows_[i], int(i) + 1, options_.locale));
    // The chart reads the grid as a journal: its last row is the (empty) entry row.
    grid.push_back(QStringList());
    Grid->SetRows(1, std::move(grid));
    lbFound->setText(QStringLiteral("Найдено измерений: %1").arg(rows_.size()));
    // A search without hits disables the buttons again, even if an earlier one had enabled them.
    for (QPushButton* b : {btnChart, btnCsv, btnCsvC, btnJournal})
        b->setEnabled(!rows_.empty());
    return true;
}

bool ArchiveForm::save(const QString& givenPath, const QString& suggested, const QByteArray& bytes)
{
    QString path = givenPath;
    if (path.isEmpty() && options_.dialogs)
        path = options_.dialogs->SaveFileName(this, suggested);
    // No path means the dialog gave none or there are no dialogs to ask with; nothing is written
    // and no message appears.
    if (path.isEmpty())
        return false;
    QString error;
    if (!ardvik::SaveFileSafely(path, bytes, &error)) {
        if (options_.dialogs)
            options_.dialogs->ShowError(this, QStringLiteral("Ошибка записи файла\n") + QDir::toNativeSeparators(path)
                                                  + QStringLiteral("\n") + error);
        return false;
    }
    return true;
}

bool ArchiveForm::ExportCsv(bool russian, const QString& path)
{
    // The CSV bytes are built as an argument, before save opens its dialog, so the file holds the
    // rows as they were when the export began.
    return save(path, QStringLiteral("Архив.csv"),
                archive::FormatCsv(rows_, russian ? archive::CsvStyle::Russian : archive::CsvStyle::C));
}

bool ArchiveForm::ExportJournal(const QString& path)
{
    return save(path, QStringLiteral("Архив.txt"), archive::FormatJournalRows(rows_));
}

void ArchiveForm::ShowChart()
{
    // The chart window is made on first use and reused afterwards. It gets a pointer to Grid
    // rather than a copy, and as a child of this form it is deleted with it.
    if (!chart_) {
        chart::ChartFormOptions o;
        o.grid = Grid;
        o.locale = options_.locale;
        o.dialogs = options_.dialogs;
        o.currentPrinter = options_.currentPrinter;
        o.journalName = [] { return QStringLiteral("Архив измерений"); };
        // This window has no menu for hiding columns, so all 32 flags are true.
        o.shownColumns = [] {
            std::array<bool, 32> shown{};
            shown.fill(true);
            return shown;
        };
        chart_ = new chart::ChartForm(std::move(o), this);
    }
    // show alone does nothing for a window already open behind others; raise and activateWindow
    // bring it forward.
    chart_->show();
    chart_->raise();
    chart_->activateWindow();
}

}  // namespace tarvo
