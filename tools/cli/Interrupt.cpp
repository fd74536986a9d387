#include "Interrupt.h"

#include <atomic>
#include <csignal>

namespace cli {

namespace {

std::atomic<int> presses{0};
std::atomic<bool> atOnce{false};

void onSignal(int signal)
{
#ifdef _WIN32
    // The Windows C library sets a signal back to its default before it calls the handler.
    std::signal(signal, onSignal);
#endif
    if (signal != SIGINT || presses.fetch_add(1) >= 1)
        atOnce.store(true);
    if (signal != SIGINT)
        presses.fetch_add(1);
}

}  // namespace

void InstallInterruptHandler()
{
#ifdef _WIN32
    // Ctrl+C is SIGINT there, Ctrl+Break SIGBREAK; closing the console is not a signal of the C
    // library (the Windows layer will take it from the console's own handler).
    for (int s : {SIGINT, SIGBREAK, SIGTERM})
        std::signal(s, onSignal);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
#endif
}

bool Interrupted()
{
    return presses.load() > 0;
}

bool StopAtOnce()
{
    return atOnce.load();
}

void SetInterrupted(bool value)
{
    presses.store(value ? 1 : 0);
    atOnce.store(false);
}

}  // namespace cli
