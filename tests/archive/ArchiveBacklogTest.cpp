// The rows the archive owes, on a real SQLite file: they leave the backlog only once in, in the
// order they came, a retry after a commit whose outcome was unclear doubles nothing, and a row
// that came during an attempt waits for the next one.
#include "ArchiveBacklog.h"
#include "ArchiveTestSupport.h"
#include "StationArchive.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace archive;

namespace {

TEST(ArchiveBacklog, RowsLeaveOnlyOnceInAndARetryAfterAnUnclearCommitDoublesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    StationArchive a(dir.filePath(QStringLiteral("archive.sqlite")));
    QString error;
    ASSERT_TRUE(a.Open(&error)) << error.toStdString();
    const ArchiveBacklog::Insert insert = [&a](const std::vector<ArchiveRow>& rows, QString* why) {
        int added = 0;
        return a.InsertAll(rows, &added, why);
    };
    ArchiveBacklog backlog;
    backlog.Add(archivetest::NumberedRow(1));
    backlog.Add(archivetest::NumberedRow(2));

    // Refused: nothing leaves, and the reason is passed on.
    EXPECT_FALSE(backlog.Flush(
        [](const std::vector<ArchiveRow>&, QString* why) {
            *why = QStringLiteral("на диске нет места");
            return false;
        },
        &error));
    EXPECT_EQ(error, QStringLiteral("на диске нет места"));
    EXPECT_EQ(backlog.Count(), 2);

    // Committed, but said to have failed (an I/O error as the commit ended): the rows stay, and
    // the retry adds no second copy, nor sends one to the lab server again.
    EXPECT_FALSE(backlog.Flush(
        [&](const std::vector<ArchiveRow>& rows, QString* why) {
            insert(rows, why);
            *why = QStringLiteral("ошибка ввода-вывода на диске");
            return false;
        },
        &error));
    EXPECT_EQ(backlog.Count(), 2);
    EXPECT_EQ(a.RowCount(), 2);

    // A row captured while an attempt is under way is not taken for one of its rows.
    EXPECT_TRUE(backlog.Flush(
        [&](const std::vector<ArchiveRow>& rows, QString* why) {
            backlog.Add(archivetest::NumberedRow(3));
            return insert(rows, why);
        },
        &error))
        << error.toStdString();
    EXPECT_EQ(backlog.Count(), 1);
    EXPECT_EQ(a.RowCount(), 2);
    EXPECT_EQ(a.OutboxCount(), 2);

    EXPECT_TRUE(backlog.Flush(insert, &error)) << error.toStdString();
    EXPECT_EQ(backlog.Count(), 0);
    EXPECT_EQ(a.RowCount(), 3);
    EXPECT_EQ(a.OutboxCount(), 3);
    const std::vector<ArchiveRow> kept = a.Query({}, &error);
    ASSERT_EQ(kept.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kept[std::size_t(i)].sample, QStringLiteral("Проба %1").arg(i + 1));
    EXPECT_TRUE(backlog.Flush(insert, &error)) << "nothing left to do";
}

}  // namespace
