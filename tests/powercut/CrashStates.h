#pragma once
// Disc states that a power cut may leave, built from a record of a program's file-system calls
// (strace -f -y -xx output). The model follows what a journaling file system promises and no
// more: a file's content is durable up to its last fsync/fdatasync; writes after that may be
// lost, kept in order up to any one of them, or cut inside it; a folder's entries (a create, a
// rename, a removal) are durable once the folder itself was synced, and the ones after that may
// be undone, again in order. Each file and folder goes its own way.

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace powercut {

struct TraceOp {
    enum Kind { Open, Write, Truncate, Rename, Unlink, Mkdir, Sync, Close, Seek, Marker };
    Kind kind = Marker;
    int fd = -1;
    QByteArray path;   // absolute
    QByteArray path2;  // rename target
    bool create = false, truncate = false, append = false;
    qint64 offset = -1;  // Write: pwrite's offset (-1: the descriptor's position); Seek: new position; Truncate: length
    QByteArray bytes;
};

// The successful calls of the record that change or sync files; writes to marker are Marker ops.
std::vector<TraceOp> ParseStrace(const QByteArray& text, const QByteArray& marker);

// A disc image under the folder: relative path → content (nullopt: a folder).
using DiskImage = std::map<QByteArray, std::optional<QByteArray>>;

struct CrashState {
    std::size_t afterOp = 0;  // ops carried out before the cut
    int markers = 0;          // marker writes among them
    DiskImage image;
};

struct Model {
    std::vector<CrashState> states;  // distinct (image, markers) pairs, in the order of the cuts
    // Whole contents each file had right after something was renamed over it (relative path).
    std::map<QByteArray, std::vector<QByteArray>> renamedVersions;
    DiskImage final;
};

// Which files and folders go their own way at one cut.
enum class Combination {
    One,      // one of them partly kept, the others all durable-only or all kept
    Two,      // also every two of them partly kept at once: each whole change kept or not, or
              // the next one cut in half
    TwoFine,  // the same with every cut place of One (a long sweep)
};

// How far a sweep goes, and what it may take as the same.
struct Sweep {
    Combination combination = Combination::One;
    // Writes to these files (relative path) are cut at four places each instead of at every
    // byte of a short write: files whose writes check themselves in pieces of their own
    // (SQLite's pages and WAL frames), so that any cut inside a piece is the same to them.
    std::function<bool(const QByteArray&)> coarse;
    // Files whose content no start reads (SQLite's -shm, which the first connection after a
    // crash builds anew): empty in every image, so that states differing only there are one.
    std::function<bool(const QByteArray&)> contentIgnored;
};

// The states of a cut before every op, for the folder root (which itself stays) holding before
// the first op what `before` says (all of it durable).
Model BuildCrashStates(const std::vector<TraceOp>& ops, const QByteArray& root, const DiskImage& before = {},
                       const Sweep& sweep = {});
// What the folder holds now.
DiskImage ReadImage(const QString& root);

// Writes an image into root, emptied first.
bool Materialize(const DiskImage& image, const QString& root);

}  // namespace powercut
