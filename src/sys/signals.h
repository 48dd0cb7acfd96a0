#pragma once
// Ctrl-C / Ctrl-Break, and the signals that ask a run to end the same way:
// SIGTERM (a kill, a shutdown, a batch system's time limit) and SIGHUP (the
// terminal went away).  The handler only records that a signal came and
// makes further ones ignored; the program polls breakPending() at the top of
// every record and after every blocking read, and then ends the run in
// ordinary code: the records before the signal are written whole, the
// output is flushed and closed, the input is kept, and the run ends with the
// Control-Break message and exit code 1.

#include <csignal>

extern volatile std::sig_atomic_t breakSignalled;

// Installs the handler for SIGINT, SIGTERM and SIGHUP, without SA_RESTART,
// so that a blocking read returns with EINTR when a signal comes.  A SIGTERM
// or SIGHUP that the program was started with ignored (nohup) stays ignored.
void installBreakHandler();

// Blocks every asynchronous signal in the calling thread, keeping in
// `previous` the mask it had; the faults a thread causes itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP) stay open.  Threads started
// before the mask is set back with pthread_sigmask(SIG_SETMASK, &previous)
// inherit it, so that Ctrl-C and the like reach the thread that started them.
void blockAsyncSignals(sigset_t& previous);

inline bool breakPending() {
    return breakSignalled != 0;
}

enum class InputWait {
    ready,     // a read of the descriptor gives something (or its end, or an error) at once
    broken,    // a break is pending
    signalled, // another signal interrupted the wait (a window resized, say)
};

// Waits until `fd` can be read without waiting.  The break signals are held
// back from the check of breakPending() until ppoll lets them in, so that a
// break that comes just before the wait ends it as surely as one during it:
// a plain check-then-read would sleep in the read until more input came.
InputWait waitUntilReadable(int fd);
