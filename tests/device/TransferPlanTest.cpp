// The transfer plan against scripted line behaviour: the exact exchanges, verifications,
// checkpoints and repeats of named cases; the choice of the verification pair; the timing
// hints; then lines of real bytes where noise of any value runs the replies out of step, with
// no timing hint at all, so that only the verification can catch it.
#include "LineTiming.h"
#include "TransferPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <string>

using eep::LineEvent;
using eep::PlanStep;
using eep::TransferPlan;

namespace {

const char* endName(eep::TransferEnd e)
{
    switch (e) {
    case eep::TransferEnd::Done: return "done";
    case eep::TransferEnd::Stopped: return "stopped";
    case eep::TransferEnd::OpenFailed: return "open";
    case eep::TransferEnd::NoAnswer: return "noanswer";
    case eep::TransferEnd::Silent: return "silent";
    case eep::TransferEnd::Garbled: return "garbled";
    case eep::TransferEnd::NotConfirmed: return "notconfirmed";
    case eep::TransferEnd::PortError: return "port";
    }
    return "?";
}

// Scripted line: frames (exchanges and verifications) are numbered from 1 in the order they go
// out, as the emulator numbers them; the script says what the line did to some of them and to
// some checkpoints.
struct Script {
    std::map<int, LineEvent> frames;   // frame number -> event (others are good)
    std::map<int, LineEvent> lasting;  // from this frame on, every frame
    int every = 0;                     // every Nth frame ...
    LineEvent everyEvent = LineEvent::Good;
    std::map<int, LineEvent> checkpoints;  // checkpoint number -> Trailing
    std::optional<std::uint8_t> answer;    // what a Mismatch was answered with
};

struct RunResult {
    // "x0b v3 c4 ...": exchange (b: buffers cleared first, q: cleared until quiet), verification
    // of a position (va: the anchor), checkpoint; "!" where the script made it fail.
    std::string trace;
    int frames = 0;
};

RunResult runScript(TransferPlan& plan, const Script& s, bool keepTrace = true)
{
    RunResult r;
    int checkpoints = 0;
    for (int guard = 0; guard < 1'000'000 && !plan.ended(); ++guard) {
        const PlanStep step = plan.next();
        if (step.kind == PlanStep::Kind::Checkpoint) {
            ++checkpoints;
            const auto it = s.checkpoints.find(checkpoints);
            if (keepTrace)
                r.trace += "c" + std::to_string(step.position) + (it != s.checkpoints.end() ? "! " : " ");
            plan.report(it != s.checkpoints.end() ? it->second : LineEvent::Quiet);
            continue;
        }
        const int frame = ++r.frames;
        LineEvent e = LineEvent::Good;
        if (auto it = s.frames.find(frame); it != s.frames.end())
            e = it->second;
        for (const auto& [from, ev] : s.lasting)
            if (frame >= from)
                e = ev;
        if (s.every && frame % s.every == 0)
            e = s.everyEvent;
        if (keepTrace) {
            if (step.kind == PlanStep::Kind::Verify) {
                r.trace += step.known.anchor ? std::string("va") : "v" + std::to_string(step.known.position);
            } else {
                r.trace += "x" + std::to_string(step.position);
                if (step.clear == PlanStep::Clear::UntilQuiet)
                    r.trace += "q";
                else if (step.clear == PlanStep::Clear::Buffers)
                    r.trace += "b";
            }
            r.trace += e == LineEvent::Good ? " " : "! ";
        }
        plan.report(e, e == LineEvent::Mismatch ? s.answer : std::nullopt);
    }
    const PlanStep end = plan.next();
    if (keepTrace)
        r.trace += std::string("end:") + endName(end.end) + "@" + std::to_string(end.position);
    return r;
}

// Bytes of a transfer whose neighbours differ in both nibbles: any two make a pair.
std::vector<std::uint8_t> distinctBytes(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(0x10 + 0x11 * (i % 14));
    return v;
}

TEST(TransferPlan, ScriptedLines)
{
    const auto values = distinctBytes(64);
    const std::vector<std::uint8_t> flat(8, 0x20);  // a template of spaces
    struct Row {
        const char* name;
        std::vector<std::size_t> ranges;
        bool heard;
        std::optional<std::uint8_t> anchor;
        Script script;
        std::string trace;  // the exact steps
        int repeats;
        int events;
        const std::vector<std::uint8_t>* bytes = nullptr;
    } rows[] = {
        {"clean line with the type byte known: the anchor and proven bytes prove each stretch",
         {8}, true, 0x0B, {},
         "x0b x1 x2 x3 va v3 c4 x4 x5 x6 x7 va v3 c8 end:done@8", 0, 0},
        {"clean line, nothing known beforehand: the bytes as read stand in for the first proof",
         {6}, true, std::nullopt, {},
         "x0b x1 x2 x3 v3 v1 c4 x4 x5 v3 v1 c6 end:done@6", 0, 0},
        {"two ranges: buffers cleared at each start, each range proven before the next",
         {2, 1}, true, 0x0B, {},
         "x0b x1 va v1 c2 x2b va v1 c3 end:done@3", 0, 0},
        {"stray bytes at the first exchange, analyser heard: repeated after clearing",
         {3}, true, 0x0B, {{{1, LineEvent::BadReply}}},
         "x0b! x0q va v0 c1 x1 x2 va v0 c3 end:done@3", 1, 1},
        {"stray bytes at the first exchange, analyser never heard: ends at once",
         {3}, false, 0x0B, {{{1, LineEvent::BadReply}}}, "x0b! end:garbled@0", 0, 0},
        {"silence at the first exchange of an analyser never heard: one frame",
         {3}, false, 0x0B, {{}, {{1, LineEvent::NoReply}}}, "x0b! end:noanswer@0", 0, 0},
        {"a reply sooner than the line allows: back to the last proven point",
         {8}, true, 0x0B, {{{8, LineEvent::Early}}},
         "x0b x1 x2 x3 va v3 c4 x4 x5! x4q va v3 c5 x5 x6 x7 va v4 c8 end:done@8", 2, 1},
        {"the first verification answered wrongly (the replies ran late): nothing of the stretch is kept",
         {4}, true, 0x0B, {{{5, LineEvent::Mismatch}}},
         "x0b x1 x2 x3 va! x0q va v0 c1 x1 x2 x3 va v0 c4 end:done@4", 4, 1},
        {"the second verification answered wrongly: the same",
         {4}, true, 0x0B, {{{6, LineEvent::Mismatch}}},
         "x0b x1 x2 x3 va v3! x0q va v0 c1 x1 x2 x3 va v0 c4 end:done@4", 4, 1},
        {"the anchor answered with the same other byte twice: the memory does not hold the type byte, "
         "the transfer goes on its own bytes",
         {3}, true, 0x0B, {{{4, LineEvent::Mismatch}, {6, LineEvent::Mismatch}}, {}, 0, LineEvent::Good, {}, 0x42},
         "x0b x1 x2 va! x0q va! x0q x1 v0 v1 c2 x2 v0 v2 c3 end:done@3", 4, 1},
        {"surplus behind the last reply shows at the last checkpoint: back to the last proven point",
         {4}, true, 0x0B, {{}, {}, 0, LineEvent::Good, {{1, LineEvent::Trailing}}},
         "x0b x1 x2 x3 va v3 c4! x0q va v0 c1 x1 x2 x3 va v0 c4 end:done@4", 4, 1},
        {"bytes behind a reply seen only at the next request after a stall: back to proven ground",
         {8}, true, 0x0B, {{{9, LineEvent::Stale}}},
         "x0b x1 x2 x3 va v3 c4 x4 x5 x6! x4q va v3 c5 x5 x6 x7 va v4 c8 end:done@8", 3, 1},
        {"lasting silence at the fifth frame: the frame and three repeats, then silent",
         {20}, true, 0x0B, {{}, {{5, LineEvent::NoReply}}},
         "x0b x1 x2 x3 va! x0q! x0q! x0q! end:silent@0", 3, 1},
        {"lasting wrong write echo: not confirmed after the repeats",
         {6}, true, std::nullopt, {{}, {{3, LineEvent::WrongEcho}}},
         "x0b x1 x2! x0q! x0q! x0q! end:notconfirmed@0", 3, 1},
        {"a fault every fifth frame still completes, a byte proven between two faults",
         {6}, true, 0x0B, {{}, {}, 5, LineEvent::BadReply},
         "x0b x1 x2 x3 va! x0q va v0 c1 x1 x2! x1q va v0 c2 x2 x3! x2q va v1 c3 x3 x4! x3q va v2 c4 x4 x5! "
         "x4q va v3 c5 x5 va! x5q va v4 c6 end:done@6",
         13, 6},
        {"all bytes alike and nothing known: no pair, the range ends on the quiet wait alone",
         {8}, true, std::nullopt, {},
         "x0b x1 x2 x3 x4 x5 x6 x7 c8 end:done@8", 0, 0, &flat},
        {"all bytes alike, the type byte known: the anchor and a byte of the run",
         {8}, true, 0x0B, {},
         "x0b x1 x2 x3 va v3 c4 x4 x5 x6 x7 va v3 c8 end:done@8", 0, 0, &flat},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto& bytes = row.bytes ? *row.bytes : values;
        const bool write = row.script.lasting.count(3) && row.script.lasting.at(3) == LineEvent::WrongEcho;
        TransferPlan plan(row.ranges, row.heard, bytes, write, row.anchor);
        const RunResult r = runScript(plan, row.script);
        EXPECT_EQ(r.trace, row.trace);
        EXPECT_EQ(plan.repeats(), row.repeats);
        EXPECT_EQ(plan.faultEvents(), row.events);
    }
}

TEST(TransferPlan, OneFaultPerThousandFramesCompletes)
{
    // Each fault costs at most one interval again, not a pass over the whole block; with a
    // fault this often the intervals stay at the usual length.
    for (LineEvent kind : {LineEvent::BadReply, LineEvent::Stale, LineEvent::NoReply, LineEvent::Surplus,
                           LineEvent::Early}) {
        SCOPED_TRACE(eep::lineEventName(kind));
        std::mt19937 rng(7);
        std::vector<std::uint8_t> bytes(8192);
        for (auto& b : bytes)
            b = std::uint8_t(rng());
        TransferPlan plan({bytes.size()}, true, bytes, false, 0x0B);
        Script s;
        s.every = 1000;
        s.everyEvent = kind;
        const RunResult r = runScript(plan, s, false);
        EXPECT_EQ(plan.next().end, eep::TransferEnd::Done);
        EXPECT_EQ(plan.faultEvents(), r.frames / 1000);
        // A fault costs at most the interval it came in: until a long clean run, at most twice
        // the usual one.
        EXPECT_LE(plan.repeats(), plan.faultEvents() * int(2 * TransferPlan::kMaxCheckInterval));
        EXPECT_LT(r.frames, int(bytes.size()) * 115 / 100);
    }
}

// The intervals between the checkpoints of a read of the whole image: long at once on a line
// that has not failed, and after a fault only as the clean run since allows.
TEST(TransferPlan, LongIntervalsOnlyWhereTheLineHasRunClean)
{
    struct Row {
        const char* name;
        std::size_t longest;
        int faultAtFrame;            // 0: none
        std::size_t widestInterval;  // the longest interval seen
        std::size_t maxCheckpoints;
    } rows[] = {
        {"longest allowed by default", TransferPlan::kLongestCheckInterval, 0, 1024, 45},
        {"kept to the usual interval", 64, 0, 64, 560},
        {"up to 256", 256, 0, 256, 150},
        {"fault after a long clean run: back to short intervals, long again after a long clean run", 1024, 20000,
         1024, 200},
    };
    std::vector<std::uint8_t> bytes(34816);
    std::mt19937 rng(3);
    for (auto& b : bytes)
        b = std::uint8_t(rng());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferPlan plan({bytes.size()}, true, bytes, false, 0x0B);
        plan.setLongestInterval(row.longest);
        std::size_t widest = 0, checkpoints = 0, cleanFrom = 0;
        bool faulted = false;
        int frames = 0;
        while (!plan.ended()) {
            const PlanStep step = plan.next();
            if (step.kind == PlanStep::Kind::Checkpoint) {
                const std::size_t interval = step.position - plan.verified();
                ++checkpoints;
                widest = std::max(widest, interval);
                // After a fault, beyond the usual interval only after a clean run long enough.
                if (faulted && interval > TransferPlan::kMaxCheckInterval)
                    ASSERT_GE(plan.verified() - cleanFrom, TransferPlan::cleanRunFor(interval))
                        << "checkpoint at " << step.position;
                plan.report(LineEvent::Quiet);
                continue;
            }
            if (step.kind == PlanStep::Kind::Exchange)
                ++frames;
            const bool fault = step.kind == PlanStep::Kind::Exchange && frames == row.faultAtFrame;
            if (fault) {
                cleanFrom = step.position;
                faulted = true;
            }
            plan.report(fault ? LineEvent::BadReply : LineEvent::Good);
            if (fault)
                EXPECT_EQ(plan.interval(), TransferPlan::kIntervalAfterFault);
        }
        EXPECT_EQ(plan.next().end, eep::TransferEnd::Done);
        EXPECT_EQ(widest, row.widestInterval);
        EXPECT_LE(checkpoints, row.maxCheckpoints);
    }
}

// ---- The verification pair --------------------------------------------------------------------

std::string pairText(const std::optional<eep::VerificationPair>& p)
{
    if (!p)
        return "none";
    auto one = [](const eep::KnownByte& k) { return k.anchor ? std::string("a") : std::to_string(k.position); };
    return one(p->first) + "," + one(p->second);
}

TEST(VerificationPair, KnownBytesThatNoShortShiftCanImitate)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> values;
        std::size_t verified, position;
        bool write;
        std::optional<std::uint8_t> anchor;
        std::string pair;  // positions, a: the anchor
    } rows[] = {
        {"read, nothing proven: the anchor first, a byte of the stretch second",
         {0x31, 0x42, 0x53}, 0, 3, false, 0x0B, "a,2"},
        {"read: the anchor first, then the latest proven byte", {0x31, 0x42, 0x53, 0x64}, 2, 4, false, 0x0B, "a,1"},
        {"read without the anchor: proven bytes only", {0x31, 0x42, 0x53, 0x64}, 2, 4, false, std::nullopt, "1,0"},
        {"read, nothing proven, no anchor: bytes as read", {0x31, 0x42, 0x53}, 0, 3, false, std::nullopt, "2,1"},
        {"write: what was sent is known, proven or not", {0x31, 0x42, 0x53}, 0, 3, true, std::nullopt, "2,1"},
        {"two bytes whose nibbles mirror each other (0x53, 0x35) tell no shift by three bytes: no pair",
         {0x53, 0x35}, 2, 2, false, std::nullopt, "none"},
        {"a tail of period two could imitate any pair of its own bytes: taken all the same",
         {0x31, 0x42, 0x31, 0x42}, 4, 4, false, std::nullopt, "3,2"},
        {"with the anchor, a pair the tail cannot imitate", {0x31, 0x42, 0x31, 0x42}, 4, 4, false, 0x0B, "a,3"},
        {"a run of one value and no anchor: nothing to verify with", {0x20, 0x20, 0x20}, 3, 3, false, std::nullopt,
         "none"},
        {"a run of one value with the anchor", {0x20, 0x20, 0x20}, 3, 3, false, 0x0B, "a,2"},
        {"an anchor alike the run's value in a nibble is still paired (0x02 and 0x20 are not)",
         {0x20, 0x20}, 2, 2, false, 0x02, "none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto p = eep::chooseVerification(row.values, row.verified, row.position, row.write, row.anchor);
        EXPECT_EQ(pairText(p), row.pair);
    }
}

TEST(VerificationPair, EveryPairSeparatesShortShiftsAndItsFirstByteIsKnownForSure)
{
    std::mt19937 rng(11);
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::size_t n = 1 + rng() % 40;
        std::vector<std::uint8_t> values(n);
        const unsigned alphabet = 1 + rng() % 6;  // few distinct values: hard cases
        for (auto& v : values)
            v = std::uint8_t(0x10 * (rng() % alphabet) + rng() % alphabet);
        const std::size_t verified = rng() % (n + 1);
        const bool write = rng() % 2;
        std::optional<std::uint8_t> anchor;
        if (rng() % 2)
            anchor = std::uint8_t(rng());
        const auto p = eep::chooseVerification(values, verified, n, write, anchor);
        if (!p)
            continue;
        ++found;
        const auto& a = p->first;
        const auto& b = p->second;
        ASSERT_TRUE(eep::separatesShortShifts(a.value, b.value));
        for (const auto* k : {&a, &b}) {
            if (k->anchor) {
                ASSERT_EQ(k->value, *anchor);
            } else {
                ASSERT_LT(k->position, n);
                ASSERT_EQ(k->value, values[k->position]);
            }
        }
        // The first is known for sure: the anchor, a byte sent (write), a byte proven (read);
        // only with none of those may bytes as read stand in.
        const bool sureExists = anchor || (write ? n > 0 : verified > 0);
        if (sureExists && !a.anchor)
            ASSERT_LT(a.position, write ? n : verified);
    }
    EXPECT_GT(found, 10000);
}

// The rule itself, on every pair of values: a reply late by one whole reply, or by one or three
// bytes, can never read as the pair, whatever came before.
TEST(VerificationPair, SeparatedPairsCannotBeImitatedByAShortShift)
{
    auto nib = [](std::uint8_t b, int i) { return i == 0 ? b & 15 : b >> 4; };
    for (int e1 = 0; e1 < 256; ++e1)
        for (int e2 = 0; e2 < 256; ++e2) {
            if (!eep::separatesShortShifts(std::uint8_t(e1), std::uint8_t(e2)))
                continue;
            const int pattern[4] = {nib(e1, 0), nib(e1, 1), nib(e2, 0), nib(e2, 1)};
            // Late by d bytes: the four nibbles read are the stream d places back, whose last
            // 4 - d are the pattern's own first ones; the earlier ones may be anything.
            for (int d = 1; d <= 3; ++d) {
                bool canMatch = true;
                for (int i = d; i < 4; ++i)
                    canMatch = canMatch && pattern[i] == pattern[i - d];
                ASSERT_FALSE(canMatch) << "e1 " << e1 << " e2 " << e2 << " shift " << d;
            }
        }
}

// ---- Timing hints -----------------------------------------------------------------------------

TEST(LineTiming, EarlyOnlyAgainstProvenTimesAndWaitsFromTheSlowest)
{
    eep::LineTiming t;
    // Nothing proven: nothing is early, a checkpoint waits long enough for a slow analyser.
    t.note(12'600);
    EXPECT_FALSE(t.early(100));
    EXPECT_GE(t.settleUs(), eep::LineTiming::kUnprovenSettleUs);
    // Times of a stretch that was not proven (a fault came) never count.
    t.note(3'000);
    t.discard();
    t.note(12'700);
    t.note(72'000);  // an analyser that took its time once
    t.proven();
    EXPECT_EQ(t.fastestProvenUs(), 12'700);
    EXPECT_EQ(t.slowestProvenUs(), 72'000);
    // A reply a request's wire time sooner than any in step is early; jitter of a line is not.
    EXPECT_TRUE(t.early(2'300));
    EXPECT_TRUE(t.early(11'000));
    EXPECT_FALSE(t.early(12'000));
    // The wait covers the slowest exchange proven, and one slower seen since.
    EXPECT_GT(t.settleUs(), 72'000);
    t.note(150'000);
    EXPECT_GT(t.settleUs(), 150'000);
    // A line faster now than when it was proven: the floor gives way once told so.
    t.allow(1'000);
    EXPECT_FALSE(t.early(2'300));
    // A pseudo-terminal answers in microseconds: no floor to be early against.
    eep::LineTiming fast;
    fast.note(40);
    fast.proven();
    EXPECT_FALSE(fast.earliestUs().has_value());
    EXPECT_FALSE(fast.early(1));
}

// ---- Lines of real bytes -----------------------------------------------------------------------

// What the line does to the reply of one frame.
struct FrameFault {
    int ahead = 0;   // stray bytes before the reply
    int behind = 0;  // bytes after it
    bool lost = false;
    bool shortReply = false;
    bool aheadCopiesReply = false;  // the stray bytes equal the reply (as an echo of it would)
};

// An analyser and a line of bytes, with no timing at all: bytes that came early or trail a
// reply are never seen by a clock, only by what they say. The analyser answers every frame it
// gets (reads: its memory; writes: it writes, then echoes); the line adds stray bytes of any
// value; the worker takes two bytes per frame.
struct ByteLine {
    std::mt19937 rng;
    bool write = false;
    std::vector<std::uint8_t> memory;  // by position
    std::uint8_t anchorValue = 0x0B;
    std::deque<std::uint8_t> queue;  // arrived, not read
    std::map<int, FrameFault> script;
    double randomFault = 0;  // chance of a random fault per frame
    bool nibbleNoise = false;
    bool allowLoss = true;
    // A frame or a byte lost while bytes are still waiting puts the line back in step with
    // wrong bytes behind, which only a clock can see.
    bool lossWhileShifted = true;
    int frame = 0;

    bool chance(double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; }
    int upTo(int n) { return std::uniform_int_distribution<>(0, n)(rng); }
    std::uint8_t noiseByte(bool copies, std::uint8_t reply0)
    {
        if (copies)
            return reply0;
        if (nibbleNoise)
            return std::uint8_t(0x80 | upTo(15));
        return std::uint8_t(upTo(255));
    }

    FrameFault draw()
    {
        FrameFault f;
        if (auto it = script.find(frame); it != script.end())
            return it->second;
        if (!chance(randomFault))
            return f;
        switch (upTo(allowLoss ? 5 : 3)) {
        case 0: f.ahead = 1 + upTo(5); break;  // one to six: shifts by halves and several replies
        case 1: f.behind = 1 + upTo(3); break;
        case 2:
            f.ahead = 2;
            f.aheadCopiesReply = true;
            break;
        case 3: f.shortReply = true; break;
        default: f.lost = true; break;
        }
        return f;
    }

    // One frame for position `p` (or the anchor); the reply's value in *value.
    LineEvent frameFor(bool anchor, std::size_t p, std::uint8_t sent, bool writeFrame, std::uint8_t* value)
    {
        ++frame;
        FrameFault f = draw();
        if (!queue.empty() && !lossWhileShifted)
            f.lost = f.shortReply = false;
        std::uint8_t data = 0;
        if (writeFrame) {
            if (!f.lost)
                memory[p] = sent;
            data = sent;
        } else {
            data = anchor ? anchorValue : memory[p];
        }
        const std::uint8_t reply[2] = {std::uint8_t(0x80 | (data & 15)), std::uint8_t(0x80 | (data >> 4))};
        if (!f.lost) {
            for (int i = 0; i < f.ahead; ++i)
                queue.push_back(noiseByte(f.aheadCopiesReply, reply[i % 2]));
            queue.push_back(reply[0]);
            if (!f.shortReply)
                queue.push_back(reply[1]);
            for (int i = 0; i < f.behind; ++i)
                queue.push_back(noiseByte(false, 0));
        }
        if (queue.size() < 2) {
            const bool any = !queue.empty();
            queue.clear();  // the read time-out ran out: everything that came was taken
            return any ? LineEvent::ShortReply : LineEvent::NoReply;
        }
        const std::uint8_t a = queue.front();
        queue.pop_front();
        const std::uint8_t b = queue.front();
        queue.pop_front();
        if ((a & 0xF0) != 0x80 || (b & 0xF0) != 0x80)
            return LineEvent::BadReply;
        *value = std::uint8_t((a & 15) | (b & 15) << 4);
        if (writeFrame && (a != reply[0] || b != reply[1]))
            return LineEvent::WrongEcho;
        return LineEvent::Good;
    }
};

struct LineRun {
    eep::TransferEnd end = eep::TransferEnd::Done;
    std::vector<std::uint8_t> data;  // what the worker would hold
    int wrongBytes = 0;              // of a transfer that ended done
    int frames = 0;
    int unverified = 0;  // checkpoints with no two known bytes: the clock's alone
};

// Drives a plan against the line as the worker does, with the verification compared against
// the known bytes and the checkpoint's quiet wait blind.
LineRun runLine(ByteLine& line, const std::vector<std::size_t>& ranges, const std::vector<std::uint8_t>& toWrite,
                bool anchorKnown, std::vector<std::string>* invariantFailures = nullptr)
{
    std::size_t total = 0;
    for (auto r : ranges)
        total += r;
    LineRun run;
    run.data = line.write ? toWrite : std::vector<std::uint8_t>(total, 0);
    TransferPlan plan(ranges, true, run.data, line.write, anchorKnown ? std::optional(line.anchorValue) : std::nullopt);
    std::size_t lastVerified = 0;
    for (int guard = 0; guard < 200000 && !plan.ended(); ++guard) {
        const PlanStep step = plan.next();
        const std::size_t verifiedBefore = plan.verified();
        if (step.kind == PlanStep::Kind::Checkpoint) {
            plan.report(LineEvent::Quiet);  // blind: trailing bytes are not looked for
            if (plan.verified() != verifiedBefore && invariantFailures && plan.verified() != step.position)
                invariantFailures->push_back("verified moved elsewhere than to its checkpoint");
        } else if (step.kind == PlanStep::Kind::Verify) {
            std::uint8_t v = 0;
            const bool writeFrame = line.write && !step.known.anchor;
            LineEvent e = line.frameFor(step.known.anchor, step.known.position, step.known.value, writeFrame, &v);
            if (e == LineEvent::Good && v != step.known.value)
                e = LineEvent::Mismatch;
            plan.report(e, v);
        } else {
            if (step.clear != PlanStep::Clear::None)
                line.queue.clear();
            if (invariantFailures && step.clear == PlanStep::Clear::UntilQuiet && step.position != plan.verified())
                invariantFailures->push_back("a rewind did not go back to the last proven point");
            std::uint8_t v = 0;
            const LineEvent e =
                line.frameFor(false, step.position, run.data[step.position], line.write, &v);
            if (e == LineEvent::Good && !line.write)
                run.data[step.position] = v;
            plan.report(e);
        }
        if (invariantFailures) {
            if (plan.verified() < lastVerified || plan.verified() > plan.position() || plan.position() > plan.total())
                invariantFailures->push_back("verified out of order");
            lastVerified = plan.verified();
        }
    }
    run.end = plan.next().end;
    run.frames = line.frame;
    run.unverified = plan.unverifiedCheckpoints();
    if (run.end == eep::TransferEnd::Done) {
        const auto& expected = line.write ? toWrite : line.memory;
        const auto& got = line.write ? line.memory : run.data;
        for (std::size_t i = 0; i < total; ++i)
            run.wrongBytes += got[i] != expected[i] ? 1 : 0;
        if (invariantFailures && plan.verified() != plan.total())
            invariantFailures->push_back("done before everything was proven");
    }
    return run;
}

std::vector<std::uint8_t> randomBytes(std::mt19937& rng, std::size_t n, bool runs)
{
    std::vector<std::uint8_t> v(n);
    std::uint8_t current = std::uint8_t(rng());
    for (auto& b : v) {
        if (!runs || rng() % 8 == 0)
            current = std::uint8_t(rng());
        b = current;
    }
    return v;
}

// Noise that looks like data runs the replies out of step by whole replies: with no clock to
// tell, the verification alone must end such a transfer right or not at all.
TEST(TransferPlan, WholeReplyShiftsAreCaughtByTheVerification)
{
    const FrameFault twoNibbles{2, 0};
    const FrameFault copies{2, 0, false, false, true};
    const FrameFault behind{0, 2};
    const FrameFault oneNibble{1, 0};
    const FrameFault fourNibbles{4, 0};
    struct Row {
        const char* name;
        std::map<int, FrameFault> script;
    } rows[] = {
        {"two stray nibble bytes ahead of the first reply", {{1, twoNibbles}}},
        {"two stray nibble bytes ahead of a reply inside a block", {{30, twoNibbles}}},
        {"two stray nibble bytes just before a checkpoint", {{22, twoNibbles}}},
        {"two stray nibble bytes ahead of the last reply", {{0, twoNibbles}}},
        {"stray bytes equal to the reply itself", {{40, copies}}},
        {"two surplus nibble bytes behind a reply", {{33, behind}}},
        {"one stray nibble byte ahead of a reply: half a reply late", {{35, oneNibble}}},
        {"four stray nibble bytes: two replies late", {{45, fourNibbles}}},
        {"two shifts inside one interval", {{31, twoNibbles}, {37, twoNibbles}}},
    };
    for (bool write : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(write ? "write: " : "read: ") + row.name);
            ByteLine line;
            line.rng.seed(5);
            line.write = write;
            line.nibbleNoise = true;
            std::mt19937 rng(17);
            line.memory = randomBytes(rng, 120, write);
            const auto toWrite = randomBytes(rng, 120, true);
            line.script = row.script;
            if (line.script.count(0)) {
                // The last data frame of a clean run over 120 bytes.
                line.script.erase(0);
                ByteLine probe = line;
                const LineRun clean = runLine(probe, {120}, toWrite, true);
                line.script[clean.frames - 2] = twoNibbles;
            }
            const LineRun r = runLine(line, {120}, toWrite, true);
            EXPECT_EQ(r.end, eep::TransferEnd::Done) << endName(r.end);
            EXPECT_EQ(r.wrongBytes, 0);
        }
    }
}

// The plan's invariants and its claim over random lines of every kind of noise: a transfer
// that ends done holds exactly the analyser's bytes (a read) or left exactly the written bytes
// (a write) — with no timing hint at all, and lost frames only where no shift can hide them.
TEST(TransferPlan, RandomLinesNeverEndDoneWithAWrongByte)
{
    int done = 0, failed = 0, timingOnly = 0;
    // ARDVIK_PLAN_SEEDS=N runs more of them, to look for the rare case.
    const unsigned seeds = getenv("ARDVIK_PLAN_SEEDS") ? unsigned(atoi(getenv("ARDVIK_PLAN_SEEDS"))) : 2500;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ByteLine line;
        line.rng.seed(seed);
        line.write = seed % 2 == 0;
        line.nibbleNoise = seed % 3 == 0;
        line.randomFault = (seed % 7 + 1) * 0.01;
        // Here the clock is blind: frames and bytes are lost only where nothing is waiting.
        line.lossWhileShifted = false;
        std::mt19937 rng(seed * 31);
        std::vector<std::size_t> ranges;
        for (int n = 1 + int(rng() % 2); n > 0; --n)
            ranges.push_back(std::size_t(1 + rng() % (seed % 10 == 5 ? 3000 : 300)));
        std::size_t total = 0;
        for (auto r : ranges)
            total += r;
        line.memory = randomBytes(rng, total, seed % 5 == 0);
        const auto toWrite = randomBytes(rng, total, seed % 4 == 0);
        std::vector<std::string> broken;
        const bool anchor = seed % 4 != 1;
        const LineRun r = runLine(line, ranges, toWrite, anchor, &broken);
        ASSERT_TRUE(broken.empty()) << broken.front();
        if (r.unverified > 0) {
            // A range of a byte or two, or of one value throughout that no known byte pairs
            // with, has no pair: there the quiet wait (blind here) decides. Rare, below.
            ++timingOnly;
            continue;
        }
        if (r.end == eep::TransferEnd::Done) {
            ++done;
            ASSERT_EQ(r.wrongBytes, 0) << (line.write ? "write" : "read") << ", " << total << " bytes";
        } else {
            ++failed;
        }
    }
    // Both endings are seen: the faults are neither too rare nor too many to complete.
    EXPECT_GT(done, int(seeds * 3 / 5));
    EXPECT_GT(failed, int(seeds / 250));
    EXPECT_LT(timingOnly, int(seeds / 25));
}

}  // namespace
