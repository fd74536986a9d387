/*
 * Runs archive reads for the window on a worker thread and answers through signals of
 * ArchiveSearch. Find and Export stamp each request with a rising ticket, record it in the
 * latest-ticket atomics and queue a call to the Worker, which compares its ticket with them before
 * it reads. Work found too old is dropped without a signal. The Worker emits its owner's signals
 * from its own thread, so an answer may arrive after a newer request was made; its ticket tells
 * which request it belongs to. Export pages gather in ExportRows and are written in one go.
 */
#include "ArchiveSearch.h"

#include "ArchiveExport.h"
#include "SafeSave.h"

#include <QDir>
#include <QHash>

#include <memory>

namespace archive {

namespace {

// Rows kept for an export drop the large parts their format does not write (the CSV's cells and
// record bytes, all but the journal's cells) and share one copy of each station, calibration,
// caption and unit text, so that a million rows stay within a few hundred megabytes.
class ExportRows {
public:
    explicit ExportRows(ExportFormat format) : format_(format) {}

    void add(std::vector<ArchiveRow>&& page)
    {
        rows_.reserve(rows_.size() + page.size());
        for (ArchiveRow& r : page) {
            if (format_ == ExportFormat::Journal) {
                ArchiveRow kept;
                kept.cells = std::move(r.cells);
                rows_.push_back(std::move(kept));
                continue;
            }
            ArchiveRow kept = std::move(r);
            kept.cells = QStringList();
            kept.raw = QByteArray();
            kept.host = kept.port = kept.journal = QString();
            kept.station = shared(kept.station);
            kept.calibration = shared(kept.calibration);
            for (ArchiveValue& v : kept.values) {
                v.caption = shared(v.caption);
                v.unit = shared(v.unit);
            }
            rows_.push_back(std::move(kept));
        }
    }

    QByteArray bytes() const
    {
        switch (format_) {
        case ExportFormat::CsvRussian: return FormatCsv(rows_, CsvStyle::Russian);
        case ExportFormat::CsvC: return FormatCsv(rows_, CsvStyle::C);
        case ExportFormat::CsvLong: return FormatCsvLong(rows_);
        case ExportFormat::Journal: return FormatJournalRows(rows_);
        }
        return {};
    }

    qint64 size() const { return qint64(rows_.size()); }

private:
    // Copies of a QString share one buffer until one of them is changed, so handing back the first
    // copy seen lets the row's own buffer go. A station name repeated in 20000 rows is then held
    // once.
    QString shared(const QString& text)
    {
        auto it = texts_.constFind(text);
        if (it == texts_.constEnd())
            it = texts_.insert(text, text);
        return it.value();
    }

    ExportFormat format_;
    std::vector<ArchiveRow> rows_;
    QHash<QString, QString> texts_;
};

}  // namespace

class ArchiveSearch::Worker : public QObject {
public:
    Worker(QString path, ServerSettings settings, ArchiveSearch* owner)
        : path_(std::move(path)), settings_(std::move(settings)), owner_(owner)
    {
    }

    // One ticket is checked against two marks, since a page turn voids older pages but not the
    // count of its search. After a search with ticket 1 and a page turn with ticket 2, latestPage_
    // is 2 and latestSearch_ is 1: page 1, if still waiting, is skipped, yet count 1 is made.
    void find(quint64 ticket, const PageRequest& request, ArchiveSource source, bool count)
    {
        if (ticket >= owner_->latestPage_) {
            ArchivePage page;
            QString error;
            if (read(source, &error)) {
                if (source == ArchiveSource::Station)
                    archive_->Page(request, &page, &error);
                else
                    server_->Page(request, &page, &error);
            }
            emit owner_->PageFound(ticket, page, error);
        }
        if (count && ticket >= owner_->latestSearch_) {
            QString error;
            // -1 means no count: it stays when the source cannot be read, and a negative result is
            // what sends the error text along.
            qint64 n = -1;
            if (read(source, &error))
                n = source == ArchiveSource::Station ? archive_->Count(request.filter, &error)
                                                     : server_->Count(request.filter, &error);
            emit owner_->Counted(ticket, n, n < 0 ? error : QString());
        }
    }

    void exportRows(quint64 ticket, const ArchiveFilter& filter, ArchiveSource source, ExportFormat format,
                    const QString& path)
    {
        ExportRows rows(format);
        PageRequest request{filter, PageDirection::First, {}, kExportPageRows};
        QString error;
        if (!read(source, &error)) {
            emit owner_->Exported(ticket, 0, QStringLiteral("Выгрузка из архива не выполнена:\n") + error);
            return;
        }
        // Each page starts from the last row of the one before. With 45000 rows found and full
        // pages, progress reads 20000, 40000, 45000.
        for (;;) {
            // A voided export ends here with neither a file nor Exported. The mark is looked at
            // only before a page, so a request voided after the last page was begun is still
            // saved.
            if (ticket < owner_->latestPage_)
                return;
            ArchivePage page;
            const bool ok = source == ArchiveSource::Station ? archive_->Page(request, &page, &error)
                                                             : server_->Page(request, &page, &error);
            if (!ok) {
                emit owner_->Exported(ticket, rows.size(), QStringLiteral("Выгрузка из архива не выполнена:\n") + error);
                return;
            }
            rows.add(std::move(page.rows));
            emit owner_->ExportProgress(ticket, rows.size());
            if (!page.hasNext)
                break;
            request.direction = PageDirection::Next;
            request.from = page.last;
        }
        // Nothing touches the path until the last page is in, so an export that fails to read or
        // is voided on the way leaves an existing file as it was.
        if (!ardvik::SaveFileSafely(path, rows.bytes(), &error)) {
            emit owner_->Exported(ticket, 0,
                                  QStringLiteral("Ошибка записи файла\n") + QDir::toNativeSeparators(path)
                                      + QStringLiteral("\n") + error);
            return;
        }
        emit owner_->Exported(ticket, rows.size(), QString());
    }

private:
    // The source, opened or connected in this thread: a connection belongs to the thread that
    // made it.
    bool read(ArchiveSource source, QString* error)
    {
        if (source == ArchiveSource::Server) {
            if (!server_)
                server_ = std::make_unique<LabServer>(settings_);
            // Connect is called for every request on the one LabServer, while the station archive
            // is opened once and kept.
            return server_->Connect(error);
        }
        if (archive_)
            return true;
        auto a = std::make_unique<StationArchive>(path_);
        // A failed open leaves archive_ null, so the next request tries again.
        if (!a->Open(error))
            return false;
        archive_ = std::move(a);
        return true;
    }

    QString path_;
    ServerSettings settings_;
    ArchiveSearch* owner_;
    std::unique_ptr<StationArchive> archive_;
    std::unique_ptr<LabServer> server_;
};

// The Worker is made without a parent because Qt does not move an object that has one to another
// thread.
ArchiveSearch::ArchiveSearch(QString archivePath, ServerSettings server, QObject* parent)
    : QObject(parent), worker_(new Worker(std::move(archivePath), std::move(server), this))
{
    thread_.setObjectName(QStringLiteral("ArchiveSearch"));
    worker_->moveToThread(&thread_);
    // Deleted in its own thread as the thread ends, with its connections.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

ArchiveSearch::~ArchiveSearch()
{
    // Voiding first makes an export under way stop at its next page instead of running to its end.
    // The wait must be over before the members go, because the Worker reads the atomics and emits
    // through its owner.
    Cancel();
    thread_.quit();
    thread_.wait();
}

quint64 ArchiveSearch::Find(const PageRequest& request, ArchiveSource source, bool count)
{
    const quint64 ticket = ++issued_;
    // The mark is set before the call is queued, so the worker finds this ticket or a newer one in
    // it. issued_ is a plain integer: Find, Export and Cancel must not run in two threads at once.
    latestPage_ = ticket;
    if (count)
        latestSearch_ = ticket;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, ticket, request, source, count] { w->find(ticket, request, source, count); },
        Qt::QueuedConnection);
    return ticket;
}

quint64 ArchiveSearch::Export(const ArchiveFilter& filter, ArchiveSource source, ExportFormat format, const QString& path)
{
    const quint64 ticket = ++issued_;
    latestPage_ = ticket;
    // An export takes the search mark too, so a count still waiting is skipped rather than run
    // ahead of it.
    latestSearch_ = ticket;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, ticket, filter, source, format, path] { w->exportRows(ticket, filter, source, format, path); },
        Qt::QueuedConnection);
    return ticket;
}

void ArchiveSearch::Cancel()
{
    // A number no request carries: if the last ticket was 7, both marks become 8, ticket 7 fails
    // its checks, and the next request gets 9.
    const quint64 voided = ++issued_;
    latestPage_ = voided;
    latestSearch_ = voided;
}

}  // namespace archive
