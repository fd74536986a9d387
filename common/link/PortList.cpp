/*
 * Gathers serial port names and converts between a name list and comma text. ListSerialPorts takes
 * the system's names first and the environment's after them, then hands both to FormatPortList,
 * which drops duplicates, sorts and quotes. SplitPortList undoes the quoting. The order of
 * gathering matters, because the first spelling of a duplicate is the one kept.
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
    for (QChar c : name)
        if (c.isSpace() || c.unicode() < 32 || c == u',' || c == u'"') {
            needs = true;
            break;
        }
    if (!needs)
        return name;
    QString inner = name;
    // Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b".
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QString FormatPortList(const QStringList& namesInReadOrder)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& n : namesInReadOrder) {
        // The folded key serves only the comparison: after COM3, a later com3 is dropped and COM3
        // keeps its spelling.
        const QString key = n.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(n);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as characters, so COM10 comes before COM2.
    collator.setNumericMode(false);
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
    // Empty text means no names; past this point even "a," yields two, the second empty.
    if (text.isEmpty())
        return out;
    QString cur;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"') {
                // Inside quotes a doubled quote stands for one character, and the extra step skips
                // its second half; a single quote ends the quoted part.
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
    // The last name has no comma after it, so it is added here.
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
            // The call overwrites both lengths with the sizes it found, so they are set again on
            // each pass. This one counts characters, dataLen counts bytes.
            DWORD nameLen = 256;
            wchar_t data[256];
            DWORD dataLen = sizeof data;
            DWORD type = 0;
            LONG r =
                RegEnumValueW(key, i, valueName, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataLen);
            if (r != ERROR_SUCCESS)
                break;
            // Registry strings may lack a terminator, so the scan is bounded by the returned size:
            // COM3 with its terminator is 10 bytes, 5 characters, and stops at 4.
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
    // Semicolons separate names too. Blank pieces vanish: "a: ,b" gives a and b.
    for (const QString& part : extra.split(QRegularExpression(QStringLiteral("[:,;]")), Qt::SkipEmptyParts)) {
        const QString n = part.trimmed();
        if (!n.isEmpty())
            names.append(n);
    }
    return FormatPortList(names);
}

}  // namespace devlink
