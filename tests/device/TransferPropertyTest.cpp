// A transfer that reports success holds exactly the analyser's bytes (a read) or left exactly
// the written bytes in its memory (a write), whatever the line does. The line is drawn from the
// world per seed: stray and surplus bytes of any value (one in sixteen looks like a data
// nibble, or they copy the reply itself), a converter's local echo of the request, lost frames
// (also inside runs of equal bytes, where a late echo would confirm a write never received),
// turnarounds of 0 to 100 ms with jitter, replies in pieces 3 to 10 ms apart, an analyser that
// hears a request while it sends and one that does not; every character paced on the wire, the
// request's included, and the worker held up at random. Several transfers run side by side,
// each on its own emulated analyser.
#include "EEP.h"
#include "Emulator.h"

#include <QThread>
#include "ServeUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__)
#define ARDVIK_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ARDVIK_UNDER_TSAN 1
#endif
#endif
#ifndef ARDVIK_UNDER_TSAN
#define ARDVIK_UNDER_TSAN 0
#endif

namespace {

constexpr std::uint16_t kDevice = 300;
constexpr int kType = 11;

struct Draw {
    std::mt19937 rng;
    int upTo(int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; }

    // A fault at random frames, now and then, or once.
    emu::FrameSelection sometimes(int oneIn)
    {
        emu::FrameSelection s;
        if (chance(0.2))
            s.ranges.push_back({std::uint64_t(upTo(2, 60)), 0});
        else
            s.oneIn = std::uint64_t(oneIn);
        if (!s.ranges.empty())
            s.ranges.back().last = s.ranges.back().first;
        return s;
    }

    std::string line(emu::Options& o, bool* slow)
    {
        std::string what;
        o.noiseSeed = upTo(1, 1'000'000);
        const emu::NoiseValues values[] = {emu::NoiseValues::Random, emu::NoiseValues::Nibble,
                                           emu::NoiseValues::Reply};
        o.noiseValues = values[upTo(0, 2)];
        what += std::string("noise ") + (o.noiseValues == emu::NoiseValues::Random   ? "random"
                                         : o.noiseValues == emu::NoiseValues::Nibble ? "nibble"
                                                                                     : "reply");
        for (int n = upTo(1, 3); n > 0; --n) {
            switch (upTo(0, 5)) {
            case 0:
                o.garbage = sometimes(upTo(20, 120));
                o.garbageBytes = upTo(1, 4);
                what += "; stray " + std::to_string(o.garbageBytes) + " " + o.garbage.toString().toStdString();
                break;
            case 1:
                o.surplus = sometimes(upTo(20, 120));
                o.surplusBytes = upTo(1, 4);
                what += "; surplus " + std::to_string(o.surplusBytes) + " " + o.surplus.toString().toStdString();
                break;
            case 2:
                o.noReply = sometimes(upTo(30, 150));
                what += "; lost " + o.noReply.toString().toStdString();
                break;
            case 3:
                o.localEcho = sometimes(upTo(30, 150));
                o.localEchoBytes = chance(0.5) ? 0 : upTo(1, 4);
                what += "; echo " + std::to_string(o.localEchoBytes) + " " + o.localEcho.toString().toStdString();
                break;
            case 4:
                o.splitReply = sometimes(upTo(5, 40));
                o.splitGapMs = 3;
                o.splitGapMaxMs = 10;
                what += "; split " + o.splitReply.toString().toStdString();
                break;
            default:
                o.shortReply = sometimes(upTo(30, 150));
                o.shortKeep = 1;
                what += "; short " + o.shortReply.toString().toStdString();
                break;
            }
        }
        *slow = chance(0.15);
        o.turnaroundMs = *slow ? upTo(60, 100) : upTo(0, 8);
        o.turnaroundJitterMs = upTo(0, 3);
        o.hearing = chance(0.5) ? emu::Hearing::Full : emu::Hearing::Half;
        what += "; turnaround " + std::to_string(o.turnaroundMs) + "+" + std::to_string(o.turnaroundJitterMs)
            + (o.hearing == emu::Hearing::Half ? ", half" : ", full");
        return what;
    }
};

QByteArray memoryFor(std::mt19937& rng, bool runs)
{
    // Runs of one value, as a template's spaces, or any bytes.
    QByteArray b(devlink::kImageSize, 0);
    std::uint8_t v = std::uint8_t(rng());
    for (int i = 0; i < b.size(); ++i) {
        if (!runs || rng() % 12 == 0)
            v = std::uint8_t(rng());
        b[i] = char(v);
    }
    b[devlink::kTypeByteAddress] = char(kType);  // an analyser's memory holds its type byte
    return b;
}

struct Case {
    unsigned seed = 0;
    std::string trace;
    bool read = true;
    int first = 0, last = 0;
    std::unique_ptr<emu::Emulator> emulator;
    std::unique_ptr<TEEP> eep;
    QByteArray memory, fresh;
    TEEP::ImageArray imageBefore{};
    std::vector<bool> completions;
    std::mt19937 stalls;
};

TEST(TransferProperty, SuccessAlwaysMeansTheExactBytesOnAPacedNoisyLine)
{
    // ARDVIK_PROPERTY_SEEDS=N (from ARDVIK_PROPERTY_FIRST, ARDVIK_PROPERTY_SIDE_BY_SIDE at once)
    // for a longer search.
#if ARDVIK_UNDER_TSAN
    // Several workers reporting at once meet inside QtCore's posted-event queue, under a lock
    // ThreadSanitizer cannot see in Debian's Qt; the programs run one transfer at a time.
    constexpr unsigned kSeeds = 12, kDefaultSideBySide = 1;
#else
    constexpr unsigned kSeeds = 48, kDefaultSideBySide = 8;
#endif
    const unsigned seeds =
        getenv("ARDVIK_PROPERTY_SEEDS") ? unsigned(atoi(getenv("ARDVIK_PROPERTY_SEEDS"))) : kSeeds;
    const unsigned kSideBySide = getenv("ARDVIK_PROPERTY_SIDE_BY_SIDE")
        ? unsigned(atoi(getenv("ARDVIK_PROPERTY_SIDE_BY_SIDE")))
        : kDefaultSideBySide;
    const unsigned firstSeed = getenv("ARDVIK_PROPERTY_FIRST") ? unsigned(atoi(getenv("ARDVIK_PROPERTY_FIRST"))) : 1;
    int succeeded = 0, failed = 0, wrong = 0;
    for (unsigned batch = 0; batch * kSideBySide < seeds; ++batch) {
        std::vector<std::unique_ptr<Case>> cases;
        for (unsigned k = 0; k < kSideBySide && batch * kSideBySide + k < seeds; ++k) {
            auto c = std::make_unique<Case>();
            c->seed = firstSeed + batch * kSideBySide + k;
            Draw d{std::mt19937(c->seed)};
            emu::Options o;
            o.deviceNumber = kDevice;
            o.typeByte = kType;
            o.wireTiming = true;
            bool slow = false;
            c->trace = d.line(o, &slow);
            // 9600 baud for the shorter ranges; a faster wire keeps the long ones short while
            // every character still takes its time.
            const bool long_ = !slow && d.chance(0.5);
            o.wireBaud = long_ ? 38400 : 9600;
            c->read = d.chance(0.5);
            const int size = slow ? d.upTo(20, 40) : long_ ? d.upTo(150, 300) : d.upTo(40, 100);
            c->first = d.chance(0.2) ? 2048 - size / 2 : d.upTo(100, 30000);
            c->last = c->first + size - 1;
            c->trace = "seed " + std::to_string(c->seed) + (c->read ? " read " : " write ") + std::to_string(c->first)
                + "-" + std::to_string(c->last) + " at " + std::to_string(o.wireBaud) + ": " + c->trace;
            c->emulator = std::make_unique<emu::Emulator>(o);
            ASSERT_TRUE(c->emulator->start()) << c->emulator->errorString().toStdString();
            std::mt19937 content(c->seed * 7919);
            c->memory = memoryFor(content, d.chance(0.5));
            c->emulator->setMemory(c->memory);
            c->fresh = memoryFor(content, d.chance(0.5));
            c->eep = std::make_unique<TEEP>();
            TEEP& eep = *c->eep;
            eep.Port = c->emulator->portPath();
            eep.DeviceNumber = kDevice;
            // As the window and ardvik-cli do before every action; it may itself meet the noise.
            for (int attempt = 0; attempt < 3 && eep.ReadDeviceType() != kType; ++attempt) {
            }
            std::copy_n(reinterpret_cast<const std::uint8_t*>(c->fresh.constData()), c->fresh.size(),
                        eep.Image.begin());
            c->imageBefore = eep.Image;
            c->stalls.seed(c->seed + 555);
            Case* raw = c.get();
            eep.OnCompleteReadWrite = [raw](QObject*, bool error) { raw->completions.push_back(error); };
            // A busy window now and then: the worker waits while the handler runs.
            eep.OnProgressReadWrite = [raw](QObject*) {
                if (raw->stalls() % 40 == 0)
                    QThread::msleep(20 + raw->stalls() % 180);
            };
            if (c->read)
                eep.StartRead({std::uint16_t(c->first), std::uint16_t(c->last)});
            else
                eep.StartWrite({std::uint16_t(c->first), std::uint16_t(c->last)});
            cases.push_back(std::move(c));
        }
        ASSERT_TRUE(serveUntil(
            [&] {
                for (const auto& c : cases)
                    if (c->completions.empty())
                        return false;
                return true;
            },
            240s));
        for (const auto& c : cases) {
            SCOPED_TRACE(c->trace);
            const TEEP& eep = *c->eep;
            const int count = c->last - c->first + 1;
            ASSERT_EQ(c->completions.size(), 1u);
            if (!c->completions[0]) {
                ++succeeded;
                if (c->read) {
                    QByteArray expected(reinterpret_cast<const char*>(c->imageBefore.data()),
                                        int(c->imageBefore.size()));
                    expected.replace(c->first, count, c->memory.mid(c->first, count));
                    const QByteArray got(reinterpret_cast<const char*>(eep.Image.data()), int(eep.Image.size()));
                    EXPECT_EQ(got, expected);
                    wrong += got != expected ? 1 : 0;
                } else {
                    QByteArray expected = c->memory;
                    expected.replace(c->first, count, c->fresh.mid(c->first, count));
                    EXPECT_EQ(c->emulator->memory(), expected);
                    wrong += c->emulator->memory() != expected ? 1 : 0;
                }
            } else {
                ++failed;
                EXPECT_EQ(eep.Image, c->imageBefore) << "a failed transfer changed the image";
                EXPECT_TRUE(eep.LastTransferMessage().startsWith(QStringLiteral("Операция прервана"))
                            || eep.LastTransferMessage() == QStringLiteral("Прибор не отвечает"))
                    << eep.LastTransferMessage().toStdString();
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The noise is such that most transfers get through.
    EXPECT_GT(succeeded, int(seeds) / 2);
    std::printf("%d succeeded, %d failed, %d wrong\n", succeeded, failed, wrong);
}

}  // namespace
