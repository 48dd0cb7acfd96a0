// The wait for input that a break ends: a break that comes while the wait
// runs, or just before it begins, ends it; other signals only interrupt it.

#include "sys/signals.h"
#include "sys_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// A pipe that stays empty for a while, unless the test is over first; then
// a byte comes, so that a wait the test expects to end sooner cannot hang
// the suite.
struct LatePipe {
    int ends[2] = {-1, -1};
    std::atomic<bool> over{false};
    std::thread writer;
    explicit LatePipe(std::chrono::milliseconds late) {
        EXPECT_EQ(pipe(ends), 0);
        writer = std::thread([this, late] {
            const auto due = std::chrono::steady_clock::now() + late;
            while (!over && std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!over) {
                EXPECT_EQ(write(ends[1], "x", 1), 1);
            }
        });
    }
    ~LatePipe() {
        over = true;
        writer.join();
        ::close(ends[0]);
        ::close(ends[1]);
    }
};

TEST(InputWait, ABreakJustBeforeTheWaitEndsIt) {
    Handler handler(SIGINT, markBreak);
    breakSignalled = 0;
    LatePipe input(std::chrono::milliseconds(3000));
    // The signal is held back here, as if it came between the check of
    // breakPending() and the wait: the wait must still see it.
    sigset_t held, previous;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    raise(SIGINT);
    EXPECT_EQ(waitUntilReadable(input.ends[0]), InputWait::broken);
    EXPECT_TRUE(breakPending());
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    breakSignalled = 0;
}

TEST(InputWait, EndsAtOnceWhenABreakIsPendingAndForOtherSignalsAndInput) {
    {
        breakSignalled = 1;
        LatePipe input(std::chrono::milliseconds(3000));
        EXPECT_EQ(waitUntilReadable(input.ends[0]), InputWait::broken);
        breakSignalled = 0;
    }
    {
        Handler handler(SIGUSR1, ignoreSignal);
        LatePipe input(std::chrono::milliseconds(3000));
        const pthread_t self = pthread_self();
        std::thread sender([self] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pthread_kill(self, SIGUSR1);
        });
        EXPECT_EQ(waitUntilReadable(input.ends[0]), InputWait::signalled);
        sender.join();
    }
    {
        LatePipe input(std::chrono::milliseconds(20));
        EXPECT_EQ(waitUntilReadable(input.ends[0]), InputWait::ready);
    }
}

} // namespace
