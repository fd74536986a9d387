#pragma once
// Saving a whole file so that a crash, a power cut or a killed process at any moment leaves
// either the previous content or the new one on disk, never a mixture or a cut-off file.
//
// How to use: build the file's complete bytes, then
//     QString error;
//     if (!ardvik::SaveFileSafely(path, bytes, &error))
//         showError(tr("...") + "\n" + error);   // error is Russian, ready to show
// The bytes go to a temporary file beside the target, are made durable (fsync) and renamed over
// it, and the folder is synced. When the folder cannot be written but the file can (a shared
// laboratory folder with a writable file in it), the file is rewritten in place instead: its
// previous content is first copied durably to BackupPathFor(path) in the per-user data folder,
// and that copy is removed only once the new content is durable; an interrupted in-place save
// therefore leaves the previous content there (HasInterruptedSave tells). Nothing else is
// needed by the caller; the same call serves journals, settings, memory images and exports.
// On Windows the temporary file is flushed (FlushFileBuffers) and renamed over the target with
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); a read-only file is refused;
// there is no in-place rewrite yet (a folder that may not be written fails with its reason).

#include <QByteArray>
#include <QString>

namespace ardvik {

struct SafeSaveOptions {
    // Where the previous content of a file rewritten in place is kept; empty: the "backup"
    // folder in the per-user application data folder.
    QString backupDir;
    // Rewrite an existing file in place (as for a folder that may not be written) even when a
    // new file could be put beside it: its hard links, owner and permissions stay as they are.
    bool inPlace = false;
};

// Writes bytes as the whole new content of path. False with a Russian reason when the file
// could not be written; the previous content is then untouched (or, for an in-place save that
// failed midway, kept in the backup copy).
bool SaveFileSafely(const QString& path, const QByteArray& bytes, QString* error, const SafeSaveOptions& options = {});

// The copy that an in-place save of path keeps of its previous content until it is done.
QString BackupPathFor(const QString& path, const SafeSaveOptions& options = {});
// An in-place save of path was interrupted: its previous content waits at BackupPathFor(path).
bool HasInterruptedSave(const QString& path, const SafeSaveOptions& options = {});

// A folder's entries (a rename, a new or removed file) survive a power cut only once the folder
// itself is synced: every file the programs create or rename beside a save goes through this.
// Nothing to do on Windows: the renames there are write-through.
void SyncFolder(const QString& folder);

// A system error number as a short Russian phrase ("нет доступа", "диск заполнен", ...).
QString FileErrorText(int errorNumber);

}  // namespace ardvik
