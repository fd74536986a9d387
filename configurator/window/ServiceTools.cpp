// The window's service tools beside its own pages: the search of the line for analysers and
// the comparison of snapshots, each in its own dialog.

#include "MainForm.h"

#include "EEP.h"
#include "ScanDialog.h"
#include "SnapshotCompare.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

void TForm1::btnFindDevicesClick()
{
    if (EEP1->Busy())
        return;
    cfg::ScanDialog dialog(ComboBox1->currentText(), this);
    if (dialog.exec() == QDialog::Accepted && dialog.chosenDevice() >= 0)
        SpinDevice->setValue(dialog.chosenDevice());
}

void TForm1::btnCompareSnapshotsClick()
{
    // The image is a snapshot once one has been read or opened (the same rule as saving it).
    std::optional<QByteArray> shown;
    if (btnSaveFull->isEnabled())
        shown = QByteArray(reinterpret_cast<const char*>(EEP1->Image.data()), int(EEP1->Image.size()));
    cfg::SnapshotCompareDialog dialog(dialogs_, shown, this, programFolder_);
    dialog.exec();
}
