#pragma once
// The dialog seam for tests: records every box and file dialog and answers the file dialogs
// from a queue (an empty queue or nullopt: the user cancelled).

#include "UserDialogs.h"

#include <QFileInfo>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class RecordingDialogs : public cfg::UserDialogs {
public:
    struct FileCall {
        bool save = false;
        cfg::FileRequest request;
    };

    QStringList errors;
    QStringList informations;
    QStringList informationTitles;
    std::vector<FileCall> fileCalls;
    std::deque<std::optional<QString>> answers;
    // Runs while an error box is "open", as a user acting on the window behind it.
    std::function<void()> whileErrorShown;

    void showError(QWidget*, const QString& text) override
    {
        errors << text;
        if (whileErrorShown)
            whileErrorShown();
    }
    void showInformation(QWidget*, const QString& title, const QString& text) override
    {
        informationTitles << title;
        informations << text;
    }
    std::optional<QString> openFile(QWidget*, const cfg::FileRequest& request) override
    {
        fileCalls.push_back({false, request});
        return next(request);
    }
    std::optional<QString> saveFile(QWidget*, const cfg::FileRequest& request) override
    {
        fileCalls.push_back({true, request});
        return next(request);
    }

    void clear()
    {
        errors.clear();
        informations.clear();
        informationTitles.clear();
        fileCalls.clear();
    }

private:
    std::optional<QString> next(const cfg::FileRequest& request)
    {
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> a = answers.front();
        answers.pop_front();
        // As the real dialog does: a name typed without extension gets the default one.
        if (a && QFileInfo(*a).suffix().isEmpty() && !request.defaultSuffix.isEmpty())
            *a += QLatin1Char('.') + request.defaultSuffix;
        return a;
    }
};
