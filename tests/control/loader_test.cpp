// Loading whole control files: names, numbering of lines, the end of the
// file, and the failures of opening and reading it.

#include "control/loader.h"
#include "control_testing.h"
#include "run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// What one load leaves behind, copied out so that tests can look at it after the capture of output
// has ended. On a refused file, control still holds the fields read before the fault.
struct Loaded {
    int code = -1;
    ControlFile control;
    std::string out;
    std::string err;
    std::string name; // the control-file name as the loader left it
};

// Runs one load as a whole: load, report the warnings, say the error, then copy out the captured
// text. The name goes in as a copy, since the loader rewrites it to the full path and tests check
// the result.
Loaded load(const std::string& name, const ControlReading& reading = {}) {
    Loaded loaded;
    loaded.name = name;
    Captured captured;
    const SetupError error = loadControlFile(loaded.name, loaded.control, reading);
    // Warnings are reported while the capture is live, so a test that expects empty output would
    // also notice a warning.
    reportWarnings(loaded.control.warnings);
    loaded.code = said(error);
    loaded.out = captured.out;
    loaded.err = captured.err;
    return loaded;
}

// Writes each spec as type, start, length, mask and data, so that lists compare as plain strings.
// Starts are the stored ones, counted from 0: the line "c,1,5" shows as "c,0,5,?,?".
std::vector<std::string> lines(const FieldSpecList& list) {
    std::vector<std::string> seen;
    for (const FieldSpec* s = list.head.get(); s; s = s->next.get())
        seen.push_back(s->type + "," + std::to_string(s->start) + "," + std::to_string(s->length) +
                       "," + s->mask + "," + s->data);
    return seen;
}

TEST(Loader, ReadsNamesAndFieldLines) {
    TempDir dir;
    // The loader trims each line at both ends before it is taken apart, so the blanks after 10000
    // go, though the field parser itself keeps blanks in data. The blank in " A" is inside its
    // line and stays, as does the one in "in data.txt".
    std::string ctl = dir.write("job.ctl", "  in data.txt  \r\n"
                                           "out.txt\r\n"
                                           " c ,1,5\r\n"
                                           "N,24,0,<,10000   \r\n"
                                           "c,1,5,=, A\r\n"
                                           "u,3,10"); // the last line needs no CR LF
    Loaded l = load(ctl);
    ASSERT_EQ(l.code, 0) << l.out;
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(l.control.inputFileName, "in data.txt");
    EXPECT_EQ(l.control.outputFileName, "out.txt");
    EXPECT_EQ(lines(l.control.fields), (std::vector<std::string>{"c,0,5,?,?", "N,23,0,<,10000",
                                                                 "c,0,5,=, A", "u,2,10,?,?"}));
    // The hint comes from the last field line alone: length 10 plus 3.
    EXPECT_EQ(l.control.outputSizeHint, 13);
}

TEST(Loader, FilesWithoutFieldLines) {
    using Names = std::pair<std::string, std::string>;
    // Rows with a NUL give their byte count, since a string built from the bare literal would end
    // at that NUL. Empty lines before a name are skipped, so the first two lines with any content
    // become the names; a line of blanks counts as content.
    const std::pair<std::string, Names> cases[] = {
        {std::string(), {"", ""}},
        {"in.txt\r\n", {"in.txt", ""}},
        {"in.txt\r\nout.txt\r\n", {"in.txt", "out.txt"}},
        {"\r\n\r\nin.txt\r\n\r\nout.txt", {"in.txt", "out.txt"}},
        // A line that begins with NUL ends the file: the bad line after it is never seen.
        {std::string("in.txt\r\nout.txt\r\n\0x,1,2\r\nx,1,2\r\n", 31), {"in.txt", "out.txt"}},
        {std::string("\0in.txt\r\nout.txt\r\n", 18), {"", ""}},
        // A line is a text: it ends at its first NUL.
        {std::string("in\0.txt\r\nout.txt\r\n", 18), {"in", "out.txt"}},
        // A line of blanks keeps one.
        {"   \r\nout.txt\r\n", {" ", "out.txt"}},
    };
    TempDir dir;
    for (const auto& [bytes, names] : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        Loaded l = load(dir.write("job.ctl", bytes));
        ASSERT_EQ(l.code, 0) << l.out;
        EXPECT_EQ(l.out, "");
        EXPECT_EQ(l.control.inputFileName, names.first);
        EXPECT_EQ(l.control.outputFileName, names.second);
        EXPECT_EQ(l.control.fields.head, nullptr);
        // With no field line to set it, the hint stays at 2.
        EXPECT_EQ(l.control.outputSizeHint, 2);
    }
}

// Lines end with CR LF or LF alone, in any mix; a byte-order mark at the very
// start is skipped, anywhere else it is data.
TEST(Loader, LineEndsAndTheByteOrderMark) {
    // Only a whole mark is skipped: two of its three bytes stay in the name. The names that follow
    // an escape here start with letters that are not hex digits; one starting with a to f would be
    // taken into the \xBF before it.
    struct {
        std::string bytes, input, output;
        std::vector<std::string> fields;
    } const cases[] = {
        {"in\nout\nc,1,2\n", "in", "out", {"c,0,2,?,?"}},
        {"in\r\nout\nc,1,2\r\nC,3,4", "in", "out", {"c,0,2,?,?", "C,2,4,?,?"}},
        {"\xEF\xBB\xBFin\r\nout\r\n", "in", "out", {}},
        {"\xEF\xBB\xBF\r\nin\nout\n", "in", "out", {}},
        {"\xEF\xBB\xBF\nin\nout\n", "in", "out", {}},
        {"in\xEF\xBB\xBF\n\xEF\xBB\xBFout\n", "in\xEF\xBB\xBF", "\xEF\xBB\xBFout", {}},
        {"\xEF\xBB\n", "\xEF\xBB", "", {}},
        {"  in  \n\n  out\n", "in", "out", {}},
        // A line that begins with NUL ends the file, also after an LF.
        {std::string("in\nout\nc,1,2\n\0x,1,1\nx\n", 20), "in", "out", {"c,0,2,?,?"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        Loaded l = load(dir.write("job.ctl", c.bytes));
        EXPECT_EQ(l.code, 0) << l.out;
        EXPECT_EQ(l.control.inputFileName, c.input);
        EXPECT_EQ(l.control.outputFileName, c.output);
        EXPECT_EQ(lines(l.control.fields), c.fields);
    }
}

TEST(Loader, LinesAreNumberedAmongTheLinesRead) {
    const std::pair<std::string, std::string> cases[] = {
        {"in\r\nout\r\nx,1,2\r\n", "CONTROL FILE ERROR : Invalid field type in line # 3\n"},
        // The empty line after the output name takes no number.
        {"in\r\nout\r\n\r\nx,1,2\r\n", "CONTROL FILE ERROR : Invalid field type in line # 3\n"},
        {"\r\nin\r\n\r\n\r\nout\r\nc,1,2\r\n\r\nc,1\r\n",
         "CONTROL FILE ERROR : Line # 4 \nNon-numeric character in field size\n"},
        // A lone LF ends a line too; empty LF lines take no number either.
        {"in\r\nout\r\nc,1,2\nc,1,2\r\nx\r\n",
         "CONTROL FILE ERROR : Invalid field type in line # 5\n"},
        {"in\nout\n\n\nc,1,2\r\n\nx\n", "CONTROL FILE ERROR : Invalid field type in line # 4\n"},
        // A lone CR is data.
        {"in\rout\r\nout\r\nx\r\n", "CONTROL FILE ERROR : Invalid field type in line # 3\n"},
        {"in\nout\nc,1,\r2\n",
         "CONTROL FILE ERROR : Line # 3 \nNon-numeric character in field size\n"},
        {"in\r\nout\r\n,\r\n", "CONTROL FILE ERROR : Missing \",\" in line # 3\n"},
        {"in\r\nout\r\nc,1,5\r\nc,0,5\r\n",
         "CONTROL FILE ERROR : Line # 4 \nField Starting Byte out of range (1 to 2147483647)\n"},
    };
    TempDir dir;
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        Loaded l = load(dir.write("job.ctl", bytes));
        EXPECT_EQ(l.code, exitError);
        EXPECT_EQ(l.out, message);
        EXPECT_EQ(l.err, "");
    }
}

TEST(Loader, TheFirstFaultEndsTheLoad) {
    TempDir dir;
    Loaded l = load(dir.write("job.ctl", "in\r\nout\r\nc,1,5\r\nc,1,5,=\r\nx,1,1\r\nc,2,2\r\n"));
    EXPECT_EQ(l.code, exitError);
    EXPECT_EQ(l.out, "CONTROL FILE ERROR : Invaild Data field in line # 4\n");
    EXPECT_EQ(lines(l.control.fields), (std::vector<std::string>{"c,0,5,?,?"}));
}

TEST(Loader, ControlFilesThatCannotBeOpened) {
    TempDir dir;
    std::string missing = dir.file("missing.ctl");
    Loaded l = load(missing);
    EXPECT_EQ(l.code, exitError);
    EXPECT_EQ(l.out, " Failed to open CONTROL FILE " + missing + "\n");
    EXPECT_EQ(l.err, "Unable to open file : No such file or directory\n");

    // A directory opens but cannot be read.
    std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    // The failure comes at the read, yet the message is the one for a file that did not open; only
    // the system's error text on err differs.
    l = load(sub);
    EXPECT_EQ(l.code, exitError);
    EXPECT_EQ(l.out, " Failed to open CONTROL FILE " + sub + "\n");
    EXPECT_EQ(l.err, "Unable to open file : Is a directory\n");

    if (geteuid() != 0) { // the superuser reads anything
        std::string locked = dir.write("locked.ctl", "in\r\nout\r\n");
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        l = load(locked);
        EXPECT_EQ(l.code, exitError);
        EXPECT_EQ(l.out, " Failed to open CONTROL FILE " + locked + "\n");
        EXPECT_EQ(l.err, "Unable to open file : Permission denied\n");
    }
}

TEST(Loader, TheControlFileNameIsMadeFull) {
    TempDir dir;
    dir.write("job.ctl", "in\r\nout\r\n");
    WorkingDirectory here(dir.path);
    // No directory sub is made, so "sub/.." must be cancelled in the text of the path; resolving
    // it on disk would fail.
    Loaded l = load("./sub/../job.ctl");
    std::string full = realDirectory(dir.path) + "/job.ctl";
    // Paths of 80 bytes or more are left to the next test, whose directory name of 90 bytes makes
    // the path long wherever the temporary directory lies.
    if (full.size() >= 80) GTEST_SKIP() << "the test directory's path is too long";
    EXPECT_EQ(l.code, 0);
    EXPECT_EQ(l.name, full);
    EXPECT_EQ(l.out, "");
}

TEST(Loader, ALongPathIsResolvedWithoutAMessage) {
    TempDir dir;
    std::string deep = dir.path + "/" + std::string(90, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    WorkingDirectory here(deep);
    dir.write(std::string(90, 'd') + "/job.ctl", "in\r\nout\r\nc,1,2\r\n");
    Loaded l = load("job.ctl");
    EXPECT_EQ(l.code, 0);
    EXPECT_EQ(l.name, realDirectory(deep) + "/job.ctl");
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(lines(l.control.fields), (std::vector<std::string>{"c,0,2,?,?"}));
}

TEST(Loader, ALineTooLongForTheBufferIsALackOfMemory) {
    TempDir dir;
    ControlReading small;
    // The refused line has 8 + 100 = 108 bytes, over the limit of 64, while the accepted one has
    // 38. That one still spans several blocks of 16, so its pieces must be joined.
    small.blockSize = 16;
    small.bufferLimit = 64;
    std::string ctl =
        dir.write("job.ctl", "in\r\nout\r\nc,1,5,=," + std::string(100, 'A') + "\r\n");
    Loaded l = load(ctl, small);
    // A line over the limit ends like a failed allocation, with an exit code of its own, not as a
    // fault in the control file.
    EXPECT_EQ(l.code, exitNoMemory);
    EXPECT_EQ(l.out, "Not enough memory to allocate CONTROL Rec\n");
    EXPECT_EQ(l.err, "Unable to open file : Cannot allocate memory\n");

    // The same limits read a file of short lines without complaint.
    ctl = dir.write("job.ctl", "in\r\nout\r\nc,1,5,=," + std::string(30, 'A') + "\r\n");
    l = load(ctl, small);
    EXPECT_EQ(l.code, 0);
    ASSERT_NE(l.control.fields.head, nullptr);
    EXPECT_EQ(l.control.fields.head->data, std::string(30, 'A'));
}

TEST(Loader, LongLinesAreReadWhole) {
    TempDir dir;
    std::string data(3'000'000, 'x');
    // This comma ends the data token, so the field keeps "A" and the first 1,500,000 bytes and the
    // rest is dropped. The short line after it shows that reading goes on at the right place.
    data[1'500'000] = ',';
    std::string name(5000, 'n');
    std::string ctl = dir.write("job.ctl", name + "\r\nout\r\nc,1,5,=,A" + data + "\r\nl,2,3\r\n");
    Loaded l = load(ctl);
    ASSERT_EQ(l.code, 0) << l.out.substr(0, 200);
    EXPECT_EQ(l.control.inputFileName, name);
    EXPECT_EQ(lines(l.control.fields),
              (std::vector<std::string>{"c,0,5,=,A" + data.substr(0, 1'500'000), "l,1,3,?,?"}));
}

} // namespace
