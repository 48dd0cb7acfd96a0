#include "console/interrupt.h"

volatile std::sig_atomic_t breakSignalled = 0;

namespace {
void onInterrupt(int) {
    breakSignalled = 1;
    std::signal(SIGINT, SIG_IGN);
}
} // namespace

void installBreakHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: blocking reads return with EINTR
    sigaction(SIGINT, &action, nullptr);
}
