#include "sys/signals.h"

#include <cerrno>
#include <initializer_list>
#include <poll.h>
#include <pthread.h>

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

InputWait waitUntilReadable(int fd) {
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    for (int signalNumber : breakSignals)
        sigaddset(&held, signalNumber);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    if (breakPending()) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return InputWait::broken;
    }
    // The wait lets the break signals in even where the caller held them.
    sigset_t during = previous;
    for (int signalNumber : breakSignals)
        sigdelset(&during, signalNumber);
    pollfd ask{fd, POLLIN, 0};
    const int ready = ppoll(&ask, 1, nullptr, &during);
    const int pollError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (ready < 0 && pollError == EINTR)
        return breakPending() ? InputWait::broken : InputWait::signalled;
    // Any other failure of the wait is left to the read, which reports it.
    return InputWait::ready;
}

void blockAsyncSignals(sigset_t& previous) {
    sigset_t blocked;
    sigfillset(&blocked);
    for (int kept : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
        sigdelset(&blocked, kept);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
}
