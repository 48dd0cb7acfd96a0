#include "console/interrupt.h"

volatile std::sig_atomic_t breakSignalled = 0;

namespace {

constexpr int breakSignals[] = {SIGINT, SIGTERM, SIGHUP};

void setDisposition(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int other : breakSignals)
        sigaddset(&action.sa_mask, other); // one handler at a time
    action.sa_flags = 0;                   // no SA_RESTART: blocking reads return with EINTR
    sigaction(signalNumber, &action, nullptr);
}

// The run is ending from now on: a second signal changes nothing.
void onBreak(int) {
    breakSignalled = 1;
    for (int signalNumber : breakSignals) {
        struct sigaction old {};
        if (sigaction(signalNumber, nullptr, &old) == 0 && old.sa_handler == onBreak)
            setDisposition(signalNumber, SIG_IGN);
    }
}

} // namespace

void installBreakHandler() {
    for (int signalNumber : breakSignals) {
        struct sigaction old {};
        if (signalNumber != SIGINT && sigaction(signalNumber, nullptr, &old) == 0 &&
            old.sa_handler == SIG_IGN)
            continue;
        setDisposition(signalNumber, onBreak);
    }
}
