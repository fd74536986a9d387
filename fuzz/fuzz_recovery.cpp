// The recovery file reader: any bytes (a file cut or damaged anywhere) give rows without a
// fault, a row appended after its line-end repair comes back as the last row, and the rows read
// back unchanged once written again.
#include "CaptureRecovery.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const QString key = QString::fromLatin1(in.take(8).toHex());
    const QString text = in.text(64).remove(u'\n');
    const QByteArray bytes = in.rest();
    const tarvo::RecoveryContent content = tarvo::ParseRecovery(bytes);
    FUZZ_CHECK(content.damagedLines <= bytes.count('\n') + 1);

    // What the writer does on opening a file with a torn tail, then one appended row.
    QByteArray repaired = bytes;
    if (!repaired.isEmpty() && !repaired.endsWith('\n'))
        repaired += '\n';
    const tarvo::RecoveryContent before = tarvo::ParseRecovery(repaired);
    const tarvo::RecoveryContent after =
        tarvo::ParseRecovery(repaired + tarvo::RecoveryLine('R', key + QLatin1Char(' ') + text));
    FUZZ_CHECK(after.rows.size() == before.rows.size() + 1);
    FUZZ_CHECK(after.rows.back().key == key && after.rows.back().text == text);
    FUZZ_CHECK(after.unacknowledgedKey == key);

    // Written again, the rows read back the same.
    QByteArray again = tarvo::RecoveryLine('J', content.journalPath);
    for (const tarvo::RecoveredRow& r : content.rows)
        again += tarvo::RecoveryLine('R', r.key + QLatin1Char(' ') + r.text);
    const tarvo::RecoveryContent back = tarvo::ParseRecovery(again);
    FUZZ_CHECK(back.damagedLines == 0 && back.rows.size() == content.rows.size());
    for (std::size_t i = 0; i < back.rows.size(); ++i)
        FUZZ_CHECK(back.rows[i].key == content.rows[i].key && back.rows[i].text == content.rows[i].text);
    return 0;
}
