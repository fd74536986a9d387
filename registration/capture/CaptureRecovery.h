#pragma once
// The recovery file of a journal: every captured row is appended to it and made durable before
// the analyser is told to forget the measurement, so that a crash, a power cut or a killed
// process loses nothing that was not yet saved in the journal. One file per journal, in the
// per-user data folder, named from the journal's absolute path.
//
// Each line is self-checking: a kind letter, the payload, a blank and a checksum of both. A line
// that was cut off or damaged (the last one after a power cut) fails its check and is skipped.
//   J <absolute journal path>          first line: whose rows these are
//   R <record key> <row text>          a captured row (journal cells 1..31 joined by TABs)
//   A <record key>                     the analyser acknowledged that record (the last such line
//                                      names the record the analyser was last told to forget)
//   P <record key>                     kept over a clearing: that record is not yet acknowledged

#include "MeasurementResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvo {

struct RecoveredRow {
    QString key;   // identifies the analyser's record the row came from
    QString text;  // journal cells 1..31 joined by TABs
};

struct RecoveryContent {
    QString journalPath;
    std::vector<RecoveredRow> rows;
    // The record of the last row (or pending mark) whose acknowledgement was not noted: the
    // analyser may offer it again, and it is then in the journal already.
    QString unacknowledgedKey;
    // The record the analyser was last told to forget (the last acknowledgement noted): read
    // again without its new flag it is no new measurement. Empty when none was ever noted.
    QString acknowledgedKey;
    int damagedLines = 0;  // lines skipped because their check failed
};

// One line of the file (with its line end).
QByteArray RecoveryLine(char kind, const QString& payload);
// What a recovery file's bytes hold; damaged lines are skipped and counted, a row written twice
// (a batch written again after a failed write could not be taken back) comes back once.
RecoveryContent ParseRecovery(const QByteArray& bytes);
// The key of a decoded record: equal for two reads of the same measurement.
QString RecordKey(const TMeasurementResult& result);

// The folder of the recovery files: "recovery" in the per-user application data folder.
QString DefaultRecoveryFolder();
// The recovery file of the journal with this absolute path.
QString RecoveryPathFor(const QString& absoluteJournalPath, const QString& folder);

// The call that locks a recovery file, ::flock unless a test puts another in its place: on a
// network home without a lock manager flock fails with ENOLCK, and no file system the tests
// can mount here behaves so.
// (Windows locks with LockFileEx, which every file system there honours or refuses plainly.)
#ifndef Q_OS_WIN
using RecoveryLockCall = int (*)(int fd, int operation);
extern RecoveryLockCall recoveryLockCall;
#endif

// Capture keeps its rows off the user-interface thread: the window queues a row (or an
// acknowledgement note) as it takes it, and the polling worker makes it durable with KeepQueued
// before the next exchange. Every other operation keeps what is queued first, so lines reach
// the file in the order they were taken and none is left behind when the journal changes.
// What could not be written (a full or failing disc) stays queued, in order, and is written
// first at the next attempt, whoever makes it: a row is owed until it is on the disc or its
// journal is saved (Clear). The owed rows are always the newest ones taken.
class TCaptureRecovery {
public:
    explicit TCaptureRecovery(QString folder);
    ~TCaptureRecovery();
    TCaptureRecovery(const TCaptureRecovery&) = delete;
    TCaptureRecovery& operator=(const TCaptureRecovery&) = delete;

    QString Folder() const { return folder_; }
    // The journal whose rows are kept from now on (absolute path). Its recovery file is locked
    // while this object keeps that journal, so that two windows never share one file; false,
    // and nothing changed, when another window (or program) holds it. When the lock cannot be
    // made or checked (no folder, a file system without locks) the journal is kept unguarded
    // and `unguarded` gets the Russian reason.
    bool SetJournal(const QString& absoluteJournalPath, QString* unguarded = nullptr);
    QString JournalPath() const { return journal_; }
    // Lets go of the journal and its lock: the window is closed.
    void Release();
    QString Path() const;

    // What the file holds now (nothing when it does not exist).
    RecoveryContent Read() const;
    // Appends a captured row and waits until it is on the disk. False with a Russian reason.
    bool AppendRow(const QString& key, const QString& rowText, QString* error);
    // Notes durably that the analyser acknowledged this record: after a power cut a new
    // measurement with the same values must not be taken for the one already kept.
    bool NoteAcknowledged(const QString& key);
    // The same two, only taken: KeepQueued (on any thread) makes them durable. A row's number
    // (1, 2, ... in the order taken) tells later whether it is still owed.
    std::uint64_t QueueRow(const QString& key, const QString& rowText);
    void QueueAcknowledged(const QString& key);
    // Writes and syncs what is queued. False, with a Russian reason (the last attempt's), while
    // a row is still owed, whichever operation tried to keep it; a note alone is not reported.
    bool KeepQueued(QString* error);
    // Rows taken and not yet durable; any thread, without waiting for a write under way.
    int Owed() const { return owed_.load(); }
    // The number of the oldest row still owed; every row numbered below it is durable or in a
    // saved journal. One past the last row taken when nothing is owed.
    std::uint64_t FirstOwed() const { return firstOwed_.load(); }
    // Empties the file: its rows are in the journal now, or were given up knowingly, and so are
    // the rows still queued, which are owed no more. A record still unacknowledged is noted again
    // so that its next read is not entered twice, and the last acknowledgement the file held is
    // kept.
    // Rows in `keep` (in the journal, but not yet in the archive) are written back, so that a
    // crash before the archive takes them leaves them where the next start finds them.
    bool Clear(const QString& unacknowledgedKey, QString* error, const std::vector<RecoveredRow>& keep = {});
    // Adds the rows of another recovery file to this one (durably).
    bool AppendRows(const std::vector<RecoveredRow>& rows, QString* error);
    // Moves a recovery file aside to a dated name in the same folder; the new name, or empty.
    static QString MoveAside(const QString& path, QString* error);
    // The same for this journal's own file, which a later row then starts afresh.
    QString MoveOwnAside(QString* error);
    // Where this journal's leftover rows wait while the question about them is open, so that
    // rows captured meanwhile go to a fresh file that neither answer touches. A crash or a
    // power cut before the answer leaves them there, and TakeBackAsked puts them back.
    static QString AskedPathFor(const QString& recoveryPath);
    QString MoveOwnAsideForQuestion(QString* error);
    // Rows left at AskedPathFor by a question that was never answered are this journal's
    // again (durably; those its file holds already are not added twice). False with a Russian
    // reason, the rows then staying where they are.
    bool TakeBackAsked(QString* error);
    // Recovery files in the folder, other than this journal's, whose journal no longer exists.
    QStringList Orphans() const;
    static RecoveryContent ReadFile(const QString& path);

private:
    struct Queued {
        QByteArray line;
        std::uint64_t row = 0;  // the row's number; 0 for a note
    };
    // The lock is held by the caller from here on.
    bool keepQueued();
    bool ensureOpen(QString* error);
    bool writeDurably(const QByteArray& bytes, bool sync, QString* error);
    void closeFile();
    void countOwed();  // queueMutex_ held

    QString folder_;
    QString journal_;
    // A descriptor, or on Windows a HANDLE; -1: none.
    std::intptr_t fd_ = -1;
    std::intptr_t lockFd_ = -1;  // holds the journal's lock (a file beside the recovery file, never moved)
    // The file's length after its last whole line: whatever a failed write left beyond it is cut
    // away before the next one, so no fragment glues itself to a good line. -1: not open.
    qint64 goodLength_ = -1;
    // Guards the file and the above: the worker keeps rows while the window goes on.
    mutable std::mutex mutex_;
    // Guards only the queue below, so that taking a row never waits for a write under way.
    mutable std::mutex queueMutex_;
    std::vector<Queued> queue_;
    std::optional<QString> queueError_;  // why the last attempt to keep the queue failed
    std::uint64_t lastRow_ = 0;
    std::atomic<int> owed_{0};
    std::atomic<std::uint64_t> firstOwed_{1};
};

}  // namespace tarvo
