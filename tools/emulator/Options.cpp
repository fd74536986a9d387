// The emulator's command line: options, their parsing and the help text.

#include "Emulator.h"

namespace emu {

bool FrameSelection::matches(std::uint64_t n) const
{
    if (all)
        return true;
    if (every && n % every == 0)
        return true;
    for (const Range& r : ranges)
        if (n >= r.first && (r.last == 0 || n <= r.last))
            return true;
    return false;
}

bool FrameSelection::parse(const QString& text, FrameSelection* out, QString* error)
{
    FrameSelection s;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QStringList items = text.split(',', Qt::SkipEmptyParts);
    if (items.isEmpty())
        return fail(QStringLiteral("пустой список кадров"));
    for (QString item : items) {
        item = item.trimmed();
        bool ok = false;
        if (item.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
            s.all = true;
        } else if (item.startsWith(QLatin1String("every:"), Qt::CaseInsensitive)) {
            const qulonglong n = item.mid(6).toULongLong(&ok);
            if (!ok || n == 0)
                return fail(QStringLiteral("\"%1\": после every: нужно число от 1").arg(item));
            s.every = n;
        } else {
            const int dash = item.indexOf('-');
            Range r;
            if (dash < 0) {
                r.first = r.last = item.toULongLong(&ok);
            } else {
                r.first = item.left(dash).toULongLong(&ok);
                const QString tail = item.mid(dash + 1);
                if (ok && !tail.isEmpty())
                    r.last = tail.toULongLong(&ok);
                if (ok && r.last != 0 && r.last < r.first)
                    ok = false;
            }
            if (!ok || r.first == 0)
                return fail(QStringLiteral("\"%1\": ожидается номер кадра K (от 1), K-M, K-, every:N или all")
                                .arg(item));
            s.ranges.push_back(r);
        }
    }
    *out = s;
    return true;
}

QString FrameSelection::toString() const
{
    QStringList parts;
    if (all)
        parts << QStringLiteral("all");
    if (every)
        parts << QStringLiteral("every:%1").arg(every);
    for (const Range& r : ranges) {
        if (r.first == r.last)
            parts << QString::number(r.first);
        else
            parts << QStringLiteral("%1-%2").arg(r.first).arg(r.last ? QString::number(r.last) : QString());
    }
    return parts.join(',');
}

namespace {

bool toInt(const QString& text, long long lo, long long hi, long long* out)
{
    bool ok = false;
    long long v = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toLongLong(&ok, 16);
    else
        v = text.toLongLong(&ok, 10);
    if (!ok || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

}  // namespace

bool parseCommandLine(const QStringList& args, Options* o, bool* help, QString* error)
{
    *help = false;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool hasValue = false;
        if (name.startsWith(QLatin1String("--")) && name.contains('=')) {
            value = name.mid(name.indexOf('=') + 1);
            name = name.left(name.indexOf('='));
            hasValue = true;
        }
        auto take = [&](QString* v) {
            if (hasValue) {
                *v = value;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            *v = args[++i];
            return true;
        };
        auto number = [&](long long lo, long long hi, long long* out) {
            QString v;
            if (!take(&v))
                return fail(QStringLiteral("у параметра %1 нет значения").arg(name));
            if (!toInt(v, lo, hi, out))
                return fail(QStringLiteral("%1: ожидается число от %2 до %3, а не \"%4\"").arg(name).arg(lo).arg(hi).arg(v));
            return true;
        };
        auto selection = [&](FrameSelection* sel) {
            QString v, why;
            if (!take(&v))
                return fail(QStringLiteral("у параметра %1 нет значения").arg(name));
            if (!FrameSelection::parse(v, sel, &why))
                return fail(QStringLiteral("%1: %2").arg(name, why));
            return true;
        };
        auto flag = [&]() {
            if (hasValue)
                return fail(QStringLiteral("параметр %1 не принимает значения").arg(name));
            return true;
        };
        long long n = 0;
        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            *help = true;
            return true;
        } else if (name == QLatin1String("--personality")) {
            QString v;
            if (!take(&v))
                return fail(QStringLiteral("у параметра --personality нет значения"));
            if (v.compare(QLatin1String("ardvik"), Qt::CaseInsensitive) == 0
                || v.compare(QLatin1String("movena"), Qt::CaseInsensitive) == 0)
                o->personality = Personality::Ardvik;
            else if (v.compare(QLatin1String("tarvo2"), Qt::CaseInsensitive) == 0)
                o->personality = Personality::Tarvo2;
            else
                return fail(QStringLiteral("--personality: ardvik, movena или tarvo2, а не \"%1\"").arg(v));
        } else if (name == QLatin1String("--tarvo2")) {
            if (!flag())
                return false;
            o->personality = Personality::Tarvo2;
        } else if (name == QLatin1String("--device")) {
            if (!number(0, 65535, &n))
                return false;
            o->deviceNumber = std::uint16_t(n);
        } else if (name == QLatin1String("--type")) {
            if (!number(0, 255, &n))
                return false;
            o->typeByte = int(n);
        } else if (name == QLatin1String("--memory")) {
            if (!take(&o->memoryFile))
                return fail(QStringLiteral("у параметра --memory нет значения"));
        } else if (name == QLatin1String("--link")) {
            if (!take(&o->linkPath))
                return fail(QStringLiteral("у параметра --link нет значения"));
        } else if (name == QLatin1String("--no-reply")) {
            if (!selection(&o->noReply))
                return false;
        } else if (name == QLatin1String("--short-reply")) {
            if (!selection(&o->shortReply))
                return false;
        } else if (name == QLatin1String("--short-keep")) {
            if (!number(0, 1000, &n))
                return false;
            o->shortKeep = int(n);
        } else if (name == QLatin1String("--wrong-echo")) {
            if (!selection(&o->wrongEcho))
                return false;
        } else if (name == QLatin1String("--split-reply")) {
            if (!selection(&o->splitReply))
                return false;
        } else if (name == QLatin1String("--split-pieces")) {
            if (!number(2, 300, &n))
                return false;
            o->splitPieces = int(n);
        } else if (name == QLatin1String("--split-gap")) {
            if (!number(0, 10000, &n))
                return false;
            o->splitGapMs = int(n);
        } else if (name == QLatin1String("--surplus")) {
            if (!selection(&o->surplus))
                return false;
        } else if (name == QLatin1String("--surplus-bytes")) {
            if (!number(1, 1000, &n))
                return false;
            o->surplusBytes = int(n);
        } else if (name == QLatin1String("--garbage")) {
            if (!selection(&o->garbage))
                return false;
        } else if (name == QLatin1String("--garbage-bytes")) {
            if (!number(1, 1000, &n))
                return false;
            o->garbageBytes = int(n);
        } else if (name == QLatin1String("--hang-up-after")) {
            if (!number(0, 1'000'000'000, &n))
                return false;
            o->hangUpAfter = int(n);
        } else if (name == QLatin1String("--control-fail")) {
            QString v;
            if (!take(&v))
                return fail(QStringLiteral("у параметра --control-fail нет значения"));
            if (v == QLatin1String("begin"))
                o->controlFailure = ControlFailure::Begin;
            else if (v == QLatin1String("end"))
                o->controlFailure = ControlFailure::End;
            else if (v == QLatin1String("both"))
                o->controlFailure = ControlFailure::Both;
            else
                return fail(QStringLiteral("--control-fail: begin, end или both, а не \"%1\"").arg(v));
        } else if (name == QLatin1String("--wire-timing")) {
            if (!flag())
                return false;
            o->wireTiming = true;
        } else if (name == QLatin1String("--turnaround")) {
            if (!number(0, 60000, &n))
                return false;
            o->turnaroundMs = int(n);
        } else if (name == QLatin1String("--log-hex")) {
            if (!flag())
                return false;
            o->hexLog = true;
        } else if (name == QLatin1String("--interval")) {
            if (!number(0, 86400, &n))
                return false;
            o->measurementIntervalSec = int(n);
        } else if (name == QLatin1String("--no-initial-result")) {
            if (!flag())
                return false;
            o->measurementAtStart = false;
        } else if (name == QLatin1String("--calibration")) {
            if (!number(0, 255, &n))
                return false;
            o->calibration = std::uint8_t(n);
        } else if (name == QLatin1String("--long-7")) {
            if (!flag())
                return false;
            o->longCommand7 = true;
        } else {
            return fail(QStringLiteral("неизвестный параметр \"%1\" (список: --help)").arg(args[i]));
        }
    }
    return true;
}

QString helpText()
{
    return QStringLiteral(
        "ardvik-emulator - эмулятор анализатора на виртуальном последовательном порту.\n"
        "\n"
        "Программа создаёт псевдотерминал (виртуальный COM-порт) и отвечает на нём как\n"
        "анализатор: Ардвик/Мовена (для Конфигуратора) или Тарво-2 (для программы\n"
        "Тарво-2.Регистрация измерений). С ним можно учиться работе с программами и\n"
        "проверять их без прибора. Работает до Ctrl+C.\n"
        "\n"
        "Запуск:  ardvik-emulator [параметры]\n"
        "\n"
        "Прибор:\n"
        "  --personality ardvik|movena|tarvo2\n"
        "                 какой прибор изображать. ardvik (или movena, то же самое):\n"
        "                 память 34816 байт (команды 1, 2, 10, 11), управляющий байт (3),\n"
        "                 тип прибора (8), часы (12, 13). tarvo2: опрос результатов\n"
        "                 (команды 4, 6, 7, 9). По умолчанию ardvik.\n"
        "  --tarvo2       то же, что --personality tarvo2.\n"
        "  --device N     номер прибора 0..65535; на кадры с другим номером прибор молчит.\n"
        "                 По умолчанию 0.\n"
        "  --type N       байт типа прибора (ответ на команду 8), 0..255 или 0x..:\n"
        "                 1,2 - старый Ардвик; 3,5,7 / 4,6,8 - Мовена-47 / Мовена-48;\n"
        "                 10,12 / 11,13 - то же с разрешением доступа (управляющий байт);\n"
        "                 64,65 - Тарво, 66 - Тарво с разрешением доступа.\n"
        "                 По умолчанию: байт 2045 загруженного файла памяти, иначе 11.\n"
        "  --memory ФАЙЛ  загрузить память прибора из снимка .bin (34816 байт; короткий\n"
        "                 файл дополняется байтами FF). Без него память заполняется\n"
        "                 правдоподобным содержимым для данного типа: версия (2032..2045),\n"
        "                 шаблон печати (192..1229), внешняя индикация (180..187),\n"
        "                 таблицы последних измерений и блокнота.\n"
        "  --link ПУТЬ    создать ссылку ПУТЬ на порт (например /tmp/ttyARDVIK), чтобы\n"
        "                 программы открывали порт по постоянному имени. При выходе ссылка\n"
        "                 удаляется. Имя порта надо добавить в переменную ARDVIK_EXTRA_PORTS,\n"
        "                 чтобы программы показали его в списке портов.\n"
        "\n"
        "Тарво-2:\n"
        "  --interval С   новое измерение каждые С секунд (0 - только при запуске).\n"
        "                 Новое измерение помечено флагом (бит 11 ResultFlags) до\n"
        "                 подтверждения командой 9. По умолчанию 90.\n"
        "  --no-initial-result\n"
        "                 не делать измерения при запуске (первое - через --interval).\n"
        "  --calibration N  номер градуировки в результате, 0..255. По умолчанию 3.\n"
        "  --long-7       отвечать на команду 7 длинной формой (92 байта вместо 76).\n"
        "\n"
        "Неисправности (для проверки программ). Кадры, адресованные прибору, нумеруются\n"
        "с 1 по порядку прихода. СПИСОК кадров: K (один кадр), K-M (с K по M), K- (с K\n"
        "и далее), every:N (каждый N-й: N, 2N, ...), all (все); через запятую,\n"
        "например 3,10-12,every:50.\n"
        "  --no-reply СПИСОК     кадр \"потерян\": не выполняется, ответа нет.\n"
        "  --short-reply СПИСОК  ответ обрывается: приходят только первые байты.\n"
        "  --short-keep N        сколько байт оставить в оборванном ответе\n"
        "                        (по умолчанию половина ответа с округлением вверх).\n"
        "  --wrong-echo СПИСОК   в эхе адреса искажён последний байт (для команд 1, 2 -\n"
        "                        первый байт эха данных); у ответа команд 10, 11 эха нет.\n"
        "  --split-reply СПИСОК  ответ приходит частями (в пределах тайм-аутов программ).\n"
        "  --split-pieces N      число частей, по умолчанию 2.\n"
        "  --split-gap МС        пауза между частями в мс, по умолчанию 20.\n"
        "  --surplus СПИСОК      после ответа лишние байты.\n"
        "  --surplus-bytes N     сколько лишних байт, по умолчанию 3.\n"
        "  --garbage СПИСОК      перед ответом мусорные байты (помеха на линии).\n"
        "  --garbage-bytes N     сколько мусорных байт, по умолчанию 2.\n"
        "  --hang-up-after K     после K кадров \"выдернуть кабель\": при приходе кадра K+1\n"
        "                        порт закрывается, программа видит ошибку порта, эмулятор\n"
        "                        завершается. 0 - при первом же кадре.\n"
        "  --control-fail begin|end|both\n"
        "                 неверный ответ на управляющий байт (команда 3): begin - на\n"
        "                 начало доступа (байт C0+N), end - на конец доступа, both - на оба.\n"
        "                 Без этого параметра доступ всегда разрешается.\n"
        "\n"
        "Время:\n"
        "  --wire-timing  имитировать скорость линии 9600 бод (11 бит на символ, около\n"
        "                 1,15 мс на байт) для запроса и ответа. Без него прибор отвечает\n"
        "                 сразу.\n"
        "  --turnaround МС  пауза прибора между концом запроса и началом ответа, мс.\n"
        "\n"
        "Журнал:\n"
        "  --log-hex      печатать каждый принятый кадр и каждый ответ в шестнадцатеричном\n"
        "                 виде (-> запрос, <- ответ).\n"
        "  -h, --help     эта справка.\n"
        "\n"
        "Значения можно писать и через знак равенства: --device=5.\n"
        "\n"
        "Примеры:\n"
        "  ardvik-emulator --link /tmp/ttyARDVIK --device 5 --type 11 --log-hex\n"
        "      Мовена-48 с номером 5 на порту /tmp/ttyARDVIK, с журналом обмена.\n"
        "  ardvik-emulator --link /tmp/ttyARDVIK --memory snapshot.bin\n"
        "      прибор с памятью из сохранённого снимка.\n"
        "  ardvik-emulator --tarvo2 --link /tmp/ttyTARVO --device 1 --interval 30\n"
        "      Тарво-2 с номером 1, новое измерение каждые 30 секунд.\n"
        "  ardvik-emulator --link /tmp/ttyARDVIK --no-reply every:100 --wire-timing\n"
        "      каждый сотый кадр без ответа, скорость как у настоящей линии.\n"
        "  ardvik-emulator --link /tmp/ttyARDVIK --hang-up-after 500\n"
        "      обрыв связи посреди чтения памяти.\n"
        "\n"
        "Чтобы программы увидели порт:\n"
        "  export ARDVIK_EXTRA_PORTS=/tmp/ttyARDVIK\n");
}

}  // namespace emu
