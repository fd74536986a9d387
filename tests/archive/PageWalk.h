#pragma once
// Pages of an archive search for the tests of the station archive and of the lab server: rows
// with ties and rows without a date, and a walk over every page forth and back.

#include "ArchiveQuery.h"
#include "ArchiveTestSupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace archivetest {

// `count` rows of one station, three to a second (rows of one second have different values),
// every tenth without a date, from 1 March 2026 on.
inline std::vector<archive::ArchiveRow> TiedRows(const QString& station, int count)
{
    std::vector<archive::ArchiveRow> rows;
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        archive::ArchiveRow r = Row(station, QStringLiteral("Проба %1").arg(i % 7), start.addSecs(i / 3),
                                    QStringLiteral("%1,%2").arg(i / 100).arg(i % 100, 2, 10, QChar(u'0')));
        if (i % 10 == 9) {
            QStringList cells = Cells(QStringLiteral("Без даты %1").arg(i), start, QStringLiteral("%1").arg(i));
            cells[1].clear();
            cells[2].clear();
            r = archive::RowFromCells(cells, Captions(), station, QStringLiteral("host"), QStringLiteral("/j/journal.txt"));
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// Rows of two stations whose wall clocks order them otherwise than their instants: "Восток" at
// UTC+7 and "Запад" in Berlin through the night its summer time ends (02:30 twice), every one
// on 25 October by its own clock, kept in neither order. `byInstant` has their keys in the order
// of the instants.
struct ZonedRows {
    std::vector<archive::ArchiveRow> rows;
    QStringList byInstant;
};

inline ZonedRows RowsOfTwoZones()
{
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone east(7 * 3600);
    struct Capture {
        const char* station;
        const QTimeZone* zone;
        QTime utc;
        int utcDay;  // of October 2026
    };
    // In the order they are kept; `order` below is the order of their instants.
    const Capture captures[] = {
        {"Запад", &berlin, QTime(1, 45), 25},  // 02:45 winter time
        {"Восток", &east, QTime(1, 0), 25},    // 08:00
        {"Запад", &berlin, QTime(0, 30), 25},  // 02:30 summer time
        {"Запад", &berlin, QTime(1, 30), 25},  // 02:30 again, winter time
        {"Восток", &east, QTime(23, 0), 24},   // 06:00 on the 25th
        {"Запад", &berlin, QTime(0, 50), 25},  // 02:50 summer time
    };
    const int order[] = {4, 2, 5, 1, 3, 0};
    ZonedRows z;
    quint64 sequence = 0;
    for (const Capture& c : captures) {
        const QDateTime instant = QDateTime(QDate(2026, 10, c.utcDay), c.utc, Qt::UTC).toTimeZone(*c.zone);
        const QDateTime wall(instant.date(), instant.time(), Qt::UTC);
        const QStringList cells = Cells(QStringLiteral("%1 %2").arg(QString::fromUtf8(c.station), wall.toString(QStringLiteral("HH:mm"))),
                                        wall, QStringLiteral("%1,00").arg(++sequence));
        archive::ArchiveRow r = archive::RowFromCells(cells, Captions(), QString::fromUtf8(c.station), QStringLiteral("host"),
                                                      QStringLiteral("/j/journal.txt"));
        r.raw = QByteArray("record:") + cells.mid(1).join(u'|').toUtf8();
        archive::SetCaptureInstant(&r, instant);
        r.key = archive::CaptureKey(r.raw, instant, sequence);
        z.rows.push_back(std::move(r));
    }
    for (int i : order)
        z.byInstant << z.rows[std::size_t(i)].key;
    return z;
}

// One row as a page walk sees it: capture time (ISO, empty when none) and key.
using WalkedRow = std::pair<QString, QString>;
using WalkedPage = std::vector<WalkedRow>;
using PageReader = std::function<bool(const archive::PageRequest&, archive::ArchivePage*, QString*)>;

// Every page of a search, first to last by Next, then last to first by Previous (given back in
// page order), as the window turns them. False with the reason when a page cannot be read.
inline bool WalkPages(const PageReader& read, const archive::ArchiveFilter& filter, int rows,
                      std::vector<WalkedPage>* forward, std::vector<WalkedPage>* backward, QString* error)
{
    auto walked = [](const archive::ArchivePage& p) {
        WalkedPage w;
        for (const archive::ArchiveRow& r : p.rows)
            w.emplace_back(r.capturedAt.isValid() ? r.capturedAt.toString(Qt::ISODate) : QString(), r.key);
        return w;
    };
    archive::PageRequest r{filter, archive::PageDirection::First, {}, rows};
    archive::ArchivePage page;
    for (;;) {
        if (!read(r, &page, error))
            return false;
        forward->push_back(walked(page));
        if (!page.hasNext || forward->size() > 100000)
            break;
        r.direction = archive::PageDirection::Next;
        r.from = page.last;
    }
    backward->insert(backward->begin(), walked(page));
    while (page.hasPrevious && backward->size() <= forward->size()) {
        r.direction = archive::PageDirection::Previous;
        r.from = page.first;
        if (!read(r, &page, error))
            return false;
        backward->insert(backward->begin(), walked(page));
    }
    return true;
}

// The keys of every row a search finds, read as the window turns pages of `pageRows` rows
// (forth, and back to the first) and as archive query reads them (pageRows 0), on any source.
inline void ExpectInstantOrder(const PageReader& pages, const std::function<std::vector<archive::ArchiveRow>(const archive::ArchiveFilter&)>& query,
                               const ZonedRows& zoned, const char* where)
{
    archive::ArchiveFilter day;
    day.from = day.to = QDate(2026, 10, 25);
    const struct {
        const char* name;
        archive::ArchiveFilter filter;
    } filters[] = {{"every row", {}}, {"the stations' 25 October", day}};
    for (const auto& f : filters) {
        for (int pageRows : {2, 4, 0}) {
            QStringList keys;
            if (pageRows == 0) {
                for (const archive::ArchiveRow& r : query(f.filter))
                    keys << r.key;
            } else {
                std::vector<WalkedPage> forward, backward;
                QString error;
                ASSERT_TRUE(WalkPages(pages, f.filter, pageRows, &forward, &backward, &error)) << error.toStdString();
                EXPECT_EQ(backward, forward) << where << ", " << f.name << ", " << pageRows << " a page: back as forth";
                for (const WalkedPage& page : forward)
                    for (const WalkedRow& row : page)
                        keys << row.second;
            }
            EXPECT_EQ(keys, zoned.byInstant) << where << ", " << f.name << ", "
                                             << (pageRows ? std::to_string(pageRows) + " a page" : std::string("archive query"));
        }
    }
}

// The rows a whole search's statements give when read through Qt SQL, each made by fromRecord
// (StationRowFromRecord or ServerRowFromRecord): what a faster reader must give alike.
template <typename FromRecord>
std::vector<archive::ArchiveRow> RowsThroughQtSql(const QSqlDatabase& db, const archive::ArchiveFilter& filter,
                                                  archive::ArchiveSource source, FromRecord fromRecord)
{
    std::vector<archive::ArchiveRow> rows;
    for (const archive::SqlStatement& part : archive::WholeQuery(filter, source).parts) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(part.text)) {
            ADD_FAILURE() << q.lastError().text().toStdString();
            return rows;
        }
        for (const QVariant& b : part.binds)
            q.addBindValue(b);
        if (!q.exec()) {
            ADD_FAILURE() << q.lastError().text().toStdString();
            return rows;
        }
        while ((filter.limit <= 0 || int(rows.size()) < filter.limit) && q.next())
            rows.push_back(fromRecord(q));
    }
    return rows;
}

// Every field of two rows, named where they differ.
inline void ExpectSameRow(const archive::ArchiveRow& a, const archive::ArchiveRow& b, std::size_t at)
{
    SCOPED_TRACE("row " + std::to_string(at) + " " + a.key.toStdString());
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.content, b.content);
    EXPECT_EQ(a.station, b.station);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.device, b.device);
    EXPECT_EQ(a.capturedAt, b.capturedAt);
    EXPECT_EQ(a.capturedUtc, b.capturedUtc);
    EXPECT_EQ(a.utcOffset, b.utcOffset);
    EXPECT_EQ(a.offsetAssumed, b.offsetAssumed);
    EXPECT_EQ(a.sample, b.sample);
    EXPECT_EQ(a.calibration, b.calibration);
    ASSERT_EQ(a.values.size(), b.values.size());
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        EXPECT_EQ(a.values[i].column, b.values[i].column);
        EXPECT_EQ(a.values[i].caption, b.values[i].caption);
        EXPECT_EQ(a.values[i].unit, b.values[i].unit);
        EXPECT_EQ(a.values[i].text, b.values[i].text);
        EXPECT_EQ(a.values[i].number, b.values[i].number);
    }
    EXPECT_EQ(a.cells, b.cells);
    EXPECT_EQ(a.raw, b.raw);
    EXPECT_EQ(a.journal, b.journal);
    EXPECT_EQ(a.receivedAt, b.receivedAt);
    EXPECT_EQ(a.changes, b.changes);
    EXPECT_EQ(a.voidReason, b.voidReason);
}


}  // namespace archivetest
