// The control file and the data files seen from outside: every refusal of
// the loader and of the data-file setup, with its message and exit code, and
// that nothing is written where it should not be.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What a run that ends with `message` prints on standard output.
std::string endedWith(const std::string& message) {
    return banner + pleaseWait + message + contactNotice;
}

const std::string sameName = "Input file and Output file can not have the same name.\n";
const std::string noSuchFile = "Unable to open file : No such file or directory\n";
const std::string isDirectory = "Unable to open file : Is a directory\n";

// Runs `korvanex -s job.ctl` in `dir` with the given control-file bytes.
RunResult runJob(const TempDir& dir, const std::string& control) {
    dir.write("job.ctl", control);
    RunOptions options;
    options.cwd = dir.path;
    return runKorvanex({"-s", "job.ctl"}, options);
}

// Full names in the messages are those of the test directory; they must fit
// in the 79 characters of a full path.
#define REQUIRE_SHORT_PATH(dir)                                                                    \
    if ((dir).path.size() > 50) GTEST_SKIP() << "the test directory's path is too long"

TEST(ControlFileRun, FieldLineFaultsEndTheRunWithTheirMessage) {
    const std::pair<std::string, std::string> cases[] = {
        // The empty line after the output name is not numbered.
        {"in.dat\r\nout.dat\r\n\r\nx,1,2\r\n",
         "CONTROL FILE ERROR : Invalid field type in line # 3\n"},
        {"in.dat\r\nout.dat\r\nc,1,5\r\n,\r\n", "CONTROL FILE ERROR : Missing \",\" in line # 4\n"},
        {"in.dat\r\nout.dat\r\nc\r\n",
         "CONTROL FILE ERROR: Line # 3\nNon-numeric character in field Starting Byte\n"},
        {"in.dat\r\nout.dat\r\nc,5\r\n",
         "CONTROL FILE ERROR : Line # 3 \nNon-numeric character in field size\n"},
        {"in.dat\r\nout.dat\r\nc,0,5\r\n",
         "CONTROL FILE ERROR : Line # 3 \nField Starting Byte out of range (1 to 2147483647)\n"},
        {"in.dat\r\nout.dat\r\nc,1,-3\r\n",
         "CONTROL FILE ERROR : Line # 3 \nField size out of range (0 to 2147483647)\n"},
        {"in.dat\r\nout.dat\r\nc,65537,2147483647\r\n",
         "CONTROL FILE ERROR : Line # 3 \nField ends beyond byte 2147483647\n"},
        {"in.dat\r\nout.dat\r\nc,1,5,<=,3\r\n",
         "CONTROL FILE ERROR : Invaild Mask field in Line # 3\n"},
        {"in.dat\r\nout.dat\r\nc,1,5,=\r\n",
         "CONTROL FILE ERROR : Invaild Data field in line # 3\n"},
    };
    for (const auto& [control, message] : cases) {
        SCOPED_TRACE(control);
        TempDir dir;
        dir.write("in.dat", "ABCDEFGH\r\n");
        dir.write("out.dat", "old");
        RunResult r = runJob(dir, control);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, endedWith(message));
        EXPECT_EQ(r.err, "");
        // The data files are not touched before the whole control file is accepted.
        EXPECT_EQ(readFile(dir.file("out.dat")), "old");
    }
}

TEST(ControlFileRun, AcceptedJobEmptiesAndWritesTheOutput) {
    TempDir dir;
    dir.write("in.dat", "ABCDEFGHIJKL\r\nMNOPQRSTUVWX\r\n");
    dir.write("out.dat", "old contents that are longer");
    // The last line has no CR LF and is still read whole.
    RunResult r = runJob(dir, "in.dat\r\n\r\n  out.dat  \r\nc,1,10");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir.file("out.dat")), "ABCDEFGHIJ\r\nMNOPQRSTUV\r\n");
}

TEST(ControlFileRun, ControlFilesThatCannotBeRead) {
    TempDir dir;
    REQUIRE_SHORT_PATH(dir);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    RunOptions here;
    here.cwd = dir.path;

    RunResult r = runKorvanex({"-s", "missing.ctl"}, here);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, endedWith(" Failed to open CONTROL FILE " + dir.file("missing.ctl") + "\n"));
    EXPECT_EQ(r.err, noSuchFile);

    r = runKorvanex({"-s", "sub"}, here);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, endedWith(" Failed to open CONTROL FILE " + dir.file("sub") + "\n"));
    EXPECT_EQ(r.err, isDirectory);

    if (geteuid() != 0) { // the superuser reads anything
        std::string locked = dir.write("locked.ctl", "in.dat\r\nout.dat\r\n");
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        r = runKorvanex({"-s", "locked.ctl"}, here);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, endedWith(" Failed to open CONTROL FILE " + locked + "\n"));
        EXPECT_EQ(r.err, "Unable to open file : Permission denied\n");
    }
}

TEST(ControlFileRun, ShortControlFiles) {
    TempDir dir;
    REQUIRE_SHORT_PATH(dir);
    dir.write("in.dat", "AB\r\n");

    // No lines: both names are empty and therefore the same.
    RunResult r = runJob(dir, "");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, endedWith(sameName));
    EXPECT_EQ(r.err, "");

    // One line: the empty output name stands for the directory, which the
    // input opened before it cannot be written as a file.
    r = runJob(dir, "in.dat\r\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, endedWith(" Failed to open OUTPUT FILE " + dir.path + "\n"));
    EXPECT_EQ(r.err, isDirectory);
    EXPECT_EQ(readFile(dir.file("in.dat")), "AB\r\n");
}

TEST(DataFileRun, FilesThatCannotBeOpenedLeaveTheOutputAlone) {
    TempDir dir;
    REQUIRE_SHORT_PATH(dir);
    dir.write("in.dat", "AB\r\n");
    dir.write("out.dat", "keep me");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    struct Case {
        std::string control, message, error;
    } cases[] = {
        {"missing.dat\r\nout.dat\r\nc,1,2\r\n",
         " Failed to open INPUT FILE " + dir.file("missing.dat") + "\n", noSuchFile},
        {"sub\r\nout.dat\r\nc,1,2\r\n", " Failed to open INPUT FILE " + dir.file("sub") + "\n",
         isDirectory},
        {"in.dat\r\nnodir/out.dat\r\nc,1,2\r\n",
         " Failed to open OUTPUT FILE " + dir.file("nodir/out.dat") + "\n", noSuchFile},
        {"in.dat\r\nsub\r\nc,1,2\r\n", " Failed to open OUTPUT FILE " + dir.file("sub") + "\n",
         isDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        RunResult r = runJob(dir, c.control);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, endedWith(c.message));
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(readFile(dir.file("out.dat")), "keep me");
        EXPECT_EQ(readFile(dir.file("in.dat")), "AB\r\n");
        EXPECT_FALSE(fileExists(dir.file("nodir")));
    }
}

TEST(DataFileRun, OneFileUnderTwoNamesIsRefusedAndKept) {
    TempDir dir;
    const std::string data = "precious record 1\r\nprecious record 2\r\n";
    std::string in = dir.write("in.dat", data);
    ASSERT_EQ(symlink("in.dat", dir.file("soft.dat").c_str()), 0);
    ASSERT_EQ(link(in.c_str(), dir.file("hard.dat").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("..", dir.file("sub/up").c_str()), 0);
    const std::pair<std::string, std::string> names[] = {
        {"in.dat", "in.dat"},        {"in.dat", "./sub/../in.dat"}, {"in.dat", dir.file("in.dat")},
        {"in.dat", "soft.dat"},      {"soft.dat", "in.dat"},        {"in.dat", "hard.dat"},
        {"in.dat", "sub/up/in.dat"},
    };
    for (const auto& [input, output] : names) {
        SCOPED_TRACE(input + " / " + output);
        RunResult r = runJob(dir, input + "\r\n" + output + "\r\nc,1,5\r\n");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, endedWith(sameName));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readFile(in), data);
    }
}

// A name is never cut: a 200-character name below a deep folder opens, and
// one that does not exist is reported whole.  Nothing is said about length.
TEST(DataFileRun, LongNamesAreUsedWhole) {
    TempDir dir;
    const std::string deepName(90, 'd');
    const std::string longName = std::string(196, 'n') + ".dat";
    const std::string deep = dir.file(deepName);
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    dir.write(deepName + "/job.ctl", longName + "\r\n" + longName + ".out\r\nc,2,2\r\n");
    RunOptions options;
    options.cwd = deep;
    char* real = realpath(deep.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string fullDeep = real;
    free(real);

    RunResult r = runKorvanex({"-s", "job.ctl"}, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, banner + pleaseWait + " Failed to open INPUT FILE " + fullDeep + "/" +
                         longName + "\n" + contactNotice);
    EXPECT_EQ(r.err, noSuchFile);

    dir.write(deepName + "/" + longName, "ABC\r\n");
    r = runKorvanex({"-s", "job.ctl"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, banner + pleaseWait + summary(1, 1, 0) + contactNotice);
    EXPECT_EQ(readFile(deep + "/" + longName + ".out"), "BC\r\n");
}

TEST(ControlFileRun, AHundredMegabyteLineIsReadWhole) {
    TempDir dir;
    dir.write("in.dat", "AB\r\n");
    std::string control = "in.dat\r\nout.dat\r\nc,1,5,=,";
    control.append(100u << 20, 'D');
    control += "\r\nx,1,1\r\n";
    RunResult r = runJob(dir, control);
    control.clear();
    EXPECT_EQ(r.exitCode, 2);
    // The line after the long one is read from its first byte.
    EXPECT_EQ(r.out, endedWith("CONTROL FILE ERROR : Invalid field type in line # 4\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fileExists(dir.file("out.dat")));
}

TEST(ControlFileRun, BinaryControlFiles) {
    TempDir dir;
    REQUIRE_SHORT_PATH(dir);

    // Bytes without a line end make one line, the input name, which ends at its first NUL.
    std::string bytes = std::string("\x7f"
                                    "ELF\x02\x01\x01\0\0\0",
                                    10);
    uint32_t seed = 12345;
    for (int i = 0; i < 65536; ++i) {
        seed = seed * 1103515245u + 12345u;
        char byte = static_cast<char>(seed >> 24);
        bytes += byte == '\r' ? 'r' : byte == '\n' ? 'n' : byte;
    }
    RunResult r = runJob(dir, bytes);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, endedWith(" Failed to open INPUT FILE " + dir.path +
                               "/\x7f"
                               "ELF\x02\x01\x01\n"));
    EXPECT_EQ(r.err, noSuchFile);

    r = runJob(dir, std::string("\x01\x02\r\n\xff\xfe\r\n\x80,\x90,\0,\r\n", 15));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, endedWith("CONTROL FILE ERROR : Invalid field type in line # 3\n"));

    // A file that begins with NUL holds no lines at all.
    r = runJob(dir, std::string("\0in.dat\r\nout.dat\r\n", 18));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, endedWith(sameName));

    // The program itself as its control file: refused with some message, in order.
    r = runKorvanex({"-s", korvanexPath()});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.starts_with(banner + pleaseWait)) << r.out.substr(0, 200);
    EXPECT_TRUE(r.out.ends_with(contactNotice));
    EXPECT_TRUE(r.err.empty() || r.err.starts_with("Unable to open file : ")) << r.err;
}

} // namespace
