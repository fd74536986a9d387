// Tarvo2 at the screen scale this run was started with (QT_SCALE_FACTOR): the window with the
// default columns and with all of them, its about window, its chart window and its archive window
// with a page of rows cut no text (the archive's cells neither), and every control a person can
// reach has an accessible name.
#include "CaptionFit.h"
#include "AboutForm.h"
#include "ArchiveForm.h"
#include "ChartForm.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "StationArchive.h"
#include "Tarvo2Window.h"

#include <QAction>
#include <QComboBox>
#include <QSet>
#include <QTest>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

class CaptionFit : public wintest::Tarvo2Window {};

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
                       form->mnAbout}) {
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
