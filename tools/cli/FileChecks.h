#pragma once
// The files ardvik-cli reads and writes, checked before the line is touched: a snapshot must be
// one (its exact size), an output path must be writable, and an automatic name never falls on
// a file that is already there.

#include "EEP.h"

#include <QByteArray>
#include <QString>

namespace cli {

// "1 байт", "2 байта", "5 байт".
QString ByteCount(qint64 n);

// The image of a snapshot from a file's bytes: exactly the image's size, or with `force` any
// size from the low area's on (missing bytes 0xFF, surplus ignored). False with the Russian
// reason, naming the real size.
bool SnapshotFromBytes(const QByteArray& bytes, bool force, TEEP::ImageArray* image, QString* reason);
// The same from a file; the reason also tells a folder, a missing or an unreadable file.
bool LoadSnapshot(const QString& path, bool force, TEEP::ImageArray* image, QString* reason);
// Reads the whole of a small file (a .prn or .ind area file) of exactly `size` bytes.
bool LoadAreaFile(const QString& path, int size, QByteArray* bytes, QString* reason);

// Whether a file can be written at path (a new one, or over an existing file); the reason when not.
bool CheckOutputPath(const QString& path, QString* reason);

// Whether a folder for new files is there or can be made (what is missing of it is made only
// when files are written into it); the reason when not.
bool CheckFolder(const QString& folder, QString* reason);

// A new file folder/base.bin, or base_2.bin, base_3.bin... when that name is taken. The file is
// created empty at once, so that no other run takes the same name; RemoveIfEmpty gives it back
// when nothing was written into it. Empty with the reason when the folder does not take files.
QString ReserveNewFile(const QString& folder, const QString& base, const QString& extension, QString* reason);
void RemoveIfEmpty(const QString& path);

// Writes the bytes as the whole file, safely; false with the reason.
bool SaveOutput(const QString& path, const QByteArray& bytes, QString* reason);

}  // namespace cli
