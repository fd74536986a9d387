/*
 * Feeds the operations log and derives the result texts that its entries carry.
 * StartOperationsLog() has to run before the first event so that entries bear the program's name.
 */
#include "CliLog.h"

#include "DeviceSession.h"
#include "Reporter.h"
#include "SnapshotDiff.h"

#include <cstdio>

namespace cli {

void StartOperationsLog()
{
    ardvik::OperationsLog& log = ardvik::OpLog();
    log.SetProgram(QStringLiteral("ardvik-cli"));
    // Goes to stderr, which leaves stdout to the results and to --json.
    log.OnFailure = [](const QString& sentence) {
        std::fputs(ConsoleBytes(QStringLiteral("ardvik-cli: %1\n").arg(sentence)).constData(), stderr);
    };
}

ardvik::OpLogFields DeviceFields(const QString& port, int device, std::uint8_t type)
{
    ardvik::OpLogFields f = {{QStringLiteral("прибор"), QString::number(device)}, {QStringLiteral("порт"), port}};
    if (type != 0) {
        f.push_back({QStringLiteral("тип"), QString::number(type)});
        f.push_back({QStringLiteral("модель"), cfg::ModelName(type)});
    }
    return f;
}

void LogEvent(const QString& event, const ardvik::OpLogFields& fields)
{
    ardvik::OpLog().Append(event, fields);
}

QString ResultText(bool done, const Reporter& reporter)
{
    if (done)
        return QStringLiteral("выполнено");
    // Takes the latest error, so report a failure before asking for its text.
    return reporter.lastError().isEmpty() ? QStringLiteral("не выполнено") : reporter.lastError();
}

bool TransferVerified(const DeviceSession& session)
{
    DeviceSession& s = const_cast<DeviceSession&>(session);
    // Finishing is not enough: a transfer that ended as Done with one unverified stretch gives
    // false.
    return s.eep().LastTransferEnd() == eep::TransferEnd::Done && s.eep().LastTransferUnverified() == 0;
}

}  // namespace cli
