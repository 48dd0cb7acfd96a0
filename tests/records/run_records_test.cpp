// Whole runs of the program, seen from outside, on inputs whose framing is
// easy to get wrong: every input record must reach the field engine and be
// counted, and the output file must hold exactly the expected bytes.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string opening = banner + pleaseWait;

// The BAD count and the elapsed time are fixed at zero, so an exact match needs a run without bad
// records that takes less than a second.
std::string stealthRun(int in, int out) {
    return opening + "# of Input record(s)         --->  " + std::to_string(in) + "\n" +
           "# of output record(s)        --->  " + std::to_string(out) + "\n" +
           "# of BAD record(s)           --->  0\n" +
           "Elapsed Time                 --->  0 Minute(s) and 0 Second(s)\n" + contactNotice;
}

// A control file naming in.dat and out.dat in `dir`; `fields` is written as
// given, so the last line may lack its CR LF.
std::string writeJob(const TempDir& dir, const std::string& fields) {
    return dir.write("job.ctl",
                     dir.file("in.dat") + "\r\n" + dir.file("out.dat") + "\r\n" + fields);
}

struct RunCase {
    const char* what;
    std::vector<std::string> options;
    std::string input;
    std::string fields;
    int inputCount;
    std::string output;
};

// In the first case each record is 82 bytes: the field at 1 gives "aa", the field at 81 gives the
// record's own CR LF, and the line end written after them makes the second CR LF. In the EBCDIC
// case 10 bytes in fours make records of 4, 4 and 2 bytes, and the short one still counts. The NUL
// case passes its length, 13, because a string built from the bare literal would stop at the NUL.
const RunCase runCases[] = {
    {"fixed records that end in CR LF are all processed",
     {"-s", "-B82"},
     std::string(80, 'a') + "\r\n" + std::string(80, 'b') + "\r\n" + std::string(80, 'c') + "\r\n",
     "c,1,2\r\nc,81,2\r\n",
     3,
     "aa\r\n\r\nbb\r\n\r\ncc\r\n\r\n"},
    {"a last data line without CR LF keeps its last byte",
     {"-s"},
     "ABC1\r\nDEF2",
     "c,1,4\r\n",
     2,
     "ABC1\r\nDEF2\r\n"},
    {"a last control line without CR LF keeps its last digit",
     {"-s"},
     "ABCDEFGHIJKL\r\n",
     "c,1,10",
     1,
     "ABCDEFGHIJ\r\n"},
    {"a closing 1A is not a record", {"-s"}, "AB\r\nCD\r\n\x1A", "c,1,2\r\n", 2, "AB\r\nCD\r\n"},
    {"empty lines are skipped, lone CR and LF are data",
     {"-s", "-d"},
     "\r\n\r\nA\rB\r\n\r\nC\nD\r\n",
     "c,1,3\r\n",
     2,
     "\"A\rB\"\r\n\"C\nD\"\r\n"},
    {"EBCDIC fixed records, last one short",
     {"-s", "-E4"},
     "\xC1\xC2\xC3\xC4\xF1\xF2\xF3\xF4\x40\x81",
     "c,1,2\r\n",
     3,
     "AB\r\n12\r\n a\r\n"},
    {"a fixed record of CR LF alone ends the input",
     {"-s", "-b2"},
     "AB\r\nCD",
     "c,1,2\r\n",
     1,
     "AB"},
    {"the record limit takes the first records",
     {"-s", "-n", "2"},
     "R1\r\nR2\r\nR3\r\nR4\r\n",
     "c,1,2\r\n",
     2,
     "R1\r\nR2\r\n"},
    {"a record that starts with NUL ends the input",
     {"-s"},
     std::string("R1\r\n\0R2\r\nR3\r\n", 13),
     "c,1,2\r\n",
     1,
     "R1\r\n"},
};

TEST(RecordRuns, OutputAndCountsFollowTheFraming) {
    for (const RunCase& c : runCases) {
        TempDir dir;
        dir.write("in.dat", c.input);
        std::vector<std::string> args = c.options;
        args.push_back(writeJob(dir, c.fields));
        RunResult r = runKorvanex(args);
        EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, stealthRun(c.inputCount, c.inputCount)) << c.what;
        // The NUL-led record with records after it is named in a note.
        if (c.input.find('\0') == std::string::npos)
            EXPECT_EQ(r.err, "") << c.what;
        else
            EXPECT_EQ(r.err, "korvanex: INPUT FILE " + dir.file("in.dat") +
                                 ": record 2 at byte offset 4 starts with NUL and ended the "
                                 "input; 9 byte(s) were not read; --nul-records=data reads them\n")
                << c.what;
        EXPECT_EQ(readFile(dir.file("out.dat")), c.output) << c.what;
    }
}

// A named pipe is read like a file, however the producer cuts its writes.
TEST(RecordRuns, InputFromANamedPipe) {
    TempDir dir;
    std::string fifo = dir.file("in.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string input;
    for (int i = 0; i < 2000; ++i)
        input += "LINE" + std::to_string(10000 + i) + "\r\n";
    // The producer needs its own thread: opening a named pipe for writing blocks until a reader
    // opens it, and runKorvanex returns only after the program has ended.
    std::thread producer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (std::size_t at = 0; at < input.size();) {
            // Pieces are 7 to 19 bytes and lines are 11, so cuts move through the lines: starting
            // at 0, the first three writes end at 7, 21 and 36.
            std::size_t n = std::min<std::size_t>(7 + at % 13, input.size() - at);
            ssize_t written = ::write(fd, input.data() + at, n);
            if (written <= 0) break;
            at += static_cast<std::size_t>(written);
        }
        ::close(fd);
    });
    RunResult r = runKorvanex({"-s", "-A", "-d", writeJob(dir, "n,5,5\r\n")});
    // The thread uses fifo and input by reference, so it must end before they go out of scope.
    producer.join();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, stealthRun(2000, 2000));
    // The field takes the five digits after "LINE", and the expected output has nothing between
    // records: 2000 times 5 digits, 10000 bytes.
    std::string expected;
    for (int i = 0; i < 2000; ++i)
        expected += std::to_string(10000 + i);
    EXPECT_EQ(readFile(dir.file("out.dat")), expected);
}

} // namespace
