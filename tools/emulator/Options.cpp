// The emulator's command line: one table of options (name, value, what it sets and within
// which bounds, help text), from which both the parser and the help text are made.

#include "Emulator.h"

#include <algorithm>
#include <functional>
#include <type_traits>
#include <vector>

namespace emu {

namespace {

// What the options build up; the lists of --device, --type and --memory are joined at the end,
// since they may come in any order.
struct Parsed {
    // The caller's options, not a copy: what an entry sets takes effect at once, also when a later
    // argument is refused.
    Options& o;
    // Empty means that --device was not given, and the number already in the options stays. A
    // repeated option replaces the list.
    QList<std::uint16_t> devices;
    QList<int> types;
    // May hold empty names; their places still count, so that the files stay in step with the
    // numbers.
    QStringList memories;
};

using Apply = std::function<bool(Parsed&, const QString& value, QString* why)>;

// Decides under which heading of the help an option appears. helpText names the sections one by
// one, so a value added here needs its heading there, or its options would be parsed but not
// shown.
enum class Section { Device, Tarvo, Faults, Timing, Log };

// One row of the table. Adding a row is enough for the parser, the help and optionNames to know
// the option.
struct OptionSpec {
    QString name;       // "--device"
    QString valueName;  // "N"; empty: a flag that takes no value
    Section section;
    // Returns false with the reason in *why; parseCommandLine puts the option's name before it.
    // The builders write to why without a null check, so a pointer must be passed.
    Apply apply;
    QString help;  // lines after the first are indented under the first
};

// Hexadecimal only with a leading 0x: "0x10" is 16, while "010" is read as decimal 10. *out is
// left alone on an error.
bool toInt(const QString& text, long long lo, long long hi, long long* out)
{
    bool ok = false;
    long long v = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toLongLong(&ok, 16);
    else
        v = text.toLongLong(&ok, 10);
    // Checked in the wide type, before any caller narrows the number.
    if (!ok || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

QString rangeError(long long lo, long long hi, const QString& v)
{
    return QStringLiteral("ожидается число от %1 до %2, а не «%3»").arg(lo).arg(hi).arg(v);
}

// Builders of the table's "what it sets" column.
template <typename T>
Apply number(T Options::*member, long long lo, long long hi)
{
    // Captures by value, since the closure lives in the static table long after this call has
    // returned.
    return [=](Parsed& p, const QString& v, QString* why) {
        long long n = 0;
        if (!toInt(v, lo, hi, &n)) {
            *why = rangeError(lo, hi, v);
            return false;
        }
        // The cast loses nothing as long as the bounds in the table fit the member's type.
        p.o.*member = T(n);
        return true;
    };
}

Apply frames(FrameSelection Options::*member)
{
    // A repeated option replaces the earlier list: after --no-reply 3 --no-reply 5 only frame 5 is
    // hit.
    return [=](Parsed& p, const QString& v, QString* why) { return FrameSelection::parse(v, &(p.o.*member), why); };
}

Apply text(QString Options::*member)
{
    // Takes any text, an empty one too, and so never gives a reason.
    return [=](Parsed& p, const QString& v, QString*) {
        p.o.*member = v;
        return true;
    };
}

template <typename T>
Apply set(T Options::*member, T value)
{
    // For flags: the value is fixed in the table. The argument is ignored, as the parser has
    // already refused one written with an equals sign.
    return [=](Parsed& p, const QString&, QString*) {
        p.o.*member = value;
        return true;
    };
}

// The type of the words' values is the member's: the braced list alone names none.
template <typename T>
Apply choice(T Options::*member, std::type_identity_t<std::vector<std::pair<QString, T>>> words)
{
    // Compares without regard to case. On a miss the words gathered on the way make up the
    // message, the last one set off by the conjunction; the list of words must not be empty.
    return [=](Parsed& p, const QString& v, QString* why) {
        QStringList names;
        for (const auto& [word, value] : words) {
            if (v.compare(word, Qt::CaseInsensitive) == 0) {
                p.o.*member = value;
                return true;
            }
            names << word;
        }
        *why = QStringLiteral("%1 или %2, а не «%3»")
                   .arg(names.mid(0, names.size() - 1).join(QStringLiteral(", ")), names.last(), v);
        return false;
    };
}

// A comma-separated list of numbers, each within bounds, in place of *out (left alone on an error).
template <class T>
bool numberList(const QString& v, long long lo, long long hi, QList<T>* out, QString* why)
{
    QList<T> list;
    // Empty items are kept and then fail as numbers, so "3,,7" is refused here, unlike in a list
    // of frames.
    for (const QString& item : v.split(',')) {
        long long n = 0;
        if (!toInt(item.trimmed(), lo, hi, &n)) {
            *why = rangeError(lo, hi, item.trimmed());
            return false;
        }
        list.append(T(n));
    }
    *out = list;
    return true;
}

// Built on the first call and not changed afterwards, so the pointers that findOption returns stay
// valid. The order of the rows is the order in the help within a section. The help of --type is
// put together at that time from the known device types.
const std::vector<OptionSpec>& optionTable()
{
    static const std::vector<OptionSpec> table = {
        {"--personality", "ardvik|movena|tarvo2", Section::Device,
         choice(&Options::personality,
                {{"ardvik", Personality::Ardvik}, {"movena", Personality::Ardvik}, {"tarvo2", Personality::Tarvo2}}),
         "какой прибор изображать. ardvik (или movena, то же самое):\n"
         "память 34816 байт (команды 1, 2, 10, 11), управляющий байт (3),\n"
         "тип прибора (8), часы (12, 13). tarvo2: опрос результатов\n"
         "(команды 4, 6, 7, 9). По умолчанию ardvik."},
        {"--tarvo2", "", Section::Device, set(&Options::personality, Personality::Tarvo2),
         "то же, что --personality tarvo2."},
        {"--device", "N[,N...]", Section::Device,
         [](Parsed& p, const QString& v, QString* why) {
             // Checked in a local list first, so that a refused value does not reach p.devices.
             QList<std::uint16_t> list;
             if (!numberList(v, 0, 65535, &list, why))
                 return false;
             for (qsizetype i = 0; i < list.size(); ++i) {
                 // indexOf gives the first place of a number: in 3,7,3 the last item finds place
                 // 0, which is before 2. A number given twice would leave two analysers answering
                 // to one address.
                 if (list.indexOf(list[i]) < i) {
                     *why = QStringLiteral("номер прибора %1 указан дважды").arg(list[i]);
                     return false;
                 }
             }
             p.devices = list;
             return true;
         },
         "номер прибора 0..65535; на кадры с другим номером прибор\n"
         "молчит. Несколько номеров через запятую (--device 3,7,12) -\n"
         "несколько приборов на одной линии, у каждого своя память и\n"
         "свои часы. По умолчанию 0."},
        {"--type", "N[,N...]", Section::Device,
         [](Parsed& p, const QString& v, QString* why) { return numberList(v, 0, 255, &p.types, why); },
         QStringLiteral("байт типа прибора (ответ на команду 8), 0..255 или 0x..:\n") + typeListHelp()
             + QStringLiteral("Для нескольких приборов - по одному на каждый номер --device\n"
                              "через запятую, или один для всех.\n"
                              "По умолчанию: байт 2045 загруженного файла памяти, иначе 11.")},
        {"--memory", "ФАЙЛ[,ФАЙЛ...]", Section::Device,
         [](Parsed& p, const QString& v, QString*) {
             // Empty parts are kept: "a.bin,,b.bin" gives three entries, and the second analyser
             // gets generated contents.
             p.memories = v.split(',');
             return true;
         },
         "загрузить память прибора из снимка .bin (34816 байт; короткий\n"
         "файл дополняется байтами FF). Без него память заполняется\n"
         "правдоподобным содержимым для данного типа: версия\n"
         "(2032..2045), шаблон печати (192..1229), внешняя индикация\n"
         "(180..187), таблицы последних измерений и блокнота. Для\n"
         "нескольких приборов - по файлу на каждый номер через запятую\n"
         "(пустое место - своё содержимое)."},
        {"--link", "ПУТЬ", Section::Device, text(&Options::linkPath),
         "создать ссылку ПУТЬ на порт (например /tmp/ttyARDVIK), чтобы\n"
         "программы открывали порт по постоянному имени. При выходе\n"
         "ссылка удаляется. Имя порта надо добавить в переменную\n"
         "ARDVIK_EXTRA_PORTS, чтобы программы показали его в списке\n"
         "портов."},

        {"--interval", "С", Section::Tarvo, number(&Options::measurementIntervalSec, 0, 86400),
         "новое измерение каждые С секунд (0 - только при запуске).\n"
         "Новое измерение помечено флагом (бит 11 ResultFlags) до\n"
         "подтверждения командой 9. По умолчанию 90."},
        {"--no-initial-result", "", Section::Tarvo, set(&Options::measurementAtStart, false),
         "не делать измерения при запуске (первое - через --interval)."},
        {"--calibration", "N", Section::Tarvo, number(&Options::calibration, 0, 255),
         "номер градуировки в результате, 0..255. По умолчанию 3."},
        {"--long-7", "", Section::Tarvo, set(&Options::longCommand7, true),
         "отвечать на команду 7 длинной формой (92 байта вместо 76)."},
        {"--measure-after-6", "МС", Section::Tarvo, number(&Options::measureAfterResultMs, 0, 600000),
         "новое измерение заканчивается через МС мс после ответа на\n"
         "каждую команду 6, прочитавшую неподтверждённое измерение\n"
         "(0 - как только ушёл последний байт ответа): команда 9,\n"
         "посланная за прочитанное, подтверждает уже следующее."},
        {"--bad-value", "N", Section::Tarvo, number(&Options::badValueSlot, 0, 26),
         "в значении N (0..26) каждого измерения - не число прибора\n"
         "(старший бит мантиссы сброшен): результат не читается."},
        {"--rejected", "", Section::Tarvo, set(&Options::rejectMeasurements, true),
         "каждое измерение помечено прибором как недостоверное\n"
         "(бит 0 ResultFlags): в журнал его вносить нельзя."},

        {"--no-reply", "СПИСОК", Section::Faults, frames(&Options::noReply),
         "кадр «потерян»: не выполняется, ответа нет."},
        {"--lost-reply", "СПИСОК", Section::Faults, frames(&Options::lostReply),
         "кадр выполняется, но ответ теряется в линии."},
        {"--short-reply", "СПИСОК", Section::Faults, frames(&Options::shortReply),
         "ответ обрывается: приходят только первые байты."},
        {"--short-keep", "N", Section::Faults, number(&Options::shortKeep, 0, 1000),
         "сколько байт оставить в оборванном ответе\n"
         "(по умолчанию половина ответа с округлением вверх)."},
        {"--wrong-echo", "СПИСОК", Section::Faults, frames(&Options::wrongEcho),
         "в эхе адреса искажён последний байт (для команд 1, 2 -\n"
         "первый байт эха данных); у ответа команд 10, 11 эха нет."},
        {"--split-reply", "СПИСОК", Section::Faults, frames(&Options::splitReply),
         "ответ приходит частями (в пределах тайм-аутов программ)."},
        {"--split-pieces", "N", Section::Faults, number(&Options::splitPieces, 2, 300),
         "число частей, по умолчанию 2."},
        {"--split-gap", "МС", Section::Faults, number(&Options::splitGapMs, 0, 10000),
         "пауза между частями в мс, по умолчанию 20."},
        {"--split-gap-max", "МС", Section::Faults, number(&Options::splitGapMaxMs, 0, 10000),
         "если больше --split-gap: каждая пауза между частями случайна,\n"
         "от --split-gap до МС мс (например 3 и 10 - как отдаёт ответ\n"
         "переходник USB)."},
        {"--surplus", "СПИСОК", Section::Faults, frames(&Options::surplus), "после ответа лишние байты."},
        {"--surplus-bytes", "N", Section::Faults, number(&Options::surplusBytes, 1, 1000),
         "сколько лишних байт, по умолчанию 3."},
        {"--garbage", "СПИСОК", Section::Faults, frames(&Options::garbage),
         "перед ответом мусорные байты (помеха на линии)."},
        {"--garbage-bytes", "N", Section::Faults, number(&Options::garbageBytes, 1, 1000),
         "сколько мусорных байт, по умолчанию 2."},
        {"--noise-values", "fill|random|nibble|reply", Section::Faults,
         choice(&Options::noiseValues,
                {{"fill", NoiseValues::Fill},
                 {"random", NoiseValues::Random},
                 {"nibble", NoiseValues::Nibble},
                 {"reply", NoiseValues::Reply}}),
         "значения мусорных и лишних байт: fill - 55 00 FF 2A ... (ни\n"
         "один не похож на байт кадра; по умолчанию), random - любые из\n"
         "256, как у помехи на линии, nibble - 80..8F (как байты\n"
         "данных), reply - байты самого ответа по порядку, повторяясь\n"
         "(два байта перед ответом на запись - в точности его эхо)."},
        {"--noise-seed", "N", Section::Faults, number(&Options::noiseSeed, 0, 2147483647),
         "начальное число всех случайных выборов (random:N,\n"
         "--noise-values random и nibble, --turnaround-jitter,\n"
         "--split-gap-max): при том же числе и тех же кадрах выбор тот\n"
         "же. По умолчанию 1."},
        {"--local-echo", "СПИСОК", Section::Faults, frames(&Options::localEcho),
         "местное эхо преобразователя RS-485: байты запроса возвращаются\n"
         "программе, каждый - когда его символ прошёл по линии (при\n"
         "--wire-timing; без него сразу), то есть ещё до ответа."},
        {"--local-echo-bytes", "N", Section::Faults, number(&Options::localEchoBytes, 0, 1000),
         "сколько последних байт запроса возвращает эхо; 0 - весь запрос\n"
         "(по умолчанию)."},
        {"--hang-up-after", "K", Section::Faults, number(&Options::hangUpAfter, 0, 1'000'000'000),
         "после K кадров «выдернуть кабель»: при приходе кадра K+1\n"
         "порт закрывается, программа видит ошибку порта, эмулятор\n"
         "завершается. 0 - при первом же кадре."},
        {"--control-fail", "begin|end|both", Section::Faults,
         choice(&Options::controlFailure,
                {{"begin", ControlFailure::Begin}, {"end", ControlFailure::End}, {"both", ControlFailure::Both}}),
         "неверный ответ на управляющий байт (команда 3): begin - на\n"
         "начало доступа (байт C0+N), end - на конец доступа, both -\n"
         "на оба. Без этого параметра доступ всегда разрешается."},

        {"--wire-timing", "", Section::Timing, set(&Options::wireTiming, true),
         "имитировать скорость линии 9600 бод (11 бит на символ, около\n"
         "1,15 мс на байт) для запроса и ответа. Без него прибор отвечает\n"
         "сразу."},
        {"--turnaround", "МС", Section::Timing, number(&Options::turnaroundMs, 0, 60000),
         "пауза прибора между концом запроса и началом ответа, мс."},
        {"--turnaround-jitter", "МС", Section::Timing, number(&Options::turnaroundJitterMs, 0, 60000),
         "к паузе перед каждым ответом добавляется случайная доля от 0\n"
         "до МС мс (разброс, как у настоящих приборов)."},
        {"--hearing", "full|half", Section::Timing,
         choice(&Options::hearing, {{"full", Hearing::Full}, {"half", Hearing::Half}}),
         "слышит ли прибор линию, пока отвечает. full (по умолчанию):\n"
         "запрос, пришедший во время ответа, выполняется после него.\n"
         "half: на время ответа приём выключен, байты, пришедшие в это\n"
         "время, теряются (запрос, попавший на ответ, остаётся без\n"
         "ответа)."},

        {"--log-hex", "", Section::Log, set(&Options::hexLog, true),
         "печатать каждый принятый кадр и каждый ответ в\n"
         "шестнадцатеричном виде (-> запрос, <- ответ)."},
    };
    return table;
}

// Exact match, case included. Null for an unknown name, and for --help too, which the parser
// handles before it asks here.
const OptionSpec* findOption(const QString& name)
{
    for (const OptionSpec& spec : optionTable())
        if (spec.name == name)
            return &spec;
    return nullptr;
}

// Joins the per-analyser lists into the first analyser and the further ones on the line.
bool joinAnalysers(Parsed& p, QString* why)
{
    // Without --device there is still one analyser.
    const int count = std::max<int>(1, int(p.devices.size()));
    // None, one for all, or one for each: three devices with two types are refused, as it would be
    // unclear which one goes without.
    auto fits = [&](int size, const char* name) {
        if (size <= 1 || size == count)
            return true;
        *why = QStringLiteral("%1: указано значений %2, а приборов %3 (нужно одно значение или по одному на прибор)")
                   .arg(QLatin1String(name))
                   .arg(size)
                   .arg(count);
        return false;
    };
    if (!fits(int(p.types.size()), "--type") || !fits(int(p.memories.size()), "--memory"))
        return false;
    // A single value serves all analysers, so index 0 is used whatever i is; without --type the
    // value already in the options applies.
    auto typeOf = [&](int i) { return p.types.isEmpty() ? p.o.typeByte : p.types[p.types.size() == 1 ? 0 : i]; };
    auto memoryOf = [&](int i) {
        return p.memories.isEmpty() ? p.o.memoryFile : p.memories[p.memories.size() == 1 ? 0 : i];
    };
    if (!p.devices.isEmpty())
        p.o.deviceNumber = p.devices[0];
    // Writing the first analyser's values before the loop does not disturb the others: where
    // typeOf and memoryOf fall back on these members, they are written back unchanged.
    p.o.typeByte = typeOf(0);
    p.o.memoryFile = memoryOf(0);
    // Cleared first, so that parsing into the same options again does not pile up analysers.
    p.o.moreAnalysers.clear();
    // devices[i] exists here: count goes above 1 only when that many numbers were given.
    for (int i = 1; i < count; ++i)
        p.o.moreAnalysers.push_back({p.devices[i], typeOf(i), memoryOf(i)});
    return true;
}

}  // namespace

// Expects the arguments without the program's name. On an error it returns false, and *o may
// already hold what the earlier arguments set. A request for help returns true with *help set and
// leaves the lists unjoined, so the caller must look at *help first.
bool parseCommandLine(const QStringList& args, Options* o, bool* help, QString* error)
{
    *help = false;
    Parsed p{*o, {}, {}, {}};
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool hasValue = false;
        // Only the first equals sign divides: --link=/tmp/a=b gives the path /tmp/a=b. An empty
        // value after the sign counts as given.
        if (name.startsWith(QLatin1String("--")) && name.contains('=')) {
            value = name.mid(name.indexOf('=') + 1);
            name = name.left(name.indexOf('='));
            hasValue = true;
        }
        // Stops at once: arguments after it are not checked, but an error before it has already
        // been returned.
        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            *help = true;
            return true;
        }
        const OptionSpec* spec = findOption(name);
        // Quotes the argument as it was typed, with its value.
        if (!spec)
            return fail(QStringLiteral("неизвестный параметр «%1» (список: --help)").arg(args[i]));
        if (spec->valueName.isEmpty()) {
            if (hasValue)
                return fail(QStringLiteral("параметр %1 не принимает значения").arg(name));
        } else if (!hasValue) {
            if (i + 1 >= args.size())
                return fail(QStringLiteral("у параметра %1 нет значения").arg(name));
            // The next argument is taken as the value whatever it looks like, and the increment
            // keeps it from being read as an option. In "--device --type" the value is "--type",
            // which then fails as a number.
            value = args[++i];
        }
        QString why;
        if (!spec->apply(p, value, &why))
            return fail(QStringLiteral("%1: %2").arg(name, why));
    }
    QString why;
    // Comes after the loop because --type and --memory may stand before --device, and their
    // lengths can be judged only against the final number of devices.
    if (!joinAnalysers(p, &why))
        return fail(why);
    // Compared at the end for the same reason: the two options may come in either order. 0 means
    // no drawn pauses; with the gap at 20 a maximum of 10 is refused. applyFaults likewise draws
    // only when the maximum is larger.
    if (o->splitGapMaxMs != 0 && o->splitGapMaxMs < o->splitGapMs)
        return fail(QStringLiteral("--split-gap-max: %1 мс меньше паузы --split-gap (%2 мс)")
                        .arg(o->splitGapMaxMs)
                        .arg(o->splitGapMs));
    return true;
}

QString typeDescription(const devlink::DeviceType& t)
{
    // The length is passed along, so the name need not end in a zero byte.
    const QString name = QString::fromUtf8(t.modelName.data(), qsizetype(t.modelName.size()));
    return t.accessFlag ? name + QStringLiteral(" с разрешением доступа") : name;
}

// Makes lines such as "1,2 - name;" from the table of device types. The text ends in a line break,
// so that the next sentence of the --type help can follow directly.
QString typeListHelp()
{
    // Types of one description in one group, in the order of their first type.
    std::vector<std::pair<QString, QStringList>> groups;
    for (const devlink::DeviceType& t : devlink::kDeviceTypes) {
        const QString what = typeDescription(t);
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == what; });
        if (g == groups.end()) {
            groups.push_back({what, {}});
            // Found anew, because push_back may move the groups and make the old iterator invalid.
            g = groups.end() - 1;
        }
        g->second << QString::number(t.type);
    }
    constexpr int kWidth = 62;  // as wide as the other options' lines
    QString out, line;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const QString part = groups[i].second.join(QLatin1Char(',')) + QStringLiteral(" - ") + groups[i].first
            + (i + 1 < groups.size() ? QStringLiteral(";") : QStringLiteral("."));
        // The extra 1 is the space between parts: 40 characters and a part of 21 make 62 and still
        // fit, a part of 22 starts a new line. A group is not broken, so one wider than the limit
        // stands whole on its own line.
        if (!line.isEmpty() && line.size() + 1 + part.size() > kWidth) {
            out += line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + part;
    }
    // The last line is still waiting in line, as the loop writes out a line only when the next
    // part no longer fits.
    return out + line + QLatin1Char('\n');
}

// --help is added by hand since it has no row in the table; the short -h is not listed.
QStringList optionNames()
{
    QStringList names;
    for (const OptionSpec& spec : optionTable())
        names << spec.name;
    return names << QStringLiteral("--help");
}

// The option texts come from the table; the introduction, the notation of frame lists and the
// examples are written out here and must be kept in step by hand when an option changes.
QString helpText()
{
    constexpr int kHelpColumn = 17;
    // Goes through the whole table for each heading, so rows of one section need not stand
    // together.
    auto section = [](Section s) {
        QString out;
        for (const OptionSpec& spec : optionTable()) {
            if (spec.section != s)
                continue;
            QString head = QStringLiteral("  ") + spec.name;
            if (!spec.valueName.isEmpty())
                head += QLatin1Char(' ') + spec.valueName;
            // A split gives at least one part, so lines[0] exists even for an empty help text.
            const QStringList lines = spec.help.split('\n');
            // Leaves at least two spaces before the text. "  --long-7" has 10 characters and is
            // padded to 17; "  --device N[,N...]" has 19, so its help starts on the next line at
            // the same column.
            if (head.size() < kHelpColumn - 1)
                out += head.leftJustified(kHelpColumn) + lines[0] + QLatin1Char('\n');
            else
                out += head + QLatin1Char('\n') + QString(kHelpColumn, ' ') + lines[0] + QLatin1Char('\n');
            for (int k = 1; k < lines.size(); ++k)
                out += QString(kHelpColumn, ' ') + lines[k] + QLatin1Char('\n');
        }
        return out;
    };
    return QStringLiteral("ardvik-emulator - эмулятор анализатора на виртуальном последовательном порту.\n"
                          "\n"
                          "Программа создаёт псевдотерминал (виртуальный COM-порт) и отвечает на нём как\n"
                          "анализатор: Ардвик/Мовена (для Конфигуратора) или Тарво-2 (для программы\n"
                          "Тарво-2.Регистрация измерений) - или как несколько анализаторов на одной линии.\n"
                          "С ним можно учиться работе с программами и проверять их без прибора.\n"
                          "Работает до Ctrl+C.\n"
                          "\n"
                          "Запуск:  ardvik-emulator [параметры]\n"
                          "\n"
                          "Прибор:\n")
        + section(Section::Device) + QStringLiteral("\nТарво-2:\n") + section(Section::Tarvo)
        + QStringLiteral("\nНеисправности (для проверки программ). Кадры, адресованные эмулируемым приборам,\n"
                         "нумеруются с 1 по порядку прихода. СПИСОК кадров: K (один кадр), K-M (с K по M),\n"
                         "K- (с K и далее), every:N (каждый N-й: N, 2N, ...), random:N (каждый кадр с\n"
                         "вероятностью 1/N, по --noise-seed; у каждого параметра свой выбор), all (все);\n"
                         "через запятую, например 3,10-12,every:50.\n")
        + section(Section::Faults) + QStringLiteral("\nВремя:\n") + section(Section::Timing)
        + QStringLiteral("\nЖурнал:\n") + section(Section::Log)
        + QStringLiteral("  -h, --help     эта справка.\n"
                         "\n"
                         "Значения можно писать и через знак равенства: --device=5.\n"
                         "\n"
                         "Примеры:\n"
                         "  ardvik-emulator --link /tmp/ttyARDVIK --device 5 --type 11 --log-hex\n"
                         "      Мовена-48 с номером 5 на порту /tmp/ttyARDVIK, с журналом обмена.\n"
                         "  ardvik-emulator --link /tmp/ttyARDVIK --device 3,7,12 --type 11,3,64\n"
                         "      три прибора на одной линии: Мовена-48 (3), Мовена-47 (7), Тарво (12).\n"
                         "  ardvik-emulator --link /tmp/ttyARDVIK --memory snapshot.bin\n"
                         "      прибор с памятью из сохранённого снимка.\n"
                         "  ardvik-emulator --tarvo2 --link /tmp/ttyTARVO --device 1 --interval 30\n"
                         "      Тарво-2 с номером 1, новое измерение каждые 30 секунд.\n"
                         "  ardvik-emulator --link /tmp/ttyARDVIK --no-reply every:100 --wire-timing\n"
                         "      каждый сотый кадр без ответа, скорость как у настоящей линии.\n"
                         "  ardvik-emulator --link /tmp/ttyARDVIK --hang-up-after 500\n"
                         "      обрыв связи посреди чтения памяти.\n"
                         "  ardvik-emulator --link /tmp/ttyARDVIK --wire-timing --garbage random:20\n"
                         "                  --noise-values random --turnaround-jitter 100 --hearing half\n"
                         "      помехи любых значений в каждом двадцатом кадре, разброс паузы\n"
                         "      0..100 мс, прибор не слышит линию, пока отвечает.\n"
                         "\n"
                         "Чтобы программы увидели порт:\n"
                         "  export ARDVIK_EXTRA_PORTS=/tmp/ttyARDVIK\n");
}

}  // namespace emu
