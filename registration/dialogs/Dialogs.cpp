/*
 * Puts the register's questions, errors, file choices and print preview on screen with Qt's modal
 * dialogs. Each method builds its dialog on the stack, sets it up, blocks in exec and turns the
 * outcome into a plain value: an Answer, a button index, a file name or a bool. No state is kept
 * between calls. Opening and saving the journal's text file share runFileDialog, while the chart,
 * CSV and PDF dialogs set up their own filters and suffixes. An empty name stands for a cancelled
 * file dialog, so callers must test for it before using the result.
 */
#include "Dialogs.h"

#include "RussianFileDialog.h"
#include "ScreenFit.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>

namespace tarvo {

namespace {

const QString kFilter = QStringLiteral("text files (.txt) (*.txt)");

// The mode is the one difference between opening and saving here. Since nothing is asked about an
// existing file, a caller that saves has to deal with overwriting itself.
QString runFileDialog(QWidget* parent, const QString& currentName, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent);
    appstart::MakeFileDialogRussian(dialog);
    dialog.setAcceptMode(mode);
    dialog.setNameFilter(kFilter);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // Neither dialog asks before overwriting, and the open dialog takes a name that does not
    // exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!currentName.isEmpty())
        dialog.selectFile(currentName);
    // The list is checked as well as the result, because constFirst must not be called on an empty
    // list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// Any result other than Yes or No counts as Cancel, which includes Escape and closing the box.
TDialogs::Answer fromButton(int button)
{
    switch (button) {
    case QMessageBox::Yes: return TDialogs::Answer::Yes;
    case QMessageBox::No: return TDialogs::Answer::No;
    default: return TDialogs::Answer::Cancel;
    }
}

}  // namespace

void TQtDialogs::ShowError(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), text, QMessageBox::Ok, parent);
    appstart::GiveTitleRoom(box);
    box.exec();
}

TDialogs::Answer TQtDialogs::AskYesNoCancel(QWidget* parent, const QString& title, const QString& text)
{
    // Without an icon, as the journal's question at close has always been.
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    appstart::GiveTitleRoom(box);
    return fromButton(box.exec());
}

TDialogs::Answer TQtDialogs::AskYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    appstart::GiveTitleRoom(box);
    const int button = box.exec();
    // Anything but an explicit Yes is No, so a caller cannot receive Cancel from this question.
    return button == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

TDialogs::Answer TQtDialogs::AskYesNoDefaultNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Makes Enter press No, so that Yes takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    appstart::GiveTitleRoom(box);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

// The answer is the position of the pressed button in choice.buttons: the third caption gives 2.
// The return value of exec is not used, since for buttons added by caption it is not such an
// index.
int TQtDialogs::AskChoice(QWidget* parent, const QString& title, const QString& text, const Choice& choice)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    appstart::GiveTitleRoom(box);
    QList<QPushButton*> buttons;
    for (const QString& caption : choice.buttons)
        buttons << box.addButton(caption, QMessageBox::ActionRole);
    // An index outside the list, such as -1, sets no default button; the escape button below is
    // treated alike.
    if (choice.defaultButton >= 0 && choice.defaultButton < buttons.size())
        box.setDefaultButton(buttons[choice.defaultButton]);
    if (choice.escapeButton >= 0 && choice.escapeButton < buttons.size())
        box.setEscapeButton(buttons[choice.escapeButton]);
    box.exec();
    const int chosen = int(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    // With no clicked button, or one that is not from the list, indexOf gives -1 and the escape
    // answer is returned as it stands, even if it is out of range.
    return chosen >= 0 ? chosen : choice.escapeButton;
}

QString TQtDialogs::OpenFileName(QWidget* parent, const QString& currentName)
{
    return runFileDialog(parent, currentName, QFileDialog::AcceptOpen);
}

QString TQtDialogs::SaveFileName(QWidget* parent, const QString& currentName)
{
    return runFileDialog(parent, currentName, QFileDialog::AcceptSave);
}

QString TQtDialogs::SaveChartFileName(QWidget* parent, const QString& currentName)
{
    QFileDialog dialog(parent, QStringLiteral("Сохранить график"));
    appstart::MakeFileDialogRussian(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
#ifdef ARDVIK_CHART_NO_SVG
    dialog.setNameFilters({QStringLiteral("Рисунок PNG (*.png)"), QStringLiteral("Документ PDF (*.pdf)")});
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файла (SVG в этой сборке недоступен):"));
#else
    dialog.setNameFilters({QStringLiteral("Рисунок PNG (*.png)"), QStringLiteral("Рисунок SVG (*.svg)"),
                           QStringLiteral("Документ PDF (*.pdf)")});
#endif
    // Matches the first filter, which is selected at the start; the handler below runs only once
    // another type is picked.
    dialog.setDefaultSuffix(QStringLiteral("png"));
    // The suffix follows the chosen type unless the user typed one.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        // Takes what follows "*." and drops the closing bracket: "Рисунок SVG (*.svg)" gives
        // "svg". This needs filters with a single pattern that end in the bracket; "(*.jpg
        // *.jpeg)" would not give a usable suffix.
        dialog.setDefaultSuffix(filter.section(QStringLiteral("*."), 1).chopped(1));
    });
    if (!currentName.isEmpty())
        dialog.selectFile(currentName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// perValue must not be null. It is written only after the user accepts, so on cancel it keeps the
// caller's value.
QString TQtDialogs::SaveCsvFileName(QWidget* parent, const QString& currentName, bool* perValue)
{
    QFileDialog dialog(parent, QStringLiteral("Экспорт в CSV"));
    appstart::MakeFileDialogRussian(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Both forms end in .csv, so the file name cannot tell them apart. The chosen filter's text
    // does, which is why the same constants are used here and in the comparison after exec.
    dialog.setNameFilters({kCsvPerRowFilter, kCsvPerValueFilter});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (!currentName.isEmpty())
        dialog.selectFile(currentName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    *perValue = dialog.selectedNameFilter() == kCsvPerValueFilter;
    return dialog.selectedFiles().constFirst();
}

QString TQtDialogs::SavePdfFileName(QWidget* parent, const QString& currentName)
{
    QFileDialog dialog(parent, QStringLiteral("Сохранить журнал в PDF"));
    appstart::MakeFileDialogRussian(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Документ PDF (*.pdf)"));
    // Added to a name typed without a suffix, so "журнал" comes back as "журнал.pdf".
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // Qt's own question before a file is replaced, in Russian from its catalogue.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (!currentName.isEmpty())
        dialog.selectFile(currentName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// The preview asks for its pages through paintRequested, possibly many times, so paint must draw
// the whole document afresh on each call. It is captured by reference, which holds because exec
// does not return until the dialog is closed. The printer is the caller's and must outlive the
// call.
bool TQtDialogs::PreviewPrint(QWidget* parent, QPrinter& printer, const PaintPages& paint)
{
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Печать с просмотром"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&paint](QPrinter* p) {
        if (p)
            paint(*p);
    });
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace tarvo
