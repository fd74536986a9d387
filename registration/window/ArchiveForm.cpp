/*
 * Runs the archive window: takes the search criteria, shows the rows found a page at a time in a
 * grid, and exports or charts them. Find copies the criteria into filter_ and source_, and both
 * paging and exports work from that copy. Answers come as signals with a ticket; one whose ticket
 * is not the one kept is dropped, and a ticket is set to 0 once its answer is in. page_ and
 * offset_ describe the rows on screen and change only when a page arrives without an error.
 * enableButtons derives the buttons' state from these fields, so it has to follow their changes.
 */
#include "ArchiveForm.h"

#include "ArchiveSearch.h"
#include "ChartForm.h"
#include "ClGrid.h"
#include "Dialogs.h"
#include "FlowLayout.h"
#include "ResultCapture.h"
#include "ScreenFit.h"
#include "Tarvo2Settings.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo {

namespace {

// The archive window's grid holds the rows as the journal does: date and time in the journal's
// locale, so the chart reads them as it reads the journal.
QStringList GridRow(const archive::ArchiveRow& r, qint64 number, const QLocale& locale)
{
    QStringList cells;
    cells << QString::number(number);
    // Column 0 is the running number, so archive cell i lands in grid column i + 1. Missing cells
    // come out empty, which keeps the columns in place.
    for (int i = 0; i < archive::kCellCount; ++i)
        cells << r.cells.value(i);
    cells[kSampleColumn] = r.sample;
    // Without a valid capture time the date and time columns keep what the archived cells held.
    if (r.capturedAt.isValid()) {
        cells[kDateColumn] = locale.toString(r.capturedAt.date(), JournalDateFormat(locale));
        cells[kTimeColumn] = locale.toString(r.capturedAt.time(), JournalTimeFormat(locale));
    }
    return cells;
}

// The grid draws a cell's text 2 pixels in from the left and a line at the right.
constexpr int kCellTextMargin = 4;

}  // namespace

ArchiveForm::ArchiveForm(ArchiveFormOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window), options_(std::move(options))
{
    setObjectName(QStringLiteral("ArchiveForm"));
    setWindowTitle(QStringLiteral("Архив измерений"));

    // The options argument has been moved from by now, so only options_ may be read here. Pages
    // and counts come from one search object and exports from the other, and each one's tickets
    // are compared only with its own.
    search_ = std::make_unique<archive::ArchiveSearch>(options_.archivePath, options_.server);
    exporter_ = std::make_unique<archive::ArchiveSearch>(options_.archivePath, options_.server);
    connect(search_.get(), &archive::ArchiveSearch::PageFound, this, &ArchiveForm::showPage);
    connect(search_.get(), &archive::ArchiveSearch::Counted, this, &ArchiveForm::showCount);
    connect(exporter_.get(), &archive::ArchiveSearch::ExportProgress, this, [this](quint64 ticket, qint64 rows) {
        if (ticket == exportTicket_)
            lbExport->setText(QStringLiteral("Выгружено строк: %1").arg(options_.locale.toString(rows)));
    });
    connect(exporter_.get(), &archive::ArchiveSearch::Exported, this, &ArchiveForm::exportEnded);

    // By default the station's own archive over the last three months: the search a station
    // needs most, and one that stays small however many years the archive holds.
    const QDate today = options_.today.isValid() ? options_.today : QDate::currentDate();
    edSample = new QLineEdit(this);
    edSample->setObjectName(QStringLiteral("edSample"));
    edSample->setPlaceholderText(QStringLiteral("начало названия пробы"));
    cbExact = new QCheckBox(QStringLiteral("Название целиком"), this);
    cbPeriod = new QCheckBox(QStringLiteral("За период с"), this);
    cbPeriod->setChecked(true);
    deFrom = new QDateEdit(today.addMonths(-3), this);
    deTo = new QDateEdit(today, this);
    for (QDateEdit* d : {deFrom, deTo}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        appstart::FitDateBox(d);
        // The box was ticked before this connection, so toggled does not fire for that; the new
        // date boxes are enabled from the start anyway.
        connect(cbPeriod, &QCheckBox::toggled, d, &QWidget::setEnabled);
    }
    deFrom->setAccessibleName(QStringLiteral("Период с"));
    deTo->setAccessibleName(QStringLiteral("Период по"));
    edStation = new QLineEdit(this);
    edStation->setPlaceholderText(QStringLiteral("все станции"));
    seDevice = new QSpinBox(this);
    // -1 is the minimum, where a spin box shows its special text. Find passes this -1 on as the
    // device number.
    seDevice->setRange(-1, 65535);
    seDevice->setSpecialValueText(QStringLiteral("все"));
    seDevice->setValue(-1);
    cbServer = new QCheckBox(QStringLiteral("На сервере лаборатории"), this);
    cbServer->setEnabled(options_.server.Configured());
    cbServer->setChecked(false);
    btnFind = new QPushButton(QStringLiteral("Найти"), this);
    btnFind->setDefault(true);
    connect(btnFind, &QPushButton::clicked, this, [this] { Find(); });
    connect(edSample, &QLineEdit::returnPressed, this, [this] { Find(); });

    // The filters in groups that wrap as a whole: two rows where the window is 900 pixels
    // across, three on a screen of 1024×600 at 150 %.
    auto* lbSample = new QLabel(QStringLiteral("Проба:"), this);
    lbSample->setBuddy(edSample);
    auto* lbStation = new QLabel(QStringLiteral("Станция:"), this);
    lbStation->setBuddy(edStation);
    auto* lbDevice = new QLabel(QStringLiteral("Прибор:"), this);
    lbDevice->setBuddy(seDevice);
    // Room for the hints.
    for (QLineEdit* e : {edSample, edStation})
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(e->placeholderText()) + 16);
    auto* filters = new appstart::FlowLayout;
    const auto group = [this](std::initializer_list<QWidget*> widgets) { return appstart::ControlGroup(this, widgets); };
    filters->addWidget(group({lbSample, edSample, cbExact}));
    filters->addWidget(group({cbPeriod, deFrom, new QLabel(QStringLiteral("по"), this), deTo}));
    filters->addWidget(group({lbStation, edStation}));
    filters->addWidget(group({lbDevice, seDevice}));
    filters->addWidget(group({cbServer, btnFind}));

    Grid = new TColorStringGrid(this);
    Grid->setObjectName(QStringLiteral("ArchiveGrid"));
    Grid->setAccessibleName(QStringLiteral("Найденные измерения"));
    Grid->SetColCount(kColumnCount);
    // Row 0 takes the captions, and row 1 is the blank row that an empty result leaves too.
    // fitColumns measures the captions, so they go in first.
    Grid->SetRowCount(2);
    Grid->SetRowCells(0, options_.captions);
    fitColumns();

    lbFound = new QLabel(this);
    lbFound->setObjectName(QStringLiteral("lbFound"));
    lbPage = new QLabel(this);
    lbPage->setObjectName(QStringLiteral("lbPage"));
    lbExport = new QLabel(this);
    lbExport->setObjectName(QStringLiteral("lbExport"));
    btnPrevious = new QPushButton(QStringLiteral("Предыдущие %1").arg(archive::kPageRows), this);
    btnNext = new QPushButton(QStringLiteral("Следующие %1").arg(archive::kPageRows), this);
    connect(btnPrevious, &QPushButton::clicked, this, [this] { PreviousPage(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { NextPage(); });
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
    auto* pages = new QHBoxLayout;
    pages->addWidget(btnPrevious);
    pages->addWidget(btnNext);
    pages->addWidget(lbPage);
    pages->addStretch(1);
    pages->addWidget(lbFound);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbExport, 1);
    for (QPushButton* b : {btnChart, btnCsv, btnCsvC, btnJournal})
        buttons->addWidget(b);
    // Sets the state of all six buttons, so it must come after the last of them is created.
    enableButtons();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(Grid, 1);
    layout->addLayout(pages);
    layout->addLayout(buttons);
    appstart::ResizeToScreen(this, QSize(900, 560));
}

// Defined here because deleting through the unique_ptr members needs the complete type of
// ArchiveSearch.
ArchiveForm::~ArchiveForm() = default;

void ArchiveForm::Find()
{
    archive::ArchiveFilter f;
    f.sample = edSample->text();
    f.exact = cbExact->isChecked();
    // With the box off, from and to keep the values of a new filter, and the dates in the boxes
    // are not used.
    if (cbPeriod->isChecked()) {
        f.from = deFrom->date();
        f.to = deTo->date();
    }
    f.station = edStation->text().trimmed();
    f.device = seDevice->value();
    // Later edits to the fields take effect only with the next Find; otherwise turning a page
    // could mix the rows of two different searches.
    filter_ = f;
    source_ = cbServer->isChecked() && options_.server.Configured() ? archive::ArchiveSource::Server
                                                                     : archive::ArchiveSource::Station;
    searched_ = true;
    count_ = -1;
    lbFound->setText(QStringLiteral("Идёт поиск…"));
    request(archive::PageDirection::First, true);
}

void ArchiveForm::NextPage()
{
    // A Next request starts from the last row shown, and an empty page has none.
    if (searched_ && page_.hasNext && !page_.rows.empty())
        request(archive::PageDirection::Next, false);
}

void ArchiveForm::PreviousPage()
{
    // An empty page has no first row to go back from, so the first page of the search is fetched
    // again instead.
    if (searched_ && page_.hasPrevious)
        request(page_.rows.empty() ? archive::PageDirection::First : archive::PageDirection::Previous, false);
}

void ArchiveForm::request(archive::PageDirection direction, bool count)
{
    archive::PageRequest r;
    r.filter = filter_;
    r.direction = direction;
    r.from = direction == archive::PageDirection::Next ? page_.last : page_.first;
    direction_ = direction;
    pageTicket_ = search_->Find(r, source_, count);
    // One ticket covers both the page and the count. Turning a page leaves countTicket_ alone, so
    // a count still under way is accepted when it comes.
    if (count)
        countTicket_ = pageTicket_;
    enableButtons();
}

void ArchiveForm::showPage(quint64 ticket, const archive::ArchivePage& page, const QString& error)
{
    if (ticket != pageTicket_)
        return;  // a newer request has taken its place
    pageTicket_ = 0;
    if (!error.isEmpty()) {
        // This was the first page of a new search, so the whole search is given up; clearing
        // countTicket_ makes showCount drop its count. After a failed page turn, page_ and offset_
        // still match the rows on screen, and the user can try again.
        if (ticket == countTicket_) {
            countTicket_ = 0;
            searched_ = false;
            lbFound->clear();
        }
        enableButtons();
        if (options_.dialogs)
            options_.dialogs->ShowError(this, QStringLiteral("Поиск в архиве не выполнен:\n") + error);
        emit PageShown();
        return;
    }
    // offset_ is the number of rows before the page, and it must be worked out before page_ is
    // replaced: going forward adds the size of the page being left, going back takes off the size
    // of the one that arrived. With pages of 100 rows, two steps forward give 100 and 200, and one
    // back gives 100. A page with nothing before it sets offset_ to 0, whatever the sum would be.
    switch (direction_) {
    case archive::PageDirection::First: offset_ = 0; break;
    case archive::PageDirection::Next: offset_ += qint64(page_.rows.size()); break;
    case archive::PageDirection::Previous:
        offset_ = page.hasPrevious ? std::max<qint64>(0, offset_ - qint64(page.rows.size())) : 0;
        break;
    }
    page_ = page;
    std::vector<QStringList> grid;
    grid.reserve(page_.rows.size() + 1);
    for (std::size_t i = 0; i < page_.rows.size(); ++i)
        grid.push_back(GridRow(page_.rows[i], offset_ + qint64(i) + 1, options_.locale));
    // The chart reads the grid as a journal: its last row is the (empty) entry row.
    grid.push_back(QStringList());
    Grid->SetRows(1, std::move(grid));
    fitColumns();
    lbPage->setText(page_.rows.empty() ? QString()
                                       : QStringLiteral("Строки %1–%2")
                                             .arg(options_.locale.toString(offset_ + 1),
                                                  options_.locale.toString(offset_ + qint64(page_.rows.size()))));
    enableButtons();
    emit PageShown();
}

void ArchiveForm::showCount(quint64 ticket, qint64 count, const QString& error)
{
    if (ticket != countTicket_)
        return;
    countTicket_ = 0;
    if (count < 0) {
        lbFound->clear();
        if (options_.dialogs)
            options_.dialogs->ShowError(this, QStringLiteral("Число найденных измерений не получено:\n") + error);
        return;
    }
    count_ = count;
    lbFound->setText(QStringLiteral("Найдено: %1").arg(options_.locale.toString(count)));
    enableButtons();
}

void ArchiveForm::enableButtons()
{
    const bool turning = pageTicket_ != 0;
    btnPrevious->setEnabled(searched_ && !turning && page_.hasPrevious);
    btnNext->setEnabled(searched_ && !turning && page_.hasNext);
    btnChart->setEnabled(!page_.rows.empty());
    // The chart needs rows on screen, an export only a search that found something: count_ can say
    // so even when the page shown is empty.
    const bool found = searched_ && (!page_.rows.empty() || count_ > 0);
    // One export at a time: these stay off until exportEnded clears the ticket.
    for (QPushButton* b : {btnCsv, btnCsvC, btnJournal})
        b->setEnabled(found && exportTicket_ == 0);
}

void ArchiveForm::fitColumns()
{
    const QFontMetrics metrics(Grid->font());
    for (int c = 0; c < Grid->ColCount(); ++c) {
        int widest = 0;
        for (int r = 0; r < Grid->RowCount(); ++r)
            widest = std::max(widest, metrics.horizontalAdvance(Grid->CellView(c, r).trimmed().toString()));
        // Outer blanks are not measured, and narrow columns stop at half the default width: if the
        // default is 64, a widest text of 20 needs 24 but gets 32, and one of 60 gets 64.
        const int width = std::max(widest + kCellTextMargin, Grid->DefaultColWidth() / 2);
        if (Grid->ColWidths(c) != width)
            Grid->SetColWidths(c, width);
    }
}

bool ArchiveForm::startExport(archive::ExportFormat format, const QString& path)
{
    // An empty path means that no file was chosen. The ticket is tested here too, because the
    // export methods can be called without the buttons, which are off during an export.
    if (path.isEmpty() || !searched_ || exportTicket_ != 0)
        return false;
    exportTicket_ = exporter_->Export(filter_, source_, format, path);
    lbExport->setText(QStringLiteral("Идёт выгрузка…"));
    enableButtons();
    return true;
}

void ArchiveForm::exportEnded(quint64 ticket, qint64 rows, const QString& error)
{
    if (ticket != exportTicket_)
        return;
    // Cleared before the error box, so a new export can be started whether this one succeeded or
    // not.
    exportTicket_ = 0;
    enableButtons();
    if (!error.isEmpty()) {
        lbExport->clear();
        if (options_.dialogs)
            options_.dialogs->ShowError(this, error);
        emit ExportEnded(false);
        return;
    }
    lbExport->setText(QStringLiteral("Сохранено строк: %1").arg(options_.locale.toString(rows)));
    emit ExportEnded(true);
}

bool ArchiveForm::ExportCsv(bool russian, const QString& path, bool perValue)
{
    QString target = path;
    // The dialog gets the address of perValue and may change it, so the format is chosen only
    // afterwards. A path given by the caller skips the dialog, and perValue then counts as passed.
    if (target.isEmpty() && options_.dialogs)
        target = options_.dialogs->SaveCsvFileName(this, QStringLiteral("Архив.csv"), &perValue);
    // The line per value is one form for both buttons: a LIMS reads it in the C style.
    return startExport(perValue  ? archive::ExportFormat::CsvLong
                       : russian ? archive::ExportFormat::CsvRussian
                                 : archive::ExportFormat::CsvC,
                       target);
}

bool ArchiveForm::ExportJournal(const QString& path)
{
    QString target = path;
    if (target.isEmpty() && options_.dialogs)
        target = options_.dialogs->SaveFileName(this, QStringLiteral("Архив.txt"));
    return startExport(archive::ExportFormat::Journal, target);
}

void ArchiveForm::ShowChart()
{
    // Built on first use and shown again after that. The chart gets a pointer to Grid, not a copy
    // of its rows, and as a child of this form it is deleted with it.
    if (!chart_) {
        chart::ChartFormOptions o;
        o.grid = Grid;
        o.locale = options_.locale;
        o.dialogs = options_.dialogs;
        o.currentPrinter = options_.currentPrinter;
        o.journalName = [] { return QStringLiteral("Архив измерений"); };
        o.shownColumns = [] {
            std::array<bool, 32> shown{};
            shown.fill(true);
            return shown;
        };
        chart_ = new chart::ChartForm(std::move(o), this);
    }
    chart_->show();
    chart_->raise();
    chart_->activateWindow();
}

}  // namespace tarvo
