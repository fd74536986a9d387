// The register's window of another account, for the tests of a journal folder shared by several
// accounts: run (as that account) with the program folder, the analyser's port and a journal to
// open. It opens that journal as Open does, says on its output what the window showed, polls
// the analyser, and takes commands on its input, one a line:
//   save    saves the journal as Save does
//   quit    stops polling and closes the window (the journal question answered Yes)
// Output lines: "box: <text>" for every box, "journal: <path>" and "status: <text>" after the
// open, "saved: <path> <rows>" after a save. The per-user folders come from the environment.
#include "ClGrid.h"
#include "Dialogs.h"
#include "FastClock.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "ResultCapture.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

using wintest::FastClock;

class ChildDialogs : public tarvo::TUnattendedDialogs {
public:
    ChildDialogs() : TUnattendedDialogs(Answer::Yes) {}
    QString openName;
    QString OpenFileName(QWidget*, const QString&) override { return openName; }
    int AskChoice(QWidget*, const QString&, const QString& text, const Choice& choice) override
    {
        say("choice", text);
        return choice.unattended;
    }
    static void say(const char* what, const QString& text)
    {
        std::printf("%s: %s\n", what, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8().constData());
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: tarvo2_account_child <program folder> <port> <journal>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo2"));
    ChildDialogs dialogs;
    dialogs.onError = [](const QString& text) { ChildDialogs::say("box", text); };
    FastClock clock;
    tarvo::TForm1Options o;
    o.programDir = QString::fromLocal8Bit(argv[1]);
    o.dialogs = &dialogs;
    o.clock = &clock;
    o.locale = QLocale(QLocale::Russian, QLocale::Russia);
    o.listPorts = [] { return QString(); };
    tarvo::TForm1 form(o);
    form.show();
    dialogs.openName = QString::fromLocal8Bit(argv[3]);
    form.actOpenFile->trigger();
    ChildDialogs::say("journal", form.JournalPath());
    ChildDialogs::say("status", form.StatusText());
    form.OpTarvo1->Port = QString::fromLocal8Bit(argv[2]);
    form.actOpr->trigger();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &form, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            form.close();
            app.quit();
            return;
        }
        pending.append(buf, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "save") {
                form.actSaveExecute();
                ChildDialogs::say("saved", form.JournalPath() + QLatin1Char(' ')
                                               + QString::number(form.MainGrid->RowCount() - 2));
            } else if (command == "quit") {
                input.setEnabled(false);
                form.close();
                app.quit();
                return;
            }
        }
    });
    return app.exec();
}
