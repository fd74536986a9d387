// The archive's journal import: any bytes are either imported whole or refused with a Russian
// reason and nothing added; a second import of the same file adds nothing.
#include "FuzzSupport.h"
#include "StationArchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir* dir = nullptr;
archive::StationArchive* store = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);  // Qt SQL loads its drivers as plugins
    dir = new QTemporaryDir;
    store = new archive::StationArchive(dir->filePath(QStringLiteral("archive.sqlite")));
    QString error;
    FUZZ_CHECK(store->Open(&error));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = dir->filePath(QStringLiteral("journal.txt"));
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    const QStringList captions;
    const qint64 before = store->RowCount();
    archive::ImportResult result;
    QString error;
    if (!store->ImportJournal(path, captions, QStringLiteral("s"), QStringLiteral("h"), &result, &error)) {
        FUZZ_CHECK(!error.isEmpty() && error.contains(QStringLiteral("журнал")));
        FUZZ_CHECK(store->RowCount() == before);
        return 0;
    }
    FUZZ_CHECK(store->RowCount() == before + result.added);
    FUZZ_CHECK(store->ImportJournal(path, captions, QStringLiteral("s"), QStringLiteral("h"), &result, &error));
    FUZZ_CHECK(result.added == 0);
    return 0;
}
