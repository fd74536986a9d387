#pragma once
// Every message box and file dialog of the register goes through TDialogs, so that tests can
// answer them without a person.

#include <QString>
#include <QStringList>

#include <functional>

class QPrinter;
class QWidget;

namespace tarvo {

// The CSV export's two forms, as its save dialog offers them.
inline const QString kCsvPerRowFilter = QStringLiteral("CSV, строка на измерение (*.csv)");
inline const QString kCsvPerValueFilter = QStringLiteral("CSV, строка на значение (*.csv)");

class TDialogs {
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~TDialogs() = default;
    // Modal box captioned "Ошибка" with the error icon and an OK button.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
    // A question with Yes, No and Cancel.
    virtual Answer AskYesNoCancel(QWidget* parent, const QString& title, const QString& text) = 0;
    // Confirmation question with Yes and No.
    virtual Answer AskYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
    // The same question where the safe answer is No: No is the default button.
    virtual Answer AskYesNoDefaultNo(QWidget* parent, const QString& title, const QString& text)
    {
        return AskYesNo(parent, title, text);
    }
    // A question with buttons of its own, left to right; the index of the one chosen.
    struct Choice {
        QStringList buttons;
        int defaultButton = 0;  // the one Enter presses
        int escapeButton = 0;   // Escape, or the box closed without a choice
        int unattended = 0;     // the answer that loses nothing, where nobody can choose
    };
    // A seam that does not ask answers what loses nothing.
    virtual int AskChoice(QWidget* /*parent*/, const QString& /*title*/, const QString& /*text*/, const Choice& choice)
    {
        return choice.unattended;
    }
    // Empty text when the user cancels.
    virtual QString OpenFileName(QWidget* parent, const QString& currentName) = 0;
    virtual QString SaveFileName(QWidget* parent, const QString& currentName) = 0;
    // Where to save the chart, as PNG, SVG or PDF; empty when the user cancels (and from a
    // seam that does not answer it).
    virtual QString SaveChartFileName(QWidget* /*parent*/, const QString& /*currentName*/) { return QString(); }
    // Where to save an export of the archive as CSV, and in which form: its filters are the two
    // forms, a line per measurement (kCsvPerRowFilter) or a line per value (kCsvPerValueFilter,
    // *perValue set); empty when the user cancels (and from a seam that does not answer it).
    virtual QString SaveCsvFileName(QWidget* /*parent*/, const QString& /*currentName*/, bool* /*perValue*/)
    {
        return QString();
    }
    // Where to save the journal as PDF ("Документ PDF (*.pdf)"), the dialog asking before it
    // replaces a file; empty when the user cancels (and from a seam that does not answer it).
    virtual QString SavePdfFileName(QWidget* /*parent*/, const QString& /*currentName*/) { return QString(); }
    // The print preview of what `paint` draws on `printer` (called again for each page set-up
    // or printer the user chooses there); true when the user printed from it. A seam that does
    // not show it prints nothing.
    using PaintPages = std::function<void(QPrinter& printer)>;
    virtual bool PreviewPrint(QWidget* /*parent*/, QPrinter& /*printer*/, const PaintPages& /*paint*/) { return false; }
};

// Boxes with nobody to click them, for programs run unattended: every question gets the same
// answer, file dialogs are cancelled, and each error is noted and handed to onError when set.
class TUnattendedDialogs : public TDialogs {
public:
    explicit TUnattendedDialogs(Answer answer = Answer::No) : answer_(answer) {}
    QStringList errors;
    std::function<void(const QString& text)> onError;

    void ShowError(QWidget*, const QString& text) override
    {
        errors << text;
        if (onError)
            onError(text);
    }
    Answer AskYesNoCancel(QWidget*, const QString&, const QString&) override { return answer_; }
    Answer AskYesNo(QWidget*, const QString&, const QString&) override { return answer_; }
    int AskChoice(QWidget*, const QString&, const QString&, const Choice& choice) override { return choice.unattended; }
    QString OpenFileName(QWidget*, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&) override { return {}; }

private:
    Answer answer_;
};

// The real boxes and dialogs.
class TQtDialogs : public TDialogs {
public:
    void ShowError(QWidget* parent, const QString& text) override;
    Answer AskYesNoCancel(QWidget* parent, const QString& title, const QString& text) override;
    Answer AskYesNo(QWidget* parent, const QString& title, const QString& text) override;
    Answer AskYesNoDefaultNo(QWidget* parent, const QString& title, const QString& text) override;
    int AskChoice(QWidget* parent, const QString& title, const QString& text, const Choice& choice) override;
    QString OpenFileName(QWidget* parent, const QString& currentName) override;
    QString SaveFileName(QWidget* parent, const QString& currentName) override;
    QString SaveChartFileName(QWidget* parent, const QString& currentName) override;
    QString SaveCsvFileName(QWidget* parent, const QString& currentName, bool* perValue) override;
    QString SavePdfFileName(QWidget* parent, const QString& currentName) override;
    bool PreviewPrint(QWidget* parent, QPrinter& printer, const PaintPages& paint) override;
};

}  // namespace tarvo
