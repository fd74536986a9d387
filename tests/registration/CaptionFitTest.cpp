// Tarvo2 at the screen scale this run was started with (QT_SCALE_FACTOR): the window with the
// default columns and with all of them, its about window, its chart window and its archive window
// with a page of rows cut no text (the archive's cells neither), and every control a person can
// reach has an accessible name.
#include "CaptionFit.h"
#include "AboutForm.h"
#include "ArchiveForm.h"
#include "ChartForm.h"
#include "Dialogs.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "StationArchive.h"
#include "Tarvo2Window.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QMenu>

#include <gtest/gtest.h>

#include <functional>

namespace {

class CaptionFit : public wintest::Tarvo2Window {};

// w on 1366×768 and on 1024×600 at 150 %, less a frame: every control inside the window and
// every text whole, the controls on more rows.
void expectInViewOnSmallScreens(QWidget& w, const char* what)
{
    for (const QSize screen : {QSize(903, 480), QSize(675, 368)}) {
        SCOPED_TRACE(screen.width());
        w.resize(screen);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.size(), screen) << what;
        const QStringList out = captionfit::OutOfView(w);
        EXPECT_TRUE(out.isEmpty()) << what << " out of view: " << out.join(QStringLiteral(", ")).toStdString();
        captionfit::ExpectWhole(w, what);
    }
}

}  // namespace

TEST_F(CaptionFit, RegisterWindowAndItsWindowsShowEveryTextWhole)
{
    tarvo::TForm1Options o = options();
    o.listPorts = [] { return QStringLiteral("/dev/ttyS0,/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"); };
    open(o);
    captionfit::ExpectWhole(*form, "Tarvo2, default columns");

    // Every measured column shown: the grid scrolls sideways rather than cutting a name.
    for (QAction* item : form->mnView->actions())
        if (item->isCheckable() && !item->isChecked())
            item->trigger();
    QCoreApplication::processEvents();
    captionfit::ExpectWhole(*form, "Tarvo2, all columns");

    // Every action of the tool bar and the File menu has its own key.
    QSet<QKeySequence> keys;
    for (QAction* a : {form->actNew, form->actOpenFile, form->actSave, form->actSaveAs, form->actPrint, form->actOpr,
                       form->mnManual}) {
        EXPECT_FALSE(a->shortcut().isEmpty()) << a->objectName().toStdString();
        keys.insert(a->shortcut());
    }
    EXPECT_EQ(keys.size(), 7);

    tarvo::TfrmSAbout about(form.get());
    about.show();
    QCoreApplication::processEvents();
    captionfit::ExpectWhole(about, "about");
    // Enter presses its OK (Escape does not close it: it has no cancel button).
    QTest::keyClick(&about, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());

    form->actChart->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(form->ChartWindow(), nullptr);
    captionfit::ExpectWhole(*form->ChartWindow(), "chart");
    form->ChartWindow()->cbMode->setCurrentIndex(1);  // the control chart shows its own boxes
    QCoreApplication::processEvents();
    captionfit::ExpectWhole(*form->ChartWindow(), "control chart");
    form->OpTarvo1->Stop();
    form->OpTarvo1->WaitForStop();
}

TEST_F(CaptionFit, ArchiveWindowShowsEveryCaptionAndCellWhole)
{
    tarvo::TForm1Options o = options();
    o.archivePath = dir.filePath(QStringLiteral("archive.sqlite"));
    {
        archive::StationArchive a(o.archivePath);
        QString error;
        ASSERT_TRUE(a.Open(&error)) << error.toStdString();
        QStringList captions(tarvo::kColumnCount);
        captions[6] = QStringLiteral("Спирт,%");
        captions[9] = QStringLiteral("Плотность");
        std::vector<archive::ArchiveRow> rows;
        int n = 0;
        // Dates of the widest digits, in the clock's last three months.
        for (const QDate day : {QDate(2024, 1, 2), QDate(2024, 2, 28), QDate(2024, 3, 9)}) {
            QStringList cells(archive::kCellCount);
            cells[0] = QStringLiteral("Пиво светлое фильтрованное %1").arg(++n);
            cells[1] = day.toString(QStringLiteral("dd.MM.yyyy"));
            cells[2] = QStringLiteral("23:58:0%1").arg(n);
            cells[3] = QStringLiteral("12");
            cells[5] = QStringLiteral("10,0%1").arg(n);
            cells[8] = QStringLiteral("1,00048");
            rows.push_back(archive::RowFromCells(cells, captions, QStringLiteral("Линия 1"), QStringLiteral("h"),
                                                 QStringLiteral("j")));
        }
        int added = 0;
        ASSERT_TRUE(a.InsertAll(rows, &added, &error)) << error.toStdString();
    }
    open(o);
    form->actArchive->trigger();
    tarvo::ArchiveForm* w = form->ArchiveWindow();
    ASSERT_NE(w, nullptr);
    captionfit::ExpectWhole(*w, "archive window");
    w->btnFind->click();
    ASSERT_TRUE(serveUntil([&] { return !w->Searching(); }));
    ASSERT_EQ(w->Rows().size(), 3u);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->Grid->Cells(tarvo::kDateColumn, 1), QStringLiteral("02.01.2024"));
    captionfit::ExpectWhole(*w, "archive window with rows");
    captionfit::ExpectCellsWhole(*w->Grid, "archive window's rows");

    // Each date box shows whole the widest date of the century in its font.
    const QFontMetrics fm(w->deFrom->font());
    const QString format = QStringLiteral("dd.MM.yyyy");
    QDate widest(2000, 1, 1);
    for (QDate d = widest; d.year() < 2100; d = d.addDays(1))
        if (fm.horizontalAdvance(d.toString(format)) > fm.horizontalAdvance(widest.toString(format)))
            widest = d;
    w->deFrom->setDate(widest);
    w->deTo->setDate(widest);
    QCoreApplication::processEvents();
    captionfit::ExpectWhole(*w, "archive window with the widest dates");
    form->OpTarvo1->Stop();
    form->OpTarvo1->WaitForStop();
}

// Every window and dialog of the register on the small screens of lab computers: the register,
// its chart, its archive and about windows as they open, and every kind of box and file dialog
// it asks with (the real ones, not the test's seam).
TEST_F(CaptionFit, EveryWindowAndDialogFitsASmallScreen)
{
    tarvo::TForm1Options o = options();
    o.archivePath = dir.filePath(QStringLiteral("archive.sqlite"));
    open(o);
    captionfit::ExpectFits(*form, "Tarvo2");

    form->actChart->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(form->ChartWindow(), nullptr);
    captionfit::ExpectFits(*form->ChartWindow(), "chart");
    form->ChartWindow()->cbMode->setCurrentIndex(1);
    QCoreApplication::processEvents();
    captionfit::ExpectFits(*form->ChartWindow(), "control chart");
    expectInViewOnSmallScreens(*form->ChartWindow(), "chart");

    form->actArchive->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(form->ArchiveWindow(), nullptr);
    captionfit::ExpectWholeAndFitting(*form->ArchiveWindow(), "archive window");
    expectInViewOnSmallScreens(*form->ArchiveWindow(), "archive window");

    tarvo::TfrmSAbout about(form.get());
    about.show();
    QCoreApplication::processEvents();
    captionfit::ExpectFits(about, "about");
    about.close();

    tarvo::TQtDialogs real;
    const QString longPath = dir.filePath(QStringLiteral("Журналы участка розлива/линия 2/смена ночная/"
                                                         "Журнал контрольных измерений за январь.txt"));
    const struct {
        const char* what;
        std::function<void()> open;
    } boxes[] = {
        {"error box", [&] { real.ShowError(form.get(), QStringLiteral("Не удалось записать ") + longPath
                                                            + QStringLiteral(": нет места на диске.")); }},
        {"question with cancel", [&] { real.AskYesNoCancel(form.get(), QStringLiteral("Данные были изменены"),
                                                           QStringLiteral("Сохранить данные?")); }},
        {"question", [&] { real.AskYesNo(form.get(), QStringLiteral("Подтверждение"), QStringLiteral("Сохранить данные?")); }},
        {"question, No by default", [&] { real.AskYesNoDefaultNo(form.get(), QStringLiteral("Подтверждение"), longPath); }},
        {"choice", [&] {
             real.AskChoice(form.get(), QStringLiteral("Несохранённые измерения"), longPath,
                            {{QStringLiteral("Восстановить"), QStringLiteral("Сохранить отдельно"), QStringLiteral("Отложить")}});
         }},
        {"open dialog", [&] { real.OpenFileName(form.get(), longPath); }},
        {"save dialog", [&] { real.SaveFileName(form.get(), longPath); }},
        {"chart save dialog", [&] { real.SaveChartFileName(form.get(), QStringLiteral("График.png")); }},
        {"CSV dialog", [&] { bool perValue = false; real.SaveCsvFileName(form.get(), QStringLiteral("Архив.csv"), &perValue); }},
        {"PDF dialog", [&] { real.SavePdfFileName(form.get(), QStringLiteral("Журнал.pdf")); }},
    };
    for (const auto& box : boxes)
        EXPECT_TRUE(captionfit::ExpectModalFits(box.open, box.what)) << box.what << " did not come up";
    form->OpTarvo1->Stop();
    form->OpTarvo1->WaitForStop();
}

// A long status (an archive that cannot be opened, named by its whole path) wraps in the status
// bar of a window as narrow as 1024×600 at 150 % makes it: every line of it in view.
TEST_F(CaptionFit, ALongStatusWrapsWholeInANarrowWindow)
{
    const QString file = dir.filePath(QStringLiteral("Архив_станции_контроля_качества/участка_розлива_номер_два_линии_безалкогольных_напитков"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QFile blocker(file);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    tarvo::TForm1Options o = options();
    // A regular file where the archive's folder should be: it cannot be opened.
    o.archivePath = QDir(file).filePath(QStringLiteral("archive.sqlite"));
    open(o);
    ASSERT_FALSE(form->StatusText().isEmpty());
    for (const int width : {683, 911}) {
        SCOPED_TRACE(width);
        form->resize(width, 400);
        QCoreApplication::processEvents();
        // The status does not hold the window wider than the screen.
        EXPECT_EQ(form->width(), width);
        auto* line = form->findChild<QLabel*>(QStringLiteral("StatusLine"));
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(line->isVisible());
        captionfit::ExpectWhole(*form, "Tarvo2 with a long status");
    }
    form->OpTarvo1->Stop();
    form->OpTarvo1->WaitForStop();
}

TEST_F(CaptionFit, OperationsLogWindowShowsEveryCaptionWholeAndFitsASmallScreen)
{
    open(options());
    form->actSave->trigger();  // a line in the log
    form->actOperationsLog->trigger();
    QWidget* w = form->OperationsLogWindow();
    ASSERT_NE(w, nullptr);
    QCoreApplication::processEvents();
    captionfit::ExpectWhole(*w, "operations log window");
    // 1024×600 logical pixels: a small laptop at 150 %.
    EXPECT_LE(w->width(), 1024);
    EXPECT_LE(w->height(), 600);
    EXPECT_LE(w->minimumSizeHint().width(), 1024);
    EXPECT_LE(w->minimumSizeHint().height(), 600);
    form->OpTarvo1->Stop();
    form->OpTarvo1->WaitForStop();
}
