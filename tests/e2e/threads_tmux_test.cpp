// The progress screen of a run shared among threads, in a real terminal
// (a tmux server of its own for each pane): the same jobs with one thread
// and with eight must leave the same screen, with the estimates taken at
// the records that first reach 12.5% and 65.5% of the input; and records
// that came from a FIFO before it went quiet are on screen while the
// program waits for more.

#include "pane.h"
#include "run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A pane of 80 by 25 for a run on `threads` threads; its exit code goes to
// the file "rc.<threads>".
PaneOptions threadsPane(const std::string& threads) {
    PaneOptions options;
    options.environment = "KORVANEX_THREADS=" + threads + " ";
    options.rcName = "rc." + threads;
    return options;
}

const std::string vh = "\u2551";

std::string frameRow(const std::string& inside) {
    return std::string(13, ' ') + vh + inside + std::string(50 - inside.size(), ' ') + vh;
}

// Runs `args` in `dir` and gives the frame rows it leaves.  With `control`,
// job.ctl is made a FIFO that gets that text only after the program has
// waited more than a second, so that the estimates show where they were
// taken.
std::vector<std::string> runJob(const std::string& threads, const std::string& args,
                                const TempDir& dir, const std::string& control, int& exitCode) {
    const std::string fifo = dir.file("job.ctl");
    if (!control.empty()) {
        std::remove(fifo.c_str());
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    Pane pane(args, dir, threadsPane(threads));
    if (!control.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        int fd = open(fifo.c_str(), O_WRONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, control.data(), control.size()), ssize_t(control.size()));
        close(fd);
    }
    exitCode = pane.waitForExit(30);
    return pane.frameRows();
}

// 4,000,000 bytes of 10-byte records, enough for the lanes to start: 12.5%
// of the input is the end of record 50,000 and 65.5% the end of record
// 262,000.  Every 1000th record is not numeric.
std::string tenByteRecords() {
    std::string input;
    input.reserve(4000000);
    for (int i = 0; i < 400000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "R%07d\r\n", i);
        input += line;
        if (i % 1000 == 999) input[input.size() - 9] = 'x';
    }
    return input;
}

TEST(ThreadsInTerminal, OneAndEightThreadsLeaveTheSameScreenAndEstimates) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    dir.write("in.dat", tenByteRecords());
    const std::string control = "in.dat\r\nout.dat\r\nc,1,3\r\nn,2,7\r\n";
    struct Case {
        const char* args;
        double estimatePercent; // where the estimate on the final screen is taken
        const char* counts[3];
    } cases[] = {
        {"-X job.ctl", 65.5, {"400000", "399600", "400"}},
        // The run ends at 40%: the early estimate stays.
        {"-X -n 160000 job.ctl", 12.5, {"160000", "159840", "160"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::vector<std::string> screens[2];
        const char* threads[2] = {"1", "8"};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(threads[i]);
            int exitCode = -1;
            screens[i] = runJob(threads[i], c.args, dir, control, exitCode);
            ASSERT_EQ(exitCode, 0);
            ASSERT_EQ(screens[i].size(), 9u);
            EXPECT_EQ(screens[i][6],
                      frameRow(std::string("Number of input record(s)     ") + c.counts[0]));
            EXPECT_EQ(screens[i][7],
                      frameRow(std::string("Number of output record(s)    ") + c.counts[1]));
            EXPECT_EQ(screens[i][8],
                      frameRow(std::string("Number of BAD record(s)       ") + c.counts[2]));
            // The estimate is the time gone at its record scaled by the
            // percent reached there, so the time it implies at that record
            // lies between the wait for the control file (1.2 s, less the
            // start of the pane and the estimate's rounding to seconds) and
            // the end of the run.  Taken at a later record (the end of a
            // block, say), it would imply too short a time.
            std::smatch elapsed;
            ASSERT_TRUE(std::regex_search(screens[i][2], elapsed,
                                          std::regex("Elapsed Time     0 Min  ([0-9]+) Sec")))
                << screens[i][2];
            std::smatch estimate;
            ASSERT_TRUE(std::regex_search(
                screens[i][4], estimate, std::regex("Estimated Time   ([0-9]+) Min  ([0-9]+) Sec")))
                << screens[i][4];
            const double implied =
                (std::atof(estimate[1].str().c_str()) * 60 + std::atof(estimate[2].str().c_str())) *
                c.estimatePercent / 100;
            EXPECT_GE(implied, 1.0) << screens[i][4];
            EXPECT_LE(implied, std::atof(elapsed[1].str().c_str()) + 1.5) << screens[i][4];
        }
        // The rest of the screen does not depend on the threads.
        for (std::size_t row = 0; row < 9; ++row)
            if (row != 2 && row != 4) {
                EXPECT_EQ(screens[1][row], screens[0][row]) << "row " << row;
            }
    }
}

TEST(ThreadsInTerminal, InputsWithoutRecordsLeaveTheRowsEmpty) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    std::string nulFirst = tenByteRecords();
    nulFirst[0] = '\0';
    dir.write("nul.dat", nulFirst);
    dir.write("records.dat", tenByteRecords());
    dir.write("empty.dat", "");
    struct Case {
        const char* what;
        const char* input;
        const char* options;
    } cases[] = {
        {"first record starts with NUL", "nul.dat", ""},
        {"-n 0", "records.dat", "-n 0 "},
        {"empty input", "empty.dat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("job.ctl", std::string(c.input) + "\r\nout.dat\r\nc,1,3\r\n");
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(threads);
            int exitCode = -1;
            std::vector<std::string> frame =
                runJob(threads, std::string(c.options) + "job.ctl", dir, "", exitCode);
            ASSERT_EQ(exitCode, 0);
            ASSERT_EQ(frame.size(), 9u);
            for (std::size_t row : {2u, 4u, 6u, 7u, 8u})
                EXPECT_EQ(frame[row], frameRow("")) << "row " << row;
        }
    }
}

TEST(ThreadsInTerminal, RecordsFromAFifoAreShownWhileItWaits) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    const std::string fifo = dir.file("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    dir.write("job.ctl", "in.fifo\r\nout.dat\r\nc,1,5\r\n");
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        Pane pane("job.ctl", dir, threadsPane(threads));
        int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string burst = "FIRST\r\nSECOND\r\nTHIRD\r\nFOURTH\r\nFIFTH\r\nSIX";
        ASSERT_EQ(write(fd, burst.data(), burst.size()), ssize_t(burst.size()));
        // The five whole records are on screen while the program waits.
        const std::string shown = frameRow("Number of input record(s)     5");
        bool seen = false;
        for (int i = 0; i < 100 && !seen; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::vector<std::string> frame = pane.frameRows();
            seen = frame.size() == 9 && frame[6] == shown;
        }
        EXPECT_TRUE(seen) << "the burst's records were not shown during the wait";
        EXPECT_EQ(readFile(dir.file("out.dat")), "FIRST\r\nSECON\r\nTHIRD\r\nFOURT\r\nFIFTH\r\n");
        ASSERT_EQ(write(fd, "TH\r\n", 4), 4);
        close(fd);
        ASSERT_EQ(pane.waitForExit(30), 0);
        std::vector<std::string> frame = pane.frameRows();
        ASSERT_EQ(frame.size(), 9u);
        EXPECT_EQ(frame[6], frameRow("Number of input record(s)     6"));
    }
}

} // namespace
