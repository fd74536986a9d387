// The journal reader: any bytes give rows of 32 cells ending in an entry row, and what the
// writer makes of them reads back the same.
#include "FuzzSupport.h"
#include "JournalFile.h"
#include "Tarvo2Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<QStringList> rows = tarvo::ParseJournal(bytes);
    FUZZ_CHECK(!rows.empty());
    for (const QStringList& row : rows)
        FUZZ_CHECK(row.size() == tarvo::kColumnCount && row[0].isEmpty());
    FUZZ_CHECK(rows.back()[tarvo::kDateColumn].isEmpty());

    // Once written, the journal reads back as it was written.
    const QByteArray written = tarvo::FormatJournal(rows);
    const std::vector<QStringList> again = tarvo::ParseJournal(written);
    FUZZ_CHECK(again.size() == rows.size());
    FUZZ_CHECK(tarvo::FormatJournal(again) == written);
    return 0;
}
