/*
 * Turns signals into two atomic flags that the handler sets and other code polls.
 */
#include "Interrupt.h"

#include <atomic>
#include <csignal>

namespace cli {

namespace {

std::atomic<int> presses{0};
std::atomic<bool> atOnce{false};

void onSignal(int signal)
{
    // fetch_add returns the count before this press: the first Ctrl+C gets 0 and leaves atOnce
    // alone, the second gets 1 and sets it.
    if (signal != SIGINT || presses.fetch_add(1) >= 1)
        atOnce.store(true);
    if (signal != SIGINT)
        presses.fetch_add(1);
}

}  // namespace

void InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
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
