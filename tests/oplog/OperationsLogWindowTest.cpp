// The operations log window: the day chosen in its date box, newest first, read from the month
// file of that day.
#include "OperationsLog.h"
#include "OperationsLogWindow.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// QTableWidget::item returns null for a cell that was never set, so this relies on every row
// having an item in the column asked for.
QStringList column(const QTableWidget* t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << t->item(r, c)->text();
    return out;
}

TEST(OperationsLogWindow, TheDayBoxChoosesTheLinesShownNewestFirst)
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // declared before it. It must also exist before the window, as Qt allows no widget without it.
    int argc = 1;
    char name[] = "oplog_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTemporaryDir dir;
    ardvik::OperationsLog log(QStringLiteral("Tarvo2"), dir.path());
    const struct {
        QDateTime time;
        const char* event;
    } written[] = {
        {QDateTime(QDate(2027, 1, 31), QTime(9, 0, 0)), "Опрос включён"},
        {QDateTime(QDate(2027, 1, 31), QTime(9, 5, 7)), "Связь потеряна"},
        {QDateTime(QDate(2027, 1, 31), QTime(9, 6, 0)), "Связь восстановлена"},
        {QDateTime(QDate(2027, 2, 1), QTime(8, 0, 0)), "Журнал сохранён"},
    };
    // Appended oldest first, so the newest-first order expected below has to come from the window.
    // The times carry no offset and are local, as are the days chosen in the box.
    for (const auto& w : written) {
        log.Now = [t = w.time] { return t; };
        ASSERT_TRUE(log.Append(QString::fromUtf8(w.event), {{QStringLiteral("строка"), QStringLiteral("3")}}));
    }
    ardvik::OperationsLogWindow window(dir.path(), QDate(2027, 1, 31));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Журнал действий"));
    EXPECT_EQ(window.DayBox->text(), QStringLiteral("31.01.2027"));
    struct Case {
        QDate day;
        QStringList times;
        QStringList events;
        QString summary;
    };
    // The cases cover the day the window opened on, a day in the other month's file, and a day
    // without entries in a month whose file exists.
    const Case cases[] = {
        {QDate(2027, 1, 31), {"09:06:00", "09:05:07", "09:00:00"}, {"Связь восстановлена", "Связь потеряна", "Опрос включён"},
         QStringLiteral("Записей: 3")},
        {QDate(2027, 2, 1), {"08:00:00"}, {"Журнал сохранён"}, QStringLiteral("Записей: 1")},
        {QDate(2027, 1, 30), {}, {}, QStringLiteral("За 30.01.2027 записей нет.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        // For the first case the box already holds this date, so no change is signalled and the
        // checks see what the constructor loaded. Later cases must refill the table within this
        // call, as no event loop runs before the checks.
        window.DayBox->setDate(c.day);
        EXPECT_EQ(column(window.Lines, 0), c.times);
        EXPECT_EQ(column(window.Lines, 1), QStringList(c.times.size(), QStringLiteral("Tarvo2")));
        EXPECT_EQ(column(window.Lines, 2), c.events);
        // Taking first() of an empty list is not allowed, hence the guard for the day without
        // entries.
        if (!c.times.isEmpty())
            EXPECT_EQ(column(window.Lines, 3).first(), QStringLiteral("строка: 3"));
        EXPECT_EQ(window.Summary->text(), c.summary);
    }
    // Within 1024×600 logical pixels, as every window.
    EXPECT_LE(window.size().width(), 1024);
    EXPECT_LE(window.size().height(), 600);
    // The size above is only the one the window starts with; the minimum hint shows that its
    // layout does not force it larger.
    EXPECT_LE(window.minimumSizeHint().width(), 1024);
    EXPECT_LE(window.minimumSizeHint().height(), 600);
}

}  // namespace
