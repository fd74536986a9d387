#pragma once
// The polling decisions of the register, apart from the window and the line: given what the
// line did (a cycle begins, an exchange succeeded, the run ended) and what is kept, the next
// command, the row to enter (and how it is marked), what to keep and what to tell. The window
// only carries the steps out: it fills the grid, queues the recovery file and the archive, and
// shows the texts made here.
//
// The analyser holds one record, its latest measurement, with a new flag (bit 11) that a
// command 9 clears: the 9 makes it forget whatever it holds when the 9 arrives, which is not
// always the record the 6 before it read. A measurement that ends between the two is then
// acknowledged unread: the next 6 finds it without its new flag, its values intact. It is told
// from a record already seen by its key (RecordKey): neither the record kept and waiting for its
// acknowledgement nor the one last acknowledged.
//
// Invariants (checked by the session's tests):
//   S1  No 9 unless the record read by the 6 just before it has been entered and queued for
//       the recovery file (this step or an earlier one: a key already kept), or was flagged
//       invalid by the analyser and so enters nothing. The row is queued in the step that reads
//       it, so the polling worker makes it durable before the 9 goes out.
//   S2  A 9 is sent only right after the 6 that read the record it acknowledges: a cycle never
//       starts with a 9. After a failed 9, a lost line or a new run the record is read again.
//   S3  A record is entered at most once: read again with the key kept (its 9 lost, the line
//       broken, the program restarted) it enters nothing; read without its new flag it enters
//       only when its key is neither the one kept nor the one last acknowledged, and never
//       while no acknowledgement is known at all (the first run ever: an earlier program
//       acknowledged it); its key is remembered then.
//   S4  The archive copy of a row follows the 9 that acknowledges it, so that the 6 to 9 gap
//       holds only the recovery file's sync; with no 9 to come (a record acknowledged unread,
//       the run ended) it is due at once. Rows are never dropped from the waiting list.
//   S5  Between two records decoded the pause of two minutes holds (TResultPause), unless a
//       kept record waits for its acknowledgement or a 9 failed; a 6 the line lost is repeated
//       at the next cycle.
//   S6  A record that does not decode is asked for again at most once every kRetryPacing; after
//       kAlarmAfter failures in a row the window is told what cannot be read, and told that it
//       is over when a record decodes again. It is never entered nor acknowledged.
//   S7  A record the analyser flags invalid (bit 0) is told once, enters nothing and is
//       acknowledged like any new record.

#include "MeasurementResult.h"
#include "PollReply.h"
#include "ResultCapture.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tarvo {

// What the window does after one event of the line.
struct CaptureStep {
    // The component's PollCommand from now on: 0 (nothing), 6 or 9.
    std::uint8_t command = 0;

    enum class Entry {
        None,
        New,                   // a new measurement
        AfterAcknowledgement,  // acknowledged unread: entered and marked
    };
    Entry entry = Entry::None;
    TMeasurementResult result;  // Entry: the record to enter
    QString key;                // Entry: its key, for the recovery file
    QByteArray raw;             // Entry: the reply to the 6 that read it, for the archive

    // Records the analyser no longer holds as new, to note in the recovery file after the row
    // (if any), in this order; the last one is the record it was last told to forget.
    QStringList acknowledged;
    // The rows entered and waiting for their archive copy (this step's included) are due now.
    bool archiveDue = false;

    enum class Tell {
        Nothing,
        Rejected,  // the analyser flagged the record invalid
        AcknowledgedUnread,
    };
    Tell tell = Tell::Nothing;
    // The record has failed to decode kAlarmAfter times in a row (or fails otherwise now).
    std::optional<TDecodeFailure> alarm;
    bool alarmOver = false;  // a record decoded again after the alarm
};

class TCaptureSession {
public:
    static constexpr std::chrono::seconds kRetryPacing{1};
    static constexpr int kAlarmAfter = 3;

    using TimePoint = std::chrono::steady_clock::time_point;

    // A polling cycle begins (OnGetNumber).
    CaptureStep Cycle(TimePoint now);
    // An exchange succeeded (OnPutResult): `command` is the one carried out, `reply` what the
    // worker received last.
    CaptureStep Replied(std::uint8_t command, const TPollReply& reply, TimePoint now);
    // The polling run has ended: whatever waits for a 9 that may never come is due.
    CaptureStep RunEnded() const;

    // What a recovery file tells at start (or of a journal taken up): the record kept and not
    // yet acknowledged, the one last acknowledged. Known keys are not replaced.
    void Restore(const QString& kept, const QString& acknowledged);

    QString Kept() const { return kept_; }
    std::optional<QString> Acknowledged() const { return acknowledged_; }
    const TResultPause& Pause() const { return pause_; }
    const TMeasurementResult& LastResult() const { return result_; }
    std::uint8_t Command() const { return command_; }
    int FailuresInARow() const { return failures_; }

private:
    CaptureStep readResult(const TPollReply& reply, TimePoint now);
    CaptureStep acknowledgedUnread(const QString& key, bool rejected);

    std::uint8_t command_ = 0;
    TResultPause pause_;
    TMeasurementResult result_;
    QString kept_;                         // entered, not yet acknowledged
    std::optional<QString> acknowledged_;  // the record the analyser was last told to forget
    QString awaitingNine_;                 // the record the 9 about to go out acknowledges
    QString rejectedTold_;                 // the invalid record last told
    int failures_ = 0;
    TimePoint lastFailure_{};
    std::optional<TDecodeFailure> alarm_;
};

// ---- what the window tells, in Russian

// The record the analyser flagged invalid, read at `at`.
QString RejectedNote(const QDateTime& at, const QLocale& locale);
// A record entered after the analyser had been told to forget it.
QString AcknowledgedUnreadNote(const QDateTime& at, const QLocale& locale);
// A record that cannot be read; `caption`: the caption of the value's column.
QString UnreadableAlarm(const TDecodeFailure& failure, const QString& caption);
// The same, short, for the window's title.
QString UnreadableTitle(const TDecodeFailure& failure, const QString& caption);

}  // namespace tarvo
