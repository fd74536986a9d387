// ardvik-cli: the configurator's service work from the command line, for scripts and fleets.

#include "ArchiveCommand.h"
#include "Arguments.h"
#include "CliLog.h"
#include "Commands.h"
#include "Interrupt.h"
#include "Reporter.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    cli::UseUtf8Console();
    cli::StartOperationsLog();
    QStringList args = app.arguments();
    args.removeFirst();
    if (!args.isEmpty() && args.first() == QStringLiteral("archive"))
        return cli::RunArchive(args.mid(1));
    const cli::ParseResult parsed = cli::parseArguments(args);
    if (parsed.help) {
        std::fputs(cli::ConsoleBytes(cli::helpText()).constData(), stdout);
        return cli::ExitOk;
    }
    if (parsed.version) {
        std::fputs(cli::ConsoleBytes(cli::VersionText() + QLatin1Char('\n')).constData(), stdout);
        return cli::ExitOk;
    }
    if (!parsed.ok) {
        std::fputs(cli::ConsoleBytes(QStringLiteral("ardvik-cli: %1\nСправка: ardvik-cli --help\n").arg(parsed.error)).constData(),
                   stderr);
        return cli::ExitUsage;
    }
    cli::InstallInterruptHandler();
    cli::Reporter reporter(parsed.arguments.json, ::isatty(STDERR_FILENO) == 1);
    const int status = cli::Run(parsed.arguments, reporter);
    reporter.finish(status);
    return status;
}
