// The search dialog against three emulated analysers on one line, and the comparison window on
// two snapshot files, each driven through its own widgets.

#include "Emulator.h"
#include "PortList.h"
#include "SerialLine.h"
#include "ExtIndication.h"
#include "MyConsts.h"
#include "RecordingDialogs.h"
#include "ScanDialog.h"
#include "ServeUntil.h"
#include "SnapshotCompare.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Generous, so that a loaded machine cannot make an analyser look silent.
constexpr int kTestScanTimeoutMs = 400;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The QFile is closed on return, which flushes it, so a caller can open the path at once. A
    // short write counts as failure.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

TEST(ScanDialogWindow, FindsTheAnalysersOfTheLineAndHandsBackTheChosenOne)
{
    // Three type bytes from three model classes: 11 is listed as class 4, 3 as class 3 and 64 as
    // class 5.
    emu::Options o;
    o.deviceNumber = 3;
    o.typeByte = 11;
    o.moreAnalysers = {{7, 3, {}}, {12, 64, {}}};
    emu::Emulator e(o);
    ASSERT_TRUE(e.start());

    cfg::ScanDialog d(e.portPath());
    d.timeoutMs = kTestScanTimeoutMs;
    // The range ends a little above the highest number, 12, so silent numbers are tried as well
    // without making the test long.
    d.spinTo->setValue(20);
    d.btnScan->click();
    EXPECT_TRUE(d.scanning());
    EXPECT_EQ(d.btnScan->text(), QStringLiteral("Остановить"));
    // The click returns while the search is still running, as the check above shows, so the
    // results may be read only after this wait.
    ASSERT_TRUE(serveUntil([&] { return !d.scanning(); }));
    EXPECT_EQ(d.btnScan->text(), QStringLiteral("Найти"));
    EXPECT_EQ(d.gauge->value(), 100);
    EXPECT_EQ(d.gauge->text(), QStringLiteral("100 %"));
    // The list follows the device numbers, so the row indexes below are fixed.
    ASSERT_EQ(d.listFound->count(), 3);
    EXPECT_EQ(d.listFound->item(0)->text(), QStringLiteral("Прибор 3: Мовена-48 (байт типа 11, класс 4)"));
    EXPECT_EQ(d.listFound->item(1)->text(), QStringLiteral("Прибор 7: Мовена-47 (байт типа 3, класс 3)"));
    EXPECT_EQ(d.listFound->item(2)->text(), QStringLiteral("Прибор 12: Тарво (байт типа 64, класс 5)"));
    EXPECT_EQ(d.lblStatus->text(), QStringLiteral("Найдено приборов: 3. Выберите прибор."));

    // The second row is picked so that a dialog that just hands back the first analyser would
    // fail.
    d.listFound->setCurrentRow(1);
    d.btnChoose->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.chosenDevice(), 7);

    // The stop button ends a search at once; a port that does not open says so.
    cfg::ScanDialog stopped(e.portPath());
    // With the limit at 65535 the search cannot come to its end by itself before the stop button
    // is pressed.
    stopped.spinTo->setValue(65535);
    stopped.btnScan->click();
    serveUntil([&] { return stopped.found().size() >= 1; });
    stopped.btnScan->click();
    // No events are served between the click and this check, so the stop has to take effect inside
    // the click.
    EXPECT_FALSE(stopped.scanning());
    EXPECT_TRUE(stopped.lblStatus->text().startsWith(QStringLiteral("Поиск остановлен на номере")));
    cfg::ScanDialog missing(QStringLiteral("/dev/nonexistent-port"));
    // The failed open also ends the search, which is why the test waits for scanning() to turn
    // false and then reads the status text.
    missing.btnScan->click();
    ASSERT_TRUE(serveUntil([&] { return !missing.scanning(); }));
    EXPECT_TRUE(missing.lblStatus->text().startsWith(QStringLiteral("Ошибка открытия порта")));
    EXPECT_EQ(missing.listFound->count(), 0);
}

TEST(SnapshotCompareWindow, ListsTheDifferencesByAreaAgainstAChosenFile)
{
    QTemporaryDir dir;
    const QByteArray shown = emu::generateMemoryImage(4);
    // The copy shares its bytes with `shown` until the non-const data() call below detaches it, so
    // the edits leave `shown` as it was.
    QByteArray other = shown;
    // The span points into the buffer of `other`, so `other` must not be resized or reassigned
    // while the span is in use.
    cfg::ImageSpan span(reinterpret_cast<std::uint8_t*>(other.data()), std::size_t(other.size()));
    ASSERT_TRUE(
        cfg::StoreIndicator(span, 0, 3, MyConsts::IndicatorNames()[3], 255).isNone());
    // This byte belongs to no named area, so it must appear under the other bytes with its
    // address. The expected old value FF is what the generated image holds there.
    other[9000] = char(0x42);
    const QString file = dir.filePath("other.bin");
    ASSERT_TRUE(writeFile(file, other));

    RecordingDialogs dialogs;
    cfg::SnapshotCompareDialog d(&dialogs, shown);
    EXPECT_EQ(d.lblSummary->text(), QStringLiteral("Выберите снимки для сравнения."));
    // The answer has to be queued before the click, because the dialog asks for the file while the
    // click is being handled.
    dialogs.answers.push_back(file);
    d.btnSecond->click();
    ASSERT_EQ(dialogs.fileCalls.size(), 1u);
    EXPECT_FALSE(dialogs.fileCalls[0].save);
    EXPECT_EQ(dialogs.fileCalls[0].request.pattern, QStringLiteral("*.bin"));
    EXPECT_EQ(d.lblSecond->text(), QStringLiteral("Стало: other.bin"));
    // The stored indicator counts as one difference and the single changed byte as the other.
    EXPECT_EQ(d.lblSummary->text(), QStringLiteral("Различий: 2."));
    ASSERT_EQ(d.treeDiff->topLevelItemCount(), 2);
    const QTreeWidgetItem* ind = d.treeDiff->topLevelItem(0);
    EXPECT_EQ(ind->text(0), QStringLiteral("Внешняя индикация"));
    ASSERT_EQ(ind->childCount(), 1);
    // Indicator index 0 is shown to the user as number 1.
    EXPECT_EQ(ind->child(0)->text(0), QStringLiteral("индикатор 1"));
    EXPECT_EQ(ind->child(0)->text(2), MyConsts::IndicatorNames()[3]);
    const QTreeWidgetItem* bytes = d.treeDiff->topLevelItem(1);
    EXPECT_EQ(bytes->text(0), QStringLiteral("Другие байты"));
    EXPECT_EQ(bytes->child(0)->text(0), QStringLiteral("адрес 9000"));
    EXPECT_EQ(bytes->child(0)->text(1), QStringLiteral("FF"));
    EXPECT_EQ(bytes->child(0)->text(2), QStringLiteral("42"));

    // A file that cannot be read is refused with the window's message, the file and why; the
    // comparison stays.
    dialogs.answers.push_back(dir.filePath("missing.bin"));
    d.btnFirst->click();
    EXPECT_EQ(dialogs.errors,
              QStringList{QStringLiteral("Ошибка чтения файла\nmissing.bin: нет такого файла или каталога")});
    // The failed read leaves the earlier result in place instead of clearing the tree.
    EXPECT_EQ(d.treeDiff->topLevelItemCount(), 2);
}

TEST(BusScanOnALine, KeepsThePortForTheWholeSearchAndGivesItBackAtTheEnd)
{
    emu::Options o;
    o.deviceNumber = 2;
    o.typeByte = 64;
    emu::Emulator e(o);
    ASSERT_TRUE(e.start());
    std::vector<cfg::FoundAnalyser> found;
    devlink::SerialLine other;
    // A second line on the same port, used as a probe: whether it can open tells whether the
    // search holds the port.
    other.setPortName(e.portPath());
    {
        // The inner block ends the life of `scan` before the last check, and with it the hold on
        // the port.
        cfg::BusScan scan(e.portPath(), 0, 4, kTestScanTimeoutMs);
        while (!scan.atEnd()) {
            // step() tries the next number and returns a value when an analyser answers; silent
            // numbers give an empty optional and the loop goes on.
            if (auto f = scan.step())
                found.push_back(*f);
            EXPECT_FALSE(other.open()) << "held between the numbers";
        }
        EXPECT_FALSE(scan.portFailed());
    }
    EXPECT_EQ(found, (std::vector<cfg::FoundAnalyser>{{2, 64, {5, false}}}));
    EXPECT_EQ(e.commandCount(8), 1u);
    // The port must be free again once `scan` is destroyed, without any closing call.
    EXPECT_TRUE(other.open()) << "released with the search";
}
