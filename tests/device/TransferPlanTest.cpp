// The transfer plan against scripted line behaviour: the exact exchanges, checkpoints and
// repeats of named cases, then its invariants over random lines whose replies really run out
// of step (bytes queued on the line, each tagged with the exchange it belongs to).
#include "TransferPlan.h"

#include <gtest/gtest.h>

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

// Scripted line: exchanges are numbered from 1 in the order they go out (as the emulator
// numbers frames); the script says what the line did to some of them and to some checkpoints.
struct Script {
    std::map<int, LineEvent> exchanges;  // frame number -> event (others are good)
    std::map<int, LineEvent> lasting;    // from this frame on, every frame
    int every = 0;                       // every Nth frame ...
    LineEvent everyEvent = LineEvent::Good;
    std::map<int, LineEvent> checkpoints;  // checkpoint number -> Trailing
};

struct RunResult {
    std::string trace;  // "x0 c1 x1 ..."; q: cleared until quiet first, b: buffers cleared first
    int frames = 0;
    TransferPlan* plan = nullptr;
};

RunResult runScript(TransferPlan& plan, const Script& s, bool keepTrace = true)
{
    RunResult r;
    r.plan = &plan;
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
        if (auto it = s.exchanges.find(frame); it != s.exchanges.end())
            e = it->second;
        for (const auto& [from, ev] : s.lasting)
            if (frame >= from)
                e = ev;
        if (s.every && frame % s.every == 0)
            e = s.everyEvent;
        if (keepTrace) {
            r.trace += "x" + std::to_string(step.position);
            if (step.clear == PlanStep::Clear::UntilQuiet)
                r.trace += "q";
            else if (step.clear == PlanStep::Clear::Buffers)
                r.trace += "b";
            r.trace += e == LineEvent::Good ? " " : "! ";
        }
        plan.report(e);
    }
    const PlanStep end = plan.next();
    if (keepTrace)
        r.trace += std::string("end:") + endName(end.end) + "@" + std::to_string(end.position);
    return r;
}

TEST(TransferPlan, ScriptedLines)
{
    struct Row {
        const char* name;
        std::vector<std::size_t> ranges;
        bool heard;
        Script script;
        std::string trace;  // the exact steps
        int repeats;
        int events;
    } rows[] = {
        {"clean line: checkpoints after 1, 2, 4 exchanges and at the range end", {8}, true, {},
         "x0b c1 x1 x2 c3 x3 x4 x5 x6 c7 x7 c8 end:done@8", 0, 0},
        {"two ranges: buffers cleared at each start", {2, 1}, true, {},
         "x0b c1 x1 c2 x2b c3 end:done@3", 0, 0},
        {"stray bytes ahead at the first exchange, analyser heard: repeated",
         {3}, true, {{{1, LineEvent::BadReply}}},
         "x0b! x0q c1 x1 x2 c3 end:done@3", 1, 1},
        {"stray bytes ahead at the first exchange, analyser never heard: ends at once",
         {3}, false, {{{1, LineEvent::BadReply}}}, "x0b! end:garbled@0", 0, 0},
        {"silence at the first exchange of an analyser never heard: one frame",
         {3}, false, {{}, {{1, LineEvent::NoReply}}}, "x0b! end:noanswer@0", 0, 0},
        {"short reply at the first exchange of a heard analyser: repeated like any other",
         {2}, true, {{{1, LineEvent::ShortReply}}}, "x0b! x0q c1 x1 c2 end:done@2", 1, 1},
        {"surplus behind the last reply shows at the last checkpoint: back to the last quiet one",
         {4}, true, {{}, {}, 0, LineEvent::Good, {{3, LineEvent::Trailing}}},
         "x0b c1 x1 x2 c3 x3 c4! x3q c4 end:done@4", 1, 1},
        {"bytes behind a reply seen only at the next request after a stall: back to known ground",
         {6}, true, {{{5, LineEvent::Stale}}},
         "x0b c1 x1 x2 c3 x3 x4! x3q c4 x4 x5 c6 end:done@6", 2, 1},
        {"trailing bytes at a checkpoint deep in a block: every exchange since the last one again",
         {12}, true, {{}, {}, 0, LineEvent::Good, {{4, LineEvent::Trailing}}},
         "x0b c1 x1 x2 c3 x3 x4 x5 x6 c7 x7 x8 x9 x10 x11 c12! x7q c8 x8 x9 c10 x10 x11 c12 end:done@12", 5, 1},
        {"lasting silence at the fifth byte: the frame and three repeats, then silent",
         {20}, true, {{}, {{5, LineEvent::NoReply}}},
         "x0b c1 x1 x2 c3 x3 x4! x3q! x3q! x3q! end:silent@3", 3, 1},
        {"lasting wrong write echo: not confirmed after the repeats",
         {6}, true, {{}, {{3, LineEvent::WrongEcho}}}, "x0b c1 x1 x2! x1q! x1q! x1q! end:notconfirmed@1", 3, 1},
        {"a fault every fourth frame still completes", {8}, true, {{}, {}, 4, LineEvent::BadReply},
         "x0b c1 x1 x2 c3 x3! x3q c4 x4 x5 c6 x6! x6q c7 x7 c8 end:done@8", 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferPlan plan(row.ranges, row.heard);
        const RunResult r = runScript(plan, row.script);
        EXPECT_EQ(r.trace, row.trace);
        EXPECT_EQ(plan.repeats(), row.repeats);
        EXPECT_EQ(plan.faultEvents(), row.events);
    }
}

TEST(TransferPlan, OneFaultPerThousandExchangesCompletes)
{
    // Each fault costs at most one checkpoint interval again, not a pass over the whole block;
    // a fast line that allows long intervals keeps the short ones while faults come this often.
    for (std::size_t longest : {TransferPlan::kMaxCheckInterval, TransferPlan::kLongestCheckInterval}) {
        for (LineEvent kind : {LineEvent::BadReply, LineEvent::Stale, LineEvent::NoReply, LineEvent::Surplus}) {
            SCOPED_TRACE(std::string(eep::lineEventName(kind)) + ", longest " + std::to_string(longest));
            TransferPlan plan({8192}, true);
            plan.setLongestInterval(longest);
            Script s;
            s.every = 1000;
            s.everyEvent = kind;
            const RunResult r = runScript(plan, s, false);
            EXPECT_EQ(plan.next().end, eep::TransferEnd::Done);
            EXPECT_EQ(plan.faultEvents(), r.frames / 1000);
            EXPECT_LE(plan.repeats(), plan.faultEvents() * int(TransferPlan::kMaxCheckInterval));
            EXPECT_LT(r.frames, 8192 * 105 / 100);
        }
    }
}

// The intervals between the checkpoints of a clean read of the whole image, and where a fault
// after a long clean run sends the transfer back.
TEST(TransferPlan, LongIntervalsOnlyAfterALongCleanRunAndUpToWhatThePaceAllows)
{
    struct Row {
        const char* name;
        std::size_t longest;
        int faultAtFrame;             // 0: none
        std::size_t widestInterval;   // the longest interval seen
        std::size_t maxCheckpoints;
    } rows[] = {
        {"slow line: never beyond the usual interval", 1, 0, 64, 560},
        {"fast line: up to the longest, after clean runs eight times as long", 4096, 0, 1024, 100},
        {"fast line allowing 256", 256, 0, 256, 200},
        {"fault after a long clean run: back to short intervals", 1024, 20000, 1024, 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferPlan plan({34816}, true);
        plan.setLongestInterval(row.longest);
        std::size_t widest = 0, checkpoints = 0, cleanFrom = 0;
        int frames = 0;
        while (!plan.ended()) {
            const PlanStep step = plan.next();
            if (step.kind == PlanStep::Kind::Checkpoint) {
                const std::size_t interval = step.position - plan.verified();
                ++checkpoints;
                widest = std::max(widest, interval);
                // Beyond the usual interval only after a clean run eight times as long.
                if (interval > TransferPlan::kMaxCheckInterval)
                    ASSERT_GE(plan.verified() - cleanFrom, TransferPlan::kCleanRunPerInterval * interval)
                        << "checkpoint at " << step.position;
                plan.report(LineEvent::Quiet);
                continue;
            }
            const bool fault = ++frames == row.faultAtFrame;
            if (fault) {
                const std::size_t lost = step.position - plan.verified();
                // The rewind costs at most an eighth of the clean run before it.
                EXPECT_LE(lost * TransferPlan::kCleanRunPerInterval, step.position - cleanFrom);
                cleanFrom = step.position;
            }
            plan.report(fault ? LineEvent::BadReply : LineEvent::Good);
            if (fault)
                EXPECT_EQ(plan.interval(), 1u);
        }
        EXPECT_EQ(plan.next().end, eep::TransferEnd::Done);
        EXPECT_EQ(widest, row.widestInterval);
        EXPECT_LE(checkpoints, row.maxCheckpoints);
    }
}

// ---- Random lines that really run out of step ------------------------------------------------

// A byte on the line: the exchange whose reply it is (and which of its two bytes), or noise.
struct WireByte {
    int owner = -1;  // -1: noise
    int index = 0;
    bool nibble = false;  // noise that looks like a reply byte
};

struct RandomLine {
    std::mt19937 rng;
    std::deque<WireByte> queue;  // bytes on their way or waiting in the driver
    bool nibbleNoise = false;    // noise may look like reply bytes (then whole replies are not lost)
    double faultRate = 0.05;

    bool chance(double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; }
    int upTo(int n) { return std::uniform_int_distribution<>(0, n)(rng); }

    void noise(int n)
    {
        for (int i = 0; i < n; ++i)
            queue.push_back({-1, 0, nibbleNoise});
    }

    // One exchange for `position`; *inStep tells whether a good reply was the exchange's own.
    LineEvent exchange(int position, bool* inStep)
    {
        *inStep = false;
        // Bytes still on their way show before the request only when the worker was held up.
        if (!queue.empty() && chance(0.3))
            return LineEvent::Stale;
        // The analyser's answer: lost, cut short, with noise ahead or behind.
        const bool fault = chance(faultRate);
        const int kind = fault ? upTo(3) : -1;
        if (kind == 0 && !nibbleNoise) {
            // lost: nothing added
        } else if (kind == 1 && !nibbleNoise) {
            queue.push_back({position, 0, true});
        } else {
            if (kind == 2)
                noise(1 + upTo(2));
            queue.push_back({position, 0, true});
            queue.push_back({position, 1, true});
            if (kind == 3)
                noise(1 + upTo(2));
        }
        if (queue.size() < 2) {
            const bool any = !queue.empty();
            queue.clear();  // the read time-out ran out: everything that came was taken
            return any ? LineEvent::ShortReply : LineEvent::NoReply;
        }
        const WireByte a = queue.front();
        queue.pop_front();
        const WireByte b = queue.front();
        queue.pop_front();
        if (!a.nibble || !b.nibble)
            return LineEvent::BadReply;
        if (!queue.empty() && chance(0.3))
            return LineEvent::Surplus;
        *inStep = a.owner == position && a.index == 0 && b.owner == position && b.index == 1;
        return LineEvent::Good;
    }
};

TEST(TransferPlan, RandomLinesNeverEndDoneWithABytePutOutOfStep)
{
    int done = 0, failed = 0;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomLine line;
        line.rng.seed(seed);
        line.nibbleNoise = seed % 2 == 0;
        line.faultRate = (seed % 7 + 1) * 0.02;
        std::vector<std::size_t> ranges;
        // Every tenth line is long and mostly clean, on a fast line: long intervals come into play.
        const bool longRun = seed % 10 == 5;
        if (longRun)
            line.faultRate = (seed % 3 + 1) * 0.0005;
        for (int n = 1 + line.upTo(2); n > 0; --n)
            ranges.push_back(std::size_t(1 + line.upTo(longRun ? 5000 : 150)));
        TransferPlan plan(ranges, seed % 3 != 0);
        if (longRun)
            plan.setLongestInterval(TransferPlan::kLongestCheckInterval);
        std::vector<int> good(plan.total(), -1);  // 1: the last good reply was its own
        std::size_t lastVerified = 0;
        for (int guard = 0; guard < 100000 && !plan.ended(); ++guard) {
            const PlanStep step = plan.next();
            const std::size_t verifiedBefore = plan.verified();
            if (step.kind == PlanStep::Kind::Checkpoint) {
                const bool quiet = line.queue.empty();
                plan.report(quiet ? LineEvent::Quiet : LineEvent::Trailing);
                // I2: verified moves only at a quiet checkpoint, to its position.
                if (plan.verified() != verifiedBefore) {
                    ASSERT_TRUE(quiet);
                    ASSERT_EQ(plan.verified(), step.position);
                }
            } else {
                if (step.clear != PlanStep::Clear::None)
                    line.queue.clear();
                // I3: after a fault the next exchange starts from known ground.
                if (step.clear == PlanStep::Clear::UntilQuiet)
                    ASSERT_EQ(step.position, plan.verified());
                bool inStep = false;
                const LineEvent e = line.exchange(int(step.position), &inStep);
                if (e == LineEvent::Good)
                    good[step.position] = inStep ? 1 : 0;
                plan.report(e);
                ASSERT_EQ(plan.verified(), verifiedBefore);
            }
            // I1
            ASSERT_GE(plan.verified(), lastVerified);
            ASSERT_LE(plan.verified(), plan.position());
            ASSERT_LE(plan.position(), plan.total());
            lastVerified = plan.verified();
        }
        ASSERT_TRUE(plan.ended());
        if (plan.next().end == eep::TransferEnd::Done) {
            ++done;
            // I4: done means every byte in step.
            ASSERT_EQ(plan.verified(), plan.total());
            for (std::size_t i = 0; i < good.size(); ++i)
                ASSERT_EQ(good[i], 1) << "byte " << i << " reported good out of step";
        } else {
            ++failed;
        }
    }
    // Both endings are seen: the faults are neither too rare nor too many to complete.
    EXPECT_GT(done, 1000);
    EXPECT_GT(failed, 10);
}

}  // namespace
