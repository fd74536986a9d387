// TForm1's pages: texts, page and button states, layout, the model class and what the pages show
// of the memory image (version, print template, indicators, tables, the in-cell list).
#include "MainForm.h"

#include "ClGrid.h"
#include "DeviceClock.h"
#include "EEP.h"
#include "ExtIndication.h"
#include "ListAdapters.h"
#include "ModelClass.h"
#include "MyConsts.h"
#include "PortList.h"
#include "PrintTemplate.h"
#include "RingTable.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace {

using MyConsts::T;

// The user's short time format, hours and minutes only.
QString shortTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Strips the seconds with the separator before them and any fraction after them: "HH:mm:ss"
    // becomes "HH:mm". A format without seconds passes unchanged.
    format.remove(QRegularExpression(QStringLiteral("[.:]?s+(\\.z+)?")));
    return format;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts, pages, layout

void TForm1::SetCaptions()
{
    using namespace MyConsts;
    setWindowTitle(T(sFormCaption));
    GridPrint->SetCells(1, 0, T(sGridPrintText));
    GridPrint->SetCells(2, 0, T(sGridPrintParam));
    FillPrintList(cmbPrint);
    btnOpen->setText(T(sBtnOpen));
    btnSave->setText(T(sBtnSave));
    btnRead->setText(T(sBtnRead));
    btnWrite->setText(T(sBtnWrite));
    btnSetTime->setText(T(sBtnSetTime));
    btnReadFull->setText(T(sBtnReadFull));
    btnSaveFull->setText(T(sBtnSaveFull));
    btnFindDevices->setText(T(sBtnFindDevices));
    btnCompareSnapshots->setText(T(sBtnCompareSnapshots));
    btnOperationsLog->setText(T(sBtnOperationsLog));
    Label1->setText(T(sLabelBlankBefore));
    Label2->setText(T(sLabelBlankAfter));
    Label3->setText(T(sLabelCopies));
    Label4->setText(T(sLabelPort));
    Label5->setText(T(sLabelDevice));
    Label6->setText(T(sLabelVersion));
    Label7->setText(T(sLabelDeviceTime));
    PageControl1->setTabText(PageControl1->indexOf(TabMain), T(sTabMain));
    PageControl1->setTabText(PageControl1->indexOf(TabPrint), T(sTabPrint));
    PageControl1->setTabText(PageControl1->indexOf(TabExtInd), T(sTabExtInd));
    PageControl1->setTabText(PageControl1->indexOf(TabLastMeas), T(sTabLastMeas));
    PageControl1->setTabText(PageControl1->indexOf(TabPad), T(sTabPad));
    GroupBox1->setTitle(T(sGroupExtInd));
    GroupBox2->setTitle(T(sGroupMain));
    for (QComboBox* list : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4})
        FillIndicatorList(list);
    // Accessible names: the caption beside a control, or what the control holds.
    const std::pair<QWidget*, QString> names[] = {
        {ComboBox1, T(sLabelPort)},           {SpinDevice, T(sLabelDevice)},      {versProg, T(sLabelVersion)},
        {IndTime, T(sLabelDeviceTime)},       {SpinEdit1, T(sLabelBlankBefore)},  {SpinEdit2, T(sLabelBlankAfter)},
        {SpinEdit3, T(sLabelCopies)},         {GridPrint, T(sAccPrintGrid)},      {cmbPrint, T(sAccPrintItem)},
        {GridLastMeas, T(sTabLastMeas)},      {GridUsrPad, T(sTabPad)},           {PageControl1, T(sFormCaption)},
        {cmbExtInd1, T(sAccIndicator).arg(1)}, {cmbExtInd2, T(sAccIndicator).arg(2)},
        {cmbExtInd3, T(sAccIndicator).arg(3)}, {cmbExtInd4, T(sAccIndicator).arg(4)},
    };
    for (const auto& [control, name] : names)
        control->setAccessibleName(name);
    for (TColorStringGrid* g : {GridPrint, GridLastMeas, GridUsrPad}) {
        g->SetCells(0, 0, T(sGridCorner));
        for (int r = 1; r < g->RowCount(); ++r)
            g->SetCells(0, r, QString::number(r));
    }
}

// Runs on each page switch through currentChanged. The page's rules set the three buttons, and a
// running write overrides its rule so that the user can still stop it.
void TForm1::PageControl1Change()
{
    const cfg::ButtonRules rules = cfg::ButtonRulesForPage(activePage());
    btnOpen->setEnabled(rules.open);
    btnSave->setEnabled(rules.save);
    // The button that stops the running transfer stays usable on every page.
    const bool writeRuns = EEP1 && EEP1->Busy() && cfg::StoppedByWrite(EEP1->Tag);
    btnWrite->setEnabled(rules.write || writeRuns);
}

// Called by ShowTable and by the event filter, so it has to give the same widths however often it
// runs. The two tables share their width evenly first and are then widened by content; in
// GridPrint column 1 takes what the others leave.
void TForm1::FormResize()
{
    for (TColorStringGrid* g : {GridLastMeas, GridUsrPad}) {
        if (g->ColCount() <= 0)
            continue;
        // Integer division, less one pixel per column: 600 pixels over 6 columns gives 99 each,
        // 594 in total, so the even share alone does not exceed the client width.
        g->SetDefaultColWidth(g->ClientWidth() / g->ColCount() - 1);
        // The shared width is the least; a column never cuts its widest cell, and the grid
        // scrolls sideways instead.
        const std::vector<int>& widths = contentWidths_[g];
        // Until ShowTable has measured a grid its entry is an empty vector, and the loop leaves
        // the even widths alone.
        for (int c = 0; c < g->ColCount() && c < int(widths.size()); ++c) {
            if (widths[std::size_t(c)] > g->ColWidths(c))
                g->SetColWidths(c, widths[std::size_t(c)]);
        }
    }
    // The default width of 32 gives 112; a width of 33 would give 115.5, rounded to 116, and 35
    // would give 122.5, rounded to 122.
    const int width2 = int(std::nearbyint(3.5 * GridPrint->DefaultColWidth()));  // halves to even
    GridPrint->SetColWidths(2, width2);
    const int width1 = GridPrint->ClientWidth() - GridPrint->ColWidths(0) - width2 - 2;
    // With a client width of 500, column 0 at 32 and column 2 at 112, column 1 gets 354. In a very
    // narrow window the difference can drop to zero or below, hence the floor of 1.
    GridPrint->SetColWidths(1, std::max(width1, 1));
}

// Installed on the application as well as on the grids, their viewports and cmbPrint, so events of
// those widgets pass here twice. What it calls must therefore bear repetition: a second
// cmbPrintChange finds printListOpen_ already false and returns. Only a wheel event taken over by
// the in-cell list is consumed; everything else goes on to its receiver.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (closing_)
        return false;
    // Shown again: a grid on a page that was not visible may have been measured without its
    // fixed column.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show)
        && (watched == GridPrint || watched == GridLastMeas || watched == GridUsrPad || watched == GridPrint->viewport()
            || watched == GridLastMeas->viewport() || watched == GridUsrPad->viewport())) {
        FormResize();
        return false;
    }
    if (watched == cmbPrint && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Opening its own drop-down or switching to another window is no exit. The first
        // opening of the drop-down builds it and hands it the focus for no named reason, so
        // where the focus went decides.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason
            && !belongsToPrintList(QApplication::focusWidget()))
            cmbPrintChange();
        return false;
    }
    if (event->type() == QEvent::Wheel)
        return ApplicationEvents1Message(watched, event);
    return false;
}

// Walks up the parent chain, so the drop-down's view and its container count as part of cmbPrint.
// A null object, as when no widget has the focus, gives false.
bool TForm1::belongsToPrintList(QObject* object) const
{
    for (QObject* o = object; o; o = o->parent()) {
        if (o == cmbPrint)
            return true;
    }
    return false;
}

QList<QWidget*> TForm1::printListWidgets() const
{
    cmbPrint->view();  // the drop-down is built on first use; built now, it is among the children
    QList<QWidget*> widgets = cmbPrint->findChildren<QWidget*>();
    widgets.prepend(cmbPrint);
    return widgets;
}

// Ends the in-cell list before the wheel can change its selection, then lets the grid scroll. The
// list must be closed first, since it is placed over one cell and would not move with the rows.
bool TForm1::ApplicationEvents1Message(QObject* watched, QEvent* event)
{
    if (closing_ || !printListOpen_ || !belongsToPrintList(watched))
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPointF global = wheel->globalPosition();
    cmbPrint->hidePopup();
    GridPrint->setFocus(Qt::MouseFocusReason);
    // The focus change above may already have done this through the focus-out branch of
    // eventFilter; the call then returns at once. It matters when the list did not hold the focus
    // itself.
    cmbPrintChange();  // the exit of the list: its item goes into the cell
    QWidget* target = GridPrint->viewport();
    // The position is recomputed for the grid's viewport, because the original one is relative to
    // the list. This event passes the application filter too, but the viewport is not part of
    // cmbPrint, so it is not caught again.
    QWheelEvent forwarded(target->mapFromGlobal(global), global, wheel->pixelDelta(), wheel->angleDelta(),
                          wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
    QCoreApplication::sendEvent(target, &forwarded);
    return true;
}

void TForm1::Timer1Timer()
{
    if (DeviceClock > 0) {
        // One second as a fraction of a day, matching Timer1's interval of 1000 ms. The shown
        // clock advances locally without asking the analyser, and 0 stays 0 because it means that
        // no clock was read.
        DeviceClock += 1.0 / 86400.0;
        ShowDeviceClock(DeviceClock);
    }
}

QString TForm1::DeviceClockText(double value)
{
    const QDateTime t = eep::fromDayCount(value);
    // A day count that gives no valid date yields an empty text, so IndTime goes blank.
    if (!t.isValid())
        return QString();
    const QLocale locale = ardvik::RussianLocale();
    return locale.toString(t.date(), QLocale::ShortFormat) + QStringLiteral("  ")
        + locale.toString(t.time(), shortTimeFormat(locale));
}

void TForm1::ShowDeviceClock(double value)
{
    IndTime->setText(value > 0 ? DeviceClockText(value) : QString());
}

void TForm1::ShowError(const QString& text)
{
    if (closing_)
        return;
    lastShownError_ = text;
    dialogs_->showError(this, text);
}

void TForm1::FillPortList()
{
    const QString current = ComboBox1->currentText();
    QStringList names = devlink::SplitPortList(listPorts_());
    // The chosen port stays chosen even when the system no longer lists it: the user sees what
    // was chosen, and using it reports the reason it cannot be opened.
    if (!current.isEmpty() && !names.contains(current, Qt::CaseInsensitive))
        names = devlink::SplitPortList(devlink::FormatPortList(names << current));
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->clear();
    ComboBox1->addItems(names);
    // A port's path can be longer than the box ("/dev/serial/by-id/usb-..."): each item carries
    // its full name as a tooltip, and the open list is as wide as its longest name.
    const QFontMetrics metrics(ComboBox1->font());
    int widest = 0;
    for (int i = 0; i < names.size(); ++i) {
        ComboBox1->setItemData(i, names[i], Qt::ToolTipRole);
        widest = std::max(widest, metrics.horizontalAdvance(names[i]));
    }
    ComboBox1->view()->setMinimumWidth(widest + 2 * metrics.averageCharWidth() + 24);
    const int keep = current.isEmpty() ? -1 : ComboBox1->findText(current, Qt::MatchFixedString);
    ComboBox1->setCurrentIndex(keep >= 0 ? keep : (names.isEmpty() ? -1 : 0));
    ComboBox1->setToolTip(ComboBox1->currentText());
}

void TForm1::SelectDevice()
{
    // The spin box is limited to 0..65535, so the cast loses nothing.
    EEP1->DeviceNumber = std::uint16_t(SpinDevice->value());
    EEP1->Port = ComboBox1->currentText();
}

// Sets the device number but not the port: the reading uses the port EEP1 already has. A result of
// 0 means failure; it blanks IndTime and stops Timer1Timer from advancing the clock.
void TForm1::RefreshDeviceClock()
{
    EEP1->DeviceNumber = std::uint16_t(SpinDevice->value());
    DeviceClock = EEP1->ReadDeviceClock();
    ShowDeviceClock(DeviceClock);
    // No answer and a port that did not open are told by EEP1's events; a garbled answer here.
    if (DeviceClock == 0) {
        // An empty message means there is nothing more to tell here, which avoids a second box for
        // the same failure.
        if (const QString why = EEP1->LastCommandMessage(); !why.isEmpty())
            ShowError(why);
    }
}

// ---------------------------------------------------------------------------------------------
// Model class

std::uint8_t TForm1::ModelClassOfImage(std::uint8_t type)
{
    // The type byte is replaced in a copy, so classifying a snapshot leaves EEP1's image as it
    // was.
    std::array<std::uint8_t, devlink::kImageSize> copy = EEP1->Image;
    copy[devlink::kTypeByteAddress] = type;
    const cfg::Classification c = cfg::ModelClassOfImage(cfg::ImageView(copy.data(), copy.size()));
    AccessFlag = c.accessFlag;
    return std::uint8_t(c.modelClass);
}

// An unchanged class returns early and keeps the current page and texts. ClassNone is recorded but
// leaves the widgets alone; the next known class then counts as a change, even if it is the one
// shown before, and resets them.
void TForm1::SetModelClass(std::uint8_t modelClass)
{
    if (modelClass == ModelClass)
        return;
    ModelClass = modelClass;
    if (modelClass == devlink::ClassNone)
        return;
    versProg->clear();
    IndTime->clear();
    // The main page becomes current before tabs are hidden, so the tab control need not pick
    // another page when the current one disappears.
    PageControl1->setCurrentWidget(TabMain);
    const auto pages = cfg::VisiblePages(modelClass);
    // Without a page set for the class only the main page stays visible.
    for (int i = 0; i < cfg::kPageCount; ++i)
        PageControl1->setTabVisible(i, pages ? (*pages)[std::size_t(i)] : i == cfg::PageMain);
    // No value means the class has no say, and the button keeps its state.
    if (const auto full = cfg::ReadFullEnabled(modelClass))
        btnReadFull->setEnabled(*full);
    SetCaptions();
}

void TForm1::ShowVersion()
{
    versProg->setText(cfg::VersionText(image(), AccessFlag, cfg::VersionMarkerPresent(programFolder_)));
}

// ---------------------------------------------------------------------------------------------
// Editors

void TForm1::ClearGrid(TColorStringGrid* grid)
{
    // Spares the heading row and column: a grid of 3 columns and 50 rows loses columns 1 to 2 of
    // rows 1 to 49. A grid with nothing beyond its headings is left alone.
    if (grid->ColCount() > 1 && grid->RowCount() > 1)
        grid->ClearCells({1, 1, grid->ColCount() - 1, grid->RowCount() - 1});
}

void TForm1::ShowPrintTemplate()
{
    const cfg::PrintTemplate t = cfg::ShowPrintTemplate(image(), SpinEdit2->value());
    ClearGrid(GridPrint);
    // Template row 0 goes to grid row 1, below the headings. With 50 grid rows at most 49 template
    // rows are shown.
    for (int i = 0; i < t.rows.size() && i + 1 < GridPrint->RowCount(); ++i) {
        GridPrint->SetCells(1, i + 1, t.rows[i].text);
        GridPrint->SetCells(2, i + 1, t.rows[i].parameter);
    }
    // The spin boxes accept 1..15 and clamp other values, so a count of 0 would be shown as 1.
    SpinEdit1->setValue(t.blankBefore);
    SpinEdit2->setValue(t.blankAfter);
    SpinEdit3->setValue(t.copies);
}

bool TForm1::BuildPrintTemplate(std::uint8_t type)
{
    GridPrint->SetEditorMode(false);  // what is being typed belongs to the template
    cfg::PrintTemplate editor;
    // Takes every row below the headings, blank ones included, so positions in the template match
    // those in the grid.
    for (int r = 1; r < GridPrint->RowCount(); ++r)
        editor.rows.append({GridPrint->Cells(1, r), GridPrint->Cells(2, r)});
    editor.blankBefore = SpinEdit1->value();
    editor.blankAfter = SpinEdit2->value();
    editor.copies = SpinEdit3->value();
    const cfg::PrintBuildResult result = cfg::BuildPrintTemplate(image(), editor, type);
    if (!result.ok) {
        ShowError(result.message.text);
        // A focusRow of 0 names no cell, as row 0 is the heading; a row without a column leads to
        // the text column.
        if (result.focusRow > 0)
            GridPrint->SetCurrentCell(result.focusColumn > 0 ? result.focusColumn : 1, result.focusRow);
    }
    return result.ok;
}

void TForm1::ShowIndicator(QComboBox* list)
{
    cfg::ShowIndicator(list, image());
}

bool TForm1::StoreIndicator(QComboBox* list, std::uint8_t type)
{
    const cfg::UiMessage message = cfg::StoreIndicator(image(), list, type);
    // A message that tests true means the choice was refused; the focus then goes to the list
    // concerned.
    if (message) {
        ShowError(message.text);
        list->setFocus();
        return false;
    }
    return true;
}

// The grid is cleared and hidden before the image is decoded, so on failure the page does not keep
// showing an earlier table. On success the grid is filled, measured and shown again.
bool TForm1::ShowTable(TColorStringGrid* grid, int address)
{
    ClearGrid(grid);
    grid->hide();
    const std::optional<cfg::TableContents> table = cfg::ShowTable(image(), address, ModelClass, AccessFlag, ardvik::RussianLocale());
    if (!table)
        return false;
    std::vector<QStringList> rows(table->rows.cbegin(), table->rows.cend());
    grid->SetColCount(table->columnCount);
    grid->SetRowCells(0, table->header);
    grid->SetRows(1, std::move(rows));
    // Widest text of each column, with the cell's margins on both sides.
    const QFontMetrics metrics(grid->font());
    std::vector<int>& widths = contentWidths_[grid];
    // Starts from zero each time, so a wide column of an earlier table does not linger.
    widths.assign(std::size_t(grid->ColCount()), 0);
    for (int r = 0; r < grid->RowCount(); ++r) {
        for (int c = 0; c < grid->ColCount(); ++c) {
            // Row 0 is measured too, so headings are not cut either. A text 48 pixels wide needs
            // 48 + 2 * 4 = 56.
            const int w = metrics.horizontalAdvance(grid->Cells(c, r)) + 2 * kCellTextMargin;
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], w);
        }
    }
    grid->show();
    FormResize();
    return true;
}

bool TForm1::ExportTable(TColorStringGrid* grid, const QString& fileName)
{
    QList<QStringList> cells;
    // Starts at row 0, so the headings are exported with the data.
    for (int r = 0; r < grid->RowCount(); ++r)
        cells.append(grid->RowCells(r));
    return cfg::ExportTable(cells, grid->ColCount(), fileName);
}

void TForm1::GridPrintSelectCell(int ACol, int ARow, bool& CanSelect)
{
    CanSelect = true;
    // Column 2 is not editable by typing; selecting a cell there lays cmbPrint over it instead.
    // The heading row gets no list.
    if (ACol == 2 && ARow != 0)
        layPrintList(ACol, ARow);
}

void TForm1::layPrintList(int col, int row)
{
    QRect r = GridPrint->CellRect(col, row);
    // The retry waits for the event loop, when the selection is complete. It goes on only if the
    // same cell is still current and now visible, so it cannot keep rescheduling itself.
    if (r.isEmpty()) {
        // Out of sight: the grid scrolls it into view once it is current.
        QTimer::singleShot(0, this, [this, col, row] {
            if (!closing_ && GridPrint->Col() == col && GridPrint->Row() == row
                && !GridPrint->CellRect(col, row).isEmpty())
                layPrintList(col, row);
        });
        return;
    }
    // cmbPrint is a child of the page, not of the grid, so the cell's rectangle is shifted by the
    // grid's position on the page.
    r.translate(GridPrint->pos());
    cmbPrint->setGeometry(r.left() + 1, r.top() + 1, r.width() + 1, r.height() + 1);
    // A text that matches no item gives -1, and the list appears with nothing selected.
    cmbPrint->setCurrentIndex(cmbPrint->findText(GridPrint->Cells(col, row), Qt::MatchExactly));
    // The cell is remembered because the grid's current cell may have moved on by the time the
    // list is left.
    printListCol_ = col;
    printListRow_ = row;
    // Set before the list gets the focus, since the focus-out and wheel paths do nothing while it
    // is false.
    printListOpen_ = true;
    cmbPrint->show();
    cmbPrint->raise();
    cmbPrint->setFocus(Qt::OtherFocusReason);
}

// Common exit of the in-cell list, reached by the user's choice, by loss of focus and by the
// wheel.
void TForm1::cmbPrintChange()
{
    if (!printListOpen_ || closing_)
        return;
    // Cleared before anything else: hiding the list and moving the focus can bring a focus-out
    // event back here, and the cell must be written only once.
    printListOpen_ = false;
    GridPrint->SetCells(printListCol_, printListRow_, cmbPrint->currentText());
    cmbPrint->hide();
    if (!closing_)
        GridPrint->setFocus(Qt::OtherFocusReason);
}
