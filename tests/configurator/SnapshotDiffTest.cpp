// Snapshot comparison on realistic memories (the emulator's generated content), each changed in
// known places: exactly those places must come out, named as the user knows them.

#include "Emulator.h"
#include "ExtIndication.h"
#include "MyConsts.h"
#include "PrintTemplate.h"
#include "RingTable.h"
#include "SnapshotDiff.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using cfg::DiffArea;
using Change = cfg::DiffItem::Change;

QByteArray image(std::uint8_t type)
{
    return emu::generateMemoryImage(type);
}

cfg::ImageView view(const QByteArray& b)
{
    return cfg::ImageView(reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size()));
}
// Calling data() detaches the array from copies that share its buffer, so a base image stays
// unchanged when its copy is written. Like view(), the result borrows the buffer and must not
// outlive or survive a resize of `b`.
cfg::ImageSpan span(QByteArray& b)
{
    return cfg::ImageSpan(reinterpret_cast<std::uint8_t*>(b.data()), std::size_t(b.size()));
}

// Where the records of a table lie: the table's own head says so.
struct Ring {
    int first = 0;  // address of record 0
    int size = 0;   // bytes per record
    int count = 0;
    int last = 0;    // index written last
    int lastAt = 0;  // address of L
};
// At address `a` stands the number n of field letters, then the letters, the record count, L, and
// the records. With three letters B, W and F a record takes 1 + 2 + 4 = 7 bytes, the count is at a
// + 4, L at a + 5 and record 0 at a + 6.
Ring ringAt(const QByteArray& img, int a)
{
    // char may be signed, so without the cast a value of 128 or more would come out negative.
    const int n = std::uint8_t(img[a]);
    Ring r;
    for (int k = 1; k <= n; ++k) {
        switch (img[a + k]) {
        case 'B': r.size += 1; break;
        case 'W':
        case 'T': r.size += 2; break;
        case 'D': r.size += 3; break;
        case 'F':
        case 'I': r.size += 4; break;
        default: break;
        }
    }
    r.count = std::uint8_t(img[a + n + 1]);
    r.lastAt = a + n + 2;
    r.last = std::uint8_t(img[r.lastAt]);
    r.first = a + n + 3;
    return r;
}
// mid() takes a copy before the write, and the replaced stretch has the same length, so nothing
// after it shifts. Both indices must be below the ring's count.
void copyRecord(QByteArray& img, const Ring& r, int from, int to)
{
    img.replace(r.first + r.size * to, r.size, img.mid(r.first + r.size * from, r.size));
}

// Decodes the template, changes one text and encodes it again, so the line's parameter stays.
// `row` counts from 0, while the comparison names lines from 1. A failed ASSERT returns from this
// helper only, and the calling test goes on.
void changeTemplateLine(QByteArray& img, int row, const QString& text)
{
    cfg::PrintTemplate t = cfg::ShowPrintTemplate(view(img));
    t.rows[row].text = text;
    ASSERT_TRUE(cfg::BuildPrintTemplate(span(img), t, 255).ok);
}

struct Expected {
    DiffArea area;
    Change change;
    // Left empty when the place is not to be checked.
    QString where;
};

}  // namespace

// Each case edits a fresh copy of the base image, and the comparison must give exactly the
// expected items in the expected order. An extra item fails the test just as a missing one does.
TEST(SnapshotDiff, FindsExactlyTheChangedPlacesInTheUsersTerms)
{
    const QByteArray base = image(11);  // class 4 with the access flag
    const Ring last = ringAt(base, cfg::LastMeasTableAddress(4));
    // This also keeps the modulo by last.count in the cases below away from zero.
    ASSERT_GT(last.count, 4);
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> change;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"nothing", [](QByteArray&) {}, {}},
        {"the four kinds at once",
         [&](QByteArray& b) {
             changeTemplateLine(b, 2, QStringLiteral("Проба молока"));
             ASSERT_TRUE(
                 cfg::StoreIndicator(span(b), 1, 7, MyConsts::IndicatorNames()[7], 255)
                     .isNone());
             // Overwrites a record while L stays, so it is reported as changed in place. Its
             // number is left unchecked because records are counted from the oldest, which depends
             // on L.
             copyRecord(b, last, 0, 1);
             b[5000] = char(0x12);
         },
         {{DiffArea::PrintTemplate, Change::Changed, "строка 3"},
          {DiffArea::Indicator, Change::Changed, "индикатор 2"},
          {DiffArea::LastMeas, Change::Changed, QString()},
          {DiffArea::Bytes, Change::Changed, "адрес 5000"}}},
        {"a new measurement pushes the oldest out of the ring",
         [&](QByteArray& b) {
             // The slot after the last written one holds the oldest record, wrapping to 0 at the
             // end. With a count of 10 and L at 3, next is 4 and the copied record comes from slot
             // (4 + 5) % 10 = 9, half a ring away from the one it replaces.
             const int next = (last.last + 1) % last.count;
             copyRecord(b, last, (next + last.count / 2) % last.count, next);
             // Moving L is what turns the overwritten slot into a new measurement. The oldest
             // record then goes as number 1 of the first snapshot, and the new one comes as the
             // highest number of the second.
             b[last.lastAt] = char(next);
         },
         {{DiffArea::LastMeas, Change::Removed, "запись 1"},
          {DiffArea::LastMeas, Change::Added, QStringLiteral("запись %1").arg(last.count)}}},
        {"nearby stray bytes make one range",
         [](QByteArray& b) {
             // Bytes 6001 and 6002 stay equal, yet the two changes are joined across them into one
             // range.
             b[6000] = 1;
             b[6003] = 2;
         },
         {{DiffArea::Bytes, Change::Changed, "адреса 6000..6003"}}},
        {"version letters", [](QByteArray& b) { b[2032] = 'X'; }, {{DiffArea::Version, Change::Changed, "версия"}}},
        {"a byte the template decoding does not look at still shows",
         [](QByteArray& b) { b[1229] = 0x33; },
         {{DiffArea::Bytes, Change::Changed, "адрес 1229"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray changed = base;
        c.change(changed);
        const cfg::SnapshotComparison d = cfg::CompareSnapshots(view(base), view(changed), false, QLocale::c());
        // Fatal because the loop below indexes both lists in step. On a mismatch the readable
        // report is printed, which shows what was found instead.
        ASSERT_EQ(d.items.size(), c.expected.size()) << cfg::ComparisonText(d, "a", "b").join('\n').toStdString();
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(d.items[i].area, c.expected[i].area) << i;
            EXPECT_EQ(d.items[i].change, c.expected[i].change) << i;
            if (!c.expected[i].where.isEmpty())
                EXPECT_EQ(d.items[i].where, c.expected[i].where) << i;
        }
    }
}

TEST(SnapshotDiff, ValuesAreShownDecoded)
{
    const QByteArray a = image(11);
    QByteArray b = a;
    changeTemplateLine(b, 2, QStringLiteral("Проба молока"));
    ASSERT_TRUE(
        cfg::StoreIndicator(span(b), 1, 7, MyConsts::IndicatorNames()[7], 255).isNone());
    b[5000] = char(0x12);
    const cfg::SnapshotComparison d = cfg::CompareSnapshots(view(a), view(b), false, QLocale::c());
    // The items come in area order: template line, indicator, stray byte. The indexes below rely
    // on that.
    ASSERT_EQ(d.items.size(), 3u);
    // The expected texts are read from the untouched image instead of being written out here, so
    // they follow whatever the generator puts there.
    const cfg::PrintRow row = cfg::ShowPrintTemplate(view(a)).rows[2];
    ASSERT_FALSE(row.parameter.isEmpty()) << "the line's parameter is shown beside its text";
    EXPECT_EQ(d.items[0].before, row.text + QLatin1Char(' ') + row.parameter);
    EXPECT_EQ(d.items[0].after, QStringLiteral("Проба молока ") + row.parameter);
    EXPECT_EQ(d.items[1].after, MyConsts::IndicatorNames()[7]);
    EXPECT_EQ(d.items[1].before, MyConsts::IndicatorNames()[cfg::ShowIndicator(view(a), 182)]);
    EXPECT_EQ(d.items[2].before, QStringLiteral("FF"));
    EXPECT_EQ(d.items[2].after, QStringLiteral("12"));

    const QStringList text = cfg::ComparisonText(d, "a.bin", "b.bin");
    EXPECT_TRUE(text.contains(QStringLiteral("Шаблон печати:")));
    EXPECT_TRUE(text.contains(QStringLiteral("Внешняя индикация:")));
    EXPECT_TRUE(text.contains(QStringLiteral("  адрес 5000: FF → 12")));
    EXPECT_EQ(text.last(), QStringLiteral("Различий: 3."));
}

// Type byte 11 gives class 4 and type byte 64 gives class 5. The model difference must lead the
// list, since it explains the differences that follow.
TEST(SnapshotDiff, SnapshotsOfDifferentClassesAreDecodedEachByItsOwnAndSaySoFirst)
{
    const QByteArray movena = image(11), tarvo = image(64);
    const cfg::SnapshotComparison d = cfg::CompareSnapshots(view(movena), view(tarvo), false, QLocale::c());
    EXPECT_EQ(d.first.modelClass, 4);
    EXPECT_EQ(d.second.modelClass, 5);
    ASSERT_FALSE(d.items.empty());
    EXPECT_EQ(d.items.front().area, DiffArea::Model);
    const QStringList text = cfg::ComparisonText(d, "a.bin", "b.bin");
    EXPECT_EQ(text[2], QStringLiteral("Снимки разных моделей: каждый разобран по своему классу."));
    // The Tarvo has no template: its lines show as removed, not as bytes.
    bool templateRemoved = false;
    // One removed template line is enough: once set, the flag stays set through the rest of the
    // loop.
    for (const cfg::DiffItem& i : d.items)
        templateRemoved |= i.area == DiffArea::PrintTemplate && i.change == Change::Removed;
    EXPECT_TRUE(templateRemoved);
}
