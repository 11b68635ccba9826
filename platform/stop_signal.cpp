#include "platform/stop_signal.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

extern "C" void on_stop_signal(int sig) {
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, sig)) ::_exit(128 + sig);
}

}  // namespace

void catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep a blocked console write or read from failing because of the signal.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

StopSignal stop_signal() {
    switch (g_signal.load()) {
        case 0: return StopSignal::None;
        case SIGINT: return StopSignal::Interrupt;
        default: return StopSignal::Terminate;
    }
}

}  // namespace platform
