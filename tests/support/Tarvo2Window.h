#pragma once
// Tarvo2's window as every window test starts it: TForm1 with a recording person, a clock that
// stands still and a folder of its own, and the emulated analyser on a pseudo-terminal.

#include "ClGrid.h"
#include "Dialogs.h"
#include "Emulator.h"
#include "MainForm.h"
#include "ResultCapture.h"
#include "ServeUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QLineEdit;

namespace wintest {

// The window's title before the journal's name.
inline const QString kTitle = QStringLiteral("Тарво-2.Регистрация измерений");

// Records every box and answers from a queue (No when the queue is empty).
class TRecordingDialogs : public tarvo::TDialogs {
public:
    struct Question {
        QString title;
        QString text;
        bool defaultNo = false;  // asked with No as the default button
        bool cancel = false;     // asked with a Cancel button besides Yes and No
    };
    QStringList errors;
    std::vector<Question> questions;
    std::deque<Answer> answers;
    std::function<void()> onError;  // runs inside the error box, as the user would
    // Runs inside each question box before it is answered (the box's own event loop serves the
    // polling worker meanwhile, as a real box does).
    std::function<void(const QString& text)> onQuestion;

    void ShowError(QWidget*, const QString& text) override
    {
        errors << text;
        if (onError)
            onError();
    }
    Answer AskYesNoCancel(QWidget*, const QString& title, const QString& text) override
    {
        return next(title, text, false, true);
    }
    Answer AskYesNo(QWidget*, const QString& title, const QString& text) override { return next(title, text); }
    Answer AskYesNoDefaultNo(QWidget*, const QString& title, const QString& text) override
    {
        return next(title, text, true);
    }
    // Questions with buttons of their own: noted, and answered from `choiceAnswers` (Escape when
    // it is empty).
    struct ChoiceAsked {
        QString title;
        QString text;
        Choice choice;
    };
    std::vector<ChoiceAsked> choices;
    std::deque<int> choiceAnswers;
    int AskChoice(QWidget*, const QString& title, const QString& text, const Choice& choice) override
    {
        choices.push_back({title, text, choice});
        if (onQuestion)
            onQuestion(text);
        if (choiceAnswers.empty())
            return choice.escapeButton;
        const int a = choiceAnswers.front();
        choiceAnswers.pop_front();
        return a;
    }
    // File dialogs take their names from these queues (cancelled when empty) and note the name
    // they were opened with.
    std::deque<QString> openNames;
    std::deque<QString> saveNames;
    QStringList fileDialogStarts;
    QString OpenFileName(QWidget*, const QString& current) override { return nextName(openNames, current); }
    QString SaveFileName(QWidget*, const QString& current) override { return nextName(saveNames, current); }
    // The chart's export dialog takes its names from this queue (cancelled when empty).
    std::deque<QString> chartNames;
    QString SaveChartFileName(QWidget*, const QString&) override
    {
        if (chartNames.empty())
            return QString();
        const QString n = chartNames.front();
        chartNames.pop_front();
        return n;
    }

    // The CSV export's dialog takes its names from this queue (cancelled when empty), its form
    // from csvPerValue (a line per measurement when empty), and notes the name it was opened with.
    std::deque<QString> csvNames;
    std::deque<bool> csvPerValue;
    QStringList csvDialogStarts;
    QString SaveCsvFileName(QWidget*, const QString& current, bool* perValue) override
    {
        csvDialogStarts << current;
        if (csvNames.empty())
            return QString();
        const QString n = csvNames.front();
        csvNames.pop_front();
        *perValue = !csvPerValue.empty() && csvPerValue.front();
        if (!csvPerValue.empty())
            csvPerValue.pop_front();
        return n;
    }

    // The journal's PDF dialog takes its names from this queue (cancelled when empty) and notes
    // the name it was opened with.
    std::deque<QString> pdfNames;
    QStringList pdfDialogStarts;
    QString SavePdfFileName(QWidget*, const QString& current) override
    {
        pdfDialogStarts << current;
        if (pdfNames.empty())
            return QString();
        const QString n = pdfNames.front();
        pdfNames.pop_front();
        return n;
    }
    // The print preview draws its pages once on the printer it was opened with (so a PDF
    // printer's file holds what it showed) and is closed without printing.
    int previews = 0;
    bool PreviewPrint(QWidget*, QPrinter& printer, const PaintPages& paint) override
    {
        ++previews;
        paint(printer);
        return false;
    }

private:
    QString nextName(std::deque<QString>& names, const QString& current)
    {
        fileDialogStarts << current;
        if (names.empty())
            return QString();
        const QString name = names.front();
        names.pop_front();
        return name;
    }
    Answer next(const QString& title, const QString& text, bool defaultNo = false, bool cancel = false)
    {
        questions.push_back({title, text, defaultNo, cancel});
        if (onQuestion)
            onQuestion(text);
        if (answers.empty())
            return Answer::No;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The name of the account this process acts as now (its effective user).
QString accountName();

// A wall clock standing still and a monotonic clock that moves only when told.
class TFakeClock : public tarvo::TClock {
public:
    QDateTime wall = QDateTime(QDate(2024, 3, 9), QTime(14, 7, 9));
    std::chrono::steady_clock::time_point mono{std::chrono::hours(100)};
    QDateTime Now() const override { return wall; }
    std::chrono::steady_clock::time_point Monotonic() const override { return mono; }
};

// The window's options for a program kept in `folder`: its program, user and recovery folders
// there, the recording person and the still clock, Russian numbers and the port COM1.
tarvo::TForm1Options WindowOptions(const QString& folder, TRecordingDialogs& dialogs, TFakeClock& clock);

// A Tarvo-2 result record with the given mask, flags and values (the others 0.5 * (n + 1)).
QByteArray makeRecord(std::uint32_t mask, std::uint16_t flags, std::map<int, double> values = {});

// The window and the analyser of one test. Each test program shapes open() from options().
class Tarvo2Window : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window goes away as in a crash: the polling worker stopped, nothing saved.
    void closeForm();

    QString programDir() const { return dir.filePath("program"); }
    QString settingsFile() const { return QDir(programDir()).filePath("Tarvo2.Ini"); }
    QString journalPath() const { return QDir(programDir()).filePath(QStringLiteral("Новый.txt")); }

    // The test's folders, dialogs and clock, Russian numbers, the port COM1, and a PDF printer
    // writing pdfPath when that is set.
    tarvo::TForm1Options options();
    void open(const tarvo::TForm1Options& o);

    // The analyser `device` with no measurement yet and none until the test asks for one.
    static emu::Options emulatorOptions(std::uint16_t device);
    void startEmulator(const emu::Options& o);
    // Points the window's port and device number at the running emulator.
    void connectTo(std::uint16_t device);

    int capturedRows() const { return form->MainGrid->RowCount() - 2; }
    // A new measurement, taken once the pause since the last record is over. The analyser
    // measures only after the last measurement was acknowledged: an acknowledgement that came
    // after a newer measurement would be taken for that one.
    bool measure(int rowsExpected);

    // The grid's editor opened on a cell, as a double click opens it.
    QLineEdit* openEditor(int col, int row);
    // Types into a sample cell as the user does; false when no editor opened.
    bool typeSample(int row, const QString& text);

    QTemporaryDir dir;
    TRecordingDialogs dialogs;
    TFakeClock clock;
    QString pdfPath;
    std::unique_ptr<tarvo::TForm1> form;
    std::unique_ptr<emu::Emulator> emulator;
};

}  // namespace wintest
