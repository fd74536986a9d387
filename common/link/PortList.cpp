/*
 * Gathers serial port names from the system and from an environment variable and writes them as
 * one comma-separated line, which can also be split back into names. Names pass through duplicate
 * removal, then sorting, then quoting, so the comparisons see them without quotes. The splitter
 * undoes the same quoting rules, so the two sides must change together.
 */
#include "PortList.h"

#include <QCollator>
#include <QSerialPortInfo>
#include <QRegularExpression>
#include <QSet>

#ifdef ARDVIK_PORTS_FROM_REGISTRY
#include <windows.h>
#endif

namespace devlink {

static QString quoted(const QString& name)
{
    bool needs = false;
    // A comma or a quote would confuse the splitter; white space and control characters are quoted
    // as well. Inner quotes are doubled: A"B becomes "A""B".
    for (QChar c : name)
        if (c.isSpace() || c.unicode() < 32 || c == u',' || c == u'"') {
            needs = true;
            break;
        }
    if (!needs)
        return name;
    QString inner = name;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// The names cut into runs of digits and of other characters: runs of digits compare by their
// value, the others as text. By hand, since the collator's numeric mode depends on the locale
// (none in the C locale).
static int compareByNumber(const QCollator& collator, const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit(), digitB = b[j].isDigit();
        qsizetype ei = i, ej = j;
        // Each run ends where digits give way to other characters or the reverse, so COM10 is
        // compared as COM, then 10.
        while (ei < a.size() && a[ei].isDigit() == digitA)
            ++ei;
        while (ej < b.size() && b[ej].isDigit() == digitB)
            ++ej;
        const QStringView ra = QStringView(a).mid(i, ei - i), rb = QStringView(b).mid(j, ej - j);
        int c = 0;
        if (digitA && digitB) {
            auto value = [](QStringView run) {
                qsizetype k = 0;
                // Stops before the last digit, so a run of zeros keeps one 0 instead of becoming
                // empty.
                while (k + 1 < run.size() && run[k] == u'0')
                    ++k;
                return run.mid(k);
            };
            const QStringView va = value(ra), vb = value(rb);
            // Without leading zeros the longer run is the larger number, so 9 comes before 10.
            // Nothing is converted to an integer, so a run of any length cannot overflow.
            c = va.size() != vb.size() ? (va.size() < vb.size() ? -1 : 1) : va.compare(vb);
        } else {
            c = collator.compare(ra, rb);
        }
        if (c != 0)
            return c;
        i = ei;
        j = ej;
    }
    // The name that ends first goes first: COM before COM1.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Names equal by value, such as COM1 and COM01, are still ordered by their whole text.
    return collator.compare(a, b);
}

QString FormatPortList(const QStringList& namesInReadOrder, PortOrder order)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& n : namesInReadOrder) {
        // Names that differ only in case count as one port, and the first spelling read is kept.
        const QString key = n.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(n);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Plain text order puts COM10 before COM9; order by value is left to compareByNumber.
    collator.setNumericMode(false);
    if (order == PortOrder::ByNumber)
        std::stable_sort(unique.begin(), unique.end(),
                         [&](const QString& a, const QString& b) { return compareByNumber(collator, a, b) < 0; });
    else
        std::stable_sort(unique.begin(), unique.end(),
                         [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    QStringList parts;
    for (const QString& n : unique)
        parts.append(quoted(n));
    return parts.join(u',');
}

QStringList SplitPortList(const QString& text)
{
    QStringList out;
    // Without this exit the last append would return one empty name for an empty text.
    if (text.isEmpty())
        return out;
    QString cur;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"') {
                // A doubled quote inside quotes stands for one quote character, and the extra step
                // skips its second half; a single one closes the quoted part.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cur += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                cur += c;
            }
        } else if (c == u'"') {
            inQuotes = true;
        } else if (c == u',') {
            out.append(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last name has no comma after it. A text ending in a comma therefore yields an empty last
    // name.
    out.append(cur);
    return out;
}

static QStringList systemPortNames()
{
    QStringList names;
#ifdef ARDVIK_PORTS_FROM_REGISTRY
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            wchar_t valueName[256];
            // The call overwrites both lengths, so they are set afresh on each pass. This one
            // counts characters, while dataLen counts bytes.
            DWORD nameLen = 256;
            wchar_t data[256];
            DWORD dataLen = sizeof data;
            DWORD type = 0;
            LONG r =
                RegEnumValueW(key, i, valueName, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataLen);
            if (r != ERROR_SUCCESS)
                break;
            // Registry text may lack its terminating zero, so the search for it is bounded by the
            // length returned.
            if (type == REG_SZ)
                names.append(QString::fromWCharArray(data, int(wcsnlen(data, dataLen / sizeof(wchar_t)))));
        }
        RegCloseKey(key);
    }
#else
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names.append(info.portName());
#endif
    return names;
}

QString ListSerialPorts()
{
    QStringList names = systemPortNames();
    const QString extra = qEnvironmentVariable(kExtraPortsVariable);
    // An unset variable adds nothing. These names follow the system's, so the system's spelling
    // wins when both give the same port.
    for (const QString& part : extra.split(QRegularExpression(QStringLiteral("[:,;]")), Qt::SkipEmptyParts)) {
        const QString n = part.trimmed();
        if (!n.isEmpty())
            names.append(n);
    }
    return FormatPortList(names);
}

}  // namespace devlink
