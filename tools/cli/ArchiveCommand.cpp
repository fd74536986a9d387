/*
 * Runs the archive subcommand of the command-line tool. The argument list is parsed into one
 * record, which the run then acts on: it finds the settings file, picks the laboratory server or
 * opens the station's archive file, and goes through one branch per action until one returns an
 * exit code. Results go to standard output and complaints to standard error, so a redirected
 * export holds only data. The parser's checks are preconditions for the run: the server switch is
 * accepted only for a search or a check, which is why the other actions use the station archive
 * without testing the pointer.
 */
#include "ArchiveCommand.h"
#include "CliLog.h"

#include "ArchiveExport.h"
#include "ArchiveSettings.h"
#include "ArchiveVerify.h"
#include "IniPlus.h"
#include "LabServer.h"
#include "StationArchive.h"
#include "Reporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace cli {

namespace {

// Parse fills this once and RunArchive only reads it. The fields can be relied on only when help
// is false and error is empty, because Parse returns at the first bad argument and leaves the rest
// at their defaults.
struct ArchiveArguments {
    QString action;  // query, import, push, history, void, verify
    QString key;     // history, void
    QString reason;  // void
    // Used by query alone; verify builds its own filter, so that no option can narrow a check.
    archive::ArchiveFilter filter;
    bool csv = false;
    bool json = false;
    bool cStyle = false;  // --csv-c: ',' and '.'
    bool longCsv = false; // --csv-long: one line per value
    // The lab server takes the place of the station file; Parse refuses it together with a
    // non-empty db.
    bool server = false;
    QString db;
    QString ini;
    // The name given for an import. Empty means that it comes from the settings and that the
    // archive's own station names are checked first.
    QString station;
    QStringList journals;
    bool help = false;
    // Message for the user, empty when the arguments are good. It is the only sign of a parse
    // failure.
    QString error;
};

// The formats are tried in turn and the first valid date wins. A text that fits neither, or names
// a day the calendar lacks, gives a null QDate, which the caller must test with isValid().
QDate ParseDay(const QString& text)
{
    for (const QString& f : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd.MM.yyyy")}) {
        const QDate d = QDate::fromString(text, f);
        if (d.isValid())
            return d;
    }
    return {};
}

// Options are matched together with the action, so an option of another action falls through to
// the unknown-parameter error instead of being ignored: "import --csv" is refused. Checks that
// need the whole line, such as conflicts and missing values, wait until the loop is over.
ArchiveArguments Parse(const QStringList& args)
{
    ArchiveArguments a;
    if (args.isEmpty()) {
        a.error = QStringLiteral("не указано действие: query, import, push, history, void или verify");
        return a;
    }
    a.action = args.first();
    if (a.action == QStringLiteral("--help") || a.action == QStringLiteral("-h")) {
        a.help = true;
        return a;
    }
    // Each action listed here needs its own branch in RunArchive, except push, which is what
    // remains after the other branches.
    static const QStringList kActions = {QStringLiteral("query"), QStringLiteral("import"), QStringLiteral("push"),
                                         QStringLiteral("history"), QStringLiteral("void"), QStringLiteral("verify")};
    if (!kActions.contains(a.action)) {
        a.error = QStringLiteral("неизвестное действие «%1»: query, import, push, history, void или verify").arg(a.action);
        return a;
    }
    const bool query = a.action == QStringLiteral("query");
    const bool ofRow = a.action == QStringLiteral("history") || a.action == QStringLiteral("void");
    for (int i = 1; i < args.size(); ++i) {
        const QString& o = args[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again. With query --sample A1 --csv, i goes from 1 to 2 here and the loop
        // resumes at 3. The value is taken whatever it looks like, even with leading dashes. On
        // false the error is already set and the caller has to return.
        auto value = [&](QString* out) {
            if (i + 1 >= args.size()) {
                a.error = QStringLiteral("после %1 нужно значение").arg(o);
                return false;
            }
            *out = args[++i];
            return true;
        };
        QString v;
        if (o == QStringLiteral("--help") || o == QStringLiteral("-h")) {
            // Parsing goes on after this, and a later argument may still set an error; RunArchive
            // looks at help first, so the help text wins.
            a.help = true;
        } else if (o == QStringLiteral("--db")) {
            if (!value(&a.db))
                return a;
        } else if (o == QStringLiteral("--ini")) {
            if (!value(&a.ini))
                return a;
        } else if (o == QStringLiteral("--station") && (query || a.action == QStringLiteral("import"))) {
            if (!value(&v))
                return a;
            // Import reads the first of these and query the second, so one option serves both.
            a.station = v;
            a.filter.station = v;
        } else if (query && o == QStringLiteral("--sample")) {
            if (!value(&a.filter.sample))
                return a;
        } else if (query && o == QStringLiteral("--exact")) {
            a.filter.exact = true;
        } else if (query && (o == QStringLiteral("--from") || o == QStringLiteral("--to"))) {
            if (!value(&v))
                return a;
            const QDate d = ParseDay(v);
            if (!d.isValid()) {
                a.error = QStringLiteral("дата «%1» после %2 не читается: нужно ГГГГ-ММ-ДД или ДД.ММ.ГГГГ").arg(v, o);
                return a;
            }
            (o == QStringLiteral("--from") ? a.filter.from : a.filter.to) = d;
        } else if (query && o == QStringLiteral("--csv")) {
            // The two variants below set csv as well, so the single test against --json after the
            // loop covers all three forms.
            a.csv = true;
        } else if (query && o == QStringLiteral("--csv-c")) {
            a.csv = true;
            a.cStyle = true;
        } else if (query && o == QStringLiteral("--csv-long")) {
            a.csv = true;
            a.longCsv = true;
        } else if ((query || a.action == QStringLiteral("history")) && o == QStringLiteral("--json")) {
            a.json = true;
        } else if (query && o == QStringLiteral("--with-void")) {
            a.filter.withVoid = true;
        } else if (a.action == QStringLiteral("void") && o == QStringLiteral("--reason")) {
            if (!value(&a.reason))
                return a;
        } else if (ofRow && !o.startsWith(QStringLiteral("--")) && a.key.isEmpty()) {
            // Only the first bare word becomes the key. A second one fails the isEmpty() test and
            // ends as an unknown parameter, so a key typed with a space in it is not cut short
            // silently.
            a.key = o;
        } else if ((query || a.action == QStringLiteral("verify")) && o == QStringLiteral("--server")) {
            a.server = true;
        } else if (query && o == QStringLiteral("--device")) {
            if (!value(&v))
                return a;
            bool ok = false;
            // A text such as 7x leaves ok false, while -1 and 70000 convert well and are stopped
            // by the range test; 0 and 65535 both pass.
            a.filter.device = v.toInt(&ok);
            if (!ok || a.filter.device < 0 || a.filter.device > 65535) {
                a.error = QStringLiteral("номер прибора «%1» должен быть числом 0..65535").arg(v);
                return a;
            }
        } else if (a.action == QStringLiteral("import") && !o.startsWith(QStringLiteral("--"))) {
            // Any number of files, imported later in the order given.
            a.journals << o;
        } else {
            a.error = QStringLiteral("неизвестный параметр «%1» для archive %2").arg(o, a.action);
            return a;
        }
    }
    // One chain, so only the first problem found is reported. Missing operands are forgiven when
    // help was asked for. A reason of blanks alone counts as missing, and equal --from and --to
    // dates pass, which makes a search of one day.
    if (a.csv && a.json)
        a.error = QStringLiteral("--csv и --json вместе не бывают: выберите одно");
    else if (a.server && !a.db.isEmpty())
        a.error = QStringLiteral("--db и --server вместе не бывают: выберите одно");
    else if (a.action == QStringLiteral("import") && a.journals.isEmpty() && !a.help)
        a.error = QStringLiteral("не указан ни один файл журнала");
    else if (ofRow && a.key.isEmpty() && !a.help)
        a.error = QStringLiteral("не указан ключ измерения (столбец «Ключ» в выгрузке)");
    else if (a.action == QStringLiteral("void") && a.reason.trimmed().isEmpty() && !a.help)
        a.error = QStringLiteral("не указана причина: --reason ТЕКСТ");
    else if (a.filter.from.isValid() && a.filter.to.isValid() && a.filter.from > a.filter.to)
        a.error = QStringLiteral("дата --from позже даты --to");
    return a;
}

// Tarvo2's settings file as Tarvo2 finds it: the per-user one, else the one beside the programs,
// else the installed default (for the column captions).
QString SettingsPath(const QString& given)
{
    // A path given by the user is returned unchecked. RunArchive tests that it exists, so a
    // mistyped name is reported rather than replaced by another settings file.
    if (!given.isEmpty())
        return given;
    const QString user = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                             .filePath(QStringLiteral("Tarvo2/Tarvo2.Ini"));
    if (QFileInfo::exists(user))
        return user;
    // The order matters: a file beside the programs hides the installed default. cleanPath takes
    // the ".." out of the second candidate, as the path may be shown in messages.
    const QDir programs(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {programs.filePath(QStringLiteral("Tarvo2.Ini")),
                                     programs.filePath(QStringLiteral("../share/tarvo2/Tarvo2.Ini"))})
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    // Empty means no settings file at all, which RunArchive treats as empty settings and not as a
    // failure.
    return {};
}

// Writes by byte count, so the data need not end in a zero. The flush after each call keeps
// results and errors in the order they were made when both streams go to one terminal.
void Print(std::FILE* f, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f);
    std::fflush(f);
}

// Only prints: the caller still chooses the exit code. It also carries warnings after which the
// run continues.
void Error(const QString& text)
{
    Print(stderr, ConsoleBytes(QStringLiteral("ardvik-cli: %1\n").arg(text)));
}

// One line per measurement, then the total, which is printed for an empty result too, so a search
// that found nothing still answers.
QString TextTable(const std::vector<archive::ArchiveRow>& rows)
{
    QString out;
    for (const archive::ArchiveRow& r : rows) {
        QStringList values;
        for (const archive::ArchiveValue& v : r.values)
            values << QStringLiteral("%1=%2").arg(v.caption, v.text);
        // All texts go into a single arg() call, which replaces the markers in one pass. Chained
        // calls would take a "%1" typed in a sample name for a marker.
        out += QStringLiteral("%1  %2  %3  %4%5\n")
                   .arg(r.capturedAt.isValid() ? r.capturedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                               : QStringLiteral("—"),
                        r.station, r.sample, values.join(QStringLiteral("; ")),
                        r.voidReason.isEmpty() ? QString()
                                               : QStringLiteral("  [недействительно: %1]").arg(r.voidReason));
    }
    out += QStringLiteral("Найдено измерений: %1\n").arg(rows.size());
    return out;
}

}  // namespace

// The text is fixed and not derived from Parse, so a changed option has to be changed here too.
// The part on the password and certificate files differs by platform and exists in two versions to
// keep in step.
QString ArchiveHelpText()
{
    return QStringLiteral(
        "ardvik-cli archive - архив измерений Tarvo2 (файл станции и сервер лаборатории).\n"
        "\n"
        "  archive query [--sample ТЕКСТ] [--exact] [--from ДАТА] [--to ДАТА] [--station ИМЯ]\n"
        "                [--device N] [--csv | --csv-c | --csv-long | --json]\n"
        "                [--with-void] [--db ФАЙЛ | --server]\n"
        "      найти измерения: проба, начинающаяся с ТЕКСТА (с --exact - равная ему),\n"
        "      без учёта регистра; даты ГГГГ-ММ-ДД или ДД.ММ.ГГГГ включительно. --csv - для\n"
        "      таблицы (UTF-8 с BOM, ';', десятичная запятая, даты ДД.ММ.ГГГГ ЧЧ:ММ:СС),\n"
        "      --csv-c - ',', точка и даты ISO 8601 со смещением от UTC, --csv-long - по\n"
        "      строке на значение для LIMS (как --csv-c), --json - список измерений.\n"
        "      Столбцы CSV всегда одни и те же; текст, начинающийся с = + - @, выводится\n"
        "      с ' впереди. Ищет в архиве станции, в другом файле (--db) или на сервере\n"
        "      лаборатории (--server); файл архива только читается.\n"
        "  archive import ЖУРНАЛ.txt... [--db ФАЙЛ] [--station ИМЯ]\n"
        "      добавить измерения из файлов журнала; уже известные не повторяются,\n"
        "      введённое название пробы не заменяется пустым, изменения перечисляются.\n"
        "      Журнал другой станции, чем в архиве, добавляется только с --station.\n"
        "      Файл, который не журнал, и повреждённый файл не добавляются ни одной\n"
        "      строкой; оборванная строка и строка со значением не числом пропускаются\n"
        "      с сообщением.\n"
        "  archive push [--db ФАЙЛ]\n"
        "      отправить на сервер лаборатории всё, что ещё не отправлено. Строки, которые\n"
        "      сервер отклонил, перечисляются с его причиной (код выхода 1); они уйдут\n"
        "      снова, когда изменятся на станции.\n"
        "  archive history КЛЮЧ [--json] [--db ФАЙЛ]\n"
        "      история измерения: каждое изменение (было, стало, когда, кто, где, почему).\n"
        "  archive void КЛЮЧ --reason ТЕКСТ [--db ФАЙЛ]\n"
        "      признать измерение недействительным (оно остаётся в архиве и в истории;\n"
        "      archive query показывает такие только с --with-void).\n"
        "  archive verify [--db ФАЙЛ | --server]\n"
        "      проверить, что каждое измерение осталось таким, каким принято: хеш\n"
        "      содержимого по ячейкам, значения по ячейкам, ключ строки журнала по\n"
        "      станции и содержимому. Несовпадения перечисляются (код выхода 1).\n"
        "\n"
        "Сервер и имя станции берутся из раздела [Archive] файла Tarvo2.Ini (--ini ФАЙЛ -\n"
#ifdef Q_OS_WIN
        // Where libpq on Windows keeps its files: the user's application data folder.
        "другой файл); пароль - из %APPDATA%\\postgresql\\pgpass.conf или переменной\n"
        "PGPASSWORD. Соединение - TLS с проверкой сертификата сервера:\n"
        "SslMode=verify-full (по умолчанию), require или disable (без шифрования),\n"
        "SslRootCert - сертификат центра сертификации лаборатории (по умолчанию\n"
        "%APPDATA%\\postgresql\\root.crt).\n"
#else
        "другой файл); пароль - из ~/.pgpass (права 600) или переменной PGPASSWORD.\n"
        "Соединение - TLS с проверкой сертификата сервера: SslMode=verify-full (по\n"
        "умолчанию), require или disable (без шифрования), SslRootCert - сертификат\n"
        "центра сертификации лаборатории (по умолчанию ~/.postgresql/root.crt).\n"
#endif
        "Коды выхода: 0 - успех, 1 - архив или сервер не справились, 2 - ошибка в\n"
        "параметрах.\n");
}

// Returns the process exit code. The order is: arguments, settings, server or archive file, then
// the action. Usage errors found in the first steps therefore end the run before an archive is
// opened.
int RunArchive(const QStringList& args)
{
    const ArchiveArguments a = Parse(args);
    // Tested before the error, so "query --help --bogus" prints the help and succeeds. An unknown
    // action followed by --help is still an error, since Parse stops at the action.
    if (a.help) {
        Print(stdout, ConsoleBytes(ArchiveHelpText()));
        return ExitOk;
    }
    if (!a.error.isEmpty()) {
        Print(stderr, ConsoleBytes(QStringLiteral("ardvik-cli: %1\nСправка: ardvik-cli archive --help\n").arg(a.error)));
        return ExitUsage;
    }
    const QString iniPath = SettingsPath(a.ini);
    // Only a file named with --ini must exist; the automatic search may find nothing.
    if (!a.ini.isEmpty() && !QFileInfo::exists(a.ini)) {
        Error(QStringLiteral("нет файла настроек «%1»").arg(QDir::toNativeSeparators(a.ini)));
        return ExitUsage;
    }
    // With empty settings a search of the station file still works; what needs a server host is
    // refused further on.
    const TIniPlus ini = iniPath.isEmpty() ? TIniPlus::FromBytes({}) : TIniPlus(iniPath);
    const archive::ServerSettings server = archive::ReadServerSettings(ini);

    if (a.server) {
        if (!server.Configured()) {
            Error(QStringLiteral("сервер архива не задан: раздел [Archive], ключ Host в файле %1")
                      .arg(iniPath.isEmpty() ? QStringLiteral("Tarvo2.Ini") : QDir::toNativeSeparators(iniPath)));
            return ExitUsage;
        }
        // The warning does not stop the run: the connection is still tried with the settings as
        // given.
        if (const QString warning = archive::SslWarning(server); !warning.isEmpty())
            Error(warning);
    }
    const QString dbPath = a.db.isEmpty() ? archive::DefaultArchivePath() : a.db;
    // Stays null with --server. Only query and verify can come with that switch, and both test
    // a.server before they touch this pointer.
    std::unique_ptr<archive::StationArchive> station;
    if (!a.server) {
        const bool reading = a.action == QStringLiteral("query") || a.action == QStringLiteral("history")
                             || a.action == QStringLiteral("verify");
        // The actions that need existing measurements stop here when the file is absent. Import
        // and push go on to Open without this test.
        if ((reading || a.action == QStringLiteral("void")) && !QFileInfo::exists(dbPath)) {
            Error(QStringLiteral("нет файла архива «%1»").arg(QDir::toNativeSeparators(dbPath)));
            return ExitDevice;
        }
        station = std::make_unique<archive::StationArchive>(dbPath);
        QString error;
        // A search or a history never writes: an evidence copy is read as it is.
        if (!(reading ? station->OpenReadOnly(&error) : station->Open(&error))) {
            Error(QStringLiteral("архив «%1» не открывается: %2").arg(QDir::toNativeSeparators(dbPath), error));
            return ExitDevice;
        }
    }

    if (a.action == QStringLiteral("query") && a.csv && !a.json && !a.longCsv) {
        // Written as it is read: a search of a million rows needs the memory of a few hundred.
        QString error;
        // Pieces go straight to standard output without ConsoleBytes, because the export has its
        // own encoding, and without a flush for each piece; the flush comes once at the end.
        archive::CsvStream csv(a.cStyle ? archive::CsvStyle::C : archive::CsvStyle::Russian,
                               [](const QByteArray& piece) { std::fwrite(piece.constData(), 1, std::size_t(piece.size()), stdout); });
        const auto add = [&csv](archive::ArchiveRow&& row) { csv.add(row); };
        bool read = false;
        if (a.server) {
            archive::LabServer lab(server);
            // Stream is skipped when Connect fails, so error keeps the reason of the first
            // failure.
            read = lab.Connect(&error) && lab.Stream(a.filter, add, &error, archive::RowParts::Csv);
        } else {
            read = station->Stream(a.filter, add, &error, archive::RowParts::Csv);
        }
        if (!read) {
            // Rows already written cannot be taken back. They are flushed first so that the
            // message follows them, and finish() is not called; the exit code tells a script that
            // the export is incomplete.
            std::fflush(stdout);
            Error(QStringLiteral("поиск не выполнен: %1").arg(error));
            return ExitDevice;
        }
        csv.finish();
        std::fflush(stdout);
        return ExitOk;
    }

    if (a.action == QStringLiteral("query")) {
        QString error;
        // These forms are built from the complete list, so memory grows with the number of rows
        // found, unlike the streamed CSV above.
        std::vector<archive::ArchiveRow> rows;
        if (a.server) {
            archive::LabServer lab(server);
            if (lab.Connect(&error))
                rows = lab.Query(a.filter, &error);
        } else {
            rows = station->Query(a.filter, &error);
        }
        // An empty list is a valid answer, so failure is told by the error text alone.
        if (!error.isEmpty()) {
            Error(QStringLiteral("поиск не выполнен: %1").arg(error));
            return ExitDevice;
        }
        // longCsv has to be tested before csv, because --csv-long sets both. Only the table for
        // people is converted for the console.
        if (a.json)
            Print(stdout, archive::FormatJson(rows));
        else if (a.longCsv)
            Print(stdout, archive::FormatCsvLong(rows));
        else if (a.csv)
            Print(stdout, archive::FormatCsv(rows, a.cStyle ? archive::CsvStyle::C : archive::CsvStyle::Russian));
        else
            Print(stdout, ConsoleBytes(TextTable(rows)));
        return ExitOk;
    }

    if (a.action == QStringLiteral("verify")) {
        QString error;
        archive::ArchiveFilter all;
        // Voided measurements stay in the archive, so they are checked as well.
        all.withVoid = true;
        std::vector<archive::ArchiveRow> rows;
        if (a.server) {
            archive::LabServer lab(server);
            if (lab.Connect(&error))
                rows = lab.Query(all, &error);
        } else {
            rows = station->Query(all, &error);
        }
        if (!error.isEmpty()) {
            Error(QStringLiteral("проверка не выполнена: %1").arg(error));
            return ExitDevice;
        }
        const std::vector<archive::VerifyFinding> found = archive::VerifyRows(rows);
        // One measurement can have several findings. Each is printed, but the total counts
        // distinct keys: two findings on one row and one on another give three lines and a count
        // of 2.
        QSet<QString> keys;
        for (const archive::VerifyFinding& f : found) {
            Error(archive::FindingText(f));
            keys.insert(f.row.key);
        }
        Print(stdout, QStringLiteral("Проверено измерений: %1, не совпадают с принятыми: %2\n")
                          .arg(rows.size())
                          .arg(keys.size())
                          .toLocal8Bit());
        return found.empty() ? ExitOk : ExitDevice;
    }

    if (a.action == QStringLiteral("history")) {
        archive::ArchiveRow row;
        QString error;
        // False has two meanings here: with an error text the read failed, without one the key is
        // not in the archive.
        if (!station->Row(a.key, &row, &error)) {
            Error(error.isEmpty() ? QStringLiteral("в архиве нет измерения с ключом «%1»").arg(a.key) : error);
            return ExitDevice;
        }
        const std::vector<archive::HistoryEntry> entries = station->History(a.key, &error);
        if (!error.isEmpty()) {
            Error(QStringLiteral("история не прочитана: %1").arg(error));
            return ExitDevice;
        }
        Print(stdout, a.json ? archive::HistoryJson(row, entries) : ConsoleBytes(archive::HistoryText(row, entries)));
        return ExitOk;
    }

    if (a.action == QStringLiteral("void")) {
        QString error;
        // The actor passed along marks the change as made by a command.
        if (!station->Void(a.key, a.reason, archive::ThisActor(archive::ChangeSource::Command), &error)) {
            Error(error);
            return ExitDevice;
        }
        Print(stdout, ConsoleBytes(QStringLiteral("Измерение %1 признано недействительным: %2\n").arg(a.key, a.reason.trimmed())));
        return ExitOk;
    }

    if (a.action == QStringLiteral("import")) {
        const QStringList captions = archive::ReadColumnCaptions(ini);
        // --station comes before the name in the settings.
        const QString stationName = archive::StationName(a.station.isEmpty() ? server.station : a.station);
        // Rows of another station's name would be taken for this one's: only when asked.
        if (a.station.isEmpty()) {
            QString error;
            const QStringList kept = station->Stations(&error);
            if (!error.isEmpty()) {
                Error(QStringLiteral("архив «%1» не читается: %2").arg(QDir::toNativeSeparators(dbPath), error));
                return ExitDevice;
            }
            // An empty archive accepts any name. If it holds only station A and the journal would
            // go in as B, nothing is imported, since this runs before the first file.
            if (!kept.isEmpty() && !kept.contains(stationName)) {
                Error(QStringLiteral("в архиве измерения станции «%1», а журнал добавлялся бы от станции «%2»: "
                                     "укажите, чей это журнал, параметром --station ИМЯ; ничего не добавлено")
                          .arg(kept.join(QStringLiteral("», «")), stationName));
                return ExitUsage;
            }
        }
        // A bad file does not stop the others: of three journals with one unreadable, two are
        // imported and the exit code still reports failure.
        int failed = 0;
        for (const QString& journal : a.journals) {
            archive::ImportResult result;
            QString error;
            if (!station->ImportJournal(journal, captions, stationName, archive::HostName(), &result, &error)) {
                Error(error);
                ++failed;
                continue;
            }
            const QString shown = QDir::toNativeSeparators(journal);
            // Lines left out: each on the error output, their count with the result.
            for (const QString& note : result.notes)
                Error(QStringLiteral("%1: %2").arg(shown, note));
            QString line = QStringLiteral("%1: измерений %2, добавлено %3").arg(shown).arg(result.rows).arg(result.added);
            if (!result.changes.empty())
                line += QStringLiteral(", изменено %1").arg(result.changes.size());
            if (!result.notes.isEmpty())
                line += QStringLiteral(", строк не добавлено: %1").arg(result.notes.size());
            for (const archive::HistoryEntry& change : result.changes)
                line += QStringLiteral("\n  ") + archive::ChangeText(change);
            Print(stdout, ConsoleBytes((line + u'\n')));
        }
        return failed ? ExitDevice : ExitOk;
    }

    // push
    if (!server.Configured()) {
        Error(QStringLiteral("сервер архива не задан: раздел [Archive], ключ Host в файле %1")
                  .arg(iniPath.isEmpty() ? QStringLiteral("Tarvo2.Ini") : QDir::toNativeSeparators(iniPath)));
        return ExitUsage;
    }
    if (const QString warning = archive::SslWarning(server); !warning.isEmpty())
        Error(warning);
    // Only push gets this far, since Parse lets no other action through and the branches above all
    // return. The station archive is therefore open for writing here.
    archive::LabServer lab(server);
    int sent = 0;
    QString error;
    const bool ok = archive::PushOutbox(*station, lab, &sent, &error);
    // Counted after the attempt, so it is what remains in the outbox, whether the push succeeded
    // or broke off.
    const qint64 waiting = station->OutboxCount();
    LogEvent(ok ? QStringLiteral("Отправлено на сервер лаборатории") : QStringLiteral("Отправка на сервер лаборатории не удалась"),
             {{QStringLiteral("строк"), QString::number(sent)},
              {QStringLiteral("ещё ждут"), QString::number(waiting)},
              {QStringLiteral("итог"), ok ? QStringLiteral("выполнено") : error}});
    // Printed before ok is tested, because a push that fails part of the way may already have sent
    // rows.
    Print(stdout, ConsoleBytes(QStringLiteral("Отправлено на сервер: %1\n").arg(sent)));
    // The rows the server refused, each with its reason: they wait until they are corrected.
    QString listError;
    const std::vector<archive::RefusedRow> refused = station->RefusedRows(&listError);
    for (const archive::RefusedRow& r : refused)
        Error(archive::RefusedText(r));
    if (!refused.empty())
        Print(stdout, ConsoleBytes(QStringLiteral("Отклонено сервером: %1\n").arg(refused.size())));
    if (!ok) {
        Error(QStringLiteral("%1. %2").arg(error, archive::WaitingText(waiting)));
        return ExitDevice;
    }
    // Refused rows make the exit code a failure even when the push itself ran through, so a
    // scheduled job notices them.
    return refused.empty() ? ExitOk : ExitDevice;
}

}  // namespace cli
