// The register's journal files on real files (New, Open, Save, Save as, the questions before a
// journal is lost, failures), printing from the window and the about window.

#include "AboutForm.h"
#include "ClGrid.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "PrintLayout.h"
#include "Tarvo2Window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QMenu>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "PrintedPdf.h"
#include "SafeSave.h"

#include <gtest/gtest.h>

#include <functional>

#include <map>

using namespace tarvo;
using namespace wintest;

namespace {

// The entry row as stored: 31 empty fields for columns 1 to 31. The row number in column 0 is not
// written.
const QByteArray kEntryLine = QByteArray(30, '\t') + "\r\n";

// A journal line as the program writes it: the given cells, the rest of the 31 empty, CR LF.
QByteArray journalLine(QStringList cells)
{
    while (cells.size() < kColumnCount - 1)
        cells << QString();
    return cp1251(cells.join(u'\t')) + "\r\n";
}

// A captured row: number, sample, date, time, calibration and a few values.
QStringList resultRow(int number, const QString& sample)
{
    // The list has the full grid width from the start, so the columns not set below are empty
    // cells and comparisons with grid rows hold.
    QStringList cells(kColumnCount);
    cells[0] = QString::number(number);
    cells[1] = sample;
    cells[2] = QStringLiteral("09.03.2024");
    cells[3] = QStringLiteral("14:0%1:09").arg(number);
    cells[4] = QStringLiteral("3");
    cells[5] = QStringLiteral("20,%1").arg(number);
    cells[9] = QStringLiteral("1,0%1").arg(number);
    cells[31] = QStringLiteral("7,00");
    return cells;
}

// The fixture runs the real main window on a temporary folder. The dialogs object answers for the
// user: saveNames, openNames and answers are filled before an action is triggered, and the
// questions and errors shown are collected for checking. These two lists grow through a test, so
// the expected counts include what was shown earlier.
class JournalWindowTest : public Tarvo2Window {
protected:
    void SetUp() override
    {
        Tarvo2Window::SetUp();
        // Saving does not create missing folders, so this one must exist before a test saves into
        // it.
        QDir().mkpath(dir.filePath("journals"));
    }

    // An empty name gives the folder itself, which is how the listing of leftover files uses it.
    QString journals(const QString& name) const { return dir.filePath("journals/" + name); }

    // Hides the open of the base class to give the windows of these tests a reconnect interval of
    // 200 ms.
    void open()
    {
        TForm1Options o = options();
        o.reconnectIntervalMs = 200;
        Tarvo2Window::open(o);
    }

    // Two captured rows and the entry row, as polling leaves them.
    void fillTwoResults()
    {
        TColorStringGrid* grid = form->MainGrid;
        // Row 0 is the header, so 4 rows are the header, two results and the entry row.
        grid->SetRowCount(4);
        grid->SetRowCells(1, resultRow(1, QStringLiteral("Пиво светлое")));
        grid->SetRowCells(2, resultRow(2, QString()));
        // The number and kColumnCount - 1 empty cells make a row of full width.
        grid->SetRowCells(3, QStringList{QStringLiteral("3")} + QStringList(kColumnCount - 1));
    }

    // A new window with two captured rows, one of them named, and the entry row.
    void openWithTwoResults()
    {
        open();
        fillTwoResults();
    }

    // Types a sample name into a cell as the user does; the start of the edit marks the journal.
    void typeSample(int row, const QString& text)
    {
        // A failed ASSERT in a helper leaves the helper but not the test that called it, so the
        // test goes on after the failure is recorded.
        ASSERT_TRUE(Tarvo2Window::typeSample(row, text));
        ASSERT_EQ(form->MainGrid->Cells(1, row), text);
        ASSERT_TRUE(form->JournalModified());
    }

    // The header is included, so an index in the result is the grid row number, and a comparison
    // of two snapshots also covers the header and the row numbers.
    std::vector<QStringList> gridRows() const
    {
        std::vector<QStringList> rows;
        for (int r = 0; r < form->MainGrid->RowCount(); ++r)
            rows.push_back(form->MainGrid->RowCells(r));
        return rows;
    }

    QString title(const QString& name) const { return kTitle + QLatin1Char('(') + name + QLatin1Char(')'); }
};

}  // namespace

TEST_F(JournalWindowTest, TwoResultsAndTheEntryRowSaveAsThreeLinesAndOpenBackTheSame)
{
    openWithTwoResults();
    const auto before = gridRows();
    const QString path = journals("Март.txt");

    // The name the save dialog will return; it has to be set before the action is triggered.
    dialogs.saveNames = {path};
    form->actSaveAs->trigger();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    // The dialog starts where the journal really is: beside the settings, not the working folder.
    EXPECT_EQ(dialogs.fileDialogStarts, QStringList{QDir(programDir()).filePath(QStringLiteral("Новый.txt"))});
    EXPECT_EQ(form->JournalFileName(), path);
    EXPECT_EQ(form->windowTitle(), title(path));

    QByteArray expected;
    // mid(1) drops the row number, which the file does not hold. The later comparison with the
    // reopened grid therefore also shows that numbers are given anew on opening.
    for (int r = 1; r <= 2; ++r)
        expected += cp1251(before[r].mid(1).join('\t')) + "\r\n";
    expected += kEntryLine;
    EXPECT_EQ(readAll(path), expected);

    // Read back by another window through Open.
    form.reset();
    open();
    dialogs.openNames = {path};
    form->actOpenFile->trigger();
    EXPECT_EQ(gridRows(), before);
    EXPECT_EQ(form->JournalFileName(), path);
    EXPECT_EQ(form->windowTitle(), title(path));
    EXPECT_FALSE(form->JournalModified());
    EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(JournalWindowTest, SampleNameInTheEntryRowSurvivesSaveAndOpen)
{
    openWithTwoResults();
    // Saving under a name first gives the later Save a known file to write.
    dialogs.saveNames = {journals("j.txt")};
    form->actSaveAs->trigger();
    typeSample(3, QStringLiteral("Квас №5"));
    form->actSave->trigger();
    EXPECT_FALSE(form->JournalModified());
    // The CR LF in front shows that the sample is the first field of its own line, not the end of
    // the second result.
    EXPECT_TRUE(readAll(journals("j.txt")).endsWith("\r\n" + cp1251(QStringLiteral("Квас №5")) + kEntryLine));

    // The flag was cleared by the save, so closing must succeed without an answer being prepared.
    ASSERT_TRUE(form->close());
    form.reset();
    open();  // the settings name this journal now: start-up opens it
    EXPECT_EQ(form->JournalFileName(), journals("j.txt"));
    EXPECT_EQ(form->MainGrid->RowCount(), 4);
    EXPECT_EQ(form->MainGrid->Cells(1, 3), QStringLiteral("Квас №5"));
    // The date is still empty and the row count is 4, so the named row came back as the entry row
    // and was not taken for a third result.
    EXPECT_EQ(form->MainGrid->Cells(2, 3), QString());
    EXPECT_EQ(form->MainGrid->Cells(0, 3), QStringLiteral("3"));
}

TEST_F(JournalWindowTest, SampleLettersTheFileCannotHoldShowAsStored)
{
    open();
    form->MainGrid->SetCurrentCell(1, 1);
    form->MainGrid->SetEditorMode(true);
    QLineEdit* editor = nullptr;
    // The grid may hold editors that are hidden, so the one in use is found by its visibility.
    for (QLineEdit* e : form->MainGrid->findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Проба № 5 – café ✓"));
    // Letters the code page lacks are replaced when the edit is committed, before any save, so the
    // user sees at once what the file will hold. The № and the dash exist in windows-1251 and
    // stay.
    form->CommitGridEdit();
    const QString shown = form->MainGrid->Cells(1, 1);
    EXPECT_EQ(shown, QStringLiteral("Проба № 5 – caf? ?"));

    dialogs.saveNames = {journals("s.txt")};
    form->actSaveAs->trigger();
    dialogs.openNames = {journals("s.txt")};
    form->actOpenFile->trigger();
    // The cell reads the same after a save and an open, so nothing more was lost on the way to the
    // file.
    EXPECT_EQ(form->MainGrid->Cells(1, 1), shown);
}

TEST_F(JournalWindowTest, OpeningFilesAsWritten)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int rowCount;
        std::vector<std::tuple<int, int, const char*>> cells;  // column, row, text
    };
    const Case cases[] = {
        {"last line with a date gets a new entry row",
         journalLine({"A", "01.02.2024", "10:00:00", "1", "5,00"}),
         3,
         {{1, 1, "A"}, {2, 1, "01.02.2024"}, {5, 1, "5,00"}, {0, 2, "2"}, {1, 2, ""}, {2, 2, ""}}},
        {"the empty journal as saved: its entry row", kEntryLine, 2, {{0, 1, "1"}, {1, 1, ""}}},
        {"entry row with a sample, no line end",
         journalLine({"A", "01.02.2024"}) + "B\t\t\t",
         3,
         {{1, 2, "B"}, {0, 2, "2"}, {2, 2, ""}}},
    };
    open();
    int n = 0;
    for (const Case& c : cases) {
        const QString path = journals(QStringLiteral("case%1.txt").arg(++n));
        writeAll(path, c.bytes);
        dialogs.openNames = {path};
        form->actOpenFile->trigger();
        EXPECT_EQ(form->MainGrid->RowCount(), c.rowCount) << c.name;
        for (const auto& [col, row, text] : c.cells)
            EXPECT_EQ(form->MainGrid->Cells(col, row), QString::fromUtf8(text))
                << c.name << " cell " << col << "," << row;
        EXPECT_EQ(form->windowTitle(), title(path)) << c.name;
        EXPECT_FALSE(form->JournalModified()) << c.name;
        // A line cut off is shown as it is, and said to be cut; the next open takes that back.
        EXPECT_EQ(form->StatusText().startsWith(QStringLiteral("Журнал открыт, но последняя строка (2) оборвана")),
                  n == 3)
            << c.name << ": " << form->StatusText().toStdString();
    }
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(JournalWindowTest, NewNamesTheFirstFreeNumberBesideTheCurrentJournal)
{
    open();
    ASSERT_EQ(form->JournalFileName(), QStringLiteral("Новый.txt"));
    // A bare name stays bare; where it is looked for is where Save would write it.
    form->actNew->trigger();
    EXPECT_EQ(form->JournalFileName(), QStringLiteral("Новый1.txt"));
    EXPECT_EQ(form->windowTitle(), title(QStringLiteral("Новый1.txt")));
    EXPECT_FALSE(QFile::exists(form->JournalPath())) << "New writes nothing";
    // An empty file is enough to make the number taken. JournalPath gives the place on the disk,
    // while JournalFileName stays the bare name.
    writeAll(form->JournalPath(), "");
    form->actNew->trigger();
    EXPECT_EQ(form->JournalFileName(), QStringLiteral("Новый2.txt"));

    // In the folder of the current journal, empty.
    fillTwoResults();
    dialogs.saveNames = {journals("Пиво.txt")};
    // After this the current folder is the journals folder, and the file made beside the settings
    // no longer counts in the search.
    form->actSaveAs->trigger();
    writeAll(journals("Новый1.txt"), "x\r\n");
    writeAll(journals("Новый3.txt"), "x\r\n");
    form->actNew->trigger();
    // Numbers 1 and 3 are taken here, so the gap at 2 is used rather than the number after the
    // highest.
    EXPECT_EQ(form->JournalFileName(), journals("Новый2.txt"));
    EXPECT_EQ(form->MainGrid->RowCount(), 2);
    // The results are gone and what remains is an entry row numbered from 1 again.
    EXPECT_EQ(form->MainGrid->RowCells(1), QStringList{QStringLiteral("1")} + QStringList(kColumnCount - 1));
    EXPECT_FALSE(QFile::exists(journals("Новый2.txt")));
    EXPECT_TRUE(dialogs.questions.empty()) << "nothing was typed";
}

TEST_F(JournalWindowTest, NewAfterAnEditAnsweredNoStillAsksAtClose)
{
    open();
    typeSample(1, QStringLiteral("Образец"));
    dialogs.answers = {TDialogs::Answer::No};
    form->actNew->trigger();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, QStringLiteral("Сохранить данные?"));
    EXPECT_EQ(form->MainGrid->Cells(1, 1), QString());
    EXPECT_EQ(form->JournalFileName(), QStringLiteral("Новый1.txt"));
    EXPECT_TRUE(form->JournalModified());

    dialogs.answers = {TDialogs::Answer::No};
    EXPECT_TRUE(form->close());
    ASSERT_EQ(dialogs.questions.size(), 2u);
    // The same question at close as before New: one title, one text, the same buttons.
    EXPECT_EQ(dialogs.questions[0].title, QStringLiteral("Данные были изменены"));
    EXPECT_EQ(dialogs.questions[1].title, dialogs.questions[0].title);
    EXPECT_EQ(dialogs.questions[1].text, dialogs.questions[0].text);
    EXPECT_TRUE(dialogs.questions[0].cancel);
    EXPECT_TRUE(dialogs.questions[1].cancel);
    EXPECT_FALSE(QFile::exists(form->JournalPath()));
}

// Cancel in the question before New or Open: the journal stays as it was, unsaved and still
// modified, under its own name.
TEST_F(JournalWindowTest, NewOrOpenAnsweredCancelKeepsTheJournal)
{
    const QByteArray other = journalLine({"B", "01.02.2024", "10:00:00"});
    writeAll(journals("other.txt"), other);
    const struct {
        const char* name;
        std::function<void()> act;
    } actions[] = {
        {"New", [&] { form->actNew->trigger(); }},
        {"Open", [&] {
             dialogs.openNames = {journals("other.txt")};
             form->actOpenFile->trigger();
         }},
    };
    open();
    typeSample(1, QStringLiteral("A"));
    const QString name = form->JournalFileName();
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        dialogs.questions.clear();
        dialogs.answers = {TDialogs::Answer::Cancel};
        a.act();
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_TRUE(dialogs.questions[0].cancel);
        EXPECT_EQ(form->MainGrid->Cells(1, 1), QStringLiteral("A"));
        EXPECT_EQ(form->JournalFileName(), name);
        EXPECT_TRUE(form->JournalModified());
        EXPECT_FALSE(QFile::exists(form->JournalPath()));
    }
    EXPECT_EQ(readAll(journals("other.txt")), other);
}

TEST_F(JournalWindowTest, NewAnsweredYesSavesTheJournalFirst)
{
    open();
    // Taken before New, which changes the name and with it the path.
    const QString before = form->JournalPath();
    typeSample(1, QStringLiteral("Образец"));
    dialogs.answers = {TDialogs::Answer::Yes};
    form->actNew->trigger();
    // The typed row has no date, so the file holds one line: the sample followed by the 30 tabs of
    // the entry row.
    EXPECT_EQ(readAll(before), cp1251(QStringLiteral("Образец")) + kEntryLine);
    EXPECT_FALSE(form->JournalModified());
    EXPECT_EQ(form->JournalFileName(), QStringLiteral("Новый1.txt"));
}

// A file chosen by mistake never becomes journal rows: the chart's or the journal's own PDF
// (whose last line "%%EOF" was once taken for the entry row and so for the next sample's name),
// a binary file, an empty one, a foreign text, a journal in another encoding or of another
// shape. Each is told with its name and why; the grid, the name and the flag stay, and Save
// goes on writing the journal shown, never the refused file.
TEST_F(JournalWindowTest, FilesThatAreNoJournalAreRefusedAndSaveNeverReachesThem)
{
    openWithTwoResults();
    const QString journal = journals("Смена.txt");
    dialogs.saveNames = {journal};
    form->actSaveAs->trigger();
    typeSample(3, QStringLiteral("Образец"));
    const auto before = gridRows();
    const QString titleBefore = form->windowTitle();

    pdfPath = journals("журнал.pdf");  // the program's own print to PDF
    form->actPrint->trigger();
    ASSERT_GT(QFileInfo(pdfPath).size(), 0);
    QByteArray binary(600, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 37);
    QByteArray forty = "S";
    for (int f = 2; f <= 40; ++f)
        forty += "\t" + QByteArray::number(f);
    const struct {
        const char* name;
        QString file;
        QByteArray bytes;    // written unless empty and the file is there already
        const char* reason;  // the start of the message's third line
    } cases[] = {
        {"a PDF", pdfPath, {}, "это документ PDF"},
        {"a binary file", journals("образ.txt"), binary, "это двоичный файл, а не текст"},
        {"an empty file", journals("пустой.txt"), QByteArray(), "файл пуст"},
        {"a foreign text", journals("заметки.txt"),
         cp1251(QStringLiteral("Купить реактивы\r\nПозвонить в лабораторию\r\n")), "это не журнал Тарво-2"},
        {"a journal saved as UTF-8", journals("utf8.txt"),
         QStringLiteral("Пиво\t02.01.2027").toUtf8() + QByteArray(29, '\t') + "\r\n",
         "текст записан в кодировке UTF-8"},
        {"a line of 40 fields", journals("сорок.txt"), journalLine({"A", "01.02.2024"}) + forty + "\r\n" + kEntryLine,
         "в строке 2 полей 40"},
    };
    std::map<QString, QByteArray> kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file != pdfPath)
            writeAll(c.file, c.bytes);
        kept[c.file] = readAll(c.file);
        const int errorsBefore = int(dialogs.errors.size());
        dialogs.openNames = {c.file};
        form->actOpenFile->trigger();
        EXPECT_TRUE(dialogs.questions.empty()) << "refused before «Сохранить данные?» is asked";
        ASSERT_EQ(int(dialogs.errors.size()), errorsBefore + 1);
        const QStringList lines = dialogs.errors.last().split(u'\n');
        ASSERT_EQ(lines.size(), 3) << dialogs.errors.last().toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Файл не открыт: он не похож на журнал Тарво-2"));
        EXPECT_EQ(lines[1], QDir::toNativeSeparators(c.file));
        EXPECT_TRUE(lines[2].startsWith(QString::fromUtf8(c.reason))) << lines[2].toStdString();
        EXPECT_EQ(gridRows(), before);
        EXPECT_EQ(form->MainGrid->Cells(1, 3), QStringLiteral("Образец")) << "the entry row keeps its sample";
        EXPECT_EQ(form->JournalFileName(), journal);
        EXPECT_EQ(form->windowTitle(), titleBefore);
        EXPECT_TRUE(form->JournalModified());
    }
    form->actSave->trigger();
    EXPECT_TRUE(readAll(journal).endsWith(cp1251(QStringLiteral("Образец")) + kEntryLine.mid(0, 30) + "\r\n"));
    for (const auto& [file, bytes] : kept)
        EXPECT_EQ(readAll(file), bytes) << file.toStdString();
    EXPECT_FALSE(form->RecentJournals().contains(pdfPath));
}

// The settings name a journal that is no journal any more (another program wrote over it):
// the window starts a new journal beside it, so that neither Save nor the close can write over
// what that file holds.
TEST_F(JournalWindowTest, StartWithAFileThatIsNoJournalTakesANewJournalBesideIt)
{
    const QString pdf = journals("Смена.txt");
    pdfPath = journals("печать.pdf");
    open();
    form->actPrint->trigger();
    form.reset();
    ASSERT_TRUE(QFile::rename(pdfPath, pdf));
    const QByteArray held = readAll(pdf);
    QByteArray settings = DefaultSettingsBytes();
    settings.replace(cp1251(QStringLiteral("FileName=Новый.txt")), cp1251(QStringLiteral("FileName=") + pdf));
    writeAll(settingsFile(), settings);
    dialogs.errors.clear();

    open();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith(QStringLiteral("Файл не открыт: он не похож на журнал Тарво-2\n")
                                             + QDir::toNativeSeparators(pdf) + QStringLiteral("\nэто документ PDF")));
    EXPECT_EQ(form->JournalFileName(), journals("Новый1.txt"));
    EXPECT_EQ(form->MainGrid->RowCount(), 2);
    EXPECT_EQ(form->MainGrid->Cells(0, 1), QStringLiteral("1"));
    typeSample(1, QStringLiteral("Проба"));
    form->actSave->trigger();
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(readAll(journals("Новый1.txt")), cp1251(QStringLiteral("Проба")) + kEntryLine);
    EXPECT_EQ(readAll(pdf), held);
}

// Save as asks before it replaces another file, No the default and No writing nothing; the
// journal's own file, or a name not yet taken, is written without a question.
TEST_F(JournalWindowTest, SaveAsAsksBeforeItReplacesAFile)
{
    openWithTwoResults();
    const QString other = journals("Чужой.txt");
    const QByteArray theirs = journalLine({"Чужая проба", "01.02.2024", "10:00:00"}) + kEntryLine;
    writeAll(other, theirs);
    const QString question =
        QStringLiteral("Файл «") + QDir::toNativeSeparators(other) + QStringLiteral("» уже существует.\nЗаменить его?");

    dialogs.saveNames = {other};
    dialogs.answers = {TDialogs::Answer::No};
    form->actSaveAs->trigger();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].title, QStringLiteral("Подтверждение"));
    EXPECT_EQ(dialogs.questions[0].text, question);
    EXPECT_TRUE(dialogs.questions[0].defaultNo);
    EXPECT_EQ(readAll(other), theirs);
    EXPECT_EQ(form->JournalFileName(), QStringLiteral("Новый.txt"));

    const QString fresh = journals("Новая смена.txt");
    dialogs.saveNames = {fresh};
    form->actSaveAs->trigger();
    EXPECT_EQ(dialogs.questions.size(), 1u) << "a new name is not asked about";
    EXPECT_EQ(form->JournalFileName(), fresh);
    dialogs.saveNames = {fresh};
    form->actSaveAs->trigger();
    EXPECT_EQ(dialogs.questions.size(), 1u) << "nor the journal's own file";

    dialogs.saveNames = {other};
    dialogs.answers = {TDialogs::Answer::Yes};
    form->actSaveAs->trigger();
    ASSERT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(readAll(other), readAll(fresh));
    EXPECT_EQ(form->JournalFileName(), other);
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

// The File menu lists the journals opened and saved last, newest first, eight at most, one
// that is gone greyed; the list is kept in the settings (written only when it changed) and an
// item opens its journal as Open does.
TEST_F(JournalWindowTest, RecentJournalsInTheFileMenu)
{
    open();
    EXPECT_FALSE(form->mnRecent->isEnabled()) << "nothing opened yet";
    std::vector<QString> names;
    for (int i = 1; i <= 10; ++i) {
        names.push_back(journals(QStringLiteral("Смена %1.txt").arg(i)));
        writeAll(names.back(), journalLine({QStringLiteral("Проба %1").arg(i), "01.02.2024", "10:00:00"}) + kEntryLine);
        dialogs.openNames = {names.back()};
        form->actOpenFile->trigger();
    }
    // Opened again: to the top, not twice.
    dialogs.openNames = {names[4]};
    form->actOpenFile->trigger();
    const QStringList expected = {names[4], names[9], names[8], names[7], names[6], names[5], names[3], names[2]};
    EXPECT_EQ(form->RecentJournals(), expected);
    ASSERT_TRUE(QFile::remove(names[8]));
    emit form->mnRecent->aboutToShow();
    const QList<QAction*> items = form->mnRecent->actions();
    ASSERT_EQ(items.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(items[i]->text().endsWith(QDir::toNativeSeparators(expected[i]))) << items[i]->text().toStdString();
        EXPECT_EQ(items[i]->isEnabled(), expected[i] != names[8]) << i;
    }
    const QByteArray settingsBefore = readAll(settingsFile());
    EXPECT_TRUE(form->close());
    const QByteArray settingsAfter = readAll(settingsFile());
    EXPECT_NE(settingsAfter, settingsBefore);
    EXPECT_TRUE(settingsAfter.contains(cp1251(QStringLiteral("[Recent]\r\nFile1=") + names[4] + "\r\n")));

    // The next start lists them again; an item opens its journal, a save puts it on top.
    form.reset();
    open();
    EXPECT_EQ(form->RecentJournals(), expected);
    form->mnRecent->actions().at(3)->trigger();
    EXPECT_EQ(form->JournalFileName(), expected[3]);
    EXPECT_EQ(form->MainGrid->Cells(1, 1), QStringLiteral("Проба 8"));
    const QString saved = journals("Итог.txt");
    dialogs.saveNames = {saved};
    form->actSaveAs->trigger();
    EXPECT_EQ(form->RecentJournals().value(0), saved);
    EXPECT_EQ(form->RecentJournals().value(1), expected[3]);
    EXPECT_EQ(form->RecentJournals().size(), 8);
    // Nothing changed since the start but what this window did: the close writes just that.
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

// Settings that cannot be written at the close are told, not only logged: the next start would
// come up with the old port, journal and columns.
TEST_F(JournalWindowTest, SettingsThatCannotBeWrittenAtCloseAreTold)
{
    open();
    form->OpTarvo1->Port = QStringLiteral("/dev/ttyUSB7");
    const QByteArray old = readAll(settingsFile());
    {
        FileSizeLimit limit(rlim_t(old.size() / 2));  // a full disk
        EXPECT_TRUE(form->close());
    }
    ASSERT_EQ(dialogs.errors.size(), 1);
    const QStringList lines = dialogs.errors[0].split(u'\n');
    ASSERT_EQ(lines.size(), 3) << dialogs.errors[0].toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Настройки не сохранены"));
    EXPECT_EQ(lines[1], QDir::toNativeSeparators(settingsFile()));
    EXPECT_FALSE(lines[2].trimmed().isEmpty());
    EXPECT_EQ(readAll(settingsFile()), old);

    // A journal whose name the settings' code page cannot hold: the rest is kept, and said so.
    form.reset();
    dialogs.errors.clear();
    open();
    const QString foreign = journals(QStringLiteral("日誌.txt"));
    writeAll(foreign, kEntryLine);
    dialogs.openNames = {foreign};
    form->actOpenFile->trigger();
    ASSERT_EQ(form->JournalFileName(), foreign);
    form->OpTarvo1->Port = QStringLiteral("/dev/ttyUSB8");
    EXPECT_TRUE(form->close());
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(dialogs.errors[0], QStringLiteral("Не все настройки сохранены\n") + QDir::toNativeSeparators(settingsFile())
                                     + QStringLiteral("\nв имени порта или журнала есть буквы, которых нет в "
                                                      "кодировке Windows-1251"));
    EXPECT_TRUE(readAll(settingsFile()).contains("COM=/dev/ttyUSB8\r\n"));
}

TEST_F(JournalWindowTest, OpenOfAMissingNameThenSaveCreatesIt)
{
    openWithTwoResults();
    const QString path = journals("нет такого.txt");
    dialogs.openNames = {path};
    // A name without a file opens as an empty journal and not as an error. The two results in the
    // grid must give way to an entry row, and the disk is not touched until a save.
    form->actOpenFile->trigger();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(form->windowTitle(), title(path));
    EXPECT_EQ(form->MainGrid->RowCount(), 2);
    EXPECT_EQ(form->MainGrid->Cells(2, 1), QString());
    EXPECT_FALSE(QFile::exists(path));

    form->actSave->trigger();
    EXPECT_EQ(readAll(path), kEntryLine);
}

TEST_F(JournalWindowTest, OpenAsksBeforeAModifiedJournalIsReplaced)
{
    writeAll(journals("other.txt"), journalLine({"B", "01.02.2024"}));
    open();
    typeSample(1, QStringLiteral("A"));

    // Cancelled dialog: nothing asked, nothing changed.
    form->actOpenFile->trigger();
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(form->MainGrid->Cells(1, 1), QStringLiteral("A"));

    dialogs.openNames = {journals("other.txt")};
    dialogs.answers = {TDialogs::Answer::Yes};
    const QString first = form->JournalPath();
    form->actOpenFile->trigger();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, QStringLiteral("Сохранить данные?"));
    EXPECT_EQ(readAll(first), "A" + kEntryLine);
    EXPECT_EQ(form->MainGrid->Cells(1, 1), QStringLiteral("B"));
    EXPECT_EQ(form->JournalFileName(), journals("other.txt"));
    EXPECT_FALSE(form->JournalModified());

    // Answered No: replaced without saving.
    typeSample(2, QStringLiteral("C"));
    dialogs.openNames = {first};
    dialogs.answers = {TDialogs::Answer::No};
    form->actOpenFile->trigger();
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(readAll(journals("other.txt")), journalLine({"B", "01.02.2024"}));
    EXPECT_EQ(form->MainGrid->Cells(1, 1), QStringLiteral("A"));
}

TEST_F(JournalWindowTest, FailedReadKeepsTheJournalItsNameAndItsFlag)
{
    openWithTwoResults();
    typeSample(3, QStringLiteral("Образец"));
    const auto before = gridRows();
    const QString unreadable = journals("папка.txt");
    ASSERT_TRUE(QDir().mkpath(unreadable));  // a folder by that name cannot be read as a file
    bool cursorRestored = false;
    // Runs while the error is being shown. An override cursor still set at that moment would leave
    // the user with a wait cursor over the message.
    dialogs.onError = [&] { cursorRestored = QGuiApplication::overrideCursor() == nullptr; };

    dialogs.openNames = {unreadable};
    // No to saving lets the action go on to the read, which then fails. The rows are replaced
    // after a successful read, so the unsaved text must survive even though the user gave it up.
    dialogs.answers = {TDialogs::Answer::No};
    form->actOpenFile->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(unreadable));
    EXPECT_TRUE(cursorRestored);
    EXPECT_EQ(gridRows(), before);
    EXPECT_EQ(form->JournalFileName(), QStringLiteral("Новый.txt"));
    EXPECT_EQ(form->windowTitle(), title(QStringLiteral("Новый.txt")));
    // The flag must stay set, or the kept text could later be lost without a question.
    EXPECT_TRUE(form->JournalModified());
}

TEST_F(JournalWindowTest, AJournalWhoseInPlaceSaveWasCutOffSaysWhereItsPreviousContentIs)
{
    const QString path = journals("Общий.txt");
    // What a save cut off leaves: whole lines, then one that stops short.
    writeAll(path, journalLine({"обрезан", "01.02.2024"}) + cp1251(QStringLiteral("Квас\t01.0")));
    const QString backup = ardvik::BackupPathFor(path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(backup).absolutePath()));
    writeAll(backup, cp1251(QStringLiteral("прежний журнал\r\n")));

    open();
    dialogs.openNames = {path};
    form->actOpenFile->trigger();
    EXPECT_TRUE(form->StatusAlarm());
    EXPECT_TRUE(form->StatusText().contains(QDir::toNativeSeparators(backup))) << form->StatusText().toStdString();
    EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Прошлая запись журнала была прервана")));
    // Saved whole again: the backup goes, and so does the notice.
    form->actSave->trigger();
    EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_TRUE(form->StatusText().isEmpty());
    QDir(QFileInfo(backup).absolutePath()).removeRecursively();
}

TEST_F(JournalWindowTest, StartWithAnUnreadableJournalStillShowsItsNameAndANumberedEntryRow)
{
    const QString unreadable = journals("папка.txt");
    ASSERT_TRUE(QDir().mkpath(unreadable));
    QByteArray settings = DefaultSettingsBytes();
    // The settings are in windows-1251, so the searched text and its replacement are encoded
    // before the bytes are changed.
    settings.replace(cp1251(QStringLiteral("FileName=Новый.txt")), cp1251(QStringLiteral("FileName=") + unreadable));
    // Written before the window is opened, because the name of the journal is read at start-up.
    writeAll(QDir(programDir()).filePath(QStringLiteral("Tarvo2.Ini")), settings);

    open();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(unreadable));
    // At start-up there is no earlier journal to fall back on, so the unreadable name is kept,
    // unlike a failed Open, which keeps the name it had.
    EXPECT_EQ(form->windowTitle(), title(unreadable));
    EXPECT_EQ(form->MainGrid->RowCount(), 2);
    EXPECT_EQ(form->MainGrid->Cells(0, 1), QStringLiteral("1"));
    EXPECT_EQ(form->JournalFileName(), unreadable);

    // What it holds was never shown: a save asks first, No being the default, and No keeps it.
    form->MainGrid->SetCells(1, 1, QStringLiteral("Проба"));
    dialogs.answers = {TDialogs::Answer::No};
    form->actSave->trigger();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_TRUE(dialogs.questions[0].defaultNo);
    EXPECT_EQ(dialogs.questions[0].text,
              QStringLiteral("Журнал ") + QDir::toNativeSeparators(unreadable)
                  + QStringLiteral(" не удалось прочитать при запуске программы, и его содержимое не показано. "
                                   "Записать данные окна поверх него?"));
    // The folder is still there and no second error was shown, so no write was tried after No.
    EXPECT_TRUE(QFileInfo(unreadable).isDir());
    EXPECT_EQ(dialogs.errors.size(), 1) << "No is not an error";
}


TEST_F(JournalWindowTest, FailedSaveLeavesTheOldFileAndRefusesToLoseTheJournal)
{
    openWithTwoResults();
    const QString path = journals("Журнал.txt");
    dialogs.saveNames = {path};
    form->actSaveAs->trigger();
    const QByteArray old = readAll(path);
    ASSERT_EQ(old.count("\r\n"), 3);

    // These rows go after the entry row, so the grid holds 2 results, the entry row and 300 more.
    // They make the new content far larger than the limit set below.
    for (int r = 0; r < 300; ++r)
        form->MainGrid->AppendRow(resultRow(r, QStringLiteral("Проба номер %1").arg(r)));
    // Row 4 is the first of the appended rows, after the header, two results and the entry row.
    typeSample(4, QStringLiteral("изменено"));
    const auto before = gridRows();
    bool cursorRestored = true;
    // The result is carried over all the errors of the test, so a single one shown under an
    // override cursor makes it false for good.
    dialogs.onError = [&] { cursorRestored = cursorRestored && QGuiApplication::overrideCursor() == nullptr; };
    {
        // The limit holds until the end of this block. The old file would fit under it, but the
        // journal with 300 more rows does not, so saves fail partway as on a full disc.
        FileSizeLimit limit(rlim_t(old.size() + 100));

        form->actSave->trigger();
        ASSERT_EQ(dialogs.errors.size(), 1);
        EXPECT_TRUE(dialogs.errors[0].contains(path));
        // The message is longer than its heading, the path and one more character together, so
        // something follows the path.
        EXPECT_GT(dialogs.errors[0].size(), QStringLiteral("Ошибка записи файла\n").size() + path.size() + 1)
            << "the system's reason is given";
        EXPECT_EQ(readAll(path), old);
        EXPECT_TRUE(form->JournalModified());
        EXPECT_EQ(form->windowTitle(), title(path));

        // Save as: the new name is not taken.
        dialogs.saveNames = {journals("Новое имя.txt")};
        form->actSaveAs->trigger();
        EXPECT_EQ(dialogs.errors.size(), 2);
        // The name changes after the write has succeeded. If it changed before, a later Save would
        // go to a file that does not exist.
        EXPECT_EQ(form->JournalFileName(), path);
        EXPECT_EQ(form->windowTitle(), title(path));

        // New and Open answered Yes do nothing when the save fails.
        dialogs.answers = {TDialogs::Answer::Yes};
        form->actNew->trigger();
        dialogs.openNames = {journals("other.txt")};
        dialogs.answers = {TDialogs::Answer::Yes};
        form->actOpenFile->trigger();
        EXPECT_EQ(dialogs.errors.size(), 4);
        EXPECT_EQ(gridRows(), before);
        EXPECT_EQ(form->JournalFileName(), path);

        // Closing answered Yes is refused.
        dialogs.answers = {TDialogs::Answer::Yes};
        // Closing must be refused after the failed save, since the window holds the sole copy of
        // the changes.
        EXPECT_FALSE(form->close());
        EXPECT_EQ(dialogs.errors.size(), 5);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(readAll(path), old);
    }
    EXPECT_TRUE(cursorRestored);
    // No half-written files are left beside the journal.
    EXPECT_EQ(QDir(journals("")).entryList(QDir::Files), QStringList{QStringLiteral("Журнал.txt")});

    // With room again the same save goes through.
    form->actSave->trigger();
    EXPECT_EQ(dialogs.errors.size(), 5);
    // Two results, the entry row and the 300 appended rows are 303 lines.
    EXPECT_EQ(readAll(path).count("\r\n"), 303);
    EXPECT_FALSE(form->JournalModified());
}

namespace {

// Counts the page objects in the text of a PDF. The lookahead keeps out "/Type /Pages", the node
// of the page tree, which would add to the count. Latin-1 turns one byte into one character, so
// binary parts of the file do no harm to the search.
int pdfPageCount(const QString& path)
{
    return int(
        QString::fromLatin1(readAll(path)).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"))));
}

}  // namespace

TEST_F(JournalWindowTest, PrintGoesToTheCurrentPrinterOrTellsThereIsNone)
{
    open();
    // No pdfPath is set yet, which stands for a system without a default printer.
    form->actPrint->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("Принтер по умолчанию не выбран")));

    pdfPath = dir.filePath("entry.pdf");
    form->actPrint->trigger();
    // The count is still 1 from the attempt without a printer, so this print added no error.
    EXPECT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(pdfPageCount(pdfPath), 1);

    for (int r = 0; r < 250; ++r)
        form->MainGrid->AppendRow(resultRow(r, QString()));
    pdfPath = dir.filePath("many.pdf");
    form->actPrint->trigger();
    // A lower bound is enough to show that the rows run over several pages, without tying the test
    // to an exact page layout.
    EXPECT_GE(pdfPageCount(pdfPath), 3);
    EXPECT_EQ(dialogs.errors.size(), 1);
}

namespace {

// The lines of the printed text that hold only a number: a row printed without anything in it.
QStringList bareNumberLines(const QString& text)
{
    static const QRegularExpression bare(QStringLiteral("^\\s*\\d+\\s*$"));
    QStringList lines;
    for (const QString& line : text.split(u'\n'))
        if (bare.match(line).hasMatch())
            lines << line;
    return lines;
}

}  // namespace

// The measurements go on paper, in the preview and into the PDF alike; the empty entry row for
// the next sample does not.
TEST_F(JournalWindowTest, PrintPreviewAndPdfHoldTheMeasurementsWithoutTheEntryRow)
{
    ASSERT_TRUE(printcheck::HaveTools()) << "pdftotext and pdftoppm are needed: bash scripts/deps.sh";
    openWithTwoResults();
    auto expectMeasurements = [&](const QString& pdf, const char* what) {
        SCOPED_TRACE(what);
        const QString text = printcheck::ReadLayoutText(pdf);
        EXPECT_TRUE(text.contains(QStringLiteral("Стр. 1"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Новый.txt")));
        EXPECT_EQ(text.count(QStringLiteral("09.03.2024")), 2) << "both measurements";
        EXPECT_EQ(bareNumberLines(text), QStringList()) << "the entry row (3) is not printed";
    };

    pdfPath = dir.filePath("printed.pdf");
    form->actPrint->trigger();
    expectMeasurements(pdfPath, "Ctrl+P");

    pdfPath = dir.filePath("preview.pdf");
    form->actPrintPreview->trigger();
    EXPECT_EQ(dialogs.previews, 1);
    expectMeasurements(pdfPath, "preview");

    // No default printer: the preview opens all the same, a printer is chosen in it.
    pdfPath.clear();
    form->actPrintPreview->trigger();
    EXPECT_EQ(dialogs.previews, 2);

    // The PDF: the dialog starts beside the journal with its name; the suffix is added.
    dialogs.pdfNames = {journals("Март")};
    form->actSavePdf->trigger();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    EXPECT_EQ(dialogs.pdfDialogStarts, QStringList{QDir(programDir()).filePath(QStringLiteral("Новый.pdf"))});
    expectMeasurements(journals("Март.pdf"), "PDF");
    EXPECT_TRUE(readAll(journals("Март.pdf")).startsWith("%PDF"));

    // Cancelled: nothing written, nothing said.
    form->actSavePdf->trigger();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(QDir(journals("")).entryList(QDir::Files), QStringList{QStringLiteral("Март.pdf")});

    // A journal's name typed by mistake: the journal stays, the PDF goes beside it as .txt.pdf,
    // and replacing an earlier one of that name is asked about (No keeps it).
    const QString journal = journals("Апрель.txt");
    writeAll(journal, "журнал");
    dialogs.pdfNames = {journal};
    form->actSavePdf->trigger();
    EXPECT_EQ(readAll(journal), "журнал");
    EXPECT_TRUE(readAll(journal + QStringLiteral(".pdf")).startsWith("%PDF"));
    EXPECT_TRUE(dialogs.questions.empty()) << "nothing was there to replace";
    writeAll(journal + QStringLiteral(".pdf"), "старый");
    dialogs.pdfNames = {journal};
    dialogs.answers = {TDialogs::Answer::No};
    form->actSavePdf->trigger();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_TRUE(dialogs.questions[0].defaultNo);
    EXPECT_EQ(dialogs.questions[0].text,
              QStringLiteral("Файл «%1» уже существует.\nЗаменить его?").arg(journal + QStringLiteral(".pdf")));
    EXPECT_EQ(readAll(journal + QStringLiteral(".pdf")), "старый");
    dialogs.pdfNames = {journal};
    dialogs.answers = {TDialogs::Answer::Yes};
    form->actSavePdf->trigger();
    EXPECT_TRUE(readAll(journal + QStringLiteral(".pdf")).startsWith("%PDF"));
    EXPECT_EQ(readAll(journal), "журнал");
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(JournalWindowTest, PdfThatCannotBeWrittenIsToldAndLeavesTheFileAsItWas)
{
    openWithTwoResults();
    // A folder of that name stands where the PDF would go: it cannot be replaced by a file.
    const QString taken = journals("Занято.pdf");
    ASSERT_TRUE(QDir().mkpath(taken + QStringLiteral("/внутри")));
    const QString missing = journals("нет/такой/папки.pdf");
    struct Case {
        const char* what;
        QString path;
    };
    for (const Case& c : {Case{"folder in the way", taken}, Case{"no such folder", missing}}) {
        SCOPED_TRACE(c.what);
        dialogs.errors.clear();
        dialogs.pdfNames = {c.path};
        form->actSavePdf->trigger();
        ASSERT_EQ(dialogs.errors.size(), 1);
        EXPECT_TRUE(dialogs.errors[0].startsWith(QStringLiteral("Не удалось сохранить журнал в файл\n") + c.path))
            << dialogs.errors[0].toStdString();
        EXPECT_GE(dialogs.errors[0].count(u'\n'), 2) << "with the reason";
    }
    EXPECT_TRUE(QFileInfo(taken).isDir());
    EXPECT_TRUE(QFileInfo::exists(taken + QStringLiteral("/внутри")));
    EXPECT_FALSE(QFileInfo::exists(journals("нет")));
    EXPECT_EQ(QDir(journals("")).entryList(QDir::Files), QStringList());
}

namespace {

// Qt's own texts in Russian, as the program loads them at its start; taken away again after.
class QtRussian {
public:
    QtRussian()
    {
        loaded_ = translator_.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                                   QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        if (loaded_)
            QCoreApplication::installTranslator(&translator_);
    }
    ~QtRussian() { QCoreApplication::removeTranslator(&translator_); }
    bool loaded() const { return loaded_; }

private:
    QTranslator translator_;
    bool loaded_ = false;
};

// Every text the user can read on a window: its title, its labels, buttons, lists and the
// actions of its tool bars with their hints.
QStringList visibleTexts(QWidget* w)
{
    QStringList texts{w->windowTitle()};
    for (auto* a : w->findChildren<QAction*>())
        if (a->isVisible() && !a->isSeparator())
            texts << a->text() << a->toolTip();
    for (auto* b : w->findChildren<QAbstractButton*>())
        if (b->isVisible())
            texts << b->text();
    for (auto* l : w->findChildren<QLabel*>())
        if (l->isVisible())
            texts << l->text();
    for (auto* c : w->findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
    texts.removeAll(QString());
    return texts;
}

}  // namespace

// The preview is the one the users get: Qt's own dialog, its texts in Russian, the pages of the
// journal in it.
TEST_F(JournalWindowTest, PrintPreviewSpeaksRussian)
{
    QtRussian russian;
    ASSERT_TRUE(russian.loaded()) << "Qt's Russian catalogue is missing: bash scripts/deps.sh";
    openWithTwoResults();
    TQtDialogs real;
    QStringList texts;
    int pagesDrawn = 0;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!preview || !preview->isVisible() || pagesDrawn == 0)
            return;
        look.stop();
        texts = visibleTexts(preview);
        preview->reject();
    });
    look.start();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("preview.pdf"));
    EXPECT_FALSE(real.PreviewPrint(form.get(), printer, [&](QPrinter& p) {
        ++pagesDrawn;
        const auto layout = PrintJournalOn(p, QFont(), JournalPrintSource(*form->MainGrid, 2, QStringLiteral("a.txt")));
        EXPECT_TRUE(layout);
    }));
    EXPECT_GE(pagesDrawn, 1);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.contains(QStringLiteral("Печать с просмотром")));
    // Latin letters only where no word is: numbers, "%", "A4" and the like are fine.
    static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
    for (const QString& t : texts)
        EXPECT_FALSE(english.match(t).hasMatch()) << t.toStdString();
}

// The PDF's file dialog: its title and filter, the suffix added, and Qt's question before an
// existing file is replaced, which "No" answers without a name chosen.
TEST_F(JournalWindowTest, PdfDialogOffersPdfAndAsksBeforeReplacing)
{
    QtRussian russian;
    ASSERT_TRUE(russian.loaded());
    const QString existing = journals("Март.pdf");
    writeAll(existing, "%PDF-old");
    TQtDialogs real;
    struct Seen {
        QString title;
        QStringList filters;
        QString question;
    } seen;
    // Types the name into the dialog and presses Save; a question is answered onQuestion, and
    // a dialog still open after it (the answer was No) is closed.
    QTimer answer;
    answer.setInterval(10);
    QString typed;
    QMessageBox::StandardButton onQuestion = QMessageBox::Yes;
    bool saved = false;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.question = box->text();
            box->button(onQuestion)->click();
            return;
        }
        auto* d = qobject_cast<QFileDialog*>(modal);
        auto* name = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name || !name->isVisible())
            return;
        if (saved) {
            answer.stop();
            d->reject();
            return;
        }
        saved = true;
        seen.title = d->windowTitle();
        seen.filters = d->nameFilters();
        // As the Save button does; from a tick of its own, so that the question it may ask is not
        // asked inside this timer's tick (which would then not tick again to answer it).
        QTimer::singleShot(0, d, [d, name, typed] {
            name->setText(typed);
            static_cast<QDialog*>(d)->accept();
        });
    });
    auto answerWith = [&](const QString& name, QMessageBox::StandardButton button) {
        seen = {};
        typed = name;
        onQuestion = button;
        saved = false;
        answer.start();
    };

    answerWith(QStringLiteral("Апрель"), QMessageBox::Yes);
    EXPECT_EQ(real.SavePdfFileName(nullptr, existing), journals("Апрель.pdf"));
    EXPECT_EQ(seen.title, QStringLiteral("Сохранить журнал в PDF"));
    EXPECT_EQ(seen.filters, QStringList{QStringLiteral("Документ PDF (*.pdf)")});
    EXPECT_TRUE(seen.question.isEmpty()) << "a new name needs no question";

    answerWith(QStringLiteral("Март.pdf"), QMessageBox::No);
    EXPECT_EQ(real.SavePdfFileName(nullptr, existing), QString());
    EXPECT_TRUE(seen.question.contains(QStringLiteral("Март.pdf"))) << seen.question.toStdString();
    EXPECT_TRUE(seen.question.contains(QStringLiteral("уже существует"))) << seen.question.toStdString();
    EXPECT_EQ(readAll(existing), "%PDF-old");
}

TEST_F(JournalWindowTest, AboutWindowOpensModallyAndOnlyOkClosesIt)
{
    open();
    QString seenTitle;
    bool stayedOnEscape = false;
    // Scheduled before the window is opened, because the trigger below does not return while the
    // modal window is up. The timer fires in the event loop of that window.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<TfrmSAbout*>(QApplication::activeModalWidget());
        if (!about)
            return;
        // Title and visibility are read before the click, as the window is freed once it is
        // closed.
        seenTitle = about->windowTitle();
        // A QDialog normally closes on Escape, so this checks that the window holds the key back.
        QTest::keyClick(about, Qt::Key_Escape);
        stayedOnEscape = about->isVisible();
        about->Button1->click();
    });
    QTimer guard;  // a window that did not open modally must not hang the test
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    guard.start(5000);
    form->mnAbout->trigger();
    EXPECT_EQ(seenTitle, QStringLiteral("О программе"));
    EXPECT_TRUE(stayedOnEscape);
    EXPECT_EQ(form->findChild<TfrmSAbout*>(), nullptr) << "freed when closed";
}
