// Fault injection: which frames a fault hits, and what it does to a reply before it is
// scheduled on the line.

#include "Faults.h"

#include "DeviceFrame.h"

#include <algorithm>

namespace emu {

// Keeps no state: the same seed, frame and purpose give the same number whatever was drawn before,
// so a run can be repeated. The nesting makes the place of an argument matter: frame 2 with
// purpose 3 differs from frame 3 with purpose 2.
std::uint64_t noiseDraw(int seed, std::uint64_t frameNumber, std::uint64_t purpose)
{
    // A few rounds of a 64-bit finaliser: neighbouring frames, seeds and purposes give
    // unrelated numbers.
    auto mix = [](std::uint64_t x) {
        x += 0x9E3779B97F4A7C15ULL;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
        return x ^ (x >> 31);
    };
    return mix(mix(mix(std::uint64_t(std::uint32_t(seed))) ^ frameNumber) ^ purpose);
}

// One criterion that fits is enough. Zero in every or oneIn means unused, and testing it first
// also avoids a division by zero.
bool FrameSelection::matches(std::uint64_t n, int seed, std::uint64_t stream) const
{
    if (all)
        return true;
    if (every && n % every == 0)
        return true;
    // A hit when the draw is a multiple of oneIn: with 20 about one frame in twenty, with 1 all of
    // them.
    if (oneIn && noiseDraw(seed, n, stream) % oneIn == 0)
        return true;
    // A last of 0 leaves the range open; 10 to 12 takes in both ends.
    for (const Range& r : ranges)
        if (n >= r.first && (r.last == 0 || n <= r.last))
            return true;
    return false;
}

// Builds the selection aside and writes *out only when the whole text was read, so an error leaves
// the old one. "3,10-12,every:50" gives two ranges and every = 50; a second every: or random:
// replaces the first, while ranges add up.
bool FrameSelection::parse(const QString& text, FrameSelection* out, QString* error)
{
    FrameSelection s;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Empty items are skipped, so "3,,5" is two items; a text of commas alone is an error.
    const QStringList items = text.split(',', Qt::SkipEmptyParts);
    if (items.isEmpty())
        return fail(QStringLiteral("пустой список кадров"));
    for (QString item : items) {
        item = item.trimmed();
        bool ok = false;
        if (item.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
            s.all = true;
        } else if (item.startsWith(QLatin1String("every:"), Qt::CaseInsensitive)) {
            const qulonglong n = item.mid(6).toULongLong(&ok);
            if (!ok || n == 0)
                return fail(QStringLiteral("\"%1\": после every: нужно число от 1").arg(item));
            s.every = n;
        } else if (item.startsWith(QLatin1String("random:"), Qt::CaseInsensitive)) {
            const qulonglong n = item.mid(7).toULongLong(&ok);
            if (!ok || n == 0)
                return fail(QStringLiteral("\"%1\": после random: нужно число от 1").arg(item));
            s.oneIn = n;
        } else {
            const int dash = item.indexOf('-');
            Range r;
            if (dash < 0) {
                r.first = r.last = item.toULongLong(&ok);
            } else {
                // "-5" has nothing before the dash and fails here, while "10-" skips the tail and
                // stays open.
                r.first = item.left(dash).toULongLong(&ok);
                const QString tail = item.mid(dash + 1);
                if (ok && !tail.isEmpty())
                    r.last = tail.toULongLong(&ok);
                if (ok && r.last != 0 && r.last < r.first)
                    ok = false;
            }
            if (!ok || r.first == 0)
                return fail(QStringLiteral("\"%1\": ожидается номер кадра K (от 1), K-M, K-, every:N, random:N или all")
                                .arg(item));
            s.ranges.push_back(r);
        }
    }
    *out = s;
    return true;
}

// Uses the notation that parse reads, but in a fixed order: all, every, random, then the ranges.
// An open range from 10 becomes "10-".
QString FrameSelection::toString() const
{
    QStringList parts;
    if (all)
        parts << QStringLiteral("all");
    if (every)
        parts << QStringLiteral("every:%1").arg(every);
    if (oneIn)
        parts << QStringLiteral("random:%1").arg(oneIn);
    for (const Range& r : ranges) {
        if (r.first == r.last)
            parts << QString::number(r.first);
        else
            parts << QStringLiteral("%1-%2").arg(r.first).arg(r.last ? QString::number(r.last) : QString());
    }
    return parts.join(',');
}

namespace {

// Filler of garbage and surplus bytes: none of them can start a frame.
const std::uint8_t kFill[] = {0x55, 0x00, 0xFF, 0x2A};

// count stray bytes of the chosen values; `reply` is what the analyser means to send.
QByteArray noiseBytes(const Options& o, std::uint64_t number, Draw purpose, int count, const QByteArray& reply)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        // Byte i has a stream of its own, so asking for more bytes does not change the earlier
        // ones.
        const std::uint64_t r = noiseDraw(o.noiseSeed, number, drawStream(purpose, std::uint64_t(i)));
        switch (o.noiseValues) {
        case NoiseValues::Fill: out.append(char(kFill[i % 4])); break;
        case NoiseValues::Random: out.append(char(r & 0xFF)); break;
        case NoiseValues::Nibble: out.append(char(0x80 | (r & 0x0F))); break;
        // An empty reply falls back to the filler, since the remainder by its size would divide by
        // zero.
        case NoiseValues::Reply: out.append(reply.isEmpty() ? char(kFill[i % 4]) : reply[i % reply.size()]); break;
        }
    }
    return out;
}

// Uniform in lo..hi milliseconds, to the microsecond.
std::chrono::microseconds drawMicroseconds(const Options& o, std::uint64_t number, std::uint64_t stream, int loMs,
                                           int hiMs)
{
    // The added 1 makes the upper bound reachable: 3 to 10 ms gives 7001 values, 3000 to 10000
    // microseconds. Equal bounds give a span of 1, that is exactly loMs. hiMs must not be below
    // loMs; both callers see to that.
    const std::uint64_t span = std::uint64_t(hiMs - loMs) * 1000 + 1;
    return std::chrono::microseconds(std::int64_t(loMs) * 1000
                                     + std::int64_t(noiseDraw(o.noiseSeed, number, stream) % span));
}

// One decimal and a decimal comma: 12000 microseconds read "12,0".
QString milliseconds(std::chrono::microseconds t)
{
    return QString::number(double(t.count()) / 1000.0, 'f', 1).replace('.', ',');
}

}  // namespace

// A turnaround of 20 with a jitter of 100 gives 20 to 120 ms; a negative jitter counts as none.
std::chrono::microseconds drawTurnaround(const Options& o, std::uint64_t number)
{
    return drawMicroseconds(o, number, drawStream(Draw::Turnaround), o.turnaroundMs,
                            o.turnaroundMs + std::max(0, o.turnaroundJitterMs));
}

// Several faults may hit one reply, and their order matters: the echo is altered first, then the
// reply is cut, then stray bytes go before and after it, and the split divides the result. The cut
// therefore never removes garbage, and pieces may consist of stray bytes. The reply must not be
// empty.
FaultedReply applyFaults(const Options& o, std::uint64_t number, std::uint8_t command, QByteArray reply)
{
    FaultedReply out;
    if (hits(o, o.wrongEcho, Draw::WrongEcho, number)) {
        if (command == devlink::CmdWriteLow || command == devlink::CmdWriteHigh) {
            // Flipping the lowest bit surely changes the byte: 0x85 becomes 0x84.
            reply[0] = char(reply[0] ^ 0x01);
            // Memory reads fall through both branches: their reply has no echo, so it stays as it
            // is and no fault is noted.
            out.faults << QStringLiteral("неверное эхо");
        } else if (command != devlink::CmdReadLow && command != devlink::CmdReadHigh) {
            reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0x01);
            out.faults << QStringLiteral("неверное эхо");
        }
    }
    // Noise copying the reply copies all of it, also where the line then cuts the reply short.
    const QByteArray whole = reply;
    if (hits(o, o.shortReply, Draw::ShortReply, number)) {
        const int full = int(reply.size());
        // By default half, rounded up: 4 of 7. A given count is held to one less than the full
        // length, so 10 for a 7-byte reply keeps 6.
        const int keep = o.shortKeep < 0 ? (full + 1) / 2 : std::min(o.shortKeep, full - 1);
        reply.truncate(keep);
        out.faults << QStringLiteral("оборван: %1 из %2 байт").arg(keep).arg(full);
    }
    if (hits(o, o.garbage, Draw::Garbage, number)) {
        // Garbage selects the frame, GarbageValue draws the bytes, so the values do not depend on
        // how the frame was chosen.
        const QByteArray g = noiseBytes(o, number, Draw::GarbageValue, o.garbageBytes, whole);
        reply.prepend(g);
        out.faults << QStringLiteral("мусор перед ответом, байт: %1").arg(g.size());
    }
    if (hits(o, o.surplus, Draw::Surplus, number)) {
        reply.append(noiseBytes(o, number, Draw::SurplusValue, o.surplusBytes, whole));
        out.faults << QStringLiteral("лишние байты после ответа: %1").arg(o.surplusBytes);
    }
    if (hits(o, o.splitReply, Draw::SplitReply, number) && reply.size() > 1) {
        // No more pieces than bytes, so that no piece is empty.
        out.pieces = std::min(o.splitPieces, int(reply.size()));
        const bool drawn = o.splitGapMaxMs > o.splitGapMs;
        QStringList shown;
        // Leaves pieces - 1 gaps, as scheduleReply expects; each drawn gap has a stream index of
        // its own.
        for (int k = 1; k < out.pieces; ++k) {
            out.gaps.push_back(drawn ? drawMicroseconds(o, number, drawStream(Draw::SplitGap, std::uint64_t(k)),
                                                        o.splitGapMs, o.splitGapMaxMs)
                                     : std::chrono::microseconds(std::int64_t(o.splitGapMs) * 1000));
            shown << milliseconds(out.gaps.back());
        }
        if (drawn)
            out.faults << QStringLiteral("частями: %1, %2 %3 мс")
                              .arg(out.pieces)
                              .arg(out.pieces > 2 ? QStringLiteral("паузы") : QStringLiteral("пауза"),
                                   shown.join(QStringLiteral(" / ")));
        else
            out.faults << QStringLiteral("частями: %1, пауза %2 мс").arg(out.pieces).arg(o.splitGapMs);
    }
    out.bytes = reply;
    return out;
}

}  // namespace emu
