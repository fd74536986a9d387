/*
 * Holds an INI file as a list of raw byte lines, each with its own line end, so that joining them
 * gives back the parsed bytes. A read looks up the section's span, then the key's line inside it,
 * and decodes just the value it returns. A write goes through the same lookup, edits or inserts
 * lines and marks the object dirty. Nothing reaches the disk until UpdateFile() runs, called
 * directly or by the destructor.
 */
#include "IniPlus.h"

#include "SystemReason.h"

#include "SafeSave.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <limits>

namespace {

const char kCodePage[] = "windows-1251";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimBlanks(const QByteArray& bytes)
{
    qsizetype first = 0;
    qsizetype last = bytes.size();
    while (first < last && isBlank(bytes[first]))
        ++first;
    while (last > first && isBlank(bytes[last - 1]))
        --last;
    return bytes.mid(first, last - first);
}

// The name inside "[...]" of a section header line, or a null array when the line is none.
QByteArray sectionName(const QByteArray& line)
{
    const QByteArray t = trimBlanks(line);
    if (!t.startsWith('['))
        return QByteArray();
    qsizetype close = t.indexOf(']');
    if (close < 0)
        close = t.size();
    // A missing "]" is tolerated: in "[Main" close becomes 5, and mid(1, 4) still gives "Main".
    // Text after the first "]" is ignored.
    QByteArray name = trimBlanks(t.mid(1, close - 1));
    // Null means "not a header" to findSection(), so the empty name of "[]" must be non-null, or
    // that line would not end the section above it.
    if (name.isNull())
        name = QByteArray("");
    return name;
}

// Takes decoded text, not bytes, so that Cyrillic letters also match regardless of case.
bool sameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

}  // namespace

TIniPlus::TIniPlus(const QString& path) : path_(path)
{
    QFile file(path);
    // A missing file is no error: the object stays empty but keeps its path, so the first saved
    // write goes there.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        readError_ = true;
        error_ = ardvik::russianSystemReason(file.errorString());
        return;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        readError_ = true;
        error_ = ardvik::russianSystemReason(file.errorString());
    }
    parse(content);
}

TIniPlus TIniPlus::FromBytes(const QByteArray& content)
{
    TIniPlus ini;
    ini.parse(content);
    return ini;
}

TIniPlus::~TIniPlus()
{
    // The test of path_ keeps an object made by FromBytes() from logging a failure when it is
    // dropped with changes in it.
    if (dirty_ && !path_.isEmpty() && !UpdateFile())
        qWarning().noquote() << "Settings not written to" << path_ << ":" << error_;
}

void TIniPlus::parse(const QByteArray& content)
{
    lines_.clear();
    qsizetype start = 0;
    const qsizetype n = content.size();
    while (start < n) {
        qsizetype i = start;
        while (i < n && content[i] != '\r' && content[i] != '\n')
            ++i;
        Line line;
        line.bytes = content.mid(start, i - start);
        if (i < n) {
            qsizetype endLen = 1;
            // CR LF counts as one end, else each such line would be followed by a false empty one.
            // "a=1\r\nb=2" gives "a=1" with CR LF and "b=2" with an empty terminator.
            if (content[i] == '\r' && i + 1 < n && content[i + 1] == '\n')
                endLen = 2;
            line.terminator = content.mid(i, endLen);
            i += endLen;
        }
        lines_.push_back(std::move(line));
        start = i;
    }
}

QString TIniPlus::decode(const QByteArray& bytes)
{
    QStringDecoder decoder(kCodePage);
    return decoder(bytes);
}

QByteArray TIniPlus::Content() const
{
    QByteArray out;
    for (const Line& line : lines_) {
        out += line.bytes;
        out += line.terminator;
    }
    return out;
}

// For the lines "[A]", "x=1", "[B]", section A gets header 0 and end 2, and B gets header 2 and
// end 3. When a name occurs twice the first section counts and the later one is not searched.
TIniPlus::SectionSpan TIniPlus::findSection(const QString& section) const
{
    SectionSpan span;
    const int count = int(lines_.size());
    for (int i = 0; i < count; ++i) {
        const QByteArray name = sectionName(lines_[i].bytes);
        if (name.isNull())
            continue;
        // Tested before the name is compared, so that any header closes the span, even one that
        // repeats the same name.
        if (span.header >= 0) {
            span.end = i;
            return span;
        }
        if (sameName(decode(name), section.trimmed()))
            span.header = i;
    }
    if (span.header >= 0)
        span.end = count;
    return span;
}

// Returns the first match, or -1. A span that was not found is accepted, so callers pass the
// result of findSection() straight in. Any index returned is of a line with "=" in it, which the
// callers rely on when they split it.
int TIniPlus::findKey(const SectionSpan& span, const QString& key) const
{
    if (span.header < 0)
        return -1;
    const QString wanted = key.trimmed();
    for (int i = span.header + 1; i < span.end; ++i) {
        const QByteArray& bytes = lines_[i].bytes;
        const qsizetype eq = bytes.indexOf('=');
        if (eq < 0)
            continue;
        if (sameName(decode(trimBlanks(bytes.left(eq))), wanted))
            return i;
    }
    return -1;
}

bool TIniPlus::SectionExists(const QString& section) const
{
    return findSection(section).header >= 0;
}

bool TIniPlus::ValueExists(const QString& section, const QString& key) const
{
    return findKey(findSection(section), key) >= 0;
}

QString TIniPlus::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int i = findKey(findSection(section), key);
    if (i < 0)
        return defaultValue;
    const QByteArray& bytes = lines_[i].bytes;
    // Split at the first "=", so "a=b=c" reads as "b=c".
    QByteArray value = trimBlanks(bytes.mid(bytes.indexOf('=') + 1));
    // The profile functions also take off one pair of matching quotes around a value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return decode(value);
}

int TIniPlus::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const QString text = ReadString(section, key, QString());
    bool ok = false;
    // Parsed wider than int so that the range can be checked: 3000000000 parses, exceeds
    // 2147483647 and gives the default instead of a wrapped number. A missing key arrives as empty
    // text, fails to parse and ends the same way.
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return defaultValue;
    return int(v);
}

bool TIniPlus::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    // The default travels as 1 or 0 through ReadInteger(), so "2" is true while the word "true"
    // gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

// All checks come before the first edit, so a refused write leaves both the lines and dirty_ as
// they were. After them there are three cases: the key exists, only the section exists, or neither
// does.
bool TIniPlus::WriteString(const QString& section, const QString& key, const QString& value)
{
    QStringEncoder encoder(kCodePage);
    const QByteArray sectionBytes = encoder(section.trimmed());
    const QByteArray keyBytes = encoder(key.trimmed());
    const QByteArray valueBytes = encoder(value);
    if (encoder.hasError()) {
        error_ = QStringLiteral("text not representable in code page 1251");
        return false;
    }
    // A line break inside any of the three would split the setting into two lines at the next
    // parse.
    for (const QByteArray* b : {&sectionBytes, &keyBytes, &valueBytes}) {
        if (b->contains('\r') || b->contains('\n')) {
            error_ = QStringLiteral("line break in a setting");
            return false;
        }
    }
    // Lookup cuts a key at its first "=" and a section name at its first "]", so names holding
    // these could not be found again.
    if (keyBytes.isEmpty() || keyBytes.contains('=') || sectionBytes.isEmpty() || sectionBytes.contains(']')) {
        error_ = QStringLiteral("bad section or key name");
        return false;
    }

    const SectionSpan span = findSection(section);
    const QByteArray newLine = keyBytes + '=' + valueBytes;
    if (span.header >= 0) {
        const int i = findKey(span, key);
        if (i >= 0) {
            Line& line = lines_[i];
            const qsizetype eq = line.bytes.indexOf('=');
            // Keeps the key as the file spells it but drops the blanks around "=": writing 2 over
            // "Name = 1" gives "Name=2".
            const QByteArray replaced = trimBlanks(line.bytes.left(eq)) + '=' + valueBytes;
            // A line that already reads as this value stays as it is, blanks included.
            if (trimBlanks(line.bytes.mid(eq + 1)) != trimBlanks(valueBytes)) {
                line.bytes = replaced;
                dirty_ = true;
            }
            return true;
        }
        // A new key goes after the last line of its section that is not blank.
        int after = span.header;
        for (int k = span.end - 1; k > span.header; --k) {
            if (!trimBlanks(lines_[k].bytes).isEmpty()) {
                after = k;
                break;
            }
        }
        // The file's last line may have no end, and the new line would then run on from it.
        if (lines_[after].terminator.isEmpty())
            lines_[after].terminator = "\r\n";
        lines_.insert(lines_.begin() + after + 1, Line{newLine, "\r\n"});
        dirty_ = true;
        return true;
    }

    // A new section goes at the end of the file, after an empty line.
    if (!lines_.empty()) {
        if (lines_.back().terminator.isEmpty())
            lines_.back().terminator = "\r\n";
        if (!trimBlanks(lines_.back().bytes).isEmpty())
            lines_.push_back(Line{QByteArray(), "\r\n"});
    }
    // Writing k=v in section S to a file holding just "x=1" gives "x=1", an empty line, "[S]" and
    // "k=v", each ended by CR LF.
    lines_.push_back(Line{'[' + sectionBytes + ']', "\r\n"});
    lines_.push_back(Line{newLine, "\r\n"});
    dirty_ = true;
    return true;
}

bool TIniPlus::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool TIniPlus::WriteBool(const QString& section, const QString& key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniPlus::UpdateFile()
{
    if (!dirty_)
        return true;
    if (path_.isEmpty()) {
        error_ = QStringLiteral("no file");
        return false;
    }
    // Durable and whole: a crash leaves the old settings or the new ones; a writable file in a
    // folder that may not be written is rewritten in place, its old content kept until then.
    if (!ardvik::SaveFileSafely(path_, Content(), &error_))
        return false;
    // Cleared only after a successful save, so that a later call, or the destructor, tries a
    // failed one again.
    dirty_ = false;
    return true;
}
