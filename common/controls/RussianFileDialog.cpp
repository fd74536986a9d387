/*
 * Slips a proxy model between Qt's file dialog and its file system model, and answers the display
 * text of the size, type and date columns itself. Names, icons and other roles pass through
 * unchanged. The texts are made from the file's own data on each request, so nothing is cached.
 */
#include "RussianFileDialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace appstart {

namespace {

// The columns of QFileSystemModel.
enum Column { NameColumn = 0, SizeColumn = 1, TypeColumn = 2, DateColumn = 3 };

class RussianFileListModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() == NameColumn)
            return QIdentityProxyModel::data(index, role);
        // The index belongs to the proxy, and the file system model understands only its own,
        // hence the mapping.
        const QFileInfo info = files->fileInfo(mapToSource(index));
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        switch (index.column()) {
        case SizeColumn:
            return info.isDir() ? QString() : russian.formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat);
        case TypeColumn:
            if (info.isDir())
                return QStringLiteral("Папка");
            // suffix() is the part after the last dot, so "a.tar.gz" shows as "Файл gz".
            return info.suffix().isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл ") + info.suffix();
        case DateColumn:
            return russian.toString(info.lastModified(), QStringLiteral("dd.MM.yyyy HH:mm"));
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

}  // namespace

void MakeFileDialogRussian(QFileDialog& dialog)
{
    // Only Qt's own dialog has a list to put the model in front of.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The dialog does not own a proxy given to it, so the dialog is made its parent and frees it.
    dialog.setProxyModel(new RussianFileListModel(&dialog));
}

}  // namespace appstart
