// Fault injection: which frames a fault hits, and what it does to a reply before it is
// scheduled on the line.

#include "Faults.h"

#include "DeviceFrame.h"

#include <algorithm>

namespace emu {

// Turns a list such as "3,10-12,every:50" into a frame selection and damages the replies of the
// frames it selects. parse fills a FrameSelection, matches tests a frame number against it by
// OR-ing its three kinds of rule, and toString writes it back as text. applyFaults asks one
// selection per fault and edits the reply in a fixed order: echo, truncation, garbage, surplus,
// splitting. Each step works on the bytes the previous one left. A range whose last is 0 has no
// upper end.
bool FrameSelection::matches(std::uint64_t n) const
{
    if (all)
        return true;
    if (every && n % every == 0)
        return true;
    for (const Range& r : ranges)
        if (n >= r.first && (r.last == 0 || n <= r.last))
            return true;
    return false;
}

bool FrameSelection::parse(const QString& text, FrameSelection* out, QString* error)
{
    // Built aside and copied to *out only at the end, so a bad item leaves the caller's selection
    // untouched.
    FrameSelection s;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Empty items are skipped, so "3,,5" is accepted, while "" or "," alone is an error.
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
        } else {
            const int dash = item.indexOf('-');
            Range r;
            if (dash < 0) {
                r.first = r.last = item.toULongLong(&ok);
            } else {
                r.first = item.left(dash).toULongLong(&ok);
                const QString tail = item.mid(dash + 1);
                // For "10-" the tail is empty and last keeps its initial value, the open end;
                // "12-10" is rejected just below.
                if (ok && !tail.isEmpty())
                    r.last = tail.toULongLong(&ok);
                if (ok && r.last != 0 && r.last < r.first)
                    ok = false;
            }
            if (!ok || r.first == 0)
                return fail(
                    QStringLiteral("\"%1\": ожидается номер кадра K (от 1), K-M, K-, every:N или all").arg(item));
            s.ranges.push_back(r);
        }
    }
    *out = s;
    return true;
}

QString FrameSelection::toString() const
{
    QStringList parts;
    if (all)
        parts << QStringLiteral("all");
    if (every)
        parts << QStringLiteral("every:%1").arg(every);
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

}  // namespace

FaultedReply applyFaults(const Options& o, std::uint64_t number, std::uint8_t command, QByteArray reply)
{
    FaultedReply out;
    // Needs a non-empty reply, since the byte is indexed unchecked. Read commands are left alone
    // and log nothing.
    if (o.wrongEcho.matches(number)) {
        if (command == devlink::CmdWriteLow || command == devlink::CmdWriteHigh) {
            reply[0] = char(reply[0] ^ 0x01);
            out.faults << QStringLiteral("неверное эхо");
        } else if (command != devlink::CmdReadLow && command != devlink::CmdReadHigh) {
            reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0x01);
            out.faults << QStringLiteral("неверное эхо");
        }
    }
    if (o.shortReply.matches(number)) {
        const int full = int(reply.size());
        // By default half is kept, rounded up: 38 of 76 bytes, 3 of 5. A given shortKeep is capped
        // at full - 1, so at least one byte is lost.
        const int keep = o.shortKeep < 0 ? (full + 1) / 2 : std::min(o.shortKeep, full - 1);
        reply.truncate(keep);
        out.faults << QStringLiteral("оборван: %1 из %2 байт").arg(keep).arg(full);
    }
    if (o.garbage.matches(number)) {
        QByteArray g;
        for (int i = 0; i < o.garbageBytes; ++i)
            g.append(char(kFill[i % 4]));
        reply.prepend(g);
        out.faults << QStringLiteral("мусор перед ответом, байт: %1").arg(g.size());
    }
    if (o.surplus.matches(number)) {
        for (int i = 0; i < o.surplusBytes; ++i)
            reply.append(char(kFill[i % 4]));
        out.faults << QStringLiteral("лишние байты после ответа: %1").arg(o.surplusBytes);
    }
    if (o.splitReply.matches(number) && reply.size() > 1) {
        // Capped at the byte count, garbage and surplus included, so there are never more pieces
        // than bytes.
        out.pieces = std::min(o.splitPieces, int(reply.size()));
        out.faults << QStringLiteral("частями: %1, пауза %2 мс").arg(out.pieces).arg(o.splitGapMs);
    }
    out.bytes = reply;
    return out;
}

}  // namespace emu
