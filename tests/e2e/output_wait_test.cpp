// Ctrl-C while the program waits to write: the output is a FIFO whose
// reader takes nothing, so a write waits; the break ends the run there as at
// any other wait, with its message and exit code 1.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(OutputWait, ControlBreakWhileAWriteWaits) {
    TempDir dir;
    std::string input;
    for (int i = 0; i < 100000; ++i)
        input += "RECORD " + std::to_string(1000000 + i) + "\r\n";
    dir.write("in.dat", input);
    const std::string fifo = dir.file("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader that never reads: the FIFO fills and the next write waits.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string control =
        dir.write("job.ctl", dir.file("in.dat") + "\r\n" + fifo + "\r\nc,1,0\r\n");
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        RunOptions options;
        options.interruptAfterMs = 700;
        options.timeoutMs = 10000;
        RunResult r = runProgram({"/usr/bin/env", std::string("KORVANEX_THREADS=") + threads,
                                  korvanexPath(), "-s", control},
                                 options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find(breakMessage), std::string::npos) << r.out;
        // What reached the FIFO is taken out before the next run.
        char sink[65536];
        while (read(reader, sink, sizeof sink) > 0) {
        }
    }
    close(reader);
}

} // namespace
