// Full paths and the setup of the two data files.

#include "common/settings.h"
#include "control/datafiles.h"
#include "control_testing.h"
#include "run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only whole segments are folded: "." and ".." go, while ".hidden" and "..x" stay as ordinary
// names. A folded last segment leaves its slash behind, so "/a/b/.." gives "/a/", not "/a". At the
// root ".." has nothing left to remove: "/a/b/../../.." climbs three levels from a depth of two
// and still ends at "/".
TEST(FullPath, AbsoluteNamesAreFolded) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c", "/a/b/c"},
        {"//a///b", "/a/b"},
        {"/a/./b/.", "/a/b/"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/../../..", "/"},
        {"/..", "/"},
        {"/", "/"},
        {"/a/", "/a/"},
        {"/a/b/..", "/a/"},
        {"/a/.hidden/..x", "/a/.hidden/..x"},
    };
    for (const auto& [name, full] : cases) {
        // A copy, because resolveFullPath rewrites its argument in place and the table is const.
        std::string path = name;
        EXPECT_TRUE(resolveFullPath(path)) << name;
        EXPECT_EQ(path, full) << name;
    }
}

TEST(FullPath, RelativeNamesGoBehindTheCurrentDirectory) {
    TempDir dir;
    std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    // Declared after `dir`, so it is destroyed first: the old working directory is current again
    // before `dir` goes.
    WorkingDirectory here(sub);
    // The expected paths are built on the resolved name, since the current directory is reported
    // without symbolic links and the temporary directory may be reached through one.
    std::string cwd = realDirectory(sub);
    std::string parent = cwd.substr(0, cwd.rfind('/'));
    if (cwd.size() > 50) GTEST_SKIP() << "the test directory's path is too long";

    // Folding works on the text alone: neither "x" nor "does/not" exists here, and both names
    // still resolve. A trailing slash survives ("new/").
    const std::pair<std::string, std::string> cases[] = {
        {"in.txt", cwd + "/in.txt"},
        {"./in.txt", cwd + "/in.txt"},
        {"x/../in.txt", cwd + "/in.txt"},
        {"../in.txt", parent + "/in.txt"},
        {"a//b", cwd + "/a/b"},
        {"", cwd},
        {".", cwd + "/"},
        {"new/", cwd + "/new/"},
        {"does/not/exist", cwd + "/does/not/exist"},
    };
    for (const auto& [name, full] : cases) {
        std::string path = name;
        EXPECT_TRUE(resolveFullPath(path)) << name;
        EXPECT_EQ(path, full) << name;
    }
}

TEST(FullPath, LongPathsAreNeverCut) {
    // 502 characters in all, with one segment of 300. No such file is needed, as resolving doesn't
    // look for it.
    const std::string long1 = "/" + std::string(300, 'a') + "/" + std::string(200, 'b');
    std::string path = long1;
    EXPECT_TRUE(resolveFullPath(path));
    EXPECT_EQ(path, long1);
    path = "/x/" + std::string(100, 'a') + "/../y";
    EXPECT_TRUE(resolveFullPath(path));
    EXPECT_EQ(path, "/x/y");

    // The same long name through takeFullPath must come back whole, with no warning collected and
    // nothing printed.
    Captured captured;
    path = long1;
    std::vector<SetupError> warnings;
    takeFullPath(path, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(path, long1);
    EXPECT_EQ(captured.out, "");
}

// Runs the setup in `dir` with two names, capturing what it prints.
struct SetupRun {
    // Not 0, so that a run whose setup never got as far as a code can't pass for a success.
    int code = -1;
    std::string input, output; // the names as the setup left them
    DataFiles files;
    std::string out, err;
    // Closes what the setup opened, also when an ASSERT leaves the test early. A copy would close
    // the same descriptors again, which is why runSetup fills the caller's object by reference.
    ~SetupRun() {
        if (files.inputFd >= 0) close(files.inputFd);
        if (files.outputFd >= 0) close(files.outputFd);
    }
};

void runSetup(SetupRun& s, const std::string& input, const std::string& output) {
    s.input = input;
    s.output = output;
    // Must stand before the setup and outlive both reports; the texts are copied out below before
    // its destructor ends the capture.
    Captured captured;
    const SetupError error = setupDataFiles(s.input, s.output, s.files);
    // Warnings are reported into the same capture as the error, so a test that expects exact
    // output also notices an unexpected warning.
    reportWarnings(s.files.warnings);
    s.code = said(error);
    s.out = captured.out;
    s.err = captured.err;
}

// The output is opened as it is, and emptied only by emptyWrittenFiles, once
// nothing can refuse the run.
TEST(DataFiles, OpensTheInputAndEmptiesTheOutputOnlyWhenAsked) {
    TempDir dir;
    std::string in = dir.write("in.txt", "ABC\r\n");
    std::string out = dir.write("out.txt", "old contents");
    SetupRun s;
    runSetup(s, in, out);
    ASSERT_EQ(s.code, 0) << s.out;
    EXPECT_EQ(s.out, "");
    char byte = 0;
    EXPECT_EQ(read(s.files.inputFd, &byte, 1), 1);
    EXPECT_EQ(byte, 'A');
    EXPECT_EQ(readFile(out), "old contents");
    // Had the file not been emptied, writing "new" over "old contents" would leave "new contents"
    // in the check below.
    EXPECT_EQ(said(emptyWrittenFiles(s.output, "", s.files)), 0);
    EXPECT_EQ(write(s.files.outputFd, "new", 3), 3);
    EXPECT_EQ(readFile(out), "new");
    EXPECT_EQ(readFile(in), "ABC\r\n");
}

TEST(DataFiles, CreatesTheOutputWithTheUsualPermissions) {
    TempDir dir;
    std::string in = dir.write("in.txt", "x");
    // A fixed mask makes the result independent of the caller's: 0666 without the bits of 022 is
    // 0644.
    mode_t old = umask(022);
    SetupRun s;
    runSetup(s, in, dir.file("new.txt"));
    // Put back before the first ASSERT, which would return from the test and leave the mask
    // changed for later ones.
    umask(old);
    ASSERT_EQ(s.code, 0) << s.out;
    struct stat st;
    ASSERT_EQ(stat(dir.file("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(fcntl(s.files.inputFd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(s.files.outputFd, F_GETFD) & FD_CLOEXEC);
}

TEST(DataFiles, RefusesOneFileUnderTwoNames) {
    TempDir dir;
    std::string in = dir.write("in.txt", "precious\r\n");
    ASSERT_EQ(symlink(in.c_str(), dir.file("soft.txt").c_str()), 0);
    // A hard link has a path of its own with no link to follow, so comparing resolved names can't
    // reveal it; only the identity of the file can.
    ASSERT_EQ(link(in.c_str(), dir.file("hard.txt").c_str()), 0);
    std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    // Leads from `sub` back to `dir`, so sub/up/in.txt is in.txt reached through a linked
    // directory.
    ASSERT_EQ(symlink(dir.path.c_str(), dir.file("sub/up").c_str()), 0);

    WorkingDirectory here(dir.path);
    const std::pair<const char*, const char*> cases[] = {
        {"in.txt", "in.txt"},
        {"in.txt", "./sub/../in.txt"},
        {"in.txt", "soft.txt"},
        {"soft.txt", "in.txt"},
        {"in.txt", "hard.txt"},
        {"in.txt", "sub/up/in.txt"},
        {"", ""},
        {"missing.txt", "./missing.txt"}, // equal names, though no file has them
    };
    for (const auto& [input, output] : cases) {
        SCOPED_TRACE(std::string(input) + " / " + output);
        SetupRun s;
        runSetup(s, input, output);
        EXPECT_EQ(s.code, exitError);
        EXPECT_EQ(s.out, "Input file and Output file can not have the same name.\n");
        EXPECT_EQ(s.files.inputFd, -1);
        EXPECT_EQ(s.files.outputFd, -1);
        // The refusal must come before anything is written: the output name here is the input
        // itself.
        EXPECT_EQ(readFile(in), "precious\r\n");
    }
}

TEST(DataFiles, FilesThatCannotBeOpened) {
    TempDir dir;
    std::string in = dir.write("in.txt", "x");
    std::string out = dir.write("out.txt", "keep me");
    std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);

    // `message` is expected on the output channel and `error`, with the system's reason, on the
    // error channel.
    struct Case {
        std::string input, output, message, error;
    } cases[] = {
        {dir.file("missing.txt"), out,
         " Failed to open INPUT FILE " + dir.file("missing.txt") + "\n",
         "Unable to open file : No such file or directory\n"},
        {sub, out, " Failed to open INPUT FILE " + sub + "\n",
         "Unable to open file : Is a directory\n"},
        {in, dir.file("nodir/out.txt"),
         " Failed to open OUTPUT FILE " + dir.file("nodir/out.txt") + "\n",
         "Unable to open file : No such file or directory\n"},
        {in, sub, " Failed to open OUTPUT FILE " + sub + "\n",
         "Unable to open file : Is a directory\n"},
        {in, dir.file("newdir/"), " Failed to open OUTPUT FILE " + dir.file("newdir/") + "\n",
         "Unable to open file : Is a directory\n"},
    };
    if (dir.path.size() > 50) GTEST_SKIP() << "the test directory's path is too long";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " / " + c.output);
        SetupRun s;
        runSetup(s, c.input, c.output);
        EXPECT_EQ(s.code, exitError);
        EXPECT_EQ(s.out, c.message);
        EXPECT_EQ(s.err, c.error);
        // Both stay at -1 whichever name failed, so a good input isn't left open when just the
        // output is refused.
        EXPECT_EQ(s.files.inputFd, -1);
        EXPECT_EQ(s.files.outputFd, -1);
        EXPECT_EQ(readFile(out), "keep me");
        // The name "newdir/" keeps its slash when resolved, and must not end up creating a plain
        // "newdir".
        EXPECT_FALSE(fileExists(dir.file("newdir")));
    }
}

// Names that differ in case are two files where the file system tells them
// apart; where it does not, they are one file and are refused.
TEST(DataFiles, NamesDifferingInCaseAreTwoFiles) {
    TempDir dir;
    std::string in = dir.write("Cust.dat", "ABC\r\n");
    SetupRun s;
    runSetup(s, in, dir.file("cust.dat"));
    struct stat st;
    // A third spelling that the test never creates: it is found only where case is ignored, since
    // Cust.dat exists either way.
    if (stat(dir.file("CUST.DAT").c_str(), &st) == 0) {
        EXPECT_EQ(s.code, exitError) << "a file system that ignores case";
        EXPECT_EQ(s.out, "Input file and Output file can not have the same name.\n");
    } else {
        ASSERT_EQ(s.code, 0) << s.out;
        EXPECT_EQ(s.out, "");
        EXPECT_EQ(readFile(in), "ABC\r\n");
        EXPECT_TRUE(fileExists(dir.file("cust.dat")));
    }
}

TEST(DataFiles, LongPathsAreUsedWhole) {
    TempDir dir;
    std::string deep = dir.path + "/" + std::string(90, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    WorkingDirectory here(deep);
    // The name is given relative to `dir`, so the file lands in `deep`, now the working directory.
    dir.write(std::string(90, 'd') + "/in.txt", "x");
    SetupRun s;
    runSetup(s, "in.txt", "out.txt");
    ASSERT_EQ(s.code, 0) << s.out;
    // The setup replaces the short names with full paths, here more than 90 characters long, and
    // must not cut them.
    EXPECT_EQ(s.input, realDirectory(deep) + "/in.txt");
    EXPECT_EQ(s.output, realDirectory(deep) + "/out.txt");
    EXPECT_EQ(s.out, "");
    EXPECT_TRUE(fileExists(deep + "/out.txt"));
}

} // namespace
