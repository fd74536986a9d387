/*
 * Turns archive rows into a wide CSV (whole or streamed in pieces), a long CSV with one line per
 * value, JSON, or journal rows. Both CSV forms share one writer, which puts in separators, quotes
 * and line ends; text from the rows passes through CsvText first, while numbers and times
 * formatted here skip it. The wide form finds a value's column by its folded parameter and unit,
 * indexed from the same caption list that gives its header.
 */
#include "ArchiveExport.h"

#include "ArchiveRecord.h"
#include "JournalFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace archive {

namespace {

// A field with the separator, a quote or a line end in quotes, its quotes doubled.
QString CsvField(const QString& text, QChar separator)
{
    // One pass: a search writes some forty fields a row.
    const char16_t sep = separator.unicode();
    if (std::none_of(text.cbegin(), text.cend(), [sep](QChar c) {
            const char16_t u = c.unicode();
            return u == sep || u == u'"' || u == u'\n' || u == u'\r';
        }))
        return text;
    // The inner quotes are doubled before the outer pair goes on, so that pair stays single: a"b
    // becomes "a""b".
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// What a parameter is compared by: case and runs of spaces do not count.
QString Folded(const QString& text)
{
    // simplified() turns tabs and line ends into spaces, so the removal after it takes out all
    // whitespace, single spaces between words included.
    return text.simplified().remove(u' ').toCaseFolded();
}

QString ColumnKey(const QString& parameter, const QString& unit)
{
    // The control character marks where the parameter ends; without it "ab" with unit "c" and "a"
    // with unit "bc" would share a key.
    return Folded(parameter) + u'\x1f' + Folded(unit);
}

// The number as the journal shows it, with the style's decimal sign; no leading '+' (a
// spreadsheet may take one for the start of a formula).
QString NumberText(const ArchiveValue& v, bool decimalComma)
{
    // "+1.25" becomes "1,25" with a decimal comma and "1.25" without. Callers write the result
    // with plain(), since CsvText would put an apostrophe before a negative number and make it
    // text.
    QString text = v.text.trimmed();
    if (text.startsWith(u'+'))
        text.remove(0, 1);
    text.replace(decimalComma ? u'.' : u',', decimalComma ? u',' : u'.');
    return text;
}

// "+03:00", by digits: arg() parses its pattern anew for every row.
QString OffsetText(int seconds)
{
    // The sign is taken before abs() drops it: -12600 gives '-', 3 hours and 210 % 60 = 30
    // minutes, so "-03:30". Seconds beyond whole minutes are left out.
    const QChar sign = seconds < 0 ? u'-' : u'+';
    seconds = std::abs(seconds);
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 % 60;
    // The digit arithmetic below holds only up to 99 hours: at 100, '0' + 10 would be a colon.
    if (hours > 99)
        return QStringLiteral("%1%2:%3").arg(sign).arg(hours, 2, 10, QChar(u'0')).arg(minutes, 2, 10, QChar(u'0'));
    const QChar text[] = {sign, QChar(u'0' + hours / 10), QChar(u'0' + hours % 10), QChar(u':'),
                          QChar(u'0' + minutes / 10), QChar(u'0' + minutes % 10)};
    return QString(text, 6);
}

// Converts the moment to the zone, so the clock reading moves with it; IsoInstant instead keeps
// the reading and only looks up its offset.
QString ReceivedIso(const QDateTime& at, const QTimeZone& zone)
{
    if (!at.isValid())
        return {};
    const QDateTime there = at.toTimeZone(zone);
    return IsoTime(there) + OffsetText(there.offsetFromUtc());
}


// Lines gather in out_ as UTF-16 and are encoded when fetched. Read a writer either with bytes(),
// which leaves the text in place and adds the Russian style's BOM each time, or with repeated
// take() calls, which track the BOM in taken_.
class CsvWriter {
public:
    explicit CsvWriter(CsvStyle style) : style_(style), sep_(style == CsvStyle::Russian ? u';' : u',') {}

    // Our own header words: quoted where they need it, nothing more.
    void header(const QStringList& words)
    {
        for (const QString& w : words)
            put(w);
        end();
    }
    // CsvText has to come before the quoting in put(), which then protects whatever it added: in
    // the Russian style 0012 becomes ="0012" and reaches the file as "=""0012""".
    void text(const QString& t) { put(CsvText(t, style_)); }
    void plain(const QString& t) { put(t); }
    void end()
    {
        out_ += QStringLiteral("\r\n");
        first_ = true;
    }
    QByteArray bytes() const
    {
        QByteArray b = style_ == CsvStyle::Russian ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        return b + out_.toUtf8();
    }
    // What is written so far as UTF-8 (whole lines: no character is split), then forgotten; the
    // BOM before the first piece.
    QByteArray take()
    {
        QByteArray b = style_ == CsvStyle::Russian && !taken_ ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        taken_ = true;
        b += out_.toUtf8();
        out_.clear();
        return b;
    }
    // Counts UTF-16 units, not bytes; a Cyrillic letter is one unit here but two bytes in UTF-8.
    qsizetype pending() const { return out_.size(); }

private:
    void put(const QString& field)
    {
        if (!first_)
            out_ += sep_;
        first_ = false;
        out_ += CsvField(field, sep_);
    }

    const CsvStyle style_;
    const QChar sep_;
    QString out_;
    bool first_ = true;
    bool taken_ = false;
};

}  // namespace

const std::vector<ExportColumn>& ExportColumns()
{
    // Built once, on first use, and unchanged afterwards, so a reference to it can be kept, as
    // WideCsv does. The order of the captions is the order of the columns in the file.
    static const std::vector<ExportColumn> columns = [] {
        // Tarvo2's built-in captions of journal columns 5..31.
        static const char* const kCaptions[] = {
            "Темпер.,°С",      "Спирт,%",       "Экстракт,%",    "Экстр.сахар,%", "Плотность",  "Пл.спирт,г/мл",
            "Пл.экстр,г/мл",   "Пл.относит.",   "Спирт,об%",     "Экстракт,г/кг", "Экстракт,г/л", "Сахар,%",
            "Сахар, г/л",      "ЭНС",           "Дейст.ст.сбраж.", "Вид.ст.сбраж.", "Видимый экст.", "ВС, спирт",
            "Доп.пок.2",       "Доп.пок.3",     "Доп.пок.4",     "Кол-во ккал.",  "ВС, имитатор", "Экстр. вина,%",
            "ТК, г/л",         "Доп.пок.5",     "Доп.пок.6",
        };
        std::vector<ExportColumn> list;
        for (const char* c : kCaptions) {
            const QString caption = QString::fromUtf8(c);
            list.push_back({caption, ParameterOfCaption(caption), UnitOfCaption(caption)});
        }
        return list;
    }();
    return columns;
}

QString ParameterOfCaption(const QString& caption)
{
    const QString c = caption.trimmed();
    if (UnitOfCaption(c).isEmpty())
        return c;
    // The cut is at the last comma, so a parameter name may itself hold commas; only the part
    // after the last one is dropped.
    return c.left(c.lastIndexOf(u',')).trimmed();
}

QString CsvText(const QString& text, CsvStyle style)
{
    if (text.isEmpty())
        return text;
    static const QString kFormulaStart = QStringLiteral("=+-@\t\r");
    // Tested first and for both styles, so a text such as -5 gets an apostrophe and never reaches
    // the digit test below. The empty text has already returned, which makes text[0] valid.
    if (kFormulaStart.contains(text[0]))
        return u'\'' + text;
    if (style != CsvStyle::Russian)
        return text;
    static const QStringList kTruth = {QStringLiteral("истина"), QStringLiteral("ложь"), QStringLiteral("true"),
                                       QStringLiteral("false")};
    // One digit anywhere is enough, because a spreadsheet may read 0012 as the number 12 or 1-2 as
    // a date.
    bool digit = false;
    for (const QChar c : text)
        if (c.isDigit()) {
            digit = true;
            break;
        }
    // A text constant in a formula holds at most 255 characters in the common spreadsheets; a
    // longer text is no number or date anyway.
    // A truth value has four to six letters: shorter texts need no folding.
    if ((digit || (text.size() >= 4 && kTruth.contains(text.trimmed().toCaseFolded()))) && text.size() <= 255) {
        // These quotes are doubled for the formula's own syntax; CsvField doubles them once more
        // for the file. Both are needed, as the spreadsheet undoes one layer on loading and the
        // other on evaluating.
        QString quoted = text;
        quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return QStringLiteral("=\"") + quoted + u'"';
    }
    return text;
}

QString IsoInstant(const QDateTime& wallClock, const QTimeZone& zone)
{
    if (!wallClock.isValid())
        return {};
    // Only the date and time of wallClock count, read as a clock in the zone. The time printed is
    // wallClock itself, so a reading skipped by a clock change is still shown as it was given.
    const QDateTime there(wallClock.date(), wallClock.time(), zone);
    return IsoTime(wallClock) + OffsetText(there.offsetFromUtc());
}

QString CapturedIso(const ArchiveRow& row, const QTimeZone& zone)
{
    // With 09:00 UTC and a kept offset of 10800 this gives 12:00 and +03:00, whatever zone the
    // caller passed. If the offset is absent or assumed, the caller's zone is applied to
    // capturedAt instead.
    if (row.capturedUtc.isValid() && row.utcOffset && !row.offsetAssumed) {
        // The wall clock there, by the offset kept: no time zone to look up.
        const QDateTime there = row.capturedUtc.addSecs(*row.utcOffset);
        return IsoTime(there) + OffsetText(*row.utcOffset);
    }
    return IsoInstant(row.capturedAt, zone);
}

namespace {

// The wide CSV's header, then its lines row by row.
class WideCsv {
public:
    WideCsv(CsvStyle style, const QTimeZone& zone) : w_(style), ru_(style == CsvStyle::Russian), zone_(zone)
    {
        QStringList header = {QStringLiteral("Ключ"),  QStringLiteral("Станция"),      QStringLiteral("Прибор"),
                              QStringLiteral("Проба"), QStringLiteral("Дата и время"), QStringLiteral("Градуировка")};
        // The index stored for a column is also its place in the header and in placed_. The fields
        // written by add() must keep this order: 6 fixed ones, the 27 parameters, then 3 more.
        for (int i = 0; i < int(columns_.size()); ++i) {
            header << columns_[std::size_t(i)].caption;
            columnOf_.insert(ColumnKey(columns_[std::size_t(i)].parameter, columns_[std::size_t(i)].unit), i);
        }
        header << QStringLiteral("Прочие показатели") << QStringLiteral("Получено сервером") << QStringLiteral("Изменений");
        w_.header(header);
    }

    void add(const ArchiveRow& row)
    {
        w_.text(row.key);
        w_.text(row.station);
        w_.plain(row.device >= 0 ? QString::number(row.device) : QString());
        w_.text(row.sample);
        if (!row.capturedAt.isValid())
            w_.plain(QString());
        else
            w_.plain(ru_ ? RussianTime(row.capturedAt) : CapturedIso(row, zone_));
        w_.text(row.calibration);
        // Each value by its own caption and unit; a second value for a column taken, or one of
        // a parameter not among the columns, goes to the others with its caption.
        placed_.assign(columns_.size(), nullptr);
        QStringList others;
        for (const ArchiveValue& v : row.values) {
            // Captions repeat from row to row: each folded once.
            const std::pair<QString, QString> seen(v.caption, v.unit);
            // A caption that matches no column is remembered too, as -1, so it is not folded again
            // either. The unit is part of the key because the same caption with another unit may
            // belong elsewhere.
            auto known = columnByCaption_.constFind(seen);
            if (known == columnByCaption_.constEnd())
                known = columnByCaption_.insert(seen, columnOf_.value(ColumnKey(ParameterOfCaption(v.caption), v.unit), -1));
            const int column = *known;
            if (column >= 0 && !placed_[std::size_t(column)])
                placed_[std::size_t(column)] = &v;
            else
                others << v.caption + QStringLiteral(": ") + (v.number ? NumberText(v, ru_) : v.text);
        }
        // A column without a value still writes an empty field; skipping it would shift the rest
        // of the line to the left.
        for (const ArchiveValue* v : placed_) {
            if (!v)
                w_.plain(QString());
            else if (v->number)
                w_.plain(NumberText(*v, ru_));
            else
                w_.text(v->text);
        }
        // The joined text goes through CsvText as a whole, so in the Russian style a digit in it
        // makes it a text constant, unless it is over 255 characters.
        w_.text(others.join(QStringLiteral("; ")));
        if (!row.receivedAt.isValid())
            w_.plain(QString());
        else
            w_.plain(ru_ ? RussianTime(row.receivedAt.toTimeZone(zone_)) : ReceivedIso(row.receivedAt, zone_));
        // A negative count leaves the field empty, while 0 is written as 0.
        w_.plain(row.changes >= 0 ? QString::number(row.changes) : QString());
        w_.end();
    }

    CsvWriter& writer() { return w_; }

private:
    CsvWriter w_;
    const bool ru_;
    const QTimeZone zone_;
    const std::vector<ExportColumn>& columns_ = ExportColumns();
    QHash<QString, int> columnOf_;
    QHash<std::pair<QString, QString>, int> columnByCaption_;
    // Points into the values of the row being added, so it means something only during add(),
    // which resets it for each row. As a member it keeps its memory from row to row.
    std::vector<const ArchiveValue*> placed_;
};

}  // namespace

QByteArray FormatCsv(const std::vector<ArchiveRow>& rows, CsvStyle style, const QTimeZone& zone)
{
    WideCsv csv(style, zone);
    for (const ArchiveRow& row : rows)
        csv.add(row);
    return csv.writer().bytes();
}

struct CsvStream::State {
    WideCsv csv;
    Sink sink;
};

CsvStream::CsvStream(CsvStyle style, Sink sink, const QTimeZone& zone) : d_(new State{WideCsv(style, zone), std::move(sink)})
{
}

// Hands nothing to the sink: lines added since the last piece are lost unless finish() was called.
CsvStream::~CsvStream() = default;

void CsvStream::add(const ArchiveRow& row)
{
    d_->csv.add(row);
    // Pieces of some hundred lines: few writes, and little held.
    if (d_->csv.writer().pending() >= 128 * 1024)
        d_->sink(d_->csv.writer().take());
}

void CsvStream::finish()
{
    // Without any rows this still delivers the header. If the last add() has just emptied the
    // writer, the sink gets an empty piece.
    d_->sink(d_->csv.writer().take());
}

QByteArray FormatCsvLong(const std::vector<ArchiveRow>& rows, const QTimeZone& zone)
{
    CsvWriter w(CsvStyle::C);
    w.header({QStringLiteral("key"), QStringLiteral("station"), QStringLiteral("device"), QStringLiteral("sample"),
              QStringLiteral("captured_at"), QStringLiteral("received_at"), QStringLiteral("parameter"),
              QStringLiteral("unit"), QStringLiteral("value"), QStringLiteral("changes")});
    // A row without values gives no line at all. The texts that are the same for all of a row's
    // values are made once, before the inner loop.
    for (const ArchiveRow& row : rows) {
        const QString device = row.device >= 0 ? QString::number(row.device) : QString();
        const QString captured = CapturedIso(row, zone);
        const QString changes = row.changes >= 0 ? QString::number(row.changes) : QString();
        const QString received = ReceivedIso(row.receivedAt, zone);
        for (const ArchiveValue& v : row.values) {
            w.text(row.key);
            w.text(row.station);
            w.plain(device);
            w.text(row.sample);
            w.plain(captured);
            w.plain(received);
            w.text(ParameterOfCaption(v.caption));
            w.text(v.unit);
            if (v.number)
                w.plain(NumberText(v, false));
            else
                w.text(v.text);
            w.plain(changes);
            w.end();
        }
    }
    return w.bytes();
}

QByteArray FormatJson(const std::vector<ArchiveRow>& rows, const QTimeZone& zone)
{
    QJsonArray list;
    for (const ArchiveRow& row : rows) {
        QJsonObject values;
        QJsonArray parameters;
        for (const ArchiveValue& v : row.values) {
            const QJsonValue number = v.number ? QJsonValue(*v.number) : QJsonValue();
            // An object holds one value per caption, so a repeated caption keeps only the last;
            // the parameters array keeps each of them, in order. There a text value has null as
            // its "value" and its text under "shown".
            values.insert(v.caption, v.number ? number : QJsonValue(v.text));
            parameters.append(QJsonObject{{QStringLiteral("caption"), v.caption},
                                          {QStringLiteral("parameter"), ParameterOfCaption(v.caption)},
                                          {QStringLiteral("unit"), v.unit},
                                          {QStringLiteral("value"), number},
                                          {QStringLiteral("shown"), v.text}});
        }
        // An unknown time becomes null rather than an empty string, as a negative device or change
        // count does below.
        auto time = [](const QString& iso) { return iso.isEmpty() ? QJsonValue() : QJsonValue(iso); };
        QJsonObject o;
        o.insert(QStringLiteral("key"), row.key);
        o.insert(QStringLiteral("station"), row.station);
        o.insert(QStringLiteral("host"), row.host);
        o.insert(QStringLiteral("port"), row.port);
        o.insert(QStringLiteral("device"), row.device >= 0 ? QJsonValue(row.device) : QJsonValue());
        o.insert(QStringLiteral("sample"), row.sample);
        o.insert(QStringLiteral("calibration"), row.calibration);
        o.insert(QStringLiteral("journal"), row.journal);
        o.insert(QStringLiteral("captured_at"), time(CapturedIso(row, zone)));
        o.insert(QStringLiteral("received_at"), time(ReceivedIso(row.receivedAt, zone)));
        o.insert(QStringLiteral("changes"), row.changes >= 0 ? QJsonValue(row.changes) : QJsonValue());
        o.insert(QStringLiteral("values"), values);
        o.insert(QStringLiteral("parameters"), parameters);
        list.append(o);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

QByteArray FormatJournalRows(const std::vector<ArchiveRow>& rows)
{
    return tarvo::FormatJournalCells(int(rows.size()), [&rows](int row, int col) -> QStringView {
        // Column 1 is cells[0], so col must start from 1. A row with too few cells gives empty
        // fields. The views point into rows, which must stay unchanged until the formatting is
        // done.
        const QStringList& cells = rows[std::size_t(row)].cells;
        return col - 1 < cells.size() ? QStringView(cells[col - 1]) : QStringView();
    });
}

}  // namespace archive
