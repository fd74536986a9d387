// Appends numbered events to an operations log as fast as it can and says on stdout the number
// of each one Append returned true for, after it returned: the parent kills it or races two.
//   oplog_appender <folder> <program> <count>   (count 0: until killed)
#include "OperationsLog.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    ardvik::OperationsLog log(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[1]));
    const long count = std::atol(argv[3]);
    // A long field, so that a line is more than one small write could carry by luck.
    const QString filler(300, QChar(u'ж'));
    for (long i = 1; count == 0 || i <= count; ++i) {
        if (!log.Append(QStringLiteral("Событие"), {{QStringLiteral("номер"), QString::number(i)},
                                                   {QStringLiteral("данные"), filler}}))
            return 1;
        std::printf("%ld\n", i);
        std::fflush(stdout);
    }
    return 0;
}
