#pragma once
// Signal handlers installed for the length of a test, the way the program
// installs its own: without SA_RESTART, so that a waiting read or write
// returns when the signal comes.

#include "sys/signals.h"

#include <csignal>

inline void markBreak(int) {
    breakSignalled = 1;
}
inline void ignoreSignal(int) {}

struct Handler {
    int signalNumber;
    struct sigaction old {};
    Handler(int number, void (*handler)(int)) : signalNumber(number) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, &old);
    }
    ~Handler() { sigaction(signalNumber, &old, nullptr); }
};
