// One capture as Tarvo2's window makes it, without the window, for the tests that run it on
// both systems against the same emulated Tarvo-2: ask for the result (6), keep the decoded row
// durably in the journal's recovery file, and only then tell the analyser to forget it (9).
//   tarvo2-capture-probe PORT DEVICE JOURNAL RECOVERY-FOLDER
// Prints "key KEY" and "row TEXT" (the values, TAB between them) on success, exit 0; exit 1 with
// the reason when the port did not open, the run failed or the row could not be kept.
#include "CaptureRecovery.h"
#include "MeasurementResult.h"
#include "OpTarvo.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4) {
        say(QStringLiteral("usage: tarvo2-capture-probe PORT DEVICE JOURNAL RECOVERY-FOLDER"));
        return 2;
    }
    tarvo::TCaptureRecovery recovery(args[3]);
    QString unguarded;
    if (!recovery.SetJournal(args[2], &unguarded)) {
        say(QStringLiteral("recovery file held elsewhere"));
        return 1;
    }
    TOpTarvo comp;
    comp.Port = args[0];
    const auto device = std::uint16_t(args[1].toUInt());
    QString failure, key, row;
    bool kept = false, acknowledged = false;
    comp.OnErrorOpenPort = [&](QObject*) { failure = QStringLiteral("open: ") + comp.LastOpenError(); };
    comp.OnGetNumber = [&](QObject*) {
        comp.DeviceNumber = device;
        if (!kept)
            comp.PollCommand = 6;
    };
    comp.OnPutResult = [&](QObject*) {
        if (comp.PollCommand == 6) {
            tarvo::TMeasurementResult result;
            if (!tarvo::DecodeResult(comp.LastReply(), result))
                return;  // asked again next cycle
            if (!result.EntersJournal()) {
                failure = QStringLiteral("no new measurement");
                comp.Stop();
                return;
            }
            QStringList values;
            for (int n = 0; n < tarvo::kResultValueCount; ++n)
                if (result.ValueShown(n))
                    values << QString::number(result.Values[std::size_t(n)], 'g', 17);
            key = tarvo::RecordKey(result);
            row = values.join(u'\t');
            QString error;
            if (!recovery.AppendRow(key, row, &error)) {
                failure = QStringLiteral("keep: ") + error;
                comp.Stop();
                return;
            }
            kept = true;
            comp.PollCommand = 9;
        } else if (comp.PollCommand == 9) {
            acknowledged = recovery.NoteAcknowledged(key);
            comp.PollCommand = 0;
            comp.Stop();
        }
    };
    QEventLoop loop;
    QObject::connect(&comp, &TOpTarvo::runEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, [&] { comp.Start(); });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    if (comp.Running()) {
        comp.Stop();
        comp.WaitForStop();
        failure = QStringLiteral("no end within a minute");
    }
    if (failure.isEmpty() && !comp.LastRunError().isEmpty())
        failure = QStringLiteral("run: ") + comp.LastRunError();
    if (failure.isEmpty() && !acknowledged)
        failure = QStringLiteral("the acknowledgement was not noted");
    if (!failure.isEmpty()) {
        say(failure);
        return 1;
    }
    say(QStringLiteral("key ") + key);
    say(QStringLiteral("row ") + row);
    return 0;
}
