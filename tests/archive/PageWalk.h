#pragma once
// Pages of an archive search for the tests of the station archive and of the lab server: rows
// with ties and rows without a date, and a walk over every page forth and back.

#include "ArchiveQuery.h"
#include "ArchiveTestSupport.h"

#include <functional>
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

}  // namespace archivetest
