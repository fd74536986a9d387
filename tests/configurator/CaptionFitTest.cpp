// ConfigArdvik at the screen scale this run was started with (QT_SCALE_FACTOR): after reading
// every page from an emulated analyser, with long port names in the port list, no text of the
// window, of the search dialog or of the comparison window is cut, and every control a person
// can reach has an accessible name.
#include "CaptionFit.h"
#include "ConfiguratorWindow.h"
#include "ServeUntil.h"
#include "EEP.h"
#include "Emulator.h"
#include "MainForm.h"
#include "PortList.h"
#include "ScanDialog.h"
#include "SnapshotCompare.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

// Port names as lab computers have them: the emulators' links and a USB adapter by its id.
const QStringList kPorts{QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
                         QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS0")};

class CaptionFit : public ConfiguratorWindow {};

}  // namespace

TEST_F(CaptionFit, ConfiguratorWindowAndDialogsShowEveryTextWhole)
{
    for (const int type : {4, 64}) {  // class 4 and class 5: between them every page and table
        SCOPED_TRACE(type);
        emu::Options o;
        o.typeByte = type;
        emu::Emulator analyser(o);
        ASSERT_TRUE(analyser.start()) << analyser.errorString().toStdString();
        QStringList ports = kPorts;
        ports.prepend(analyser.portPath());
        TForm1& w = open(ports);
        w.show();
        for (QWidget* page : {w.TabMain, w.TabPrint, w.TabExtInd, w.TabLastMeas, w.TabPad}) {
            const int index = w.PageControl1->indexOf(page);
            if (!w.PageControl1->isTabVisible(index))
                continue;
            w.PageControl1->setCurrentWidget(page);
            w.btnRead->click();
            ASSERT_TRUE(serveUntil([&] { return !w.EEP1->Busy(); }, 20s));
            QCoreApplication::processEvents();
            SCOPED_TRACE(page->objectName().toStdString());
            captionfit::ExpectWhole(w, "ConfigArdvik");
        }
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();

        // The analyser's clock the Russian way whatever the system language (these runs use C
        // and en_US): "15.12.2026  16:18", not "15 Dec 2026  16:18".
        static const QRegularExpression russianClock(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}  \\d\\d:\\d\\d$"));
        EXPECT_TRUE(russianClock.match(w.IndTime->text()).hasMatch()) << w.IndTime->text().toStdString();

        // Tab alone reaches every control of the first page and of the panel.
        w.PageControl1->setCurrentWidget(w.TabMain);
        QApplication::setActiveWindow(&w);
        w.ComboBox1->setFocus();
        QSet<QWidget*> reached;
        for (int i = 0; i < 40; ++i) {
            QWidget* now = QApplication::focusWidget();
            ASSERT_NE(now, nullptr);
            reached.insert(now);
            QTest::keyClick(now, Qt::Key_Tab);
        }
        for (QWidget* control : std::initializer_list<QWidget*>{
                 w.ComboBox1, w.SpinDevice, w.btnFindDevices, w.btnOpen, w.btnRead, w.btnSetTime, w.btnReadFull,
                 w.btnCompareSnapshots, w.versProg, w.IndTime}) {
            bool found = reached.contains(control);
            for (QWidget* r : reached)
                found = found || control->isAncestorOf(r);
            EXPECT_TRUE(found) << control->objectName().toStdString() << " is not reached by Tab";
        }

        {
            cfg::ScanDialog scan(analyser.portPath(), &w);
            scan.show();
            QCoreApplication::processEvents();
            captionfit::ExpectWhole(scan, "search");

            cfg::SnapshotCompareDialog compare(&dialogs, std::nullopt, &w);
            compare.show();
            QCoreApplication::processEvents();
            captionfit::ExpectWhole(compare, "comparison");
            // Escape closes a dialog, as everywhere.
            QTest::keyClick(&compare, Qt::Key_Escape);
            EXPECT_FALSE(compare.isVisible());
        }
        // Each type byte its own window, gone before its analyser.
        window.reset();
        dialogs.clear();
    }
}

// Every window and dialog of the configurator on the small screens of lab computers: the window
// on each of its pages for both classes, the search and comparison windows, and the real boxes
// and file dialogs (not the test's seam).
TEST_F(CaptionFit, EveryWindowAndDialogFitsASmallScreen)
{
    for (const int type : {4, 64}) {
        SCOPED_TRACE(type);
        emu::Options o;
        o.typeByte = type;
        emu::Emulator analyser(o);
        ASSERT_TRUE(analyser.start()) << analyser.errorString().toStdString();
        QStringList ports = kPorts;
        ports.prepend(analyser.portPath());
        TForm1& w = open(ports);
        w.show();
        QCoreApplication::processEvents();
        captionfit::ExpectFits(w, "ConfigArdvik");
        for (QWidget* page : {w.TabMain, w.TabPrint, w.TabExtInd, w.TabLastMeas, w.TabPad}) {
            const int index = w.PageControl1->indexOf(page);
            if (!w.PageControl1->isTabVisible(index))
                continue;
            w.PageControl1->setCurrentWidget(page);
            w.btnRead->click();
            ASSERT_TRUE(serveUntil([&] { return !w.EEP1->Busy(); }, 20s));
            QCoreApplication::processEvents();
            SCOPED_TRACE(page->objectName().toStdString());
            captionfit::ExpectFits(w, "ConfigArdvik");
        }
        {
            cfg::ScanDialog scan(analyser.portPath(), &w);
            scan.show();
            QCoreApplication::processEvents();
            captionfit::ExpectFits(scan, "search");
            cfg::SnapshotCompareDialog compare(&dialogs, std::nullopt, &w);
            compare.show();
            QCoreApplication::processEvents();
            captionfit::ExpectFits(compare, "comparison");
        }
        window.reset();
        dialogs.clear();
    }

    TForm1& w = open(kPorts);
    w.show();
    cfg::QtUserDialogs real;
    const QString longPath = folder.filePath(QStringLiteral("Шаблоны участка розлива/линия 2/"
                                                            "Шаблон протокола контрольных измерений.prn"));
    const cfg::FileRequest prn{QStringLiteral("файлы для печати"), QStringLiteral("*.prn"), QStringLiteral("prn"), longPath};
    const struct {
        const char* what;
        std::function<void()> open;
    } boxes[] = {
        {"error box", [&] { real.showError(&w, QStringLiteral("Ошибка чтения файла\n") + longPath); }},
        {"information box", [&] { real.showInformation(&w, QStringLiteral("Сравнение снимков"), longPath); }},
        {"open dialog", [&] { real.openFile(&w, prn); }},
        {"save dialog", [&] { real.saveFile(&w, prn); }},
    };
    for (const auto& box : boxes)
        EXPECT_TRUE(captionfit::ExpectModalFits(box.open, box.what)) << box.what << " did not come up";
}
