// Tarvo2 at the screen scale this run was started with (QT_SCALE_FACTOR): the window with the
// default columns and with all of them, its about window and its chart window cut no text, and
// every control a person can reach has an accessible name.
#include "CaptionFit.h"
#include "AboutForm.h"
#include "ChartForm.h"
#include "MainForm.h"
#include "OpTarvo.h"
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
