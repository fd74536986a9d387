#include "LineMessages.h"
#include "SerialLine.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// The serial port needs an application object in the main thread. "--try-open PATH" makes the
// binary a second process that only tries to open a port: exit code 0 opened, 1 refused (the
// reason the user would read on standard error, in UTF-8).
// "--hold-open PATH" opens it (or exits 1), says "open" and holds it until killed; "--idle" says
// "idle" and waits without a port, a live program of the same name.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--try-open") == 0) {
        devlink::SerialLine line;
        line.setPortName(QString::fromLocal8Bit(argv[2]));
        QString error;
        if (line.open(&error))
            return 0;
        std::fprintf(stderr, "%s\n", devlink::portOpenReason(error).toUtf8().constData());
        return 1;
    }
#ifndef Q_OS_WIN
    if ((argc == 3 && std::strcmp(argv[1], "--hold-open") == 0) || (argc == 2 && std::strcmp(argv[1], "--idle") == 0)) {
        devlink::SerialLine line;
        const bool hold = argc == 3;
        if (hold) {
            line.setPortName(QString::fromLocal8Bit(argv[2]));
            if (!line.open())
                return 1;
        }
        std::printf(hold ? "open\n" : "idle\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
