// The child of the journal kill test: builds a big journal, says "ready" on its standard
// output and saves it with the register's journal writer, then says how long the save took.
//   journal_saver <file> <rows> <seed>
#include "BigJournal.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: journal_saver <file> <rows> <seed>\n");
        return 2;
    }
    const auto rows = faulttest::bigJournal(std::atoi(argv[2]), std::atoi(argv[3]));
    const char ready = 'R';
    if (::write(STDOUT_FILENO, &ready, 1) != 1)
        return 3;
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!tarvo::WriteJournalFile(QString::fromLocal8Bit(argv[1]), rows, &error)) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(timer.nsecsElapsed() / 1000));
    return 0;
}
