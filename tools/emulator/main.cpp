// ardvik-emulator: an analyser on a pseudo-terminal, until Ctrl+C.

#include "Emulator.h"
#include "ProgramVersion.h"

#include <QStringList>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// Held for a whole line, because print() serves both main() and the emulator's log sink; without
// it, lines could mix.
std::mutex outputMutex;

void print(const QString& text)
{
    std::lock_guard lk(outputMutex);
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    // Stdout into a pipe is fully buffered, so without the flush a reader would see lines late.
    std::fflush(stdout);
}

QString describe(const emu::Options& o, std::uint8_t type)
{
    if (o.personality == emu::Personality::Tarvo2)
        return QStringLiteral("Тарво-2 (опрос результатов: команды 4, 6, 7, 9)");
    const devlink::DeviceType* t = devlink::deviceTypeOf(type);
    const QString model = t ? emu::typeDescription(*t) : QStringLiteral("неизвестная конфигуратору версия");
    return QStringLiteral("%1, байт типа %2").arg(model).arg(type);
}

}  // namespace

int main(int argc, char** argv)
{
    if (ardvik::asksForVersion(argc, argv)) {
        ardvik::printToConsole(ardvik::versionLine(QStringLiteral("ardvik-emulator")));
        return 0;
    }
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    emu::Options options;
    bool help = false;
    QString error;
    if (!emu::parseCommandLine(args, &options, &help, &error)) {
        std::fprintf(stderr, "ardvik-emulator: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    if (help) {
        std::fputs(emu::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }

    // Signals are taken synchronously below; the emulator's thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A shell starts background jobs with SIGINT ignored; an ignored signal would never reach
    // the wait below, and the link would be left behind.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    // Output into a pipe whose reader has gone (| head, | tee after Ctrl+C) is dropped; the
    // analyser keeps answering, and its link is removed when it stops.
    std::signal(SIGPIPE, SIG_IGN);

    options.logSink = [](const QString& line) { print(line); };
    emu::Emulator emulator(options);
    if (!emulator.start()) {
        std::fprintf(stderr, "ardvik-emulator: %s\n", emulator.errorString().toLocal8Bit().constData());
        return 1;
    }

    const std::vector<std::uint16_t> devices = emulator.deviceNumbers();
    if (devices.size() == 1) {
        print(QStringLiteral("Эмулятор анализатора запущен: %1, номер прибора %2.")
                  .arg(describe(options, emulator.typeByte()))
                  .arg(options.deviceNumber));
    } else {
        print(QStringLiteral("Эмулятор запущен: приборов на линии %1.").arg(devices.size()));
        for (std::uint16_t d : devices)
            print(QStringLiteral("  номер %1: %2").arg(d).arg(describe(options, emulator.typeByte(d))));
    }
    if (!options.linkPath.isEmpty())
        print(QStringLiteral("Порт для программ: %1  (ссылка на псевдотерминал %2)")
                  .arg(options.linkPath, emulator.slavePath()));
    else
        print(QStringLiteral("Порт для программ: %1  (псевдотерминал; постоянное имя даёт --link)")
                  .arg(emulator.slavePath()));
    print(QStringLiteral("Чтобы программы показали порт в списке: export ARDVIK_EXTRA_PORTS=%1")
              .arg(emulator.portPath()));
    if (devices.size() == 1)
        print(options.memoryFile.isEmpty() ? QStringLiteral("Память: сгенерированное содержимое.")
                                           : QStringLiteral("Память: из файла %1.").arg(options.memoryFile));
    QStringList faults;
    auto fault = [&](const char* name, const emu::FrameSelection& s) {
        if (!s.empty())
            faults << QStringLiteral("%1 %2").arg(QLatin1String(name), s.toString());
    };
    fault("--no-reply", options.noReply);
    fault("--short-reply", options.shortReply);
    fault("--wrong-echo", options.wrongEcho);
    fault("--split-reply", options.splitReply);
    fault("--surplus", options.surplus);
    fault("--garbage", options.garbage);
    fault("--lost-reply", options.lostReply);
    fault("--local-echo", options.localEcho);
    if (options.hangUpAfter >= 0)
        faults << QStringLiteral("--hang-up-after %1").arg(options.hangUpAfter);
    if (options.controlFailure != emu::ControlFailure::None)
        faults << QStringLiteral("--control-fail");
    if (!faults.isEmpty()) {
        const char* values[] = {"fill", "random", "nibble", "reply"};
        print(QStringLiteral("Неисправности: %1 (мусор и лишние байты: %2, --noise-seed %3)")
                  .arg(faults.join(QStringLiteral(", ")), QLatin1String(values[int(options.noiseValues)]))
                  .arg(options.noiseSeed));
    }
    if (options.wireTiming || options.turnaroundMs > 0 || options.turnaroundJitterMs > 0)
        print(QStringLiteral("Время: %1%2%3")
                  .arg(options.wireTiming ? QStringLiteral("%1 бод; ").arg(options.wireBaud) : QString(),
                       QStringLiteral("пауза перед ответом %1 мс").arg(options.turnaroundMs),
                       options.turnaroundJitterMs > 0
                           ? QStringLiteral(" и до %1 мс случайно").arg(options.turnaroundJitterMs)
                           : QString()));
    if (options.hearing == emu::Hearing::Half)
        print(QStringLiteral("Приём выключен, пока прибор отвечает (--hearing half)."));
    print(QStringLiteral("Остановка: Ctrl+C."));

    int exitCode = 0;
    for (;;) {
        timespec wait{0, 200'000'000};
        const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
        if (sig > 0)
            break;
        if (emulator.hungUp()) {
            print(QStringLiteral("Связь оборвана (--hang-up-after): эмулятор завершён."));
            exitCode = 3;
            break;
        }
        if (!emulator.isRunning()) {
            print(QStringLiteral("Порт эмулятора закрылся: эмулятор завершён."));
            exitCode = 1;
            break;
        }
    }
    emulator.stop();
    print(QStringLiteral("Эмулятор остановлен, кадров принято: %1.").arg(emulator.framesReceived()));
    return exitCode;
}
