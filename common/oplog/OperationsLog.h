#pragma once
// The operations log: what was done, when, by whom and where, one line per event, for the
// service engineer and the operator who look back afterwards. ConfigArdvik, Tarvo2 and
// ardvik-cli append to the same log.
//
// Where: one folder for the whole suite in the per-user data folder,
// QStandardPaths::GenericDataLocation + "/ardvik/operations" (~/.local/share/ardvik/operations
// on Linux, %LOCALAPPDATA%\ardvik\operations on Windows), one file per month named
// "yyyy-MM.log" by the local date of its lines (the rotation: a new month starts a new file,
// older months stay as they are). The log is per user: each account has its own.
//
// A line (UTF-8, fields separated by TAB, ended by LF):
//   2027-01-03T10:15:02+03:00 TAB user TAB host TAB program TAB event {TAB name=value} TAB #check
// The time is local with its offset from UTC; TAB, LF, CR and backslash inside a text are
// written \t, \n, \r and \\; `check` is the first 8 hex digits of the SHA-1 of everything
// before " TAB #". A line whose check fails, or a last line without its LF (torn by a crash or
// a full disc), is skipped by the reader and counted as damaged.
//
// Rules of Append:
//   - the line is written with one write() to a file opened O_APPEND (on Windows
//     FILE_APPEND_DATA, which appends each write whole at the end), so two processes appending
//     at once never mix their lines;
//   - it is synced (fdatasync, FlushFileBuffers) before Append returns, and a file that was
//     created is made durable in its folder: a line Append returned true for survives a crash
//     or a power cut;
//   - a failing disc or folder never stops the caller: Append returns false and the line is
//     lost; OnFailure hears the Russian sentence once at the first failure and again only after
//     an append went through in between (told once, not per event). A write cut short starts
//     the next line on a fresh line, so one torn line never takes the next with it.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

namespace ardvik {

struct OpLogField {
    QString name;
    QString value;
};
using OpLogFields = std::vector<OpLogField>;

struct OpLogEntry {
    QDateTime time;  // local time with the offset it was written with
    QString user;
    QString host;
    QString program;
    QString event;
    OpLogFields fields;
    // The value of the named field; empty when there is none.
    QString Field(const QString& name) const;
};

// One line of the log, with its line end.
QByteArray OpLogLine(const OpLogEntry& entry);

struct OpLogContent {
    std::vector<OpLogEntry> entries;  // in the file's order
    int damaged = 0;                  // lines skipped: torn, damaged or not of this format
};
OpLogContent ParseOpLog(QByteArrayView bytes);

// The folder of the suite's log for this user; empty when the system names no data folder.
QString DefaultOpLogFolder();
// The month file a line of this local date goes to.
QString OpLogFileName(QDate date);
// The lines of one local day, newest first, read from that day's month file (nothing when it
// does not exist); `damaged` gets the count of skipped lines of the file.
std::vector<OpLogEntry> ReadOpLogDay(const QString& folder, QDate day, int* damaged = nullptr);
// The entries of `day`, newest first (the window's filter).
std::vector<OpLogEntry> EntriesOfDay(const std::vector<OpLogEntry>& entries, QDate day);
// What a failure to write the log is told as.
QString OpLogFailureText(const QString& folder, const QString& reason);
// The account the process runs as, and the computer's name.
QString CurrentUserName();
QString CurrentHostName();

class OperationsLog {
public:
    explicit OperationsLog(QString program, QString folder = DefaultOpLogFolder());

    // Appends one event (see the rules above); any thread. True when the line is on the disc.
    bool Append(const QString& event, const OpLogFields& fields = {});

    QString Program() const;
    void SetProgram(const QString& program);
    QString Folder() const;
    void SetFolder(const QString& folder);
    // Why the last append failed (Russian); empty when it went through.
    QString LastFailure() const;

    // Hears the failure sentence once per run of failed appends (see above).
    std::function<void(const QString& sentence)> OnFailure;
    // The local time of each line; the computer's clock unless a test sets it.
    std::function<QDateTime()> Now;

private:
    bool write(const QByteArray& line, QDate date, QString* reason);

    mutable std::mutex mutex_;
    QString program_;
    QString folder_;
    QString lastFailure_;
    QString user_;
    QString host_;
    bool failureTold_ = false;
    bool torn_ = false;  // the last write was cut short: the next line begins with a line end
};

// The process's log: every program names itself once at its start (the program name of its
// lines), and its parts append here. Tests point it at a folder of their own.
OperationsLog& OpLog();

}  // namespace ardvik
