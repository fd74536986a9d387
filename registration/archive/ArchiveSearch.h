#pragma once
// The archive window's searches on a thread of their own, with connections of their own, so
// neither the window nor the capture on the window's thread ever waits for one: a page of a
// search and its count, and the export of every row a search finds, read a page at a time.
// A newer request voids older ones: a page asked for before it is not read, a count is skipped
// only by a newer search, and an export under way stops at its next page.

#include "ArchiveQuery.h"
#include "LabServer.h"

#include <QObject>
#include <QThread>

#include <atomic>

namespace archive {

enum class ExportFormat {
    CsvRussian,  // FormatCsv, CsvStyle::Russian
    CsvC,        // FormatCsv, CsvStyle::C
    CsvLong,     // FormatCsvLong: a line per value
    Journal,     // FormatJournalRows
};

class ArchiveSearch : public QObject {
    Q_OBJECT
public:
    // Rows an export reads at once.
    static constexpr int kExportPageRows = 20000;

    ArchiveSearch(QString archivePath, ServerSettings server, QObject* parent = nullptr);
    // Voids what waits and ends the thread once the statement under way has ended.
    ~ArchiveSearch() override;

    // A page, then, when `count` is set (a new search), the count of the search's rows. Returns
    // the ticket its answers carry.
    quint64 Find(const PageRequest& request, ArchiveSource source, bool count);
    // Every row the filter finds, in capture order, saved to `path` (SaveFileSafely).
    quint64 Export(const ArchiveFilter& filter, ArchiveSource source, ExportFormat format, const QString& path);
    // Voids every request made so far.
    void Cancel();

signals:
    // `error` is a Russian reason, empty when the page was read.
    void PageFound(quint64 ticket, const archive::ArchivePage& page, const QString& error);
    void Counted(quint64 ticket, qint64 count, const QString& error);
    // Rows read so far by the export.
    void ExportProgress(quint64 ticket, qint64 rows);
    // The export's end: the rows saved, or a message ready to show.
    void Exported(quint64 ticket, qint64 rows, const QString& error);

private:
    class Worker;
    QThread thread_;
    Worker* worker_ = nullptr;
    quint64 issued_ = 0;
    std::atomic<quint64> latestPage_{0};
    std::atomic<quint64> latestSearch_{0};
};

}  // namespace archive
