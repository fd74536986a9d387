#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Qt SQL loads its drivers as plugins, which wants the application object. The per-user data
// folder (the operations log that ardvik-cli archive push appends to) is this run's own.
int main(int argc, char** argv)
{
    QTemporaryDir data;
    if (data.isValid())
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
