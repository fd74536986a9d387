#include "JournalFile.h"

#include "SystemReason.h"

#include "JournalConflict.h"
#include "SafeSave.h"


#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <iterator>

namespace tarvo {

namespace {

// Journal lines from the file's bytes fed in pieces that end after a line end (or at the end of
// the file), so a large journal need not be in memory as bytes while it is parsed.
class JournalLineParser {
public:
    JournalLineParser(int batchRows, int firstNumber, const std::function<void(std::vector<QString>&&)>& batch,
                      const JournalLineSeen& seen = {})
        : batchRows_(std::max(1, batchRows)), number_(firstNumber), batch_(batch), seen_(seen)
    {
        lines_.reserve(std::size_t(batchRows_));
    }

    void feed(QByteArrayView bytes)
    {
        const char* p = bytes.data();
        const qsizetype size = bytes.size();
        qsizetype pos = 0;
        while (pos < size) {
            qsizetype end = pos;
            while (end < size && p[end] != '\r' && p[end] != '\n')
                ++end;
            QByteArrayView fileLine(p + pos, end - pos);
            if (seen_)
                seen_(fileLine, end < size);
            // Fields past the 31st run into column 31: the TABs after the 30th are dropped.
            int tabs = 0;
            qsizetype firstTab = -1;
            qsizetype lastKeptTab = -1;
            for (qsizetype i = 0; i < fileLine.size(); ++i) {
                if (fileLine[i] != '\t')
                    continue;
                if (firstTab < 0)
                    firstTab = i;
                if (++tabs == kColumnCount - 2)
                    lastKeptTab = i;
            }
            if (tabs > kColumnCount - 2) {
                merged_ = fileLine.first(lastKeptTab + 1).toByteArray();
                for (qsizetype i = lastKeptTab + 1; i < fileLine.size(); ++i)
                    if (fileLine[i] != '\t')
                        merged_ += fileLine[i];
                fileLine = merged_;
            }
            // The date is the second field.
            lastDateEmpty_ = firstTab < 0 || firstTab + 1 == fileLine.size() || fileLine[firstTab + 1] == '\t';
            push(fileLine);
            // One line end: CR LF, LF or CR.
            if (end < size && p[end] == '\r' && end + 1 < size && p[end + 1] == '\n')
                pos = end + 2;
            else
                pos = end + 1;
        }
    }

    void finish()
    {
        // The last line is the entry row again when its date is empty; else an empty one follows.
        if (!anyLine_ || !lastDateEmpty_)
            lines_.push_back(makeLine({}));
        if (!lines_.empty())
            batch_(std::move(lines_));
        lines_ = {};
    }

private:
    // Column 0 and its TAB, then the file line decoded behind them.
    QString makeLine(QByteArrayView fileLine)
    {
        char digits[16];
        const int prefix = number_ > 0 ? std::snprintf(digits, sizeof digits, "%d", number_) : 0;
        if (number_ > 0)
            ++number_;
        QString line(prefix + 1 + decoder_.requiredSpace(fileLine.size()), Qt::Uninitialized);
        QChar* d = line.data();
        for (int i = 0; i < prefix; ++i)
            d[i] = QLatin1Char(digits[i]);
        d[prefix] = u'\t';
        QChar* end = decoder_.appendToBuffer(d + prefix + 1, fileLine);
        line.truncate(end - d);
        return line;
    }

    void push(QByteArrayView fileLine)
    {
        lines_.push_back(makeLine(fileLine));
        anyLine_ = true;
        if (int(lines_.size()) == batchRows_) {
            batch_(std::move(lines_));
            lines_ = {};
            lines_.reserve(std::size_t(batchRows_));
        }
    }

    const int batchRows_;
    int number_;
    const std::function<void(std::vector<QString>&&)>& batch_;
    const JournalLineSeen seen_;  // a copy: the default is a temporary
    // Code page 1251 has one byte per character and keeps CR, LF and TAB as they are, so each
    // line decodes on its own.
    QStringDecoder decoder_{"windows-1251"};
    std::vector<QString> lines_;
    QByteArray merged_;
    bool anyLine_ = false;
    bool lastDateEmpty_ = true;
};

}  // namespace

void ParseJournalLines(const QByteArray& bytes, int batchRows, int firstNumber,
                       const std::function<void(std::vector<QString>&&)>& batch)
{
    JournalLineParser parser(batchRows, firstNumber, batch);
    parser.feed(bytes);
    parser.finish();
}

bool ReadJournalLines(const QString& path, int batchRows, int firstNumber,
                      const std::function<void(std::vector<QString>&&)>& batch, QString* error, JournalStamp* read,
                      const JournalLineSeen& seen)
{
    JournalLineParser parser(batchRows, firstNumber, batch, seen);
    QFile file(path);
    JournalHash hash;
    qint64 size = 0;
    if (read)
        *read = MissingStamp();
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = ardvik::russianSystemReason(file.errorString());
            return false;
        }
        constexpr qint64 kPiece = 1 << 20;
        QByteArray buffer;
        for (;;) {
            const qsizetype kept = buffer.size();
            buffer.resize(kept + kPiece);
            const qint64 n = file.read(buffer.data() + kept, kPiece);
            if (n < 0) {
                *error = ardvik::russianSystemReason(file.errorString());
                return false;
            }
            buffer.resize(kept + qsizetype(n));
            if (n == 0)
                break;
            if (read) {
                hash.Add(QByteArrayView(buffer).sliced(kept));
                size += n;
            }
            // Whole lines only: a line end split between two pieces would count twice.
            const qsizetype cut = buffer.lastIndexOf('\n') + 1;
            if (cut > 0) {
                parser.feed(QByteArrayView(buffer).first(cut));
                buffer.remove(0, cut);
            }
        }
        parser.feed(buffer);
        if (read) {
            read->exists = true;
            read->size = size;
            read->modified = QFileInfo(file).lastModified();
            read->hash = hash.Result();
        }
    }
    parser.finish();
    return true;
}

std::vector<QStringList> ParseJournal(const QByteArray& bytes)
{
    std::vector<QStringList> rows;
    ParseJournalLines(bytes, 4096, 0, [&rows](std::vector<QString>&& lines) {
        for (const QString& line : lines) {
            QStringList row = line.split(u'\t');
            while (row.size() < kColumnCount)
                row << QString();
            rows.push_back(std::move(row));
        }
    });
    return rows;
}

QByteArray FormatJournal(const std::vector<QStringList>& rows)
{
    return FormatJournalCells(int(rows.size()), [&rows](int row, int col) {
        const QStringList& r = rows[std::size_t(row)];
        return col < r.size() ? QStringView(r[col]) : QStringView();
    });
}

QByteArray FormatJournalCells(int count, const JournalCellSource& cell)
{
    // Cell by cell into one buffer: the code page keeps no state between characters, and a
    // character it lacks comes out as SUB, found and mended within its cell.
    QStringEncoder encoder("windows-1251");
    QByteArray bytes;
    qsizetype used = 0;
    auto put = [&](QStringView text) {
        const qsizetype need = encoder.requiredSpace(text.size());
        if (used + need > bytes.size())
            bytes.resize(std::max(used + need, bytes.size() * 2 + 4096));
        char* start = bytes.data() + used;
        char* end = encoder.appendToBuffer(start, text);
        if (std::find(start, end, '\x1a') != end || encoder.hasError()) {
            encoder.resetState();
            end = encoder.appendToBuffer(start, JournalStorableText(text.toString()));
        }
        used = end - bytes.data();
    };
    for (int row = 0; row < count; ++row) {
        for (int col = 1; col < kColumnCount; ++col) {
            put(cell(row, col));
            put(col < kColumnCount - 1 ? QStringView(u"\t") : QStringView(u"\r\n"));
        }
    }
    bytes.resize(used);
    return bytes;
}

QString JournalStorableText(const QString& text)
{
    // The code page converter puts the control character SUB in place of a missing letter,
    // which the file would keep and show as nothing.
    QStringEncoder whole("windows-1251");
    const QByteArray bytes = whole(text);
    if (!bytes.contains('\x1a') && !whole.hasError())
        return text;
    QString out;
    out.reserve(text.size());
    for (const char32_t cp : text.toUcs4()) {
        const QString one = QString::fromUcs4(&cp, 1);
        QStringEncoder encoder("windows-1251");
        const QByteArray b = encoder(one);
        const bool storable = b.size() == 1 && (b[0] != '\x1a' || cp == 0x1a) && !encoder.hasError();
        out += storable ? one : QStringLiteral("?");
    }
    return out;
}

bool ReadJournalBytes(const QString& path, QByteArray* bytes, QString* error)
{
    bytes->clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = ardvik::russianSystemReason(file.errorString());
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = ardvik::russianSystemReason(file.errorString());
        bytes->clear();
        return false;
    }
    return true;
}

bool ReadJournalFile(const QString& path, std::vector<QStringList>* rows, QString* error)
{
    QByteArray bytes;
    if (!ReadJournalBytes(path, &bytes, error))
        return false;
    *rows = ParseJournal(bytes);
    return true;
}

bool WriteJournalCells(const QString& path, int count, const JournalCellSource& cell, QString* error,
                       JournalStamp* written)
{
    const QByteArray bytes = FormatJournalCells(count, cell);
    if (!ardvik::SaveFileSafely(path, bytes, error))
        return false;
    if (written)
        *written = StampOfBytes(path, bytes);
    return true;
}

bool WriteJournalFile(const QString& path, const std::vector<QStringList>& rows, QString* error)
{
    return ardvik::SaveFileSafely(path, FormatJournal(rows), error);
}

QString NewJournalName(const QString& currentName, const std::function<bool(const QString&)>& exists)
{
    const QString folder = currentName.left(currentName.lastIndexOf(QLatin1Char('/')) + 1);
    for (qint64 n = 1;; ++n) {
        const QString name = folder + QStringLiteral("Новый") + QString::number(n) + QStringLiteral(".txt");
        if (!exists(name))
            return name;
    }
}

}  // namespace tarvo
