// Reads and writes carried to the end of a request through signals, short
// writes and a pending break.

#include "run.h"
#include "sys/io.h"
#include "sys/signals.h"
#include "sys_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(ends), 0); }
    ~Pipe() {
        if (ends[0] >= 0) close(ends[0]);
        if (ends[1] >= 0) close(ends[1]);
    }
};

// Sends `signal` to `target` every millisecond until `stop` is set.
struct Pester {
    std::atomic<bool> stop{false};
    std::thread sender;
    Pester(pthread_t target, int signal) {
        sender = std::thread([this, target, signal] {
            while (!stop) {
                pthread_kill(target, signal);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~Pester() {
        stop = true;
        sender.join();
    }
};

// Everything `fd` gives until its end, read a little at a time and slowly,
// so that a writer on the other side fills the pipe and waits in writev.
std::string drainSlowly(int fd) {
    std::string all;
    char bytes[4096];
    for (;;) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return all;
        all.append(bytes, static_cast<std::size_t>(n));
    }
}

std::string pattern(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) % 251);
    return bytes;
}

// Writes that signals cut short and interrupt go on from where they
// stopped, across the parts, so that the reader sees every byte in order.
TEST(WriteParts, CarriesOnThroughSignalsAndShortWrites) {
    for (AtBreak atBreak : {AtBreak::stop, AtBreak::carryOn}) {
        Handler handler(SIGUSR2, ignoreSignal);
        breakSignalled = 0;
        Pipe pipe;
        std::string read;
        std::thread reader([&] { read = drainSlowly(pipe.ends[0]); });
        const std::string a = pattern(150000, 1), b = pattern(1, 2), c = pattern(300001, 3);
        iovec parts[] = {{const_cast<char*>(a.data()), a.size()},
                         {const_cast<char*>(b.data()), b.size()},
                         {nullptr, 0},
                         {const_cast<char*>(c.data()), c.size()}};
        std::size_t reached = 0;
        int error = -1;
        {
            Pester pester(pthread_self(), SIGUSR2);
            error = writeParts(pipe.ends[1], parts, 4, reached, atBreak);
        }
        close(pipe.ends[1]);
        pipe.ends[1] = -1;
        reader.join();
        EXPECT_EQ(error, 0);
        EXPECT_EQ(reached, a.size() + b.size() + c.size());
        EXPECT_TRUE(read == a + b + c) << "the bytes arrived out of order or incomplete";
    }
}

// A break ends a write that waits, with EINTR and the bytes that did reach
// the pipe; the summary's kind of write (carryOn) goes on to the end.
TEST(WriteFully, ABreakEndsAWaitingWriteUnlessItCarriesOn) {
    Handler handler(SIGUSR1, markBreak);
    const std::string bytes = pattern(1 << 20, 7);
    {
        breakSignalled = 0;
        Pipe pipe;
        std::size_t reached = 0;
        int error = 0;
        {
            Pester pester(pthread_self(), SIGUSR1);
            error = writeFully(pipe.ends[1], bytes.data(), bytes.size(), reached);
        }
        EXPECT_TRUE(breakPending());
        EXPECT_EQ(error, EINTR);
        EXPECT_LT(reached, bytes.size());
        close(pipe.ends[1]);
        pipe.ends[1] = -1;
        EXPECT_TRUE(drainSlowly(pipe.ends[0]) == bytes.substr(0, reached));
    }
    {
        breakSignalled = 0;
        Pipe pipe;
        std::string read;
        std::thread reader([&] { read = drainSlowly(pipe.ends[0]); });
        std::size_t reached = 0;
        int error = -1;
        {
            Pester pester(pthread_self(), SIGUSR1);
            error = writeFully(pipe.ends[1], bytes.data(), bytes.size(), reached, AtBreak::carryOn);
        }
        close(pipe.ends[1]);
        pipe.ends[1] = -1;
        reader.join();
        EXPECT_TRUE(breakPending());
        EXPECT_EQ(error, 0);
        EXPECT_EQ(reached, bytes.size());
        EXPECT_TRUE(read == bytes);
    }
    breakSignalled = 0;
}

TEST(WriteFully, AFailedWriteGivesItsErrorAndWhatReachedTheFile) {
    std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    close(pipe.ends[0]);
    pipe.ends[0] = -1;
    std::size_t reached = 99;
    EXPECT_EQ(writeFully(pipe.ends[1], "abc", 3, reached), EPIPE);
    EXPECT_EQ(reached, 0u);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(writeFully(full, "abc", 3, reached), ENOSPC);
    close(full);
}

// The fully reads gather pieces that come one by one, stop at the end with
// what came, and leave a pread's descriptor offset alone.
TEST(ReadFully, GathersPiecesAndStopsAtTheEnd) {
    Handler handler(SIGUSR2, ignoreSignal);
    breakSignalled = 0;
    Pipe pipe;
    std::thread writer([&] {
        for (const char* piece : {"ab", "cdefg", "h"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(write(pipe.ends[1], piece, strlen(piece)),
                      static_cast<ssize_t>(strlen(piece)));
        }
        close(pipe.ends[1]);
        pipe.ends[1] = -1;
    });
    char bytes[16] = {};
    std::size_t got = 0;
    int error = 0;
    IoRead first, second;
    {
        Pester pester(pthread_self(), SIGUSR2);
        first = readFully(pipe.ends[0], bytes, 6, got, error);
        EXPECT_EQ(got, 6u);
        second = readFully(pipe.ends[0], bytes + 6, 10, got, error);
    }
    writer.join();
    EXPECT_EQ(first, IoRead::data);
    EXPECT_EQ(second, IoRead::end);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(bytes), "abcdefgh");

    TempDir dir;
    const int fd = open(dir.write("file", "0123456789").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
    char at[8] = {};
    EXPECT_EQ(readFullyAt(fd, at, 4, 5, got, error), IoRead::data);
    EXPECT_EQ(std::string(at, got), "5678");
    EXPECT_EQ(readFullyAt(fd, at, 4, 8, got, error), IoRead::end);
    EXPECT_EQ(std::string(at, got), "89");
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);
    close(fd);
}

// A read that waits ends at a break; one that fails says why; the waiting
// read does not touch the input once a break is pending.
TEST(ReadSome, EndsAtABreakAndReportsFailures) {
    Handler handler(SIGUSR1, markBreak);
    breakSignalled = 0;
    char bytes[8];
    std::size_t got = 1;
    int error = 0;
    {
        Pipe pipe;
        IoRead read;
        {
            Pester pester(pthread_self(), SIGUSR1);
            read = readSome(pipe.ends[0], bytes, sizeof bytes, got, error);
        }
        EXPECT_EQ(read, IoRead::interrupted);
        EXPECT_EQ(got, 0u);
    }
    {
        Pipe pipe;
        ASSERT_EQ(write(pipe.ends[1], "x", 1), 1);
        EXPECT_EQ(readSomeWhenReady(pipe.ends[0], bytes, sizeof bytes, got, error),
                  IoRead::interrupted);
        breakSignalled = 0;
        EXPECT_EQ(readSomeWhenReady(pipe.ends[0], bytes, sizeof bytes, got, error), IoRead::data);
        EXPECT_EQ(got, 1u);
    }
    EXPECT_EQ(readSome(-1, bytes, sizeof bytes, got, error), IoRead::failed);
    EXPECT_EQ(error, EBADF);
    breakSignalled = 0;
}

} // namespace
