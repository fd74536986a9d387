// The ring table decoder on any image content at any address and model class.
#include "FuzzSupport.h"
#include "RingTable.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const int modelClass = in.byte() % 8;
    const bool access = in.byte() & 1;
    // Mostly near the end of the image, where a table can run past it.
    const int address = (in.byte() & 1) ? devlink::kImageSize - 1 - in.word() % 300 : in.word() % devlink::kImageSize;
    std::vector<std::uint8_t> image(devlink::kImageSize, 0);
    const QByteArray table = in.rest();
    for (int i = 0; i < table.size() && address + i < devlink::kImageSize; ++i)
        image[address + i] = std::uint8_t(table[i]);

    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    const auto contents = cfg::ShowTable(image, address, modelClass, access, russian);
    if (!contents)
        return 0;
    FUZZ_CHECK(contents->columnCount >= 1);
    FUZZ_CHECK(contents->header.size() == contents->columnCount);
    for (const QStringList& row : contents->rows)
        FUZZ_CHECK(row.size() == contents->columnCount);
    return 0;
}
