#pragma once
// One writer per journal, across accounts, computers and paths: a lock file beside the journal,
// in the journal's own folder, that names the window holding it.
//
// Invariants:
// - The lock is keyed by the journal's canonical path (symbolic links resolved, the folder's
//   when the journal does not exist yet), so two paths to one folder meet one lock file, and
//   accounts with their own per-user folders meet it too.
// - The lock file appears only complete: its content is written and synced under a temporary
//   name of this process and then linked to the lock's name, which fails when a lock is there
//   (where the file system has no hard links, it is created with O_EXCL and written at once).
//   After taking it the window reads it back: a file system that does not honour O_EXCL shows
//   another writer's content there, and the lock counts as not made.
// - A lock whose process is gone on this host (or whose content is damaged and older than
//   kDamagedLockAge) is stale and is taken over without a word. Only the window that claims
//   that very file (a claim file named by its inode, made with O_EXCL) removes it, and only
//   while it is still the file judged (same inode, same content); every window then links its
//   own lock, which only one can. So a live lock is never moved or removed, and of windows
//   racing for one stale lock exactly one wins. A claim older than kDamagedLockAge was left by
//   a window that died while taking over, and is removed. A lock of another computer is never
//   judged stale: its process cannot be seen from here.
// - A lock of this process whose journal no window of this process holds is a dead process's
//   whose number came back to this one: stale as well.
// - Where no lock can be made or read (a read-only folder, a folder another account owns, a
//   file system that does not keep the content), the window is told why and goes on unguarded.
//
// Permissions: the lock file is made readable by everyone (0644, whatever the umask), so a
// window of another account can read who holds the journal. Taking over a stale lock needs
// only the right to change the folder, as the journal's own save does: in a group-writable
// shared folder any account of the group takes over any stale lock. In a folder with the
// sticky bit only the lock's owner (or the folder's) may move it, so another account's window
// treats a stale lock it may not remove as held (LockAttempt::leftBehind: it names the holder
// as a closed window and captures into a journal of its own) until the owner's next window
// takes the lock over. The lock file is never made writable for others: nobody needs to write
// another's lock, only to replace it, which the folder's permissions decide.
//
// Windows: the lock file is created in place with CREATE_NEW (its O_EXCL), written and flushed;
// the file itself is named by its volume's serial number and file index instead of an inode; a
// process is alive while OpenProcess finds it running (access denied: another account's, alive);
// the folder's inherited access list decides who may read or remove a lock.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace tarvo {

// Who holds a journal, as its lock file says.
struct JournalLockHolder {
    QString user;
    QString host;
    qint64 pid = 0;
    QDateTime since;  // when the window took the journal
    QString journal;  // the journal's canonical path

    friend bool operator==(const JournalLockHolder&, const JournalLockHolder&) = default;
};

// The lock file's text: one "key=value" line each for user, host, pid, since (ISO 8601, UTC)
// and journal.
QByteArray FormatLockContent(const JournalLockHolder& holder);
// None when a line is missing or damaged.
std::optional<JournalLockHolder> ParseLockContent(const QByteArray& bytes);

// What is known about a lock found in place.
struct LockFacts {
    std::optional<JournalLockHolder> holder;  // none: the content is damaged
    QString thisHost;
    qint64 thisPid = 0;
    bool processAlive = false;       // the holder's process runs on this host (when it is this host)
    bool heldInThisProcess = false;  // a window of this process holds this journal
    qint64 ageSeconds = 0;           // since the lock file was last changed
};
constexpr qint64 kDamagedLockAge = 60;
enum class LockVerdict { Held, Stale };
LockVerdict JudgeLock(const LockFacts& facts);

// "пользователь ivanov, компьютер lab-3, с 09.03.2024 14:07" (local time), or empty when
// nothing is known about the holder.
QString LockHolderText(const JournalLockHolder& holder);

// The journal's path with symbolic links resolved; for a journal not yet on the disk, its
// folder's canonical path and its name.
QString CanonicalJournalPath(const QString& path);
// The lock file of a journal (canonical path): a hidden file beside it.
QString JournalLockPathFor(const QString& canonicalJournalPath);

enum class LockState {
    Taken,        // this object holds the journal now
    Busy,         // another window holds it (holder says who, when known)
    Unavailable,  // no lock can be made or read here (reason says why)
};
struct LockAttempt {
    LockState state = LockState::Unavailable;
    JournalLockHolder holder;
    QString reason;  // Russian, for Unavailable
    // Busy with a stale lock this account may not remove (a sticky folder): its window is gone.
    bool leftBehind = false;
};

class JournalLock {
public:
    JournalLock() = default;
    ~JournalLock();
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;
    JournalLock(JournalLock&& other) noexcept;
    JournalLock& operator=(JournalLock&& other) noexcept;

    // Takes the lock of the journal at this path (absolute), naming this account, computer and
    // process, since `now`. On Taken this object holds that journal (letting go of the one it
    // held); otherwise it is left as it was.
    LockAttempt Take(const QString& journalPath, const QDateTime& now);
    // Removes the lock file when it is still this window's.
    void Release();
    bool Holds() const { return !lockPath_.isEmpty(); }
    QString Journal() const { return journal_; }

    // The holder of this journal's lock when a live window holds it now (one of this process
    // too); none when it is free, stale or cannot be read.
    static std::optional<JournalLockHolder> LiveHolder(const QString& journalPath);

    // Runs once a lock was judged stale, before it is claimed: the moment another window
    // may take it over first, which a test makes happen there (cleared before it runs).
    static std::function<void()> beforeTakeOver;

private:
    QString journal_;   // canonical
    QString lockPath_;  // empty: nothing held
    QByteArray content_;
};

}  // namespace tarvo
