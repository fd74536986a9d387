// A transfer that reports success holds exactly the analyser's bytes (a read) or left exactly
// the written bytes in its memory (a write), whatever the line does: random faults of every
// kind the emulator plays, once, every Nth frame or lasting, on a wire that delivers one
// character at a time at 9600 baud, with the worker held up at random in its progress calls.
#include "EEP.h"
#include "Emulator.h"

#include <QThread>
#include "ServeUntil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

constexpr std::uint16_t kDevice = 300;

QByteArray pattern(int size, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char(rng() & 0xFF);
    return b;
}

struct Draw {
    std::mt19937 rng;
    int upTo(int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; }

    // Once at a frame, every Nth frame, or (rarely) lasting from a frame on.
    emu::FrameSelection selection(int minEvery)
    {
        emu::FrameSelection s;
        const int how = upTo(0, 9);
        if (how < 5)
            s.ranges.push_back({std::uint64_t(upTo(1, 24)), 0});
        else if (how < 9)
            s.every = std::uint64_t(upTo(minEvery, 14));
        else
            s.ranges.push_back({std::uint64_t(upTo(1, 24)), 0});
        if (how < 5)
            s.ranges.back().last = s.ranges.back().first;
        return s;
    }

    std::string faults(emu::Options& o)
    {
        std::string what;
        for (int n = upTo(1, 2); n > 0; --n) {
            switch (upTo(0, 5)) {
            case 0: o.noReply = selection(8); what += "no-reply " + o.noReply.toString().toStdString(); break;
            case 1:
                o.shortReply = selection(8);
                o.shortKeep = 1;
                what += "short " + o.shortReply.toString().toStdString();
                break;
            case 2: o.wrongEcho = selection(3); what += "echo " + o.wrongEcho.toString().toStdString(); break;
            case 3:
                o.splitReply = selection(3);
                o.splitGapMs = upTo(1, 30);
                what += "split " + o.splitReply.toString().toStdString();
                break;
            case 4:
                o.surplus = selection(3);
                o.surplusBytes = upTo(1, 3);
                what += "surplus " + o.surplus.toString().toStdString();
                break;
            default:
                o.garbage = selection(3);
                o.garbageBytes = upTo(1, 3);
                what += "stray " + o.garbage.toString().toStdString();
                break;
            }
            what += "; ";
        }
        return what;
    }
};

TEST(TransferProperty, SuccessAlwaysMeansTheExactBytesOnABytePacedLine)
{
    int succeeded = 0, failed = 0;
    for (unsigned seed = 1; seed <= 36; ++seed) {
        Draw d{std::mt19937(seed)};
        emu::Options o;
        o.deviceNumber = kDevice;
        o.typeByte = 17;
        o.wireTiming = true;
        const std::string faults = d.faults(o);
        const bool read = d.chance(0.5);
        const bool identifyFirst = d.chance(0.7);
        const auto first = std::uint16_t(d.chance(0.3) ? 2040 : d.upTo(100, 30000));
        const auto last = std::uint16_t(first + d.upTo(5, 15));
        SCOPED_TRACE("seed " + std::to_string(seed) + (read ? " read " : " write ") + std::to_string(first) + "-"
                     + std::to_string(last) + ": " + faults);

        emu::Emulator emulator(o);
        ASSERT_TRUE(emulator.start()) << emulator.errorString().toStdString();
        const QByteArray memory = pattern(devlink::kImageSize, seed);
        emulator.setMemory(memory);
        TEEP eep;
        eep.Port = emulator.portPath();
        eep.DeviceNumber = kDevice;
        if (identifyFirst)
            eep.ReadDeviceType();
        const QByteArray fresh = pattern(devlink::kImageSize, seed + 1000);
        std::copy_n(reinterpret_cast<const std::uint8_t*>(fresh.constData()), fresh.size(), eep.Image.begin());
        const auto imageBefore = eep.Image;
        std::vector<bool> completions;
        eep.OnCompleteReadWrite = [&](QObject*, bool error) { completions.push_back(error); };
        // A busy window now and then: the worker waits while the handler runs.
        eep.OnProgressReadWrite = [&](QObject*) {
            if (d.chance(0.3))
                QThread::msleep(unsigned(d.upTo(1, 30)));
        };
        if (read)
            eep.StartRead({first, last});
        else
            eep.StartWrite({first, last});
        ASSERT_TRUE(serveUntil([&] { return !completions.empty(); }));
        const int count = last - first + 1;
        if (!completions[0]) {
            ++succeeded;
            if (read) {
                QByteArray expected(reinterpret_cast<const char*>(imageBefore.data()), int(imageBefore.size()));
                expected.replace(first, count, memory.mid(first, count));
                EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(eep.Image.data()), int(eep.Image.size())),
                          expected);
            } else {
                QByteArray expected = memory;
                expected.replace(first, count, fresh.mid(first, count));
                EXPECT_EQ(emulator.memory(), expected);
            }
        } else {
            ++failed;
            EXPECT_EQ(eep.Image, imageBefore) << "a failed transfer changed the image";
            EXPECT_FALSE(eep.LastTransferMessage().isEmpty());
        }
    }
    // The faults are such that most transfers get through and some do not.
    EXPECT_GT(succeeded, 18);
    EXPECT_GT(failed, 0);
}

}  // namespace
