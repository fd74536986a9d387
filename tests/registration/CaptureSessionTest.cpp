// The capture session against scripts of what the line did: the command, the row, what is kept
// and told after each event, as named cases; then an analyser played out over random scripts
// (measurements ending at any moment, 9s lost either way, runs ending), where every measurement
// the analyser was made to forget must be in the journal exactly once.
#include "CaptureRecovery.h"
#include "CaptureSession.h"
#include "MemoryMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace tarvo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t kNew = kResultFlagNew;
constexpr std::uint16_t kInvalid = kResultFlagInvalid;

// The reply to a 6 carrying measurement `id` (values differ by id), or one whose value `badSlot`
// is no device float.
TPollReply reply(int id, std::uint16_t flags, int badSlot = -1)
{
    std::array<std::uint8_t, kResultRecordSize> rec{};
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            rec[std::size_t(at + i)] = std::uint8_t(v >> (8 * i));
    };
    put32(devlink::kTarvoMaskAt, 0x1F);
    rec[devlink::kTarvoFlagsAt] = std::uint8_t(flags);
    rec[devlink::kTarvoFlagsAt + 1] = std::uint8_t(flags >> 8);
    rec[devlink::kTarvoCalibrationAt] = 3;
    for (int n = 0; n < kResultValueCount; ++n)
        put32(devlink::tarvoValueAt(n), n == badSlot ? 0x00000001u : 0x00400000u + std::uint32_t(id * 64 + n));
    TPollReply r;
    r.Status = kPollStatusExpected;
    for (int i = 0; i < kResultRecordSize; ++i) {
        r.Data[std::size_t(2 * i)] = std::uint8_t(0x80 | (rec[std::size_t(i)] & 0x0F));
        r.Data[std::size_t(2 * i + 1)] = std::uint8_t(0x80 | (rec[std::size_t(i)] >> 4));
    }
    return r;
}

QString key(int id)
{
    TMeasurementResult r;
    EXPECT_TRUE(DecodeResult(reply(id, 0), r));
    return RecordKey(r);
}

// One thing the line did.
struct Ev {
    enum Kind { Cycle, Six, Nine, RunEnded } kind = Cycle;
    int id = 0;  // Six: the measurement read
    std::uint16_t flags = 0;
    int badSlot = -1;
    std::chrono::milliseconds later{0};  // the clock moves this far before the event
};
Ev cycle(std::chrono::milliseconds later = {})
{
    return {Ev::Cycle, 0, 0, -1, later};
}
Ev six(int id, std::uint16_t flags)
{
    return {Ev::Six, id, flags};
}
Ev sixBad(int slot)
{
    return {Ev::Six, 0, kNew, slot};
}
Ev nine()
{
    return {Ev::Nine};
}
Ev runEnded()
{
    return {Ev::RunEnded};
}

CaptureStep play(TCaptureSession& s, Clock::time_point& now, const Ev& e)
{
    now += e.later;
    switch (e.kind) {
    case Ev::Cycle: return s.Cycle(now);
    case Ev::Six: return s.Replied(devlink::CmdPollResult, reply(e.id, e.flags, e.badSlot), now);
    case Ev::Nine: return s.Replied(devlink::CmdPollAck, TPollReply{}, now);
    case Ev::RunEnded: return s.RunEnded();
    }
    return {};
}

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Entry = CaptureStep::Entry;
using Tell = CaptureStep::Tell;

struct Case {
    const char* name;
    QString keptBefore;          // restored from a recovery file
    QString acknowledgedBefore;  // restored from a recovery file
    std::vector<Ev> script;
    // What the last event gives.
    int command;
    Entry entry = Entry::None;
    int entered = 0;                // the measurement entered
    std::vector<int> acknowledged;  // noted in the recovery file, in order
    bool archiveDue = false;
    Tell tell = Tell::Nothing;
    int alarmSlot = -1;
    bool alarmOver = false;
};

const std::vector<Case>& cases()
{
    const QString k1 = key(1);
    // One case a line or two, as a table reads.
    // clang-format off
    static const std::vector<Case> table = {
        {"first cycle asks at once", {}, {}, {cycle()}, 6},
        {"6 new: entered, kept, 9 follows; the archive waits", {}, {}, {cycle(), six(1, kNew)}, 9, Entry::New, 1},
        {"9 through: noted, the archive due, the pause begins", {}, {}, {cycle(), six(1, kNew), nine()}, 0, Entry::None, 0,
         {1}, true},
        {"within the pause nothing is asked", {}, {}, {cycle(), six(1, kNew), nine(), cycle(minutes(2))}, 0},
        {"the pause over (strictly): 6", {}, {}, {cycle(), six(1, kNew), nine(), cycle(minutes(2) + milliseconds(1))}, 6},
        {"failed 9: the next cycle reads again first", {}, {}, {cycle(), six(1, kNew), cycle()}, 6},
        {"a key already kept: no row, 9", {}, {}, {cycle(), six(1, kNew), cycle(), six(1, kNew)}, 9},
        {"lost line: the run's end makes the archive due", {}, {}, {cycle(), six(1, kNew), runEnded()}, 9, Entry::None, 0,
         {}, true},
        {"lost line: the new run reads first", {}, {}, {cycle(), six(1, kNew), runEnded(), cycle()}, 6},
        {"a 6 the line lost is asked again at once", {}, {}, {cycle(), cycle(milliseconds(10))}, 6},
        {"a kept record does not wait for the pause (restart)", k1, {}, {cycle()}, 6},
        {"restart: the record kept before is read again, not entered", k1, {}, {cycle(), six(1, kNew)}, 9},
        {"replaced before its 9 got through: the newer one entered", {}, {},
         {cycle(), six(1, kNew), cycle(), six(2, kNew)}, 9, Entry::New, 2},
        {"the 9 for a replaced record acknowledges the newer one only", {}, {},
         {cycle(), six(1, kNew), cycle(), six(2, kNew), nine()}, 0, Entry::None, 0, {2}, true},
        {"acknowledged unread: entered, marked, told, archived at once", {}, {},
         {cycle(), six(1, kNew), nine(), cycle(minutes(3)), six(2, 0)}, 0, Entry::AfterAcknowledgement, 2, {2}, true,
         Tell::AcknowledgedUnread},
        {"acknowledged unread behind a 9 whose echo was lost", {}, {},
         {cycle(), six(1, kNew), cycle(), six(2, 0)}, 0, Entry::AfterAcknowledgement, 2, {1, 2}, true,
         Tell::AcknowledgedUnread},
        {"acknowledged unread after a restart that knew the last acknowledgement", {}, k1, {cycle(), six(2, 0)}, 0,
         Entry::AfterAcknowledgement, 2, {2}, true, Tell::AcknowledgedUnread},
        {"flag clear, the record kept: its 9 got there, its echo did not", {}, {},
         {cycle(), six(1, kNew), cycle(), six(1, 0)}, 0, Entry::None, 0, {1}, true},
        {"flag clear and key == last acknowledged: nothing entered", {}, {},
         {cycle(), six(1, kNew), nine(), cycle(minutes(3)), six(1, 0)}, 0, Entry::None, 0, {}, true},
        {"flag clear and key == last acknowledged after a restart", {}, k1, {cycle(), six(1, 0)}, 0, Entry::None, 0, {},
         true},
        {"first run ever: flag clear is not entered, its key remembered", {}, {}, {cycle(), six(1, 0)}, 0, Entry::None, 0,
         {1}, true},
        {"first run ever: read again, still nothing", {}, {}, {cycle(), six(1, 0), cycle(minutes(3)), six(1, 0)}, 0,
         Entry::None, 0, {}, true},
        {"invalid-flagged: told, no row, 9", {}, {}, {cycle(), six(1, kNew | kInvalid)}, 9, Entry::None, 0, {}, false,
         Tell::Rejected},
        {"invalid-flagged read again after a failed 9: told once", {}, {},
         {cycle(), six(1, kNew | kInvalid), cycle(), six(1, kNew | kInvalid)}, 9},
        {"invalid-flagged over a kept record: the 9 notes both", {}, {},
         {cycle(), six(1, kNew), cycle(), six(2, kNew | kInvalid), nine()}, 0, Entry::None, 0, {1, 2}, true},
        {"invalid-flagged and acknowledged unread: told, no row", {}, k1, {cycle(), six(2, kInvalid)}, 0, Entry::None, 0,
         {2}, true, Tell::Rejected},
        {"never decodes: no row, no 9, nothing told at first", {}, {}, {cycle(), sixBad(19)}, 0, Entry::None, 0, {},
         true},
        {"never decodes: no 6 again within the second", {}, {}, {cycle(), sixBad(19), cycle(milliseconds(999))}, 0},
        {"never decodes: a 6 once the second is over", {}, {}, {cycle(), sixBad(19), cycle(seconds(1))}, 6},
        {"never decodes: the second failure tells nothing yet", {}, {},
         {cycle(), sixBad(19), cycle(seconds(1)), sixBad(19)}, 0, Entry::None, 0, {}, true},
        {"never decodes: the third failure raises the alarm naming the slot", {}, {},
         {cycle(), sixBad(19), cycle(seconds(1)), sixBad(19), cycle(seconds(1)), sixBad(19)}, 0, Entry::None, 0, {},
         true, Tell::Nothing, 19},
        {"never decodes: the alarm is not raised again for the same slot", {}, {},
         {cycle(), sixBad(19), cycle(seconds(1)), sixBad(19), cycle(seconds(1)), sixBad(19), cycle(seconds(1)),
          sixBad(19)},
         0, Entry::None, 0, {}, true},
        {"never decodes: another slot, another alarm", {}, {},
         {cycle(), sixBad(19), cycle(seconds(1)), sixBad(19), cycle(seconds(1)), sixBad(19), cycle(seconds(1)),
          sixBad(3)},
         0, Entry::None, 0, {}, true, Tell::Nothing, 3},
        {"decodes again: the alarm goes, the record is entered", {}, {},
         {cycle(), sixBad(19), cycle(seconds(1)), sixBad(19), cycle(seconds(1)), sixBad(19), cycle(seconds(1)),
          six(1, kNew)},
         9, Entry::New, 1, {}, false, Tell::Nothing, -1, true},
        {"decodes again: afterwards the pause holds", {}, {},
         {cycle(), sixBad(19), cycle(seconds(1)), six(1, kNew), nine(), cycle(seconds(5))}, 0},
    };
    // clang-format on
    return table;
}

}  // namespace

TEST(CaptureSession, NamedCases)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TCaptureSession s;
        s.Restore(c.keptBefore, c.acknowledgedBefore);
        Clock::time_point now{std::chrono::hours(100)};
        CaptureStep step;
        for (const Ev& e : c.script)
            step = play(s, now, e);
        EXPECT_EQ(step.command, c.command);
        EXPECT_EQ(step.entry, c.entry);
        if (c.entry != Entry::None) {
            EXPECT_EQ(step.key, key(c.entered));
            EXPECT_EQ(step.raw.size(), kResultReplySize);
            EXPECT_EQ(RecordKey(step.result), key(c.entered));
        }
        QStringList acknowledged;
        for (int id : c.acknowledged)
            acknowledged << key(id);
        EXPECT_EQ(step.acknowledged, acknowledged);
        EXPECT_EQ(step.archiveDue, c.archiveDue);
        EXPECT_EQ(step.tell, c.tell);
        EXPECT_EQ(step.alarm.has_value(), c.alarmSlot >= 0);
        if (step.alarm && c.alarmSlot >= 0) {
            EXPECT_EQ(step.alarm->kind, TDecodeFailure::Kind::Value);
            EXPECT_EQ(step.alarm->slot, c.alarmSlot);
            EXPECT_FALSE(step.alarm->brokenNibbles);
        }
        EXPECT_EQ(step.alarmOver, c.alarmOver);
    }
}

TEST(CaptureSession, TextsTheWindowShows)
{
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QDateTime at(QDate(2024, 3, 9), QTime(14, 7, 9));
    EXPECT_EQ(RejectedNote(at, ru),
              QStringLiteral("Анализатор отклонил измерение (14:07:09) как недостоверное: в журнал оно не внесено."));
    EXPECT_EQ(AcknowledgedUnreadNote(at, ru),
              QStringLiteral("Измерение (14:07:09) принято после подтверждения: анализатор счёл его прочитанным "
                             "раньше, чем программа его прочла. Строка выделена цветом."));
    TDecodeFailure f{TDecodeFailure::Kind::Value, 18, false};
    EXPECT_EQ(UnreadableAlarm(f, QStringLiteral("Доп.пок.2")),
              QStringLiteral("Результат анализатора не читается: значение №19 «Доп.пок.2» — не число в формате "
                             "анализатора. Измерение не внесено в журнал и не подтверждено; запрос повторяется раз "
                             "в секунду."));
    EXPECT_EQ(UnreadableTitle(f, QStringLiteral("Доп.пок.2")),
              QStringLiteral("РЕЗУЛЬТАТ НЕ ЧИТАЕТСЯ: значение №19 «Доп.пок.2»"));
    f.brokenNibbles = true;
    EXPECT_EQ(UnreadableAlarm(f, QString()),
              QStringLiteral("Результат анализатора не читается: байты, в которых передано значение №19, искажены "
                             "в линии. Измерение не внесено в журнал и не подтверждено; запрос повторяется раз в "
                             "секунду."));
}

// DecodeResult says which slot failed, and whether the line damaged its bytes.
TEST(CaptureSession, WhyARecordDoesNotDecode)
{
    TMeasurementResult r;
    TDecodeFailure why;
    EXPECT_TRUE(DecodeResult(reply(1, kNew), r, &why));
    EXPECT_EQ(why, TDecodeFailure{});
    EXPECT_FALSE(DecodeResult(reply(1, kNew, 26), r, &why));
    EXPECT_EQ(why, (TDecodeFailure{TDecodeFailure::Kind::Value, 26, false}));
    TPollReply damaged = reply(1, kNew, 5);
    damaged.Data[std::size_t(2 * devlink::tarvoValueAt(5) + 1)] = 0x30;  // its nibble 0, not 0x80
    EXPECT_FALSE(DecodeResult(damaged, r, &why));
    EXPECT_EQ(why, (TDecodeFailure{TDecodeFailure::Kind::Value, 5, true}));
    TPollReply shortReply = reply(1, kNew);
    shortReply.Status = kPollStatusBadLength;
    EXPECT_FALSE(DecodeResult(shortReply, r, &why));
    EXPECT_EQ(why.kind, TDecodeFailure::Kind::ReplyLength);
}

// An analyser played out against the session: it holds its latest measurement, a 9 makes it
// forget whatever it holds when the 9 arrives, measurements end at any moment (between a 6 and
// its 9 too), 9s are lost before or after the analyser heard them, runs end, some measurements
// are rejected by the analyser. Checked on every step: no cycle starts with a 9 (S2); no 9
// unless the record the 6 before it read is entered and queued, or rejected (S1); a measurement
// is entered at most once (S3); and at the end every measurement a 6 read is in the journal,
// save the rejected ones. One the analyser was made to forget unread is lost only when a newer
// one replaced it before the next read: the analyser holds one record, and the pause between
// two reads stands.
TEST(CaptureSession, RandomLinesLoseNoAcknowledgedMeasurementAndEnterNoneTwice)
{
    int forgottenUnread = 0;
    int forgottenAll = 0;
    for (int seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng{std::uint32_t(seed)};
        auto chance = [&](int percent) { return int(rng() % 100) < percent; };
        TCaptureSession s;
        Clock::time_point now{std::chrono::hours(100)};
        // The analyser.
        int held = 0;  // 0: nothing measured yet
        bool heldNew = false;
        std::set<int> rejected;
        int measured = 0;
        auto measure = [&] {
            held = ++measured;
            heldNew = true;
            if (chance(10))
                rejected.insert(held);
        };
        std::set<int> forgotten;  // made to forget by a 9
        std::set<int> seen;       // read by a 6
        // The window.
        std::set<QString> queued;  // keys queued for the recovery file
        std::map<QString, int> enteredCount;
        std::map<QString, int> idOfKey;
        QString lastRead;  // key of the record the last 6 read
        bool lastReadRejected = false;
        std::uint8_t command = 0;
        measure();
        for (int step = 0; step < 400; ++step) {
            now += milliseconds(rng() % 50000);
            if (chance(20))
                measure();
            CaptureStep c = s.Cycle(now);
            ASSERT_NE(c.command, devlink::CmdPollAck) << "a cycle never starts with a 9";
            command = c.command;
            if (command != devlink::CmdPollResult)
                continue;
            if (chance(5)) {
                s.RunEnded();
                continue;  // the line broke before the 6
            }
            const std::uint16_t flags = std::uint16_t((heldNew ? kNew : 0) | (rejected.count(held) ? kInvalid : 0));
            const TPollReply r = reply(held, flags);
            const int readId = held;
            if (chance(15))
                measure();  // ends right behind the reply, before the 9 can come
            c = s.Replied(devlink::CmdPollResult, r, now);
            TMeasurementResult decoded;
            ASSERT_TRUE(DecodeResult(r, decoded));
            lastRead = RecordKey(decoded);
            lastReadRejected = rejected.count(idOfKey[lastRead] = readId) > 0;
            seen.insert(readId);
            if (c.entry != CaptureStep::Entry::None) {
                ASSERT_EQ(c.key, lastRead);
                queued.insert(c.key);
                ++enteredCount[c.key];
            }
            if (c.command != devlink::CmdPollAck)
                continue;
            ASSERT_TRUE(queued.count(lastRead) || lastReadRejected) << "no 9 before the row read is queued";
            const int loss = int(rng() % 100);
            if (loss < 10) {
                s.RunEnded();  // lost before the analyser heard it
                continue;
            }
            if (heldNew)
                forgotten.insert(held);
            heldNew = false;
            if (loss < 20)
                continue;  // heard, its echo lost
            s.Replied(devlink::CmdPollAck, TPollReply{}, now);
        }
        // The analyser's last record is read once more, as the next poll would.
        for (int k = 0; k < 3; ++k) {
            now += minutes(3);
            if (s.Cycle(now).command != devlink::CmdPollResult)
                continue;
            const CaptureStep c = s.Replied(
                devlink::CmdPollResult,
                reply(held, std::uint16_t((heldNew ? kNew : 0) | (rejected.count(held) ? kInvalid : 0))), now);
            seen.insert(held);
            if (c.entry != CaptureStep::Entry::None)
                ++enteredCount[c.key];
            if (c.command == devlink::CmdPollAck) {
                if (heldNew)
                    forgotten.insert(held);
                heldNew = false;
                s.Replied(devlink::CmdPollAck, TPollReply{}, now);
            }
        }
        for (const auto& [k, n] : enteredCount)
            ASSERT_EQ(n, 1) << "measurement " << idOfKey[k] << " entered " << n << " times";
        for (int id : seen)
            if (!rejected.count(id))
                ASSERT_EQ(enteredCount.count(key(id)), 1u) << "measurement " << id << " read, not entered";
        for (int id : forgotten)
            if (!seen.count(id))
                ASSERT_NE(id, held) << "forgotten unread while still held";
        forgottenUnread +=
            int(std::count_if(forgotten.begin(), forgotten.end(), [&](int id) { return !seen.count(id); }));
        forgottenAll += int(forgotten.size());
    }
    // How often the analyser's one record lost a measurement acknowledged unread.
    RecordProperty("forgottenUnreadAndReplaced", forgottenUnread);
    RecordProperty("forgotten", forgottenAll);
}
