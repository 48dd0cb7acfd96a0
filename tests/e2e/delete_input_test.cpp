// -k deletes the file that was read and nothing else: a name that another
// file took during the run, a FIFO and a device node are kept, with one line
// that says so.  Ctrl-C while an open waits on a FIFO is a Control-Break.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string notDeleted(const std::string& name, const std::string& reason) {
    return "Input file " + name + " not deleted: " + reason + "\n";
}

// The output is a FIFO that the test reads, so the run cannot end before the
// test has renamed the input and put another file in its place: the final
// write of 2 MB blocks until the reader takes it.
TEST(DeleteInput, ANameThatAnotherFileTookIsKept) {
    TempDir dir;
    std::string input, expected;
    for (int i = 0; i < 100000; ++i) {
        std::string number = std::to_string(1000000 + i);
        input += number + " record\r\n";
        expected += number + "\r\n";
    }
    dir.write("in.dat", input);
    dir.write("job.ctl", dir.file("in.dat") + "\r\n" + dir.file("out.fifo") + "\r\nc,1,7\r\n");
    ASSERT_EQ(mkfifo(dir.file("out.fifo").c_str(), 0600), 0);
    const std::string script = "cd " + shellQuoted(dir.path) + " || exit; { " +
                               shellQuoted(korvanexPath()) +
                               " -s -k job.ctl > log 2>&1; echo $? > rc; } & "
                               "exec 3< out.fifo; mv in.dat in.old; printf 'other\\r\\n' > in.dat; "
                               "cat <&3 > copy.dat; wait";
    commandOutput("timeout 60 sh -c " + shellQuoted(script));

    EXPECT_EQ(readFile(dir.file("rc")), "0\n");
    EXPECT_EQ(readFile(dir.file("copy.dat")), expected);
    EXPECT_EQ(readFile(dir.file("log")),
              banner + pleaseWait + summary(100000, 100000, 0) +
                  notDeleted(dir.file("in.dat"), "the name now leads to another file") +
                  contactNotice);
    EXPECT_EQ(readFile(dir.file("in.dat")), "other\r\n");
    EXPECT_EQ(readFile(dir.file("in.old")), input);

    // Without the swap the same run deletes the input.
    commandOutput(
        "cd " + shellQuoted(dir.path) + " || exit; mv in.old in.dat; { timeout 60 " +
        shellQuoted(korvanexPath()) +
        " -s -k job.ctl > log 2>&1; echo $? > rc; } & timeout 60 cat out.fifo > copy.dat; "
        "wait");
    EXPECT_EQ(readFile(dir.file("rc")), "0\n");
    EXPECT_EQ(readFile(dir.file("copy.dat")), expected);
    EXPECT_FALSE(fileExists(dir.file("in.dat")));
    EXPECT_EQ(readFile(dir.file("log")),
              banner + pleaseWait + summary(100000, 100000, 0) + contactNotice);
}

// A FIFO and a device node named as the input are read, and kept.
TEST(DeleteInput, AFifoAndADeviceNodeAreKept) {
    TempDir dir;
    dir.write("job.ctl", dir.file("in.fifo") + "\r\n" + dir.file("out.dat") + "\r\nc,1,4\r\n");
    ASSERT_EQ(mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
    std::string log =
        commandOutput("cd " + shellQuoted(dir.path) +
                      " || exit; timeout 60 sh -c \"printf 'ABCD\\r\\nEFGH\\r\\n' > in.fifo\" & " +
                      "timeout 60 " + shellQuoted(korvanexPath()) + " -s -k job.ctl; echo rc=$?");
    EXPECT_EQ(log, banner + pleaseWait + summary(2, 2, 0) +
                       notDeleted(dir.file("in.fifo"), "it is not a regular file") + contactNotice +
                       "rc=0\n");
    EXPECT_EQ(readFile(dir.file("out.dat")), "ABCD\r\nEFGH\r\n");
    struct stat st;
    EXPECT_EQ(stat(dir.file("in.fifo").c_str(), &st), 0);

    if (geteuid() != 0) GTEST_SKIP() << "a device node needs root";
    // A node of the null device, in the test's own folder.
    if (mknod(dir.file("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod is not allowed here";
    dir.write("dev.ctl", dir.file("null") + "\r\n" + dir.file("out.dat") + "\r\nc,1,4\r\n");
    RunResult r = runKorvanex({"-s", "-k", dir.file("dev.ctl")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner + pleaseWait + summary(0, 0, 0) +
                         notDeleted(dir.file("null"), "it is not a regular file") + contactNotice);
    ASSERT_EQ(stat(dir.file("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Standard input (--input=-) has no name to delete: from a pipe or from a
// redirected file, -k says nothing of it, and a file in the folder that is
// named as the input is named in messages is kept, even when it is the file
// that was redirected.
TEST(DeleteInput, StandardInputIsNeitherDeletedNorReported) {
    TempDir dir;
    const std::string input = "ABCD\r\nEFGH\r\n";
    dir.write("standard input", input);
    dir.write("job.ctl", "in.dat\r\n" + dir.file("out.dat") + "\r\nc,1,4\r\n");
    const struct {
        const char* what;
        const char* before; // the shell's words around the program's
        const char* after;
    } cases[] = {{"a pipe", "cat 'standard input' | ", ""},
                 {"a redirected file", "", " < 'standard input'"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string command = "cd " + shellQuoted(dir.path) + " || exit; " + c.before +
                                    "timeout 60 " + shellQuoted(korvanexPath()) +
                                    " -s -k --input=- job.ctl" + c.after + "; echo rc=$?";
        EXPECT_EQ(commandOutput(command),
                  banner + pleaseWait + summary(2, 2, 0) + contactNotice + "rc=0\n");
        EXPECT_EQ(readFile(dir.file("out.dat")), input);
        EXPECT_EQ(readFile(dir.file("standard input")), input);
    }
}

// Ctrl-C while the control file, the input or the output is a FIFO whose
// other end never comes: the Control-Break message and exit 1, the input
// kept, nothing else said.
TEST(ControlBreak, WhileAnOpenWaitsOnAFifo) {
    const struct {
        const char* what;
        bool controlIsFifo;
        std::string input, output;
    } cases[] = {
        {"control file", true, "in.dat", "out.dat"},
        {"input file", false, "wait.fifo", "out.dat"},
        {"output file", false, "in.dat", "wait.fifo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("in.dat", "ABCD\r\n");
        ASSERT_EQ(mkfifo(dir.file("wait.fifo").c_str(), 0600), 0);
        std::string control = c.controlIsFifo
                                  ? dir.file("wait.fifo")
                                  : dir.write("job.ctl", dir.file(c.input) + "\r\n" +
                                                             dir.file(c.output) + "\r\nc,1,4\r\n");
        RunOptions options;
        options.interruptAfterMs = 300;
        options.timeoutMs = 10000;
        RunResult r = runKorvanex({"-s", "-k", control}, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, banner + pleaseWait + breakMessage + contactNotice);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readFile(dir.file("in.dat")), "ABCD\r\n");
        EXPECT_FALSE(fileExists(dir.file("out.dat")));
    }
}

// An input that grows, shrinks or is rewritten in place while it is read is
// not a completed run: the message, exit 2, the summary's ending
// input-changed, and -k keeps it.  The output is a FIFO, so that the run is
// still going when the test changes the input (after the first output
// byte has come).
TEST(DeleteInput, AnInputChangedWhileItIsReadIsKept) {
    std::string input;
    for (int i = 0; i < 100000; ++i)
        input += std::to_string(1000000 + i) + " record\r\n";
    const struct {
        const char* what;
        const char* change; // a shell command on in.dat
    } cases[] = {
        {"grows", "printf '9999999 more\\r\\n' >> in.dat"},
        {"shrinks", "truncate -s 1000 in.dat"},
        {"rewritten in place", "printf 'X' | dd of=in.dat bs=1 seek=5 conv=notrunc 2>/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("in.dat", input);
        dir.write("job.ctl", dir.file("in.dat") + "\r\n" + dir.file("out.fifo") + "\r\nc,1,7\r\n");
        ASSERT_EQ(mkfifo(dir.file("out.fifo").c_str(), 0600), 0);
        const std::string script =
            "cd " + shellQuoted(dir.path) + " || exit; { " + shellQuoted(korvanexPath()) +
            " -s -k --summary=run.json job.ctl > log 2>&1; echo $? > rc; } & "
            "exec 3< out.fifo; dd bs=1 count=1 <&3 > first 2>/dev/null; " +
            c.change + "; cat <&3 > rest; wait";
        commandOutput("timeout 60 sh -c " + shellQuoted(script));
        EXPECT_EQ(readFile(dir.file("rc")), "2\n");
        EXPECT_NE(readFile(dir.file("log"))
                      .find("INPUT FILE " + dir.file("in.dat") + " changed while it was read\n"),
                  std::string::npos)
            << readFile(dir.file("log"));
        EXPECT_NE(readFile(dir.file("run.json")).find("\"ending\":\"input-changed\""),
                  std::string::npos);
        EXPECT_TRUE(fileExists(dir.file("in.dat")));
    }
    // A file the system gives as of size 0 with contents is no change.
    TempDir dir;
    dir.write("job.ctl", "/proc/version\r\n" + dir.file("out.dat") + "\r\nc,1,5\r\n");
    RunResult r = runKorvanex({"-s", dir.file("job.ctl")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(dir.file("out.dat")), "Linux\r\n");
}

} // namespace
