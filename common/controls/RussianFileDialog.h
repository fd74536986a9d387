#pragma once
// Qt's own file dialog lists a file's type, size and date in the system's language ("Folder",
// "12/15/26 6:21 PM"), whatever the rest of the program speaks. Both programs' file dialogs go
// through this, which shows them the Russian way.

class QFileDialog;

namespace appstart {

// Puts a model in front of the dialog's file list that writes the Type, Size and Date Modified
// columns in Russian ("Папка", "Файл txt", "2,0 кБ", "15.12.2026 18:21"). Call before exec().
void MakeFileDialogRussian(QFileDialog& dialog);

}  // namespace appstart
