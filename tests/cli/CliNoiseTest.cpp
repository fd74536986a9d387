// ardvik-cli as built against an analyser on a 9600-baud line whose noise looks like data:
// a template read is either exactly the analyser's template or fails with the window's Russian
// text — never a success with other bytes.
#include "CliAnalysers.h"

#include "MemoryMap.h"

#include <gtest/gtest.h>

namespace {

struct NoisyLine {
    const char* name;
    void (*apply)(emu::Options&);
};

void strayAhead(emu::Options& o)
{
    o.garbage.every = 97;
    o.garbageBytes = 2;
}
void surplusBehind(emu::Options& o)
{
    o.surplus.every = 89;
    o.surplusBytes = 2;
}
void splitWithStray(emu::Options& o)
{
    o.splitReply.oneIn = 3;
    o.splitGapMs = 3;
    o.splitGapMaxMs = 10;
    o.garbage.every = 131;
    o.garbageBytes = 1;
}
void slowAnalyser(emu::Options& o)
{
    o.turnaroundMs = 30;
    o.garbage.every = 97;
    o.garbageBytes = 2;
}

// An analyser deaf while it sends, with its turnaround and jitter, its noise from a seed.
void deafAnalyser(emu::Options& o, int seed, int turnaroundMs)
{
    o.noiseSeed = seed;
    o.hearing = emu::Hearing::Half;
    o.turnaroundMs = turnaroundMs;
    o.turnaroundJitterMs = 3;
}
// The converter's echo of a request's last two bytes now and then, stray bytes, a byte lost
// here and there: early replies come often, and a timing floor that gave way too soon let a
// wrong byte through.
void echoStrayAndLostBytes(emu::Options& o)
{
    deafAnalyser(o, 19, 13);
    o.localEcho.oneIn = 150;
    o.localEchoBytes = 2;
    o.garbage.oneIn = 200;
    o.garbageBytes = 3;
    o.shortReply.oneIn = 300;
    o.shortKeep = 1;
}
// Surplus bytes behind a reply cut the next request for a deaf analyser: the surplus is taken
// as the reply to a request never heard, unless it is seen to come too soon.
void surplusAndDeafAnalyser(emu::Options& o)
{
    deafAnalyser(o, 37, 19);
    o.surplus.oneIn = 89;
    o.surplusBytes = 2;
    o.noReply.oneIn = 400;
}

const NoisyLine kLines[] = {
    {"EchoOfTheRequestStrayAndLostBytesDeafWhileSending", echoStrayAndLostBytes},
    {"SurplusBytesAndLostFramesDeafWhileSending", surplusAndDeafAnalyser},
    {"TwoStrayNibbleBytesAheadOfEvery97thReply", strayAhead},
    {"TwoSurplusNibbleBytesBehindEvery89thReply", surplusBehind},
    {"SplitRepliesAndOneStrayNibbleByteAheadOfEvery131st", splitWithStray},
    {"ThirtyMsTurnaroundAndStrayBytesAheadOfEvery97th", slowAnalyser},
};

class CliNoisyLine : public CliAnalysers, public ::testing::WithParamInterface<NoisyLine> {};

TEST_P(CliNoisyLine, TemplateReadIsExactOrFailsSaying)
{
    emu::Options o;
    o.deviceNumber = 5;
    o.wireTiming = true;
    o.noiseValues = emu::NoiseValues::Nibble;
    GetParam().apply(o);
    start(o);
    const QString file = dir.filePath("got.prn");
    const ProgramRun r = runCli({"template", port, "5", "--get", file}, 300000);
    const QByteArray printArea = emulator->memory().mid(devlink::kPrintArea.first, devlink::kPrintArea.size());
    if (r.exit == 0) {
        EXPECT_EQ(readFile(file), printArea) << "a read that reported success holds other bytes";
    } else {
        EXPECT_TRUE(r.err.contains(QStringLiteral("Операция прервана"))) << r.err.toStdString();
    }
    // The noise was there: the line was not clean by chance.
    EXPECT_GT(emulator->log().filter(QStringLiteral("[кадр")).size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cli, CliNoisyLine, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<NoisyLine>& info) { return std::string(info.param.name); });

}  // namespace
