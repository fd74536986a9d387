#include "SnapshotCompare.h"

#include "EEP.h"
#include "ImageArea.h"
#include "MyConsts.h"

#include "ScreenFit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace cfg {

namespace {

using MyConsts::T;

// Passes a pointer and a length, so the array must stay alive and unchanged while the view is in
// use.
ImageView view(const QByteArray& b)
{
    return ImageView(reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size()));
}

}  // namespace

std::optional<QByteArray> LoadSnapshotFile(const QString& fileName, QString* why)
{
    TEEP reader;
    reader.Image.fill(0xFF);
    QString reason;
    if (!reader.LoadImage(fileName, &reason)) {
        if (why)
            *why = reason;
        return std::nullopt;
    }
    return QByteArray(reinterpret_cast<const char*>(reader.Image.data()), int(reader.Image.size()));
}

SnapshotCompareDialog::SnapshotCompareDialog(UserDialogs* dialogs, std::optional<QByteArray> shown, QWidget* parent,
                                             QString programFolder)
    : QDialog(parent), dialogs_(dialogs), programFolder_(std::move(programFolder)), first_(std::move(shown))
{
    if (programFolder_.isEmpty())
        programFolder_ = QCoreApplication::applicationDirPath();
    setObjectName(QStringLiteral("SnapshotCompareDialog"));
    setWindowTitle(T(MyConsts::sCompareCaption));
    auto* layout = new QGridLayout(this);
    lblFirst = new QLabel(first_ ? T(MyConsts::sCompareFirstShown) : T(MyConsts::sCompareFirstNone), this);
    lblFirst->setObjectName(QStringLiteral("lblFirst"));
    lblSecond = new QLabel(T(MyConsts::sCompareSecondNone), this);
    lblSecond->setObjectName(QStringLiteral("lblSecond"));
    btnFirst = new QPushButton(T(MyConsts::sCompareBtnOther), this);
    btnFirst->setObjectName(QStringLiteral("btnFirst"));
    btnSecond = new QPushButton(T(MyConsts::sCompareBtnChoose), this);
    btnSecond->setObjectName(QStringLiteral("btnSecond"));
    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    treeDiff = new QTreeWidget(this);
    treeDiff->setAccessibleName(T(MyConsts::sCompareTreeName));
    treeDiff->setObjectName(QStringLiteral("treeDiff"));
    treeDiff->setHeaderLabels(
        {T(MyConsts::sCompareColWhere), T(MyConsts::sCompareColBefore), T(MyConsts::sCompareColAfter)});
    treeDiff->header()->setSectionResizeMode(QHeaderView::Interactive);
    auto* close = new QPushButton(T(MyConsts::sBtnClose), this);
    close->setObjectName(QStringLiteral("btnClose"));

    layout->addWidget(lblFirst, 0, 0);
    layout->addWidget(btnFirst, 0, 1);
    layout->addWidget(lblSecond, 1, 0);
    layout->addWidget(btnSecond, 1, 1);
    layout->addWidget(lblSummary, 2, 0, 1, 2);
    layout->addWidget(treeDiff, 3, 0, 1, 2);
    layout->addWidget(close, 4, 1);
    layout->setColumnStretch(0, 1);
    appstart::ResizeToScreen(this, QSize(720, 480));

    connect(btnFirst, &QPushButton::clicked, this, [this] { chooseFile(true); });
    connect(btnSecond, &QPushButton::clicked, this, [this] { chooseFile(false); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    compare();
}

void SnapshotCompareDialog::chooseFile(bool first)
{
    FileRequest request;
    request.filterName = QString::fromUtf8(MyConsts::sFilterBinary);
    request.pattern = QStringLiteral("*.bin");
    request.defaultSuffix = QStringLiteral("bin");
    // No file chosen leaves both sides and the comparison as they were.
    const std::optional<QString> file = dialogs_->openFile(this, request);
    if (!file)
        return;
    // The result can be ignored, since setFile has already shown any read error.
    first ? setFirstFile(*file) : setSecondFile(*file);
}

bool SnapshotCompareDialog::setFirstFile(const QString& fileName)
{
    return setFile(fileName, &first_, lblFirst, MyConsts::sCompareFirstFile);
}

bool SnapshotCompareDialog::setSecondFile(const QString& fileName)
{
    return setFile(fileName, &second_, lblSecond, MyConsts::sCompareSecondFile);
}

bool SnapshotCompareDialog::setFile(const QString& fileName, std::optional<QByteArray>* side, QLabel* label,
                                    const char* caption)
{
    QString why;
    std::optional<QByteArray> image = LoadSnapshotFile(fileName, &why);
    if (!image) {
        dialogs_->showError(this, cfg::ReadFailureMessage(fileName, why));
        return false;
    }
    *side = std::move(image);
    label->setText(T(caption).arg(QFileInfo(fileName).fileName()));
    compare();
    return true;
}

void SnapshotCompareDialog::compare()
{
    treeDiff->clear();
    comparison_.reset();
    if (!first_ || !second_) {
        lblSummary->setText(T(MyConsts::sCompareChoose));
        return;
    }
    comparison_ =
        CompareSnapshots(view(*first_), view(*second_), VersionMarkerPresent(programFolder_));
    QStringList summary;
    if (comparison_->first.modelClass != comparison_->second.modelClass)
        summary << T(MyConsts::sCompareOtherModels);
    summary << (comparison_->identical() ? T(MyConsts::sCompareSame)
                                         : T(MyConsts::sCompareDiffCount).arg(comparison_->items.size()));
    lblSummary->setText(summary.join(' '));
    QTreeWidgetItem* group = nullptr;
    std::optional<DiffArea> area;
    for (const DiffItem& item : comparison_->items) {
        if (area != item.area) {
            area = item.area;
            group = new QTreeWidgetItem(treeDiff, {DiffAreaTitle(item.area)});
            group->setExpanded(true);
        }
        QString where = item.where;
        if (item.change == DiffItem::Change::Added)
            where += T(MyConsts::sCompareAdded);
        else if (item.change == DiffItem::Change::Removed)
            where += T(MyConsts::sCompareRemoved);
        new QTreeWidgetItem(group, {where, item.before, item.after});
    }
    treeDiff->expandAll();
    treeDiff->resizeColumnToContents(0);
}

}  // namespace cfg
