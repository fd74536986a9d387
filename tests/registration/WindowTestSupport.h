#pragma once
// What the window tests give TForm1 instead of a person, a clock and a folder.

#include "Dialogs.h"
#include "MainForm.h"
#include "ResultCapture.h"
#include "../support/ServeUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <deque>
#include <functional>
#include <memory>

namespace wintest {

// Records every box and answers from a queue (No when the queue is empty).
class TRecordingDialogs : public tarvo::TDialogs {
public:
    struct Question {
        QString title;
        QString text;
        bool defaultNo = false;  // asked with No as the default button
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
    Answer AskYesNoCancel(QWidget*, const QString& title, const QString& text) override { return next(title, text); }
    Answer AskYesNo(QWidget*, const QString& title, const QString& text) override { return next(title, text); }
    Answer AskYesNoDefaultNo(QWidget*, const QString& title, const QString& text) override
    {
        return next(title, text, true);
    }
    // File dialogs take their names from these queues (cancelled when empty) and note the name
    // they were opened with.
    std::deque<QString> openNames;
    std::deque<QString> saveNames;
    QStringList fileDialogStarts;
    QString OpenFileName(QWidget*, const QString& current) override { return nextName(openNames, current); }
    QString SaveFileName(QWidget*, const QString& current) override { return nextName(saveNames, current); }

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
    Answer next(const QString& title, const QString& text, bool defaultNo = false)
    {
        questions.push_back({title, text, defaultNo});
        if (onQuestion)
            onQuestion(text);
        if (answers.empty())
            return Answer::No;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
};

// A wall clock standing still and a monotonic clock that moves only when told.
class TFakeClock : public tarvo::TClock {
public:
    QDateTime wall = QDateTime(QDate(2024, 3, 9), QTime(14, 7, 9));
    std::chrono::steady_clock::time_point mono{std::chrono::hours(100)};
    QDateTime Now() const override { return wall; }
    std::chrono::steady_clock::time_point Monotonic() const override { return mono; }
};

}  // namespace wintest
