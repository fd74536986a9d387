#pragma once
// Rows and journal files for the archive tests.

#include "ArchiveRow.h"
#include "JournalFile.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <vector>

namespace archivetest {

// Column captions as the built-in settings give them, enough for the values used here.
inline QStringList Captions()
{
    QStringList c;
    for (int i = 0; i <= archive::kCellCount; ++i)
        c << QString::number(i);
    c[1] = QStringLiteral("Проба");
    c[5] = QStringLiteral("Темпер.,°С ");
    c[6] = QStringLiteral("Спирт,%    ");
    c[9] = QStringLiteral("Плотность");
    c[22] = QStringLiteral("ВС, спирт");
    return c;
}

// Journal cells 1..31 of a measurement.
inline QStringList Cells(const QString& sample, const QDateTime& at, const QString& alcohol,
                         const QString& density = QStringLiteral("0,99820"))
{
    QStringList cells;
    for (int i = 0; i < archive::kCellCount; ++i)
        cells << QString();
    cells[0] = sample;
    cells[1] = at.toString(QStringLiteral("dd.MM.yyyy"));
    cells[2] = at.toString(QStringLiteral("HH:mm:ss"));
    cells[3] = QStringLiteral("1");
    cells[4] = QStringLiteral("20,00");
    cells[5] = alcohol;
    cells[8] = density;
    return cells;
}

inline archive::ArchiveRow Row(const QString& station, const QString& sample, const QDateTime& at,
                               const QString& alcohol = QStringLiteral("4,50"))
{
    archive::ArchiveRow r = archive::RowFromCells(Cells(sample, at, alcohol), Captions(), station,
                                                  QStringLiteral("host"), QStringLiteral("/j/journal.txt"));
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.device = 3;
    return r;
}

// `count` distinct rows of one station, a second apart.
inline std::vector<archive::ArchiveRow> Rows(const QString& station, int count)
{
    std::vector<archive::ArchiveRow> rows;
    rows.reserve(std::size_t(count));
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i)
        rows.push_back(Row(station, QStringLiteral("Проба %1").arg(i % 100), start.addSecs(i),
                           QStringLiteral("%1,%2").arg(i % 10).arg(i % 100, 2, 10, QChar(u'0'))));
    return rows;
}

// Writes journal rows (cells 1..31 each) as the program writes a journal file.
inline bool WriteJournal(const QString& path, const std::vector<QStringList>& rows)
{
    std::vector<QStringList> full;
    for (const QStringList& r : rows)
        full.push_back(QStringList{QString()} + r);
    full.push_back(QStringList(archive::kCellCount + 1));  // the entry row
    QString error;
    return tarvo::WriteJournalFile(path, full, &error);
}

}  // namespace archivetest
