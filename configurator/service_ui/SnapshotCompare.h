#pragma once
// "Сравнить снимки": the snapshot shown in the window (or a file) against another snapshot
// file, the differences listed by area in the user's terms.

#include "SnapshotDiff.h"
#include "UserDialogs.h"

#include <QByteArray>
#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace cfg {

// A snapshot file read as the window reads it (at least 2048 bytes, the rest 0xFF); nullopt
// when it cannot be read, with why in `why` when given.
std::optional<QByteArray> LoadSnapshotFile(const QString& fileName, QString* why = nullptr);

class SnapshotCompareDialog : public QDialog {
    Q_OBJECT
public:
    // `shown`: the window's snapshot, compared as "было" until another file is chosen for it.
    // `programFolder`: where the marker file "fut" is looked for; empty: the executable's folder.
    SnapshotCompareDialog(UserDialogs* dialogs, std::optional<QByteArray> shown, QWidget* parent = nullptr,
                          QString programFolder = {});

    QLabel* lblFirst = nullptr;
    QLabel* lblSecond = nullptr;
    QPushButton* btnFirst = nullptr;   // choose the "было" file
    QPushButton* btnSecond = nullptr;  // choose the "стало" file
    QLabel* lblSummary = nullptr;
    QTreeWidget* treeDiff = nullptr;  // areas at the top level, their items below

    // Takes a file for either side; false with "Ошибка чтения файла", the file and why shown when
    // it cannot be read.
    bool setFirstFile(const QString& fileName);
    bool setSecondFile(const QString& fileName);
    const std::optional<SnapshotComparison>& comparison() const { return comparison_; }

private:
    void chooseFile(bool first);
    bool setFile(const QString& fileName, std::optional<QByteArray>* side, QLabel* label, const char* caption);
    void compare();

    UserDialogs* dialogs_;
    QString programFolder_;
    std::optional<QByteArray> first_;
    std::optional<QByteArray> second_;
    std::optional<SnapshotComparison> comparison_;
};

}  // namespace cfg
