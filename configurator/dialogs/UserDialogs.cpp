/*
 * Shows message boxes and file dialogs with Qt widgets. Each show, open or save call builds its
 * box or dialog on the stack and runs it with exec(), so the caller continues only after the user
 * has answered. Opening and saving share one helper and differ only in a flag.
 */
#include "UserDialogs.h"

#include "MyConsts.h"
#include "RussianFileDialog.h"
#include "ScreenFit.h"

#include <QFileDialog>
#include <QMessageBox>

namespace cfg {

QString DialogFilter(const FileRequest& request)
{
    QString patterns = request.pattern;
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Both texts go in by one arg() call, so a "%2" inside the filter name stays plain text.
    return QStringLiteral("%1 (%2)").arg(request.filterName, patterns);
}

void QtUserDialogs::showError(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(MyConsts::sErrorCaption), text, QMessageBox::Ok, parent);
    appstart::GiveTitleRoom(box);
    box.exec();
}

void QtUserDialogs::showInformation(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    appstart::GiveTitleRoom(box);
    box.exec();
}

namespace {

std::optional<QString> runDialog(QWidget* parent, const FileRequest& request, bool save)
{
    QFileDialog dialog(parent);
    appstart::MakeFileDialogRussian(dialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving needs AnyFile, since the name typed may not exist yet; opening takes only a file
    // already there.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(DialogFilter(request));
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace

std::optional<QString> QtUserDialogs::openFile(QWidget* parent, const FileRequest& request)
{
    return runDialog(parent, request, false);
}

std::optional<QString> QtUserDialogs::saveFile(QWidget* parent, const FileRequest& request)
{
    return runDialog(parent, request, true);
}

}  // namespace cfg
