// Talks to an analyser once through the serial layer: identification, clock and the version
// bytes, each printed with the bytes seen on the wire. For checking a cable, a port's
// permissions or the emulator.

#include "DeviceFrame.h"
#include "MemoryMap.h"
#include "ProgramVersion.h"
#include "SerialLine.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace devlink;

// Buffered by Qt, so text may appear only when the buffer is flushed, at the latest when the
// stream is destroyed at exit.
static QTextStream out(stdout);

static int usage()
{
    out << "Использование: ardvik-linkcheck ПОРТ [НОМЕР-ПРИБОРА]\n"
           "  Спрашивает прибор на ПОРТУ (например, /dev/ttyUSB0 или порт эмулятора)\n"
           "  о байте типа, часах и буквах версии (память 2040..2045) и показывает\n"
           "  байты, прошедшие по линии.\n";
    out.flush();
    return 2;
}

int main(int argc, char** argv)
{
    if (ardvik::asksForVersion(argc, argv)) {
        ardvik::printToConsole(ardvik::versionLine(QStringLiteral("ardvik-linkcheck")));
        return 0;
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args[1] == "--help" || args[1] == "-h")
        return usage();
    const QString port = args[1];
    bool ok = true;
    const uint device = args.size() > 2 ? args[2].toUInt(&ok) : 0;
    if (!ok || device > 65535)
        return usage();

    SerialLine line;
    line.setTimeouts(kSingleShotTimeouts);
    const QByteArray header = requestHeader(std::uint16_t(device), CmdIdentify).left(4);
    try {
        std::vector<QByteArray> pieces;
        for (char b : requestHeader(std::uint16_t(device), CmdIdentify))
            pieces.push_back(QByteArray(1, b));
        ExchangeResult r = singleExchange(line, port, pieces, 5, header);
        if (r.outcome == ExchangeOutcome::OpenFailed) {
            out << "Не удалось открыть порт " << port << ": " << r.openError << "\n";
            return 1;
        }
        out << "опознание -> " << toHex(r.reply) << "\n";
        if (r.outcome != ExchangeOutcome::Ok) {
            out << (r.outcome == ExchangeOutcome::ShortReply ? "нет ответа от прибора № " : "неверное эхо от прибора № ")
                << device << "\n";
            return 1;
        }
        out << "байт типа " << std::uint8_t(r.reply[0]) << "\n";

        r = singleExchange(line, port, {requestHeader(std::uint16_t(device), CmdReadClock)}, 20, header);
        out << "часы     -> " << toHex(r.reply) << "\n";
        if (r.outcome == ExchangeOutcome::Ok) {
            int d[16];
            for (int i = 0; i < 16; ++i)
                d[i] = std::uint8_t(r.reply[i]) & 0xF;
            out << QString::asprintf("часы     %02d.%02d.%04d %02d:%02d:%02d\n", d[7] * 10 + d[6], d[9] * 10 + d[8],
                                     2000 + d[13] * 10 + d[12], (d[5] & 3) * 10 + d[4], d[3] * 10 + d[2],
                                     (d[1] & 7) * 10 + d[0]);
        }

        line.setPortName(port);
        line.setTimeouts(kBlockTransferTimeouts);
        QString error;
        if (!line.open(&error)) {
            out << "Не удалось открыть порт " << port << ": " << error << "\n";
            return 1;
        }
        CloseGuard guard(line);
        line.clearBuffers();
        QByteArray version;
        for (int a = kVersionLetters.first; a <= kTypeByteAddress; ++a) {
            line.write(memoryReadRequest(std::uint16_t(device), std::uint16_t(a)));
            std::uint8_t reply[2];
            if (line.read(reply, 2) < 2) {
                out << "нет ответа при чтении адреса " << a << "\n";
                return 1;
            }
            version.append(char(decodeDataByte(reply[0], reply[1])));
        }
        out << "версия    " << toHex(version) << "  \"" << QString::fromLatin1(version) << "\"\n";
    } catch (const SerialError& e) {
        out << "Ошибка порта: " << e.text() << "\n";
        return 1;
    }
    out << "Обмен с прибором исправен.\n";
    return 0;
}
