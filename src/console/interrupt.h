#pragma once
// Ctrl-C / Ctrl-Break. The signal handler only records that the signal came
// and makes further ones ignored; the program polls breakPending() at the top
// of every record and after every blocking read, and then ends the run in
// ordinary code.

#include <csignal>

extern volatile std::sig_atomic_t breakSignalled;

// Installs the handler for SIGINT (without SA_RESTART, so that a blocking
// read returns with EINTR when the signal comes).
void installBreakHandler();

inline bool breakPending() {
    return breakSignalled != 0;
}
