/*
 * Turns the argument list into a checked set of arguments or a Russian error message, and holds
 * the help text. Parsing has two halves: a loop picks out the command and sorts what follows into
 * options and plain names, then a switch checks how many names the command needs and copies them
 * into the port, device and file fields. The command has to come before its own options and names,
 * because the option check depends on it. Callers must look at ok first, then at help and version,
 * since those two return early with the other arguments unfinished.
 */
#include "Arguments.h"

#include "ProgramVersion.h"

#include <optional>

namespace cli {

namespace {

// Also the largest value that fits the std::uint16_t to which the device commands cast the number,
// so raising it would make numbers wrap there.
constexpr int kMaxDevice = 65535;
constexpr int kMaxTimeoutMs = 10000;

// One row of the command table. The name is matched whole and case-sensitively, so "Scan" is not
// accepted for "scan".
struct CommandName {
    const char* name;
    Command command;
};
// "archive" is absent because that subcommand parses its own arguments; if it reached this parser
// it would be refused as unknown.
const CommandName kCommands[] = {
    {"scan", Command::Scan},       {"info", Command::Info},         {"backup", Command::Backup},
    {"clock", Command::Clock},     {"template", Command::Template}, {"indication", Command::Indication},
    {"restore", Command::Restore}, {"diff", Command::Diff},
};

// Reads a decimal number and accepts it only within lo..hi, both ends included. With 0 and 65535,
// "65535" gives 65535, while "65536" gives nullopt.
std::optional<int> number(const QString& text, int lo, int hi)
{
    // The flag is needed because toInt() returns 0 on failure, and 0 is a valid device number.
    // Empty text, "12a" and "0x10" all end up here as failures.
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// Options each command takes; anything else is refused.
QStringList optionsOf(Command c)
{
    // A new option has to be added here as well as in the chain of parseArguments(), or it is
    // refused before the chain sees it. --json, --help and --version are missing because they are
    // handled before this list is consulted.
    switch (c) {
    case Command::Scan: return {"--from", "--to", "--timeout"};
    case Command::Backup: return {"--all", "--dir", "--from", "--to", "--timeout"};
    case Command::Clock: return {"--set"};
    case Command::Template:
    case Command::Indication: return {"--get", "--put"};
    case Command::Restore:
    case Command::Diff: return {"--force"};
    // Info comes here: it has no options of its own.
    default: return {};
    }
}

// Lists the switches that stand alone; everything else counts as taking a value. A new switch
// without a value must be named here, or it would swallow the argument after it.
bool takesValue(const QString& option)
{
    return option != QLatin1String("--all") && option != QLatin1String("--set") && option != QLatin1String("--force");
}

}  // namespace

// For "backup COM1 5 --dir shots" the loop leaves the names {COM1, 5} and folder "shots"; the
// switch then sets device 5, and the port is taken from the first name at the end.
ParseResult parseArguments(const QStringList& args)
{
    ParseResult r;
    // Returns a copy of r, so that a check can refuse with a single return statement. The copy
    // still carries the arguments read so far, which mean nothing when ok is false.
    auto fail = [&](const QString& why) {
        r.ok = false;
        r.error = why;
        return r;
    };
    // A reference into the result, so whatever is stored through it goes out with r.
    Arguments& a = r.arguments;
    QStringList positional;
    // Kept apart from a.command, which starts as Scan and so cannot tell "scan" from no command at
    // all.
    std::optional<Command> command;
    bool optionsEnded = false;  // after "--" every argument is a name (a file called "--x.bin")
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        // Only the first "--" is dropped; a second one is already past the end of the options and
        // counts as a name.
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Answers at once, before names are counted or the range is compared, so "scan --help"
        // works without a port. An error in an earlier argument is still reported first.
        if (!optionsEnded && (arg == QLatin1String("-h") || arg == QLatin1String("--help"))) {
            r.ok = true;
            r.help = true;
            return r;
        }
        if (!optionsEnded && arg == QLatin1String("--version")) {
            r.ok = true;
            r.version = true;
            return r;
        }
        // Taken before the command check, so it may stand on either side of the command.
        if (!optionsEnded && arg == QLatin1String("--json")) {
            a.json = true;
            continue;
        }
        // Only a double dash makes an option. A single-dash word such as "-1" is a name, and as a
        // device number it fails the range check later.
        if (optionsEnded || !arg.startsWith(QLatin1String("--"))) {
            // The first name is the command, also after "--"; later names are collected and
            // interpreted once their number is known.
            if (!command) {
                for (const CommandName& c : kCommands)
                    if (arg == QLatin1String(c.name))
                        command = c.command;
                if (!command)
                    return fail(QStringLiteral("неизвестная команда «%1»").arg(arg));
                a.command = *command;
            } else {
                positional << arg;
            }
            continue;
        }
        // Without a command there is no list to check the option against, so "--from 3 scan" is
        // refused.
        if (!command)
            return fail(QStringLiteral("сначала нужна команда, затем параметр %1").arg(arg));
        QString value;
        bool hasValue = false;
        // Splits at the first '=' only: "--get=a=b.prn" gives the option --get and the value
        // "a=b.prn". Names never get here, so a '=' in a plain file name is left alone.
        if (arg.contains('=')) {
            value = arg.mid(arg.indexOf('=') + 1);
            arg = arg.left(arg.indexOf('='));
            hasValue = true;
        }
        // Runs after the split, because the list holds bare option names.
        if (!optionsOf(*command).contains(arg))
            return fail(QStringLiteral("параметр %1 не относится к этой команде").arg(arg));
        if (takesValue(arg) && !hasValue) {
            if (i + 1 >= args.size())
                return fail(QStringLiteral("у параметра %1 нет значения").arg(arg));
            // Steps over the value so the loop does not read it again as a name. It is taken as it
            // stands, even if it begins with dashes.
            value = args[++i];
        } else if (!takesValue(arg) && hasValue) {
            // Refuses forms such as "--all=1" instead of silently ignoring the value.
            return fail(QStringLiteral("параметр %1 не принимает значения").arg(arg));
        }
        // Both ends share one range check; the conditional below picks the field. When an option
        // is repeated, the last value stands.
        if (arg == QLatin1String("--from") || arg == QLatin1String("--to")) {
            const auto n = number(value, 0, kMaxDevice);
            if (!n)
                return fail(
                    QStringLiteral("%1: номер прибора от 0 до %2, а не «%3»").arg(arg).arg(kMaxDevice).arg(value));
            (arg == QLatin1String("--from") ? a.from : a.to) = *n;
        } else if (arg == QLatin1String("--timeout")) {
            // The lower limit is 1, so a time-out of zero is refused.
            const auto n = number(value, 1, kMaxTimeoutMs);
            if (!n)
                return fail(QStringLiteral("--timeout: время ожидания от 1 до %1 мс, а не «%2»")
                                .arg(kMaxTimeoutMs)
                                .arg(value));
            a.timeoutMs = *n;
        } else if (arg == QLatin1String("--all")) {
            a.all = true;
        } else if (arg == QLatin1String("--dir")) {
            a.folder = value;
        } else if (arg == QLatin1String("--set")) {
            a.set = true;
        } else if (arg == QLatin1String("--force")) {
            a.force = true;
        } else if (arg == QLatin1String("--get") || arg == QLatin1String("--put")) {
            // Refuses --get together with --put, and also either of them given twice, since both
            // fill the same file field.
            if (a.direction != Direction::None)
                return fail(QStringLiteral("нужно одно из --get и --put"));
            a.direction = arg == QLatin1String("--get") ? Direction::Get : Direction::Put;
            a.file = value;
        }
    }
    if (!command)
        return fail(QStringLiteral("не указана команда"));
    // Compared only after the loop because the options may come in either order. The defaults take
    // part: "--from 300" alone is refused, as --to is still 255.
    if (a.from > a.to)
        return fail(QStringLiteral("--from %1 больше, чем --to %2").arg(a.from).arg(a.to));

    // Checks the number of names, both limits included, and leaves a usage line in r.error. It
    // does not touch r.ok, which is still false at this point.
    auto need = [&](int least, int most, const QString& usage) -> bool {
        if (positional.size() < least || positional.size() > most) {
            r.error = QStringLiteral("нужно: ardvik-cli %1").arg(usage);
            return false;
        }
        return true;
    };
    // Reads the device number from the name at the given position. The position must exist, so
    // each call stands behind need() and && stops it when names are missing.
    auto device = [&](int at) -> bool {
        const auto n = number(positional[at], 0, kMaxDevice);
        if (!n) {
            r.error = QStringLiteral("номер прибора от 0 до %1, а не «%2»").arg(kMaxDevice).arg(positional[at]);
            return false;
        }
        a.device = *n;
        return true;
    };
    bool ok = true;
    switch (a.command) {
    case Command::Scan: ok = need(1, 1, QStringLiteral("scan ПОРТ [--from N] [--to M] [--timeout МС]")); break;
    case Command::Info: ok = need(2, 2, QStringLiteral("info ПОРТ ПРИБОР")) && device(1); break;
    // With --all the port is the only name, as every analyser found is backed up; otherwise a
    // device is required and a snapshot file may follow.
    case Command::Backup:
        if (a.all)
            ok = need(1, 1, QStringLiteral("backup ПОРТ --all [--dir ПАПКА]"));
        else
            ok = need(2, 3, QStringLiteral("backup ПОРТ ПРИБОР [ФАЙЛ.bin | --dir ПАПКА]")) && device(1);
        // A third name and --dir would both say where the snapshot goes, so one has to be dropped.
        // An empty "--dir=" counts as not given.
        if (ok && positional.size() == 3 && !a.folder.isEmpty()) {
            r.error = QStringLiteral("укажите либо файл снимка, либо --dir ПАПКА, а не оба");
            ok = false;
        }
        if (ok && positional.size() == 3)
            a.file = positional[2];
        break;
    case Command::Clock: ok = need(2, 2, QStringLiteral("clock ПОРТ ПРИБОР [--set]")) && device(1); break;
    case Command::Template:
    case Command::Indication: {
        const QString usage = a.command == Command::Template
            ? QStringLiteral("template ПОРТ ПРИБОР --get ФАЙЛ.prn | --put ФАЙЛ.prn")
            : QStringLiteral("indication ПОРТ ПРИБОР --get ФАЙЛ.ind | --put ФАЙЛ.ind");
        ok = need(2, 2, usage) && device(1);
        // need() counts names only, so the missing direction is caught here. The empty file
        // catches "--get=", which passes the loop as an option with a value.
        if (ok && (a.direction == Direction::None || a.file.isEmpty())) {
            r.error = QStringLiteral("нужно: ardvik-cli %1").arg(usage);
            ok = false;
        }
        break;
    }
    case Command::Restore:
        ok = need(3, 3, QStringLiteral("restore ПОРТ ПРИБОР ФАЙЛ.bin [--force]")) && device(1);
        if (ok)
            a.file = positional[2];
        break;
    // Both names are files here and no device is involved, which is why the port assignment below
    // leaves this command out.
    case Command::Diff:
        ok = need(2, 2, QStringLiteral("diff A.bin B.bin [--force]"));
        if (ok) {
            a.file = positional[0];
            a.secondFile = positional[1];
        }
        break;
    }
    // The error text was already set by whichever check failed.
    if (!ok)
        return r;
    // The first name exists by now: every other command has passed need() with at least one.
    if (a.command != Command::Diff)
        a.port = positional[0];
    // Set only after all checks, so each earlier way out, except help and version, reports
    // failure.
    r.ok = true;
    return r;
}

QString helpText()
{
    return QStringLiteral("ardvik-cli - обслуживание анализаторов Ардвик, Мовена и Тарво из командной\n"
                          "строки: поиск приборов на линии, сведения о приборе, полные снимки памяти (в\n"
                          "том числе всех приборов линии сразу), часы, шаблон печати, внешняя индикация,\n"
                          "восстановление из снимка и сравнение двух снимков. Делает то же, что\n"
                          "Конфигуратор, теми же командами и с теми же проверками. Кроме того - архив\n"
                          "измерений Tarvo2 (команда archive).\n"
                          "\n"
                          "Запуск:  ardvik-cli КОМАНДА [параметры]\n"
                          "\n"
                          "ПОРТ - последовательный порт (/dev/ttyUSB0, /dev/ttyS0, COM1); ПРИБОР - номер\n"
                          "прибора 0..65535, как в поле «Прибор» Конфигуратора.\n"
                          "\n"
                          "Команды:\n"
                          "  scan ПОРТ [--from N] [--to M] [--timeout МС]\n"
                          "      найти приборы на линии: опросить номера от N до M (по умолчанию 0..255)\n"
                          "      и показать для каждого ответившего номер, байт типа, класс модели,\n"
                          "      модель и версию. Каждый номер ждёт ответа МС миллисекунд (по умолчанию 40:\n"
                          "      ответ прибора на 9600 бод приходит быстрее).\n"
                          "  info ПОРТ ПРИБОР\n"
                          "      тип, класс модели, версия и время в приборе.\n"
                          "  backup ПОРТ ПРИБОР [ФАЙЛ.bin | --dir ПАПКА]\n"
                          "      полный снимок памяти прибора в файл (сначала читаются часы). Без имени\n"
                          "      файл называется так же, как предлагает Конфигуратор: номер_год-месяц-\n"
                          "      день_час-минута.bin, например 5_2026-3-7_9-5.bin, в ПАПКЕ (по умолчанию\n"
                          "      текущей). Если такой файл уже есть, к имени добавляется _2, _3 и т. д.:\n"
                          "      прежний снимок никогда не заменяется.\n"
                          "  backup ПОРТ --all [--dir ПАПКА] [--from N] [--to M] [--timeout МС]\n"
                          "      найти все приборы на линии (как scan) и снять снимок каждого, по файлу на\n"
                          "      прибор, в ПАПКУ (по умолчанию текущую).\n"
                          "  clock ПОРТ ПРИБОР [--set]\n"
                          "      показать время в приборе; с --set - установить его по часам компьютера.\n"
                          "  template ПОРТ ПРИБОР --get ФАЙЛ.prn | --put ФАЙЛ.prn\n"
                          "      шаблон печати: прочитать из прибора в файл или записать из файла в прибор.\n"
                          "  indication ПОРТ ПРИБОР --get ФАЙЛ.ind | --put ФАЙЛ.ind\n"
                          "      внешняя индикация: прочитать в файл или записать из файла.\n"
                          "  restore ПОРТ ПРИБОР ФАЙЛ.bin\n"
                          "      записать в прибор из снимка шаблон печати и внешнюю индикацию (только то,\n"
                          "      что записывает и Конфигуратор), затем прочитать их обратно и сравнить.\n"
                          "      Снимок другой модели не принимается. Версия, тип и таблицы не пишутся.\n"
                          "      Ctrl+C во время записи дописывает начатую область (шаблон или индикацию)\n"
                          "      до конца; повторное Ctrl+C прерывает сразу, и программа называет\n"
                          "      недописанную область: тогда restore нужно запустить снова.\n"
                          "  diff A.bin B.bin\n"
                          "      сравнить два снимка: версия и тип, шаблон печати по строкам, внешние\n"
                          "      индикаторы, записи таблиц измерений и блокнота, остальные байты.\n"
                          "      Снимок - файл ровно 34 816 байт; файл другого размера diff и restore\n"
                          "      принимают только с --force.\n"
                          "  archive КОМАНДА [параметры]\n"
                          "      архив измерений Tarvo2: найти измерения (query), добавить старые\n"
                          "      журналы (import), отправить на сервер лаборатории (push); подробно -\n"
                          "      ardvik-cli archive --help.\n"
                          "\n"
                          "Общие параметры:\n"
                          "  --json         результат - на стандартный вывод в виде JSON (сообщения и ход\n"
                          "                 работы по-прежнему на стандартный поток ошибок). Объект\n"
                          "                 выводится всегда, также при ошибке и Ctrl+C: \"failed\" -\n"
                          "                 список {device, error}, \"interrupted\", \"exit\"; числа в\n"
                          "                 значениях - с десятичной точкой.\n"
                          "  -h, --help     эта справка.\n"
                          "  --version      версия программы.\n"
                          "  --             дальше только имена (файл, имя которого начинается с «--»).\n"
                          "\n"
                          "Ход работы выводится на стандартный поток ошибок: в терминале - процент и\n"
                          "оставшееся время, иначе - строка на каждый шаг. Ctrl+C останавливает обмен:\n"
                          "порт закрывается, недописанный файл не остаётся, прибору с разрешением\n"
                          "доступа доступ закрывается.\n"
                          "\n"
                          "Код завершения:\n"
                          "  0    успешно;\n"
                          "  1    прибор или линия: порт не открылся, прибор не отвечает, версия прибора\n"
                          "       не поддерживает действие, обмен прерван, проверка не прошла;\n"
                          "  2    ошибка в командной строке или в файле (не читается, не пишется, снимок\n"
                          "       другой модели);\n"
                          "  130  остановлено по Ctrl+C.\n"
                          "\n"
                          "Примеры:\n"
                          "  ardvik-cli scan /dev/ttyUSB0\n"
                          "  ardvik-cli backup /dev/ttyUSB0 --all --dir ~/снимки/цех-2\n"
                          "  ardvik-cli info /dev/ttyUSB0 5\n"
                          "  ardvik-cli clock /dev/ttyUSB0 5 --set\n"
                          "  ardvik-cli template /dev/ttyUSB0 5 --get чек.prn\n"
                          "  ardvik-cli restore /dev/ttyUSB0 7 5_2026-3-7_9-5.bin\n"
                          "  ardvik-cli diff вчера.bin сегодня.bin\n");
}

QString VersionText()
{
    return ardvik::versionLine(QStringLiteral("ardvik-cli"));
}

}  // namespace cli
