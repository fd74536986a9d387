// The print template: decoding any area, and encoding what was decoded (or any editor
// content), which must decode back to the same editor rows.
#include "FuzzSupport.h"
#include "MyConsts.h"
#include "PrintTemplate.h"

#include <algorithm>

#include <vector>

namespace {

bool sameTemplate(const cfg::PrintTemplate& a, const cfg::PrintTemplate& b)
{
    return a.rows == b.rows && a.blankBefore == b.blankBefore && a.blankAfter == b.blankAfter
        && a.copies == b.copies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const int mode = in.byte() % 2;
    std::vector<std::uint8_t> image(devlink::kImageSize, 0);

    cfg::PrintTemplate editor;
    if (mode == 0) {
        // Decode whatever stands in the area.
        const QByteArray area = in.take(cfg::kPrintSize);
        std::copy(area.begin(), area.end(), image.begin() + cfg::kPrintStart);
        editor = cfg::ShowPrintTemplate(image, 1 + in.byte() % 15);
        FUZZ_CHECK(editor.rows.size() == cfg::kPrintRows);
        // Control characters read from the area are substituted when the text is stored.
        for (cfg::PrintRow& row : editor.rows)
            row.text = cfg::FromCodePage866(cfg::ToCodePage866(row.text));
    } else {
        // An editor as a user could fill it.
        editor.blankBefore = 1 + in.byte() % 15;
        editor.blankAfter = 1 + in.byte() % 15;
        editor.copies = 1 + in.byte() % 15;
        const QStringList& items = MyConsts::PrintItems();
        for (int r = 0; r < cfg::kPrintRows; ++r) {
            cfg::PrintRow row;
            // What the code page cannot hold is substituted on the way in, as the editor does.
            row.text = cfg::FromCodePage866(cfg::ToCodePage866(in.text(24)));
            const int item = int(in.byte()) - 200;
            if (item >= 0 && item < items.size())
                row.parameter = items[item];
            editor.rows << row;
        }
    }

    std::vector<std::uint8_t> encoded(devlink::kImageSize, 0);
    const cfg::PrintBuildResult built = cfg::BuildPrintTemplate(encoded, editor, 255);
    if (!built.ok) {
        FUZZ_CHECK(std::all_of(encoded.begin(), encoded.end(), [](std::uint8_t b) { return b == 0; }));
        return 0;
    }
    FUZZ_CHECK(std::all_of(encoded.begin(), encoded.begin() + cfg::kPrintStart, [](std::uint8_t b) { return b == 0; }));
    FUZZ_CHECK(std::all_of(encoded.begin() + cfg::kPrintEnd + 1, encoded.end(), [](std::uint8_t b) { return b == 0; }));
    const cfg::PrintTemplate decoded = cfg::ShowPrintTemplate(encoded, editor.blankAfter);
    if (mode == 0) {
        for (int r = 0; r < cfg::kPrintRows; ++r) {
            if (!(decoded.rows[r] == editor.rows[r]))
                fprintf(stderr, "row %d: [%s|%s] came back as [%s|%s]\n", r + 1, qPrintable(editor.rows[r].text),
                        qPrintable(editor.rows[r].parameter), qPrintable(decoded.rows[r].text),
                        qPrintable(decoded.rows[r].parameter));
        }
        FUZZ_CHECK(sameTemplate(decoded, editor));
    } else {
        // Rows up to the end of the receipt come back. Without an end marker all 49 rows are
        // stored, and reading back shows rows 1 to 48 with the marker in row 49.
        bool ended = false;
        for (int r = 0; r < cfg::kPrintRows - 1 && !ended; ++r) {
            if (editor.rows[r].parameter == MyConsts::PrintItems()[MyConsts::kPrintItemEnd]) {
                FUZZ_CHECK(decoded.rows[r].parameter == editor.rows[r].parameter);
                ended = true;
                break;
            }
            if (!(decoded.rows[r] == editor.rows[r]))
                fprintf(stderr, "row %d: [%s|%s] came back as [%s|%s]\n", r + 1, qPrintable(editor.rows[r].text),
                        qPrintable(editor.rows[r].parameter), qPrintable(decoded.rows[r].text),
                        qPrintable(decoded.rows[r].parameter));
            FUZZ_CHECK(decoded.rows[r] == editor.rows[r]);
        }
        if (!ended)
            FUZZ_CHECK(decoded.rows[cfg::kPrintRows - 1].parameter == MyConsts::PrintItems()[MyConsts::kPrintItemEnd]);
        FUZZ_CHECK(decoded.blankBefore == editor.blankBefore && decoded.copies == editor.copies);
    }
    return 0;
}
