#pragma once
// The configurator's memory image as the editors see it, the message that an editor operation
// hands back to the window, and moving a part of the image to and from a file.

#include "MemoryMap.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

namespace cfg {

// The analyser's configuration memory (devlink::kImageSize bytes): index = memory address.
using ImageView = std::span<const std::uint8_t>;
using ImageSpan = std::span<std::uint8_t>;

// What an operation wants the user to see; the window shows it (through its message box seam).
struct UiMessage {
    enum class Kind { None, Error, Information };
    Kind kind = Kind::None;
    QString text;

    static UiMessage error(const QString& text) { return {Kind::Error, text}; }
    static UiMessage information(const QString& text) { return {Kind::Information, text}; }
    bool isNone() const { return kind == Kind::None; }
    explicit operator bool() const { return kind != Kind::None; }
};

// Image bytes Start .. Start + Count - 1 from a file. False when the range is outside the image,
// the file cannot be read, or it holds fewer than Count bytes; the image is then unchanged.
// A longer file is read up to its first Count bytes.
bool ReadImagePart(ImageSpan image, const QString& fileName, int start, int count);
// Image bytes Start .. Start + Count - 1 into a new or overwritten file. False when the range is
// outside the image or not all bytes were written; an existing file is then left as it was.
bool WriteImagePart(ImageView image, const QString& fileName, int start, int count);

// True when the file name's extension (after the last dot) is `ext`, ignoring case ("prn").
bool HasFileExtension(const QString& fileName, const QString& ext);

// The parts of the image a page opens from a file of its own.
enum class PartFile { Template, Indicators };

// Why a file's bytes are not a print template (.prn: the template area, its header of printer
// commands as this program writes it) or indicators (.ind: four values, each one of the
// indicator list or none); empty when they are. Russian, for the second line of the message.
// A longer file is judged by its first bytes, as it is read.
QString PartFileProblem(PartFile kind, const QString& fileName, QByteArrayView bytes);

// Reads the part from the file into the image only when it is one (PartFileProblem); else the
// image stays as it was and the reason comes back (the system's, when it cannot be read).
QString LoadImagePart(ImageSpan image, PartFile kind, const QString& fileName);

// "Ошибка чтения файла", and on the next line the file's name and why.
QString ReadFailureMessage(const QString& fileName, const QString& reason);

}  // namespace cfg
