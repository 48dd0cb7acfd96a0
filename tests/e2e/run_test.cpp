// The run sequence seen from outside: what a whole run prints, how it ends,
// what the exit handler does with -k, and Ctrl-C in the middle of a run.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A control file in `dir` naming in.dat and out.dat there, with `fields`.
std::string writeJob(const TempDir& dir, const std::string& input, const std::string& fields) {
    dir.write("in.dat", input);
    return dir.write("job.ctl",
                     dir.file("in.dat") + "\r\n" + dir.file("out.dat") + "\r\n" + fields);
}

TEST(RunSequence, CompletedStealthRunPrintsBannerSummaryAndNotice) {
    TempDir dir;
    std::string ctl = writeJob(dir, "ACME CORP 000250NY\r\nBETA LTD  000075NY\r\n",
                               "C,1,10\r\nN,11,6,>,100\r\nu,17,2,=,NY\r\n");
    RunResult r = runKorvanex({"-s", ctl});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner + pleaseWait + summary(2, 1, 0) + contactNotice);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir.file("out.dat")), "ACME CORP250NY\r\n");
}

TEST(RunSequence, DeleteOnExitOnlyAfterACompletedRun) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string fields;
        bool inputDeleted;
        int exitCode;
    } cases[] = {
        {"completed run", {"-s", "-k"}, "c,1,2\r\n", true, 0},
        {"run ended by the record limit", {"-s", "-k", "-n", "1"}, "c,1,2\r\n", true, 0},
        {"control-file error", {"-s", "-k"}, "x,1,2\r\n", false, 2},
        {"data error", {"-s", "-k"}, "n,1,2\r\n", false, 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string ctl = writeJob(dir, "12\r\nAB\r\n34\r\n", c.fields);
        std::vector<std::string> args = c.options;
        args.push_back(ctl);
        RunResult r = runKorvanex(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out;
        EXPECT_EQ(!fileExists(dir.file("in.dat")), c.inputDeleted) << c.what;
        EXPECT_TRUE(r.out.ends_with(contactNotice)) << c.what;
    }
}

TEST(RunSequence, AnOutputThatIsTheControlFileIsRefused) {
    // Opening the output would empty the control file the run was read from.
    TempDir dir;
    dir.write("in.dat", "AB\r\n");
    std::string text = dir.file("in.dat") + "\r\n./job.ctl\r\nc,1,2\r\n";
    std::string ctl = dir.write("job.ctl", text);
    RunOptions options;
    options.cwd = dir.path;
    RunResult r = runKorvanex({"-s", ctl}, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, banner + pleaseWait +
                         "Control file and Output file can not be the same file.\n" +
                         contactNotice);
    EXPECT_EQ(readFile(ctl), text);
}

// A working directory that has been removed gives no full path: the name
// is said to be used as it is, before what then fails with it.
TEST(RunSequence, ANameWithoutAFullPathIsSaidBeforeItsOpenFails) {
    TempDir dir;
    const std::string gone = dir.file("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    const std::string command = "cd " + shellQuoted(gone) + " && rmdir " + shellQuoted(gone) +
                                " && exec " + shellQuoted(korvanexPath()) + " -s job.ctl";
    RunResult r = runProgram({"/bin/sh", "-c", command});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, banner + pleaseWait +
                         "Unable to obtain full path of job.ctl\n"
                         " Failed to open CONTROL FILE job.ctl\n" +
                         contactNotice);
    EXPECT_EQ(r.err, "Unable to open file : No such file or directory\n");
}

TEST(RunSequence, ControlBreakDuringTheRecordLoop) {
    // The input is a named pipe whose writer sends two records and then
    // stays silent, so the program is waiting in the middle of its run when
    // the signal comes.
    TempDir dir;
    std::string fifo = dir.file("in.dat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string ctl = dir.write("job.ctl", fifo + "\r\n" + dir.file("out.dat") + "\r\nc,1,4\r\n");
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        FILE* f = fopen(fifo.c_str(), "w");
        if (!f) _exit(1);
        fputs("AAAA\r\nBBBB\r\n", f);
        fflush(f);
        sleep(10);
        _exit(0);
    }
    RunOptions options;
    options.interruptAfterMs = 700;
    options.timeoutMs = 8000;
    RunResult r = runKorvanex({"-s", "-k", ctl}, options);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, banner + pleaseWait + "Control-Break pressed.  Program aborting ...\n" +
                         contactNotice);
    // The records read before the signal are in the output, whole.
    EXPECT_EQ(readFile(dir.file("out.dat")), "AAAA\r\nBBBB\r\n");
    EXPECT_TRUE(fileExists(fifo)) << "-k must keep the input after Ctrl-C";
}

// Runs korvanex on `threads` threads with every reading of the clock failing.
RunResult runWithoutAClock(const std::vector<std::string>& args, const char* threads) {
    std::string asan = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
    std::vector<std::string> argv = {"/usr/bin/env", "LD_PRELOAD=" CLOCK_FAILS_LIBRARY,
                                     "ASAN_OPTIONS=" + asan,
                                     std::string("KORVANEX_THREADS=") + threads, korvanexPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

TEST(RunSequence, AClockThatFailsEndsWithCodeThree) {
    // Twenty records, so that the first ends before the early estimate's
    // place (12.5% of the input); every other one is written.
    std::string input, written;
    for (int i = 1; i <= 20; ++i) {
        char record[32];
        std::snprintf(record, sizeof record, "RECORD %02d %06d\r\n", i, i % 2 ? 250 : 75);
        input += record;
        if (i % 2) written += "RECORD " + std::to_string(100 + i).substr(1) + "250\r\n";
    }
    const std::string fields = "C,1,10\r\nN,11,6,>,100\r\n";
    const std::string clockMessage = "Processor time not available ! \n";
    const std::string abnormal = "Abnormal program termination\r\n";
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        {
            // In stealth mode the clock is first needed for the summary's
            // elapsed time, after the counts: the output is complete.
            TempDir dir;
            std::string ctl = writeJob(dir, input, fields);
            RunResult r = runWithoutAClock({"-s", "-k", ctl}, threads);
            EXPECT_EQ(r.exitCode, 3);
            const std::string counts = "# of Input record(s)         --->  20\n"
                                       "# of output record(s)        --->  10\n"
                                       "# of BAD record(s)           --->  0\n";
            EXPECT_EQ(r.out, banner + pleaseWait + counts + clockMessage);
            EXPECT_EQ(r.err, abnormal);
            EXPECT_EQ(readFile(dir.file("out.dat")), written);
            EXPECT_EQ(readFile(dir.file("in.dat")), input) << "-k must keep the input";
        }
        {
            // With the progress screen, at the first record's refresh: that
            // record is written, the others are not.
            TempDir dir;
            std::string ctl = writeJob(dir, input, fields);
            RunResult r = runWithoutAClock({"-k", ctl}, threads);
            EXPECT_EQ(r.exitCode, 3);
            // (On the screen's rows, blanks at the ends are not kept.)
            EXPECT_NE(r.out.find("\nProcessor time not available !\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Questions or suggestions"), std::string::npos) << r.out;
            EXPECT_EQ(r.err, abnormal);
            EXPECT_EQ(readFile(dir.file("out.dat")), "RECORD 01250\r\n");
            EXPECT_EQ(readFile(dir.file("in.dat")), input) << "-k must keep the input";
        }
    }
}

} // namespace
