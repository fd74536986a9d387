// The child of the journal kill test: opens a big journal in the register's window, says
// "ready" on its standard output and saves it as the window's Save does (or, with "inplace",
// rewrites the file in place with the shared safe save, as for a folder that may not be
// written), then says how long the save took.
//   journal_saver <file> <rows> <seed> [inplace]
#include "BigJournal.h"
#include "Dialogs.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "SafeSave.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool say(char c)
{
    return ::write(STDOUT_FILENO, &c, 1) == 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: journal_saver <file> <rows> <seed> [inplace]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QByteArray bytes = tarvo::FormatJournal(faulttest::bigJournal(std::atoi(argv[2]), std::atoi(argv[3])));
    QString error;
    QElapsedTimer timer;

    if (argc == 5 && std::strcmp(argv[4], "inplace") == 0) {
        ardvik::SafeSaveOptions options;
        options.backupDir = QFileInfo(path).absolutePath() + QStringLiteral("/backup");
        options.inPlace = true;
        if (!say('R'))
            return 3;
        timer.start();
        if (!ardvik::SaveFileSafely(path, bytes, &error, options)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            return 1;
        }
    } else {
        // The journal as the window holds it after opening; the save is the window's own.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        QTemporaryDir home;
        const QString source = home.filePath(QStringLiteral("source.txt"));
        QFile f(source);
        if (!home.isValid() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 4;
        f.close();
        tarvo::TUnattendedDialogs dialogs;
        dialogs.onError = [](const QString& text) { std::fprintf(stderr, "box: %s\n", qPrintable(text)); };
        tarvo::TForm1Options o;
        o.programDir = home.filePath(QStringLiteral("program"));
        o.userConfigDir = home.filePath(QStringLiteral("user"));
        o.recoveryDir = home.filePath(QStringLiteral("recovery"));
        o.dialogs = &dialogs;
        o.listPorts = [] { return QString(); };
        QDir().mkpath(o.programDir);
        tarvo::TForm1 form(o);
        if (!form.OpenJournal(source))
            return 5;
        if (!say('R'))
            return 3;
        timer.start();
        if (!form.SaveJournal(path))
            return 1;
    }
    std::printf("%lld\n", static_cast<long long>(timer.nsecsElapsed() / 1000));
    return 0;
}
