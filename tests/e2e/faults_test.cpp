// The program under faults of its surroundings: an output device or file
// system that is full, an input that cannot be read, memory that runs out,
// Ctrl-C in the middle of a long run, standard streams that are closed or
// lead nowhere, and control files far from what a person would type.  In
// every case the run ends with its message and a defined exit code, the
// input is never lost, and the output holds whole records only.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What a stealth run that ends with `message` prints on standard output.
std::string endedWith(const std::string& message) {
    return banner + pleaseWait + message + contactNotice;
}

std::string summary(int in, int out) {
    return "# of Input record(s)         --->  " + std::to_string(in) + "\n" +
           "# of output record(s)        --->  " + std::to_string(out) + "\n" +
           "# of BAD record(s)           --->  0\n" +
           "Elapsed Time                 --->  0 Minute(s) and 0 Second(s)\n";
}

// `count` records of 12 bytes: R000000001 CR LF, R000000002 CR LF, ...
std::string numberedRecords(int count) {
    std::string bytes;
    bytes.reserve(std::size_t(count) * 12);
    char record[16];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(record, sizeof record, "R%09d\r\n", i);
        bytes += record;
    }
    return bytes;
}

// A control file job.ctl in `dir` naming `input` and `output` (relative
// names are taken in `dir`) and the field lines `fields`.
std::string writeJob(const TempDir& dir, const std::string& input, const std::string& output,
                     const std::string& fields) {
    auto full = [&](const std::string& name) { return name[0] == '/' ? name : dir.file(name); };
    return dir.write("job.ctl", full(input) + "\r\n" + full(output) + "\r\n" + fields);
}

// A file of `size` bytes that is all hole but its first byte and a closing
// CR LF: one line of `size` - 2 bytes that takes no room on the disk.
void writeSparseLine(const std::string& path, off_t size, const std::string& first) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, first.data(), first.size()), ssize_t(first.size()));
    ASSERT_EQ(pwrite(fd, "\r\n", 2, size - 2), 2);
    close(fd);
}

bool linkOrFileExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string sanitizerReport(const RunResult& r) {
    for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        if (r.err.find(mark) != std::string::npos) return r.err;
    return "";
}

// Where the standard streams of a started program lead.
enum class Stream {
    file,       // a file in the test directory (stdout.txt, stderr.txt)
    pipe,       // a pipe that the test reads (standard output only)
    readerGone, // a pipe whose reading end is already closed (standard output only)
    closed,     // not open at all
};

struct Started {
    pid_t pid = -1;
    int out = -1; // reading end of the standard-output pipe, for Stream::pipe
};

// Starts korvanex with `args` in `dir`, with the streams as asked; standard
// input is /dev/null unless it is closed.
Started start(const TempDir& dir, const std::vector<std::string>& args, Stream in, Stream out,
              Stream err) {
    int fds[2] = {-1, -1};
    if (out == Stream::pipe || out == Stream::readerGone) {
        if (pipe(fds) != 0) return {};
        if (out == Stream::readerGone) {
            close(fds[0]);
            fds[0] = -1;
        }
    }
    const std::string outName = dir.file("stdout.txt");
    const std::string errName = dir.file("stderr.txt");
    const std::string binary = korvanexPath();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid != 0) {
        if (fds[1] >= 0) close(fds[1]);
        return {pid, fds[0]};
    }
    // The test program ignores SIGPIPE; the program must meet it as a shell
    // would start it.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    auto openOn = [](int target, const char* name, int flags) {
        int fd = open(name, flags, 0644);
        if (fd < 0) _exit(126);
        if (fd != target) {
            dup2(fd, target);
            close(fd);
        }
    };
    if (in == Stream::closed)
        close(0);
    else
        openOn(0, "/dev/null", O_RDONLY);
    if (out == Stream::pipe || out == Stream::readerGone) {
        if (fds[0] >= 0) close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
    } else if (out == Stream::file) {
        openOn(1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    } else {
        close(1);
    }
    if (err == Stream::file)
        openOn(2, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    else
        close(2);
    execv(argv[0], argv.data());
    _exit(127);
}

// Waits for the program: its exit code, or -1 when a signal ended it.
int finish(pid_t pid, int* signalNumber = nullptr) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -2;
    if (signalNumber) *signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads a pipe to its end on a thread of its own, so the writer never blocks.
struct PipeReader {
    std::string text;
    std::thread thread;
    explicit PipeReader(int fd) {
        thread = std::thread([this, fd] {
            char buffer[4096];
            for (;;) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0)
                    text.append(buffer, std::size_t(n));
                else if (n == 0 || errno != EINTR)
                    break;
            }
            close(fd);
        });
    }
    std::string wait() {
        thread.join();
        return text;
    }
};

// ---------------------------------------------------------------------------
// Output that cannot be written.

TEST(FullOutput, FullDeviceIsReportedWithCodeTwoAndTheInputIsKept) {
    // Less than one block of output fails when the output is closed at the
    // end; more fails at the first block, in the middle of the run.
    for (int records : {2, 200000}) {
        SCOPED_TRACE(records);
        TempDir dir;
        const std::string input = numberedRecords(records);
        dir.write("in.dat", input);
        RunResult r = runKorvanex({"-s", "-k", writeJob(dir, "in.dat", "/dev/full", "c,1,10\r\n")});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, endedWith(" Failed to write OUTPUT FILE /dev/full\n"));
        EXPECT_EQ(r.err, "Unable to write file : No space left on device\n");
        EXPECT_TRUE(readFile(dir.file("in.dat")) == input)
            << "-k must keep the input of a failed run";
    }
}

// The output's own writes outside the records: a header line that cannot
// be written (of an empty input, so that no record's write fails instead),
// and a close that reports a failed write.  Either is the failed write of
// the output, exit 2, and -k keeps the input.
TEST(FullOutput, AFailedHeaderOrCloseIsAFailedWrite) {
    std::string asan = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
    const struct {
        const char* what;
        int records;
        const char* output;
        std::vector<std::string> environment;
        std::vector<std::string> options;
        const char* error;
    } cases[] = {
        {"header", 0, "/dev/full", {}, {"-d", "--header"}, "No space left on device"},
        {"close",
         3,
         "out.dat",
         {"LD_PRELOAD=" WRITE_FAILS_LIBRARY, "KORVANEX_TEST_FAILING_NAME=/out.dat",
          "KORVANEX_TEST_FULL_AT=1000000", "KORVANEX_TEST_CLOSE_FAILS=1"},
         {},
         "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string input = numberedRecords(c.records);
        dir.write("in.dat", input);
        std::vector<std::string> argv = {"/usr/bin/env", "ASAN_OPTIONS=" + asan};
        argv.insert(argv.end(), c.environment.begin(), c.environment.end());
        argv.insert(argv.end(), {korvanexPath(), "-s", "-k"});
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(writeJob(dir, "in.dat", c.output, "c,1,10\r\n"));
        RunResult r = runProgram(argv);
        const std::string output = c.output[0] == '/' ? c.output : dir.file(c.output);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, endedWith(" Failed to write OUTPUT FILE " + output + "\n"));
        EXPECT_EQ(r.err, std::string("Unable to write file : ") + c.error + "\n");
        EXPECT_TRUE(readFile(dir.file("in.dat")) == input) << "-k deleted the input";
    }
}

// With the progress screen on a log, a failed write leaves the frame whole
// with the counts of what the output holds (none on /dev/full), and the
// message on a line of its own below it.
TEST(FullOutput, TheScreenAfterAFailedWriteIsWholeAndCountsTheFile) {
    TempDir dir;
    dir.write("in.dat", numberedRecords(200000));
    RunResult r = runKorvanex({writeJob(dir, "in.dat", "/dev/full", "c,1,10\r\n")});
    EXPECT_EQ(r.exitCode, 2);
    const std::string bottom = "\xe2\x95\x9a" + [] {
        std::string line;
        for (int i = 0; i < 50; ++i)
            line += "\xe2\x95\x90";
        return line;
    }() + "\xe2\x95\x9d\n";
    EXPECT_NE(r.out.find(bottom + "\n\n Failed to write OUTPUT FILE /dev/full\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Number of output record(s)    0 "), std::string::npos) << r.out;
}

// A file system of 64 KB mounted for the test.
struct TinyFileSystem {
    std::string path;
    bool mounted = false;
    int error = 0; // why it could not be mounted
    explicit TinyFileSystem(const std::string& where) : path(where) {
        mounted = mkdir(path.c_str(), 0755) == 0 &&
                  mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted) error = errno;
    }
    ~TinyFileSystem() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
};

TEST(FullOutput, FullFileSystemIsReportedWithCodeTwoAndTheInputIsKept) {
    TempDir dir;
    TinyFileSystem tiny(dir.file("tiny"));
    if (!tiny.mounted)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(tiny.error);
    struct Case {
        const char* what;
        int records;
        bool filledFirst;
    } cases[] = {
        {"the output does not fit at the end of the run", 20000, false},
        {"the output does not fit in the middle of the run", 200000, false},
        {"the file system is full before the run", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(dir.file("tiny/filler").c_str());
        std::remove(dir.file("tiny/out.dat").c_str());
        if (c.filledFirst) {
            int fd = open(dir.file("tiny/filler").c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            const std::string block(4096, 'f');
            while (write(fd, block.data(), block.size()) > 0) {
            }
            close(fd);
        }
        const std::string input = numberedRecords(c.records);
        dir.write("in.dat", input);
        RunResult r =
            runKorvanex({"-s", "-k", writeJob(dir, "in.dat", "tiny/out.dat", "c,1,0\r\n")});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out,
                  endedWith(" Failed to write OUTPUT FILE " + dir.file("tiny/out.dat") + "\n"));
        EXPECT_EQ(r.err, "Unable to write file : No space left on device\n");
        EXPECT_TRUE(readFile(dir.file("in.dat")) == input);
        // What did reach the file is the start of the output, nothing else,
        // and it ends after a whole record.
        const std::string output = readFile(dir.file("tiny/out.dat"));
        EXPECT_LE(output.size(), 64u * 1024);
        EXPECT_TRUE(output == input.substr(0, output.size()));
        EXPECT_TRUE(output.empty() || output.ends_with("\r\n")) << output.size() << " bytes";
    }
}

// A limit on the size of files a process may write (ulimit -f) fills the
// output as a full file system would, and needs no privilege.
TEST(FullOutput, FileSizeLimitIsReportedWithCodeTwoAndTheInputIsKept) {
    TempDir dir;
    const std::string input = numberedRecords(20000);
    dir.write("in.dat", input);
    const std::string ctl = writeJob(dir, "in.dat", "out.dat", "c,1,0\r\n");
    RunResult r = runProgram({"/bin/sh", "-c", "ulimit -f 100 || exit 99; exec \"$0\" -s -k \"$1\"",
                              korvanexPath(), ctl});
    ASSERT_NE(r.exitCode, 99) << "cannot limit the file size here";
    EXPECT_EQ(r.signal, 0) << "the limit must be reported, not end the process";
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, endedWith(" Failed to write OUTPUT FILE " + dir.file("out.dat") + "\n"));
    EXPECT_EQ(r.err, "Unable to write file : File too large\n");
    EXPECT_TRUE(readFile(dir.file("in.dat")) == input);
    // The output is cut at the last whole record within the limit (its
    // unit is the shell's).
    const std::string output = readFile(dir.file("out.dat"));
    EXPECT_GT(output.size(), 0u);
    EXPECT_LT(output.size(), input.size());
    EXPECT_TRUE(output == input.substr(0, output.size()));
    EXPECT_TRUE(output.ends_with("\r\n")) << output.size() << " bytes";
}

// A file system that fills at a given size, by a preloaded library: the
// output (or the reject file) is cut back to its last whole record, and the
// counts of --summary are those of the records it holds, on every lane
// count and with the records held back by --skip-tail.
struct FillingRun {
    int exitCode = -1;
    std::string out, err;
    nlohmann::json summary;
};

FillingRun runFilling(const TempDir& dir, const std::string& file, long fullAt,
                      const std::string& threads, std::vector<std::string> options,
                      bool cutBackFails = false) {
    std::string asan = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "LD_PRELOAD=" WRITE_FAILS_LIBRARY,
                                     "ASAN_OPTIONS=" + asan,
                                     "KORVANEX_TEST_FAILING_NAME=/" + file,
                                     "KORVANEX_TEST_FULL_AT=" + std::to_string(fullAt),
                                     "KORVANEX_THREADS=" + threads};
    if (cutBackFails) argv.push_back("KORVANEX_TEST_FTRUNCATE_FAILS=1");
    argv.push_back(korvanexPath());
    argv.push_back("-s");
    argv.push_back("--summary=" + dir.file("run.json"));
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.file("job.ctl"));
    RunResult r = runProgram(argv);
    FillingRun result{r.exitCode, r.out, r.err,
                      nlohmann::json::parse(readFile(dir.file("run.json")))};
    return result;
}

TEST(FullOutput, TheCountsAfterAFailedWriteAreThoseOfTheFile) {
    TempDir dir;
    const std::string input = numberedRecords(200000);
    dir.write("in.dat", input);
    writeJob(dir, "in.dat", "out.dat", "c,1,0\r\n");
    const long fullAt = 1000005; // inside record 83,334
    const std::size_t whole = fullAt / 12;
    for (const char* threads : {"1", "3", "8"})
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"--skip-tail=5"}}) {
            SCOPED_TRACE(std::string("threads ") + threads + (options.empty() ? "" : " skip-tail"));
            FillingRun r = runFilling(dir, "out.dat", fullAt, threads, options);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.out,
                      endedWith(" Failed to write OUTPUT FILE " + dir.file("out.dat") + "\n"));
            EXPECT_EQ(r.err, "Unable to write file : No space left on device\n");
            const std::string output = readFile(dir.file("out.dat"));
            EXPECT_EQ(output.size(), whole * 12);
            EXPECT_TRUE(output == input.substr(0, output.size()));
            EXPECT_EQ(r.summary["output"], whole);
            EXPECT_EQ(r.summary["input"], whole);
            EXPECT_EQ(r.summary["ending"], "write-error");
        }
}

// The room the writing thread reserves ahead of its writes to an output
// file of the run's own is given back when the run ends: the file takes no
// more of the disk than its bytes, after a run that completes, one whose
// write fails part way (and is cut back to its last whole record), on one
// lane and on eight.
TEST(FullOutput, NoRoomIsLeftReservedPastTheOutputsEnd) {
    TempDir dir;
    const std::string input = numberedRecords(400000);
    dir.write("in.dat", input);
    writeJob(dir, "in.dat", "out.dat", "c,1,0\r\n");
    auto allocated = [&dir] {
        struct stat st {};
        EXPECT_EQ(stat(dir.file("out.dat").c_str(), &st), 0);
        return std::pair<off_t, off_t>(st.st_size, st.st_blocks * off_t(512));
    };
    for (const char* threads : {"1", "8"})
        for (long fullAt : {0L, 3000005L}) {
            SCOPED_TRACE(std::string("threads ") + threads + ", full at " + std::to_string(fullAt));
            const FillingRun r =
                runFilling(dir, "out.dat", fullAt > 0 ? fullAt : 1L << 40, threads, {});
            EXPECT_EQ(r.exitCode, fullAt > 0 ? 2 : 0) << r.err;
            const std::string output = readFile(dir.file("out.dat"));
            EXPECT_EQ(output.size(), fullAt > 0 ? std::size_t(fullAt) / 12 * 12 : input.size());
            EXPECT_TRUE(output == input.substr(0, output.size()));
            // Written out, so that what the disk holds for it is settled.
            const int fd = open(dir.file("out.dat").c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_EQ(fsync(fd), 0);
            close(fd);
            const auto [size, onDisk] = allocated();
            EXPECT_LT(onDisk, size + (off_t(1) << 20)) << "bytes kept on the disk past the end";
        }
}

// A cut-back that fails leaves a cut record at the end of the file: that is
// the write failure reported, and the counts are still the whole records'.
TEST(FullOutput, ACutBackThatFailsIsTheWriteFailure) {
    TempDir dir;
    const std::string input = numberedRecords(200000);
    dir.write("in.dat", input);
    writeJob(dir, "in.dat", "out.dat", "c,1,0\r\n");
    const long fullAt = 1000005;
    for (const char* threads : {"1", "8"})
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"--skip-tail=5"}}) {
            SCOPED_TRACE(std::string("threads ") + threads + (options.empty() ? "" : " skip-tail"));
            FillingRun r = runFilling(dir, "out.dat", fullAt, threads, options, true);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.out,
                      endedWith(" Failed to write OUTPUT FILE " + dir.file("out.dat") + "\n"));
            EXPECT_EQ(r.err, "Unable to write file : Input/output error\n");
            EXPECT_EQ(readFile(dir.file("out.dat")).size(), std::size_t(fullAt));
            EXPECT_EQ(r.summary["output"], fullAt / 12);
        }
}

// The reject file that fills is cut back to its last whole record too, and
// the rejected count is what it holds.
TEST(FullOutput, AFullRejectFileIsCutBackAndCounted) {
    TempDir dir;
    // Every record fails the numeric field and goes to the reject file.
    const std::string input = numberedRecords(100000);
    dir.write("in.dat", input);
    writeJob(dir, "in.dat", "out.dat", "n,1,4\r\n");
    const long fullAt = 500005;
    for (const char* threads : {"1", "8"})
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"-X", "--reject=" + dir.file("rej.dat")},
              std::vector<std::string>{"-X", "--reject=" + dir.file("rej.dat"), "--skip-tail=5"}}) {
            SCOPED_TRACE(std::string("threads ") + threads +
                         (options.size() == 2 ? "" : " skip-tail"));
            FillingRun r = runFilling(dir, "rej.dat", fullAt, threads, options);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.out,
                      endedWith(" Failed to write REJECT FILE " + dir.file("rej.dat") + "\n"));
            const std::string rejects = readFile(dir.file("rej.dat"));
            EXPECT_EQ(rejects.size(), std::size_t(fullAt / 12 * 12));
            EXPECT_TRUE(rejects == input.substr(0, rejects.size()));
            EXPECT_EQ(r.summary["rejected"], fullAt / 12);
        }
}

// --memory bounds what the records and their output grow to: a record
// without end (/dev/zero) and fields that multiply a block's output end at
// the bound as on a failed allocation, with no ulimit: the message, exit
// 1, the records before whole, and the summary written.
TEST(MemoryExhaustion, ARunEndsCleanlyAtTheMemoryBound) {
    TempDir dir;
    // A record of 15 bytes whose output is 1,000 copies of itself (15 KB):
    // the output of a block of 512 KB of records is 450 MB.
    std::string fields;
    for (int i = 0; i < 1000; ++i)
        fields += "c,1,0\r\n";
    std::string input;
    for (int i = 0; i < 200000; ++i) {
        char record[32];
        std::snprintf(record, sizeof record, "R%09d rest\r\n", i);
        input += record;
    }
    dir.write("in.dat", input);
    const struct {
        const char* what;
        std::string input, fields, message, err;
        std::size_t recordOutput; // bytes of each record's output
    } cases[] = {
        {"a record without end", "/dev/zero", "c,1,5\r\n",
         "Not enough memory to allocate Input Rec\n",
         "Unable to open file : Cannot allocate memory\n", 7},
        {"fields that multiply the output", dir.file("in.dat"), fields,
         "Not enough memory to allocate Output Rec\n", "", 15 * 1000 + 2},
    };
    for (const auto& c : cases)
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + threads);
            writeJob(dir, c.input, "out.dat", c.fields);
            RunResult r = runProgram({"/usr/bin/env", std::string("KORVANEX_THREADS=") + threads,
                                      korvanexPath(), "-s", "--memory=64M",
                                      "--summary=" + dir.file("run.json"), dir.file("job.ctl")});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, endedWith(c.message));
            EXPECT_EQ(r.err, c.err);
            const nlohmann::json summary = nlohmann::json::parse(readFile(dir.file("run.json")));
            EXPECT_EQ(summary["ending"], "no-memory");
            const std::string output = readFile(dir.file("out.dat"));
            EXPECT_EQ(output.size(), summary["output"].get<std::size_t>() * c.recordOutput);
            EXPECT_LE(output.size(), std::size_t(64) << 20);
        }
}

TEST(MemoryExhaustion, BadMemoryBoundsAreRefused) {
    TempDir dir;
    dir.write("in.dat", "12\r\n");
    const std::string ctl = writeJob(dir, "in.dat", "out.dat", "c,1,2\r\n");
    for (const char* value : {"", "0", "1023K", "12X", "64MB", "-5M", "0%", "101%", "%", "1.5G",
                              "99999999999999999999", "17179869184T"}) {
        SCOPED_TRACE(value);
        RunResult r = runKorvanex({"-s", std::string("--memory=") + value, ctl});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, std::string("korvanex: invalid value '") + value +
                             "' for --memory: a size of at least 1M (a number with K, M, G or "
                             "T), or N% of the memory (1 to 100)\n");
        EXPECT_FALSE(fileExists(dir.file("out.dat")));
    }
    for (const char* value : {"1M", "1048576", "2G", "50%", "100%"}) {
        SCOPED_TRACE(value);
        RunResult r = runKorvanex({"-s", std::string("--memory=") + value, ctl});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile(dir.file("out.dat")), "12\r\n");
    }
}

// ---------------------------------------------------------------------------
// Two runs that would write one file.

// A file another run holds (its lock, taken here as that run would) refuses
// the run at once: the message, exit 2, and every file as it was.
TEST(TwoRuns, AFileAnotherRunWritesIsRefused) {
    TempDir dir;
    const std::string input = numberedRecords(10);
    dir.write("in.dat", input);
    const std::string ctl = writeJob(dir, "in.dat", "out.dat", "c,1,4\r\n");
    const struct {
        std::string file, kind;
    } cases[] = {{"out.dat", "OUTPUT"}, {"rej.dat", "REJECT"}, {"run.json", "SUMMARY"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        for (const char* name : {"out.dat", "rej.dat", "run.json"})
            dir.write(name, "held\r\n");
        const int held = open(dir.file(c.file).c_str(), O_RDWR);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        RunResult r = runKorvanex(
            {"-s", "--summary=" + dir.file("run.json"), "--reject=" + dir.file("rej.dat"), ctl});
        close(held);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("korvanex: " + c.kind + " FILE " + dir.file(c.file) +
                             " is being written by another run\n"),
                  std::string::npos)
            << r.err;
        for (const char* name : {"out.dat", "rej.dat"})
            EXPECT_EQ(readFile(dir.file(name)), "held\r\n") << name;
        if (c.kind != "OUTPUT" && c.kind != "REJECT") {
            EXPECT_EQ(readFile(dir.file("run.json")), "held\r\n");
        }
        EXPECT_EQ(readFile(dir.file("in.dat")), input);
    }
}

// Two real runs: the first waits on its input (a FIFO) with the output
// locked; the second, the same job, is refused; the first then completes.
TEST(TwoRuns, TheSecondOfTwoRunsOnOneOutputIsRefused) {
    TempDir dir;
    const std::string ctl = writeJob(dir, "in.fifo", "out.dat", "c,1,4\r\n");
    ASSERT_EQ(mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
    const std::string program = shellQuoted(korvanexPath());
    const std::string script =
        "cd " + shellQuoted(dir.path) + " || exit; { " + program +
        " -s job.ctl > first.log 2>&1; echo $? > first.rc; } & exec 3> in.fifo; "
        // Until the first run holds its lock (seen in the kernel's list,
        // without taking it).
        "i=0; until [ -e out.dat ] && grep -q \":$(stat -c %i out.dat) \" /proc/locks || "
        "[ $i -ge 300 ]; do sleep 0.01; i=$((i+1)); done; " +
        program +
        " -s job.ctl > second.log 2> second.err < /dev/null; echo $? > second.rc; "
        "printf 'ABCDEF\\r\\nGHIJKL\\r\\n' >&3; exec 3>&-; wait";
    commandOutput("timeout 60 sh -c " + shellQuoted(script));
    EXPECT_EQ(readFile(dir.file("second.rc")), "2\n");
    EXPECT_EQ(readFile(dir.file("second.err")), "korvanex: OUTPUT FILE " + dir.file("out.dat") +
                                                    " is being written by another run\n");
    EXPECT_EQ(readFile(dir.file("first.rc")), "0\n");
    EXPECT_EQ(readFile(dir.file("out.dat")), "ABCD\r\nGHIJ\r\n");
}

// ---------------------------------------------------------------------------
// Input that cannot be read.

TEST(UnreadableInput, InputWithoutReadPermission) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    dir.write("in.dat", "ABCD\r\n");
    ASSERT_EQ(chmod(dir.file("in.dat").c_str(), 0), 0);
    std::vector<std::string> argv;
    if (geteuid() == 0) {
        // The superuser reads anything: run as an ordinary user instead.
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not available";
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    argv.push_back(korvanexPath());
    for (const char* a : {"-s", "-k"})
        argv.push_back(a);
    argv.push_back(writeJob(dir, "in.dat", "out.dat", "c,1,4\r\n"));
    RunResult r = runProgram(argv);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, endedWith(" Failed to open INPUT FILE " + dir.file("in.dat") + "\n"));
    EXPECT_EQ(r.err, "Unable to open file : Permission denied\n");
    EXPECT_TRUE(fileExists(dir.file("in.dat")));
    EXPECT_FALSE(fileExists(dir.file("out.dat")));
}

// A file that opens but whose read fails (here the process's own memory at
// offset 0, which gives an input/output error) is not an empty file: the run
// must not end as completed, and -k must not delete the input.
TEST(UnreadableInput, AReadErrorIsNotTheEndOfTheInput) {
    TempDir dir;
    ASSERT_EQ(symlink("/proc/self/mem", dir.file("in.dat").c_str()), 0);
    RunResult r = runKorvanex({"-s", "-k", writeJob(dir, "in.dat", "out.dat", "c,1,4\r\n")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, endedWith(" Failed to read INPUT FILE " + dir.file("in.dat") + "\n"));
    EXPECT_EQ(r.err, "Unable to read file : Input/output error\n");
    EXPECT_TRUE(linkOrFileExists(dir.file("in.dat"))) << "-k deleted an input it could not read";
    EXPECT_EQ(readFile(dir.file("out.dat")), "");

    // The same for the control file: not read as empty.
    ASSERT_EQ(symlink("/proc/self/mem", dir.file("mem.ctl").c_str()), 0);
    r = runKorvanex({"-s", dir.file("mem.ctl")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, endedWith(" Failed to read CONTROL FILE " + dir.file("mem.ctl") + "\n"));
    EXPECT_EQ(r.err, "Unable to read file : Input/output error\n");
}

TEST(UnreadableInput, AReadErrorInTheMiddleKeepsTheWholeRecordsBeforeIt) {
    // A bad sector 2,000,003 bytes into a 3.6 MB input: the records whose
    // line ends lie before it are written, at every thread count alike, and
    // the run ends with the read error.
    TempDir dir;
    const std::string input = numberedRecords(300000);
    dir.write("in.dat", input);
    const std::size_t failAt = 2000003;
    const std::size_t whole = failAt / 12;
    const std::string ctl = writeJob(dir, "in.dat", "out.dat", "c,1,10\r\n");
    std::string asan = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        RunResult r = runProgram({"/usr/bin/env", "LD_PRELOAD=" READ_FAILS_LIBRARY,
                                  "ASAN_OPTIONS=" + asan, "KORVANEX_TEST_FAILING_NAME=/in.dat",
                                  "KORVANEX_TEST_FAIL_AT=" + std::to_string(failAt),
                                  std::string("KORVANEX_THREADS=") + threads, korvanexPath(), "-s",
                                  "-k", ctl});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, endedWith(" Failed to read INPUT FILE " + dir.file("in.dat") + "\n"));
        EXPECT_EQ(r.err, "Unable to read file : Input/output error\n");
        EXPECT_TRUE(fileExists(dir.file("in.dat"))) << "-k deleted an input it could not read";
        const std::string out = readFile(dir.file("out.dat"));
        EXPECT_EQ(out.size(), whole * 12);
        EXPECT_TRUE(out == input.substr(0, whole * 12)) << "the output is not the records before";
    }
}

// -k makes the output (and the reject file) durable before it deletes the
// input: when fsync fails, the run is a failed write, exit 2, and the input
// stays; the summary names the ending a write error.
TEST(UndurableOutput, AFailedSyncKeepsTheInputAndIsAWriteError) {
    const struct {
        const char* failing; // the end of the name whose fsync fails
        const char* message;
    } cases[] = {{"/out.dat", " Failed to write OUTPUT FILE "},
                 {"/rejects.dat", " Failed to write REJECT FILE "}};
    std::string asan = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        TempDir dir;
        const std::string input = numberedRecords(1000);
        dir.write("in.dat", input);
        const std::string ctl = writeJob(dir, "in.dat", "out.dat", "c,1,10\r\n");
        RunResult r = runProgram(
            {"/usr/bin/env", "LD_PRELOAD=" FSYNC_FAILS_LIBRARY, "ASAN_OPTIONS=" + asan,
             std::string("KORVANEX_TEST_FAILING_NAME=") + c.failing, korvanexPath(), "-s", "-k",
             "--reject=" + dir.file("rejects.dat"), "--summary=" + dir.file("run.json"), ctl});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, endedWith(c.message + dir.file(c.failing + 1) + "\n"));
        EXPECT_EQ(r.err, "Unable to write file : Input/output error\n");
        EXPECT_TRUE(fileExists(dir.file("in.dat"))) << "-k deleted the input";
        EXPECT_TRUE(readFile(dir.file("out.dat")) == input) << "the output is not whole";
        const nlohmann::json s = nlohmann::json::parse(readFile(dir.file("run.json")));
        EXPECT_EQ(s["ending"], "write-error");
        EXPECT_EQ(s["exit_code"], 2);
    }
}

// ---------------------------------------------------------------------------
// Memory that runs out.

TEST(MemoryExhaustion, AHugeLineEndsWithTheMemoryMessageAndCodeOne) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "no address-space limit under ThreadSanitizer; the other builds run it";
#endif
    // A line of 600 MB cannot be held in 256 MB of address space.
    const off_t lineBytes = off_t(600) << 20;
    // Records before the huge line are written first (5000 of them, enough
    // to be shared among threads).
    std::string records;
    std::string written;
    for (int i = 0; i < 5000; ++i) {
        const std::string number = std::to_string(10000 + i);
        records += "R" + number + " rest of the record\r\n";
        written += "R" + number.substr(0, 3) + "\r\n";
    }
    struct Case {
        const char* what;
        bool inControlFile;
        std::string message;
        std::string recordsBefore;
        std::string output;
    } cases[] = {
        {"an input record", false, "Not enough memory to allocate Input Rec\n", "", ""},
        {"an input record after many", false, "Not enough memory to allocate Input Rec\n", records,
         written},
        {"a control-file line", true, "Not enough memory to allocate CONTROL Rec\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string ctl;
        if (c.inControlFile) {
            dir.write("in.dat", "ABCD\r\n");
            ctl = dir.file("job.ctl");
            writeSparseLine(ctl, lineBytes,
                            dir.file("in.dat") + "\r\n" + dir.file("out.dat") + "\r\nc,1,4,=,A");
        } else {
            writeSparseLine(dir.file("in.dat"), lineBytes, c.recordsBefore + "A");
            ctl = writeJob(dir, "in.dat", "out.dat", "c,1,4\r\n");
        }
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer needs far more address space than any limit would
        // leave; its allocator is held to 128 MB a block instead, and its
        // warnings about refused blocks go to a log of their own.
        const std::string limit = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                                  "allocator_may_return_null=1:max_allocation_size_mb=128:"
                                  "log_path=" +
                                  dir.file("sanitizer") + "\"; export ASAN_OPTIONS; ";
#else
        const std::string limit = "ulimit -v 262144 || exit 99; ";
#endif
        RunResult r =
            runProgram({"/bin/sh", "-c", limit + "exec \"$0\" -s -k \"$1\"", korvanexPath(), ctl});
        ASSERT_NE(r.exitCode, 99) << "cannot limit the address space here";
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(sanitizerReport(r), "");
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            if (!entry.path().filename().string().starts_with("sanitizer")) continue;
            const std::string log = readFile(entry.path());
            EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, endedWith(c.message));
        EXPECT_EQ(r.err, "Unable to open file : Cannot allocate memory\n");
        struct stat st;
        ASSERT_EQ(stat(dir.file("in.dat").c_str(), &st), 0) << "-k must keep the input";
        if (c.inControlFile) {
            EXPECT_FALSE(fileExists(dir.file("out.dat")));
        } else {
            EXPECT_TRUE(readFile(dir.file("out.dat")) == c.output);
        }
    }
}

// ---------------------------------------------------------------------------
// Ctrl-C in the middle of a long run.

TEST(ControlBreak, LongRunInDisplayModeKeepsWholeRecords) {
    // A file of 8 million records, read in display mode with standard output
    // a pipe.  The signal is sent once the first block of output has reached
    // the output file, so the run is known to be in its record loop.
    TempDir dir;
    const std::string input = numberedRecords(8'000'000);
    dir.write("in.dat", input);
    const std::string ctl = writeJob(dir, "in.dat", "out.dat", "c,1,10\r\n");
    Started p = start(dir, {"-k", ctl}, Stream::file, Stream::pipe, Stream::file);
    ASSERT_GT(p.pid, 0);
    PipeReader screen(p.out);

    bool running = true;
    struct stat st;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(stat(dir.file("out.dat").c_str(), &st) == 0 && st.st_size > 0)) {
        if (waitpid(p.pid, nullptr, WNOHANG) == p.pid ||
            std::chrono::steady_clock::now() > deadline) {
            running = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(running) << "the run ended before any output reached the file";
    ASSERT_EQ(kill(p.pid, SIGINT), 0);
    int signalNumber = 0;
    EXPECT_EQ(finish(p.pid, &signalNumber), 1);
    EXPECT_EQ(signalNumber, 0);
    const std::string shown = screen.wait();

    // Off a terminal the screen is written out as plain rows at the end.  The
    // message lands at the cursor, after the last count, and runs on into the
    // next row.
    std::string rows;
    for (char c : shown)
        if (c != '\n') rows += c;
    EXPECT_NE(rows.find(breakMessage.substr(0, breakMessage.size() - 1)), std::string::npos)
        << shown;
    EXPECT_TRUE(shown.ends_with(contactNotice)) << shown;
    const std::string countLabel = "Number of output record(s)    ";
    const std::size_t at = shown.find(countLabel);
    ASSERT_NE(at, std::string::npos) << shown;
    const unsigned long shownCount = std::stoul(shown.substr(at + countLabel.size()));
    EXPECT_EQ(readFile(dir.file("stderr.txt")), "");
    // Whole records, the first ones of the input, and not all of them.
    const std::string output = readFile(dir.file("out.dat"));
    EXPECT_EQ(output.size() % 12, 0u);
    // Every record counted on the screen is in the file (the screen may show
    // a count from a moment before the signal).
    EXPECT_GE(output.size(), shownCount * 12);
    EXPECT_GT(output.size(), 0u);
    EXPECT_LT(output.size(), input.size());
    EXPECT_TRUE(output == input.substr(0, output.size()));
    ASSERT_EQ(stat(dir.file("in.dat").c_str(), &st), 0) << "-k must keep the input";
    EXPECT_EQ(std::size_t(st.st_size), input.size());
}

// ---------------------------------------------------------------------------
// Standard streams that lead nowhere.  Text that cannot be shown is no
// failure of the job: the output file is complete and the run ends as it
// would have; but no console text may ever land in a data file.

TEST(StandardStreams, ClosedOrBrokenStreamsLeaveTheOutputWhole) {
    struct Case {
        const char* what;
        Stream in, out, err;
        std::string fields;
        int exitCode;
        std::string output;
        bool inputKept;
    } cases[] = {
        // As `korvanex ... | head -c1`, once head has gone.
        {"standard output a pipe without a reader", Stream::file, Stream::readerGone, Stream::file,
         "c,1,2\r\n", 0, "12\r\n34\r\nAB\r\n", false},
        {"standard output closed", Stream::file, Stream::closed, Stream::file, "c,1,2\r\n", 0,
         "12\r\n34\r\nAB\r\n", false},
        {"all three standard streams closed", Stream::closed, Stream::closed, Stream::closed,
         "c,1,2\r\n", 0, "12\r\n34\r\nAB\r\n", false},
        // The data-error screen comes while the output file is open.
        {"all three closed, and a data error", Stream::closed, Stream::closed, Stream::closed,
         "n,1,2\r\n", 2, "12\r\n34\r\n", true},
        {"standard output closed, and a data error", Stream::file, Stream::closed, Stream::file,
         "n,1,2\r\n", 2, "12\r\n34\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("in.dat", "12\r\n34\r\nAB\r\n");
        const std::string ctl = writeJob(dir, "in.dat", "out.dat", c.fields);
        Started p = start(dir, {"-s", "-k", ctl}, c.in, c.out, c.err);
        ASSERT_GT(p.pid, 0);
        int signalNumber = 0;
        EXPECT_EQ(finish(p.pid, &signalNumber), c.exitCode);
        EXPECT_EQ(signalNumber, 0);
        EXPECT_EQ(readFile(dir.file("out.dat")), c.output);
        EXPECT_EQ(fileExists(dir.file("in.dat")), c.inputKept);
        // The data error's place is the one line on standard error.
        if (c.err == Stream::file) {
            EXPECT_EQ(readFile(dir.file("stderr.txt")),
                      c.exitCode == 0 ? ""
                                      : "korvanex: the data error is in record 3 at byte offset "
                                        "8 of the input: field line # 3 (n,1,2) holds \"AB\"\n");
        }
    }
}

// ---------------------------------------------------------------------------
// Control files far from what a person would type.

TEST(OddControlFiles, ThousandsOfFieldLines) {
    // 3000 one-byte fields in reverse order, each upper-cased.
    TempDir dir;
    std::string record, expected, fields;
    for (int i = 0; i < 3000; ++i)
        record += char('a' + i % 26);
    for (int i = 3000; i >= 1; --i) {
        fields += "u," + std::to_string(i) + ",1\r\n";
        expected += char(record[i - 1] - 'a' + 'A');
    }
    dir.write("in.dat", record + "\r\n" + record + "\r\n");
    RunResult r = runKorvanex({"-s", writeJob(dir, "in.dat", "out.dat", fields)});
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 300);
    EXPECT_EQ(r.out, endedWith(summary(2, 2)));
    EXPECT_EQ(readFile(dir.file("out.dat")), expected + "\r\n" + expected + "\r\n");

    // In delimited form every field is quoted and followed by a comma.
    r = runKorvanex({"-s", "-d", "-a", writeJob(dir, "in.dat", "out.dat", fields)});
    EXPECT_EQ(r.exitCode, 0);
    std::string delimited;
    for (char c : expected)
        delimited += std::string("\"") + c + "\",";
    EXPECT_EQ(readFile(dir.file("out.dat")), delimited + "\r\n" + delimited + "\r\n");
}

TEST(OddControlFiles, LongNamesAndNulBytesInLines) {
    TempDir dir;
    dir.write("in.dat", "ABCD\r\n");
    const std::string longName(100 * 1024, 'n');
    struct Case {
        const char* what;
        std::string control;
        std::string message;
        std::string error;
    } cases[] = {
        {"a name line of 100 KB", longName + "\r\n" + dir.file("out.dat") + "\r\nc,1,2\r\n",
         " Failed to open INPUT FILE " + std::filesystem::current_path().string() + "/" + longName +
             "\n",
         "Unable to open file : File name too long\n"},
        {"a NUL byte ends a field line",
         dir.file("in.dat") + "\r\n" + dir.file("out.dat") + "\r\nc,1," + std::string(1, '\0') +
             "5\r\n",
         "CONTROL FILE ERROR : Line # 3 \nNon-numeric character in field size\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = runKorvanex({"-s", dir.write("job.ctl", c.control)});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, endedWith(c.message));
        EXPECT_EQ(r.err, c.error);
        EXPECT_FALSE(fileExists(dir.file("out.dat")));
    }
}

} // namespace
