#pragma once
// Every message box and file dialog of the configurator goes through this one seam, so that the
// window can be driven without a person (tests answer it with a recording implementation).

#include <QString>

#include <optional>

class QWidget;

namespace cfg {

// A file dialog request. `filterName` and `pattern` make one filter entry ("файлы для печати",
// "*.prn"; several patterns separated by ';'); `defaultSuffix` is added to a name typed without
// one; `fileName` is the name suggested in the dialog (empty: none).
struct FileRequest {
    QString filterName;
    QString pattern;
    QString defaultSuffix;
    QString fileName;
};

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // Modal box: caption "Ошибка", error icon, OK.
    virtual void showError(QWidget* parent, const QString& text) = 0;
    // Modal information box under `title`, with an OK button.
    virtual void showInformation(QWidget* parent, const QString& title, const QString& text) = 0;
    // The chosen file, or nullopt when the user cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const FileRequest& request) = 0;
    // The chosen file (the dialog asks before overwriting an existing one), or nullopt.
    virtual std::optional<QString> saveFile(QWidget* parent, const FileRequest& request) = 0;
};

// The real dialogs of the toolkit.
class QtUserDialogs : public UserDialogs {
public:
    void showError(QWidget* parent, const QString& text) override;
    void showInformation(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> openFile(QWidget* parent, const FileRequest& request) override;
    std::optional<QString> saveFile(QWidget* parent, const FileRequest& request) override;
};

// The filter text of a request as the toolkit's file dialog takes it: "name (*.a *.b)".
QString DialogFilter(const FileRequest& request);

}  // namespace cfg
