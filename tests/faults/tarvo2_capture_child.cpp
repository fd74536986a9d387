// The child of the capture kill test: the register's main window as the program builds it, on
// the offscreen platform, with a person who answers Yes to every question. It polls the
// analyser on the given port with the pause between two records shortened (its monotonic
// clock runs a thousand times fast) and saves the journal now and then, until it is killed.
//   tarvo2_capture_child <program folder> <port> capture <seed>
//   tarvo2_capture_child <program folder> <port> hold 0      (polls, never saves, tells what the window says)
//   tarvo2_capture_child <program folder> <port> finish 0    (recover, save, end)
// The per-user folders come from the environment (XDG_DATA_HOME), as for the program.
#include "Dialogs.h"
#include "FastClock.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "ResultCapture.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

using wintest::FastClock;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: tarvo2_capture_child <program folder> <port> capture|hold|finish <seed>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo2"));
    tarvo::TUnattendedDialogs dialogs(tarvo::TDialogs::Answer::Yes);
    dialogs.onError = [](const QString& text) { std::fprintf(stderr, "box: %s\n", qPrintable(text)); };
    FastClock clock;
    tarvo::TForm1Options o;
    o.programDir = QString::fromLocal8Bit(argv[1]);
    o.dialogs = &dialogs;
    o.clock = &clock;
    o.locale = QLocale(QLocale::Russian, QLocale::Russia);
    o.listPorts = [] { return QString(); };
    tarvo::TForm1 form(o);
    form.OpTarvo1->Port = QString::fromLocal8Bit(argv[2]);
    form.show();
    if (qstrcmp(argv[3], "finish") == 0) {
        form.actSaveExecute();
        return form.JournalModified() ? 1 : 0;
    }
    form.actOpr->trigger();
    QTimer watcher;
    if (qstrcmp(argv[3], "hold") == 0) {
        // What the window says, each time it changes, for the test to read after the kill.
        QString said;
        QObject::connect(&watcher, &QTimer::timeout, &form, [&form, &said] {
            const QString now = form.windowTitle() + QStringLiteral(" | ") + form.StatusText() + QStringLiteral(" | ")
                + form.UnprotectedLineText() + QStringLiteral(" | ") + form.ArchiveOwedLineText();
            if (now != said)
                std::fprintf(stderr, "window: %s\n", qPrintable(said = now));
        });
        watcher.start(10);
        return app.exec();
    }
    QTimer saver;
    QObject::connect(&saver, &QTimer::timeout, &form, [&form] { form.actSaveExecute(); });
    saver.start(150 + 100 * (std::atoi(argv[4]) % 5));
    return app.exec();
}
