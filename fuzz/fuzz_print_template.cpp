// The print template: decoding any area, and encoding what was decoded (or any editor
// content), which must decode back to the same editor rows.
#include "FuzzSupport.h"
#include "MyConsts.h"
#include "PrintTemplate.h"

#include <algorithm>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const int mode = in.byte() % 2;
    std::vector<std::uint8_t> image(devlink::kImageSize, 0);

    cfg::PrintTemplate editor;
    if (mode == 0) {
        // Decode whatever stands in the area.
        const QByteArray area = in.take(devlink::kPrintArea.size());
        std::copy(area.begin(), area.end(), image.begin() + devlink::kPrintArea.first);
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
    FUZZ_CHECK(std::all_of(encoded.begin(), encoded.begin() + devlink::kPrintArea.first,
                           [](std::uint8_t b) { return b == 0; }));
    FUZZ_CHECK(std::all_of(encoded.begin() + devlink::kPrintArea.last + 1, encoded.end(),
                           [](std::uint8_t b) { return b == 0; }));
    const cfg::PrintTemplate decoded = cfg::ShowPrintTemplate(encoded, editor.blankAfter);

    // Rows up to the first end marker come back, the marker in its row; rows after it are not
    // stored. Without a marker all 49 rows are stored, and reading back shows rows 1 to 48
    // with the marker in row 49.
    const QString& marker = MyConsts::PrintItems()[MyConsts::kPrintItemEnd];
    int end = cfg::kPrintRows - 1;
    for (int r = 0; r < cfg::kPrintRows; ++r) {
        if (editor.rows[r].parameter == marker) {
            end = r;
            break;
        }
    }
    for (int r = 0; r < end; ++r) {
        if (!(decoded.rows[r] == editor.rows[r]))
            fprintf(stderr, "row %d: [%s|%s] came back as [%s|%s]\n", r + 1, qPrintable(editor.rows[r].text),
                    qPrintable(editor.rows[r].parameter), qPrintable(decoded.rows[r].text),
                    qPrintable(decoded.rows[r].parameter));
        FUZZ_CHECK(decoded.rows[r] == editor.rows[r]);
    }
    FUZZ_CHECK(decoded.rows[end].parameter == marker);
    for (int r = end + 1; r < cfg::kPrintRows; ++r)
        FUZZ_CHECK(decoded.rows[r] == cfg::PrintRow{});
    FUZZ_CHECK(decoded.blankBefore == editor.blankBefore && decoded.copies == editor.copies);
    if (editor.rows[end].parameter == marker)
        FUZZ_CHECK(decoded.blankAfter == editor.blankAfter);
    return 0;
}
