#include "SerialLine.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstring>

// The serial port needs an application object in the main thread. "--try-open PATH" makes the
// binary a second process that only tries to open a port: exit code 0 opened, 1 refused.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--try-open") == 0) {
        devlink::SerialLine line;
        line.setPortName(QString::fromLocal8Bit(argv[2]));
        return line.open() ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
