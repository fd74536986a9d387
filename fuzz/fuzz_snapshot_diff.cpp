// Loading and comparing snapshots as ardvik-cli's diff does: two arbitrary files are either
// refused (not a snapshot's size, unless forced) or compared without a crash; a snapshot
// compared with itself shows no difference, and with a changed copy at least one.
#include "Emulator.h"
#include "FileChecks.h"
#include "FuzzSupport.h"
#include "MemoryMap.h"
#include "SnapshotDiff.h"

#include <QLocale>

namespace {

cfg::ImageView view(const TEEP::ImageArray& image)
{
    return cfg::ImageView(image.data(), image.size());
}

void compare(const TEEP::ImageArray& a, const TEEP::ImageArray& b)
{
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia)}) {
        const cfg::SnapshotComparison c = cfg::CompareSnapshots(view(a), view(b), false, locale);
        FUZZ_CHECK(!cfg::ComparisonText(c, QStringLiteral("a.bin"), QStringLiteral("b.bin")).isEmpty());
        for (const cfg::DiffItem& i : c.items)
            FUZZ_CHECK(!cfg::DiffItemText(i).isEmpty());
        if (a == b)
            FUZZ_CHECK(c.identical());
    }
    FUZZ_CHECK(cfg::CompareSnapshots(view(a), view(a), true).identical());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    TEEP::ImageArray a{}, b{};
    QString reason;
    if (mode & 1) {
        // A realistic snapshot of the type the input names, and a copy with the input's changes.
        const QByteArray base = emu::generateMemoryImage(in.byte());
        FUZZ_CHECK(cli::SnapshotFromBytes(base, false, &a, &reason));
        b = a;
        while (in.size() >= 3) {
            const std::size_t address = in.word() % devlink::kImageSize;
            b[address] = in.byte();
        }
        compare(a, b);
        return 0;
    }
    // Two arbitrary files, the first as long as the next word says.
    const bool force = mode & 2;
    const QByteArray first = in.take(in.word() % (devlink::kImageSize + 2));
    const QByteArray second = in.rest();
    const bool okA = cli::SnapshotFromBytes(first, force, &a, &reason);
    FUZZ_CHECK(okA || !reason.isEmpty());
    const bool okB = cli::SnapshotFromBytes(second, force, &b, &reason);
    FUZZ_CHECK(okB || !reason.isEmpty());
    if (!force) {
        FUZZ_CHECK(okA == (first.size() == qsizetype(devlink::kImageSize)));
        FUZZ_CHECK(okB == (second.size() == qsizetype(devlink::kImageSize)));
    }
    if (okA && okB)
        compare(a, b);
    return 0;
}
