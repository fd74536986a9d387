// ardvik-cli: the configurator's service work from the command line, for scripts and fleets.

#include "ArchiveCommand.h"
#include "Arguments.h"
#include "Commands.h"
#include "Interrupt.h"
#include "Reporter.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // The first argument is the program's own name.
    args.removeFirst();
    // Branches off before the parser and the signal handlers, so an archive run starts with the
    // default Ctrl+C behaviour.
    if (!args.isEmpty() && args.first() == QStringLiteral("archive"))
        return cli::RunArchive(args.mid(1));
    const cli::ParseResult parsed = cli::parseArguments(args);
    if (parsed.help) {
        std::fputs(cli::helpText().toLocal8Bit().constData(), stdout);
        return cli::ExitOk;
    }
    if (parsed.version) {
        std::fputs((cli::VersionText() + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
        return cli::ExitOk;
    }
    if (!parsed.ok) {
        std::fprintf(stderr, "ardvik-cli: %s\nСправка: ardvik-cli --help\n", parsed.error.toLocal8Bit().constData());
        return cli::ExitUsage;
    }
    cli::InstallInterruptHandler();
    // Standard error is tested, not standard output, because progress goes there: redirecting the
    // results to a file keeps the live line.
    cli::Reporter reporter(parsed.arguments.json, ::isatty(STDERR_FILENO) == 1);
    const int status = cli::Run(parsed.arguments, reporter);
    // Prints only for a JSON run that has given no result yet.
    reporter.finish(status);
    return status;
}
