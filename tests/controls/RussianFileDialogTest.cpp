// The file dialog's list in Russian on a system that speaks another language: the test runs
// under LANG=en_US (see CMakeLists), where Qt alone writes "Folder" and "12/15/26 6:21 PM".
#include "RussianFileDialog.h"
#include "ServeUntil.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QAbstractProxyModel>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Reads single cells through the dialog's proxy model: column 1 is the size, 2 the type, 3 the
// date.
TEST(RussianFileDialog, ListsTypesSizesAndDatesInRussian)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Журналы")));
    QFile file(dir.filePath(QStringLiteral("Новый.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    file.close();

    QFileDialog dialog;
    appstart::MakeFileDialogRussian(dialog);
    dialog.setDirectory(dir.path());
    QAbstractItemModel* list = dialog.proxyModel();
    ASSERT_NE(list, nullptr);
    // The list of the dialog's folder, as its view shows it.
    auto rowOf = [&](const QString& name) -> QModelIndex {
        // Looks the path up in the dialog's own file system model and maps it through the proxy;
        // the index is invalid as long as there is no such model.
        auto* files = dialog.findChild<QFileSystemModel*>();
        if (!files)
            return {};
        return static_cast<QAbstractProxyModel*>(list)->mapFromSource(files->index(dir.filePath(name)));
    };
    // The file system model gathers its entries in a background thread, so cells are read only
    // once the file's date has appeared.
    ASSERT_TRUE(serveUntil([&] {
        const QModelIndex f = rowOf(QStringLiteral("Новый.txt"));
        return f.isValid() && !list->index(f.row(), 3, f.parent()).data().toString().isEmpty();
    }, std::chrono::seconds(10)));
    // Indexes are fetched anew, since a QModelIndex must not be kept while the model changes.
    const QModelIndex folder = rowOf(QStringLiteral("Журналы"));
    const QModelIndex txt = rowOf(QStringLiteral("Новый.txt"));
    ASSERT_TRUE(folder.isValid());
    auto cell = [&](const QModelIndex& row, int column) { return list->index(row.row(), column, row.parent()).data().toString(); };
    EXPECT_EQ(cell(folder, 2), QStringLiteral("Папка"));
    EXPECT_EQ(cell(txt, 2), QStringLiteral("Файл txt"));
    EXPECT_EQ(cell(txt, 1), QStringLiteral("2,0 кБ"));
    // The file's date is the time of the run, so only its shape is checked, such as 05.03.2024
    // 14:07.
    static const QRegularExpression date(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"));
    EXPECT_TRUE(date.match(cell(txt, 3)).hasMatch()) << cell(txt, 3).toStdString();
}
