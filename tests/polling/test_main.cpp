#include <QCoreApplication>
#include <gtest/gtest.h>

// The component hands calls to the thread that runs the event loop: an application object in
// the main thread is needed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
