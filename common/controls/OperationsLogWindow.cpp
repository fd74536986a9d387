/*
 * Shows one day of the operations log as a read-only table with a summary beside the date. The
 * constructor builds the controls, and Reload fills them for the date in DayBox, which alone holds
 * the chosen day. A changed date reaches Reload through the box's dateChanged signal, whether the
 * user or ShowDay changed it. The table is a snapshot: entries written later appear at the next
 * Reload.
 */
#include "OperationsLogWindow.h"

#include "OperationsLog.h"
#include "ScreenFit.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ardvik {

namespace {

// Keeps the fields in their stored order: a = 1 and b = 2 read "a: 1; b: 2", and an entry without
// fields gives an empty cell.
QString detailsText(const OpLogEntry& e)
{
    QStringList parts;
    for (const OpLogField& f : e.fields)
        parts << f.name + QStringLiteral(": ") + f.value;
    return parts.join(QStringLiteral("; "));
}

}  // namespace

OperationsLogWindow::OperationsLogWindow(QString folder, QDate today, QWidget* parent)
    : QDialog(parent), folder_(std::move(folder))
{
    setObjectName(QStringLiteral("OperationsLogWindow"));
    setWindowTitle(QStringLiteral("Журнал действий"));
    auto* dayLabel = new QLabel(QStringLiteral("День:"), this);
    DayBox = new QDateEdit(today, this);
    DayBox->setObjectName(QStringLiteral("DayBox"));
    DayBox->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    DayBox->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    DayBox->setCalendarPopup(true);
    DayBox->setAccessibleName(QStringLiteral("День"));
    appstart::FitDateBox(DayBox);
    dayLabel->setBuddy(DayBox);
    Summary = new QLabel(this);
    Summary->setObjectName(QStringLiteral("Summary"));
    auto* top = new QHBoxLayout;
    top->addWidget(dayLabel);
    top->addWidget(DayBox);
    top->addWidget(Summary, 1);

    Lines = new QTableWidget(0, 6, this);
    Lines->setObjectName(QStringLiteral("Lines"));
    Lines->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Программа"), QStringLiteral("Событие"),
                                      QStringLiteral("Подробности"), QStringLiteral("Пользователь"),
                                      QStringLiteral("Компьютер")});
    Lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Lines->setSelectionBehavior(QAbstractItemView::SelectRows);
    Lines->verticalHeader()->hide();
    Lines->horizontalHeader()->setStretchLastSection(false);
    Lines->setWordWrap(false);
    Lines->setAccessibleName(QStringLiteral("Записи журнала действий"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    // Close has the reject role in a QDialogButtonBox, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Lines, 1);
    layout->addWidget(buttons);
    // Within a small laptop screen at 150 %: 1024×600 logical pixels.
    resize(820, 440);
    setMinimumSize(420, 240);

    // Connected once the controls exist, since Reload writes to both Lines and Summary. The box
    // already holds its first date and will not signal it, so the first fill needs the direct
    // call.
    connect(DayBox, &QDateEdit::dateChanged, this, [this] { Reload(); });
    Reload();
}

void OperationsLogWindow::ShowDay(QDate day)
{
    // setDate emits nothing for an unchanged date, so asking again for the day on show has to read
    // the file directly. An invalid date is ignored by setDate and leaves the table as it was.
    if (DayBox->date() == day)
        Reload();
    else
        DayBox->setDate(day);  // reads it
}

void OperationsLogWindow::Reload()
{
    int damaged = 0;
    const QDate day = DayBox->date();
    const std::vector<OpLogEntry> entries = ReadOpLogDay(folder_, day, &damaged);
    // Shrinking deletes the surplus rows with their items, and setItem below replaces those in the
    // rows that stay, so the table needs no clearing first.
    Lines->setRowCount(int(entries.size()));
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    for (int r = 0; r < int(entries.size()); ++r) {
        const OpLogEntry& e = entries[std::size_t(r)];
        // The order must match the header labels set in the constructor, and the count must match
        // both the loop below and the table's six columns.
        const QString cells[] = {russian.toString(e.time.time(), QStringLiteral("HH:mm:ss")), e.program, e.event,
                                 detailsText(e), e.user, e.host};
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setToolTip(cells[c]);
            Lines->setItem(r, c, item);
        }
    }
    // Has to follow the filling, as the widths are measured from the cells.
    Lines->resizeColumnsToContents();
    QString summary = entries.empty() ? QStringLiteral("За %1 записей нет.").arg(russian.toString(day, QStringLiteral("dd.MM.yyyy")))
                                      : QStringLiteral("Записей: %1").arg(entries.size());
    // Added to the empty-day text too, so that a day without entries still shows that lines of the
    // month's file were skipped.
    if (damaged > 0)
        summary += QStringLiteral(" Повреждённых строк в файле месяца пропущено: %1.").arg(damaged);
    Summary->setText(summary);
    Summary->setToolTip(QDir::toNativeSeparators(QDir(folder_).filePath(OpLogFileName(day))));
}

}  // namespace ardvik
