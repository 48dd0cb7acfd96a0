// The progress screen where users see it: korvanex runs in a terminal (a
// tmux server of its own for each test) of 80 by 25, or of a size that
// changes while the program runs, and the screen is read back.  Off a
// terminal, the log holds the final screen as plain text.

#include "pane.h"
#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A pane of `width` by `height`, with `environment` before the program.
PaneOptions sized(int width, int height, const std::string& environment = "") {
    PaneOptions options;
    options.width = width;
    options.height = height;
    options.environment = environment;
    return options;
}

// The frame characters as the terminal shows them.
const std::string dh = "\u2550", vh = "\u2551";

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// A frame row: 13 blanks, the edges, and the plain text `inside` padded to 50
// cells.
std::string frameRow(const std::string& inside) {
    return std::string(13, ' ') + vh + inside + std::string(50 - inside.size(), ' ') + vh;
}

std::string ruledRow(const std::string& left, const std::string& tick, const std::string& right) {
    std::string row = std::string(13, ' ') + left;
    for (int column = 15; column <= 64; ++column)
        row += column % 5 == 0 && column >= 20 && column <= 60 ? tick : dh;
    return row + right;
}

// One or more SGR sequences in a row, as tmux writes a cell's colours.
const std::string sgrRun = "((?:\x1b\\[[0-9;]*m)+)";

// The parameters of a run of SGR sequences as ";p1;p2;...;".
std::string sgrParameters(const std::string& run) {
    std::string parameters = ";";
    for (char c : run) {
        if (c >= '0' && c <= '9') parameters += c;
        if (c == ';' || c == 'm') parameters += ';';
    }
    return parameters;
}

bool isBrightYellow(const std::string& parameters) {
    return parameters.find(";93;") != std::string::npos ||
           (parameters.find(";33;") != std::string::npos &&
            parameters.find(";1;") != std::string::npos);
}

// 400 records "ABCDE nnn"; every 50th holds a letter in its number.
std::string inputRecords() {
    std::string input;
    for (int i = 1; i <= 400; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, i % 50 ? "ABCDE %03d\r\n" : "ABCDE X%02d\r\n", i % 1000);
        input += line;
    }
    return input;
}

TEST(ProgressInTerminal, DisplayRunEndsWithFrameFullBarAndCounts) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    dir.write("job.ctl", "in.dat\r\nout.dat\r\nc,1,5\r\nn,7,3\r\n");
    dir.write("in.dat", inputRecords());
    Pane pane("-X job.ctl", dir);
    ASSERT_EQ(pane.waitForExit(), 0);

    std::string expectedOutput;
    for (int i = 1; i <= 400; ++i) {
        if (i % 50 == 0) continue;
        char line[32];
        std::snprintf(line, sizeof line, "ABCDE%03d\r\n", i);
        expectedOutput += line;
    }
    EXPECT_EQ(readFile(dir.file("out.dat")), expectedOutput);

    // The contact notice that follows the run scrolls the screen; the frame
    // is found by its top border.
    std::vector<std::string> rows = pane.rows();
    ASSERT_EQ(rows.size(), 25u);
    std::size_t top = 0;
    while (top < rows.size() && rows[top] != ruledRow("\u2554", "\u2564", "\u2557"))
        ++top;
    ASSERT_LT(top + 13, rows.size()) << "no frame on the screen";
    ASSERT_GE(top, 2u);

    EXPECT_EQ(rows[top - 2], "PLEASE WAIT........");
    EXPECT_EQ(rows[top - 1], std::string(13, ' ') + "0%" + std::string(46, ' ') + "100%");
    EXPECT_EQ(rows[top + 1], std::string(13, ' ') + vh + repeat("\u2588", 50) + vh);
    EXPECT_EQ(rows[top + 2], ruledRow("\u2560", "\u2567", "\u2563"));
    EXPECT_TRUE(std::regex_match(
        rows[top + 3], std::regex(" {13}" + vh + "Elapsed Time     0 Min  [0-9]{1,2} Sec +" + vh)))
        << rows[top + 3];
    EXPECT_EQ(rows[top + 4], ruledRow("\u2560", dh, "\u2563"));
    // Both estimates came, the late one last.
    EXPECT_TRUE(std::regex_match(
        rows[top + 5], std::regex(" {13}" + vh + "Estimated Time   0 Min  [0-9]{1,2} Sec +" + vh)))
        << rows[top + 5];
    EXPECT_EQ(rows[top + 6], ruledRow("\u2560", dh, "\u2563"));
    EXPECT_EQ(rows[top + 7], frameRow("Number of input record(s)     400"));
    EXPECT_EQ(rows[top + 8], frameRow("Number of output record(s)    392"));
    EXPECT_EQ(rows[top + 9], frameRow("Number of BAD record(s)       8"));
    EXPECT_EQ(rows[top + 10], ruledRow("\u255a", dh, "\u255d"));
    EXPECT_EQ(rows[top + 11], "");
    // The run left the cursor on row 20, so the notice begins on row 21.
    EXPECT_EQ(rows[top + 12], "");
    EXPECT_EQ(rows[top + 13], "Questions or suggestions regarding KORVANEX should be directed");
    EXPECT_EQ(pane.cursor(), "0,24\n");

    // The bar in bright yellow: all 50 cells in one run of that colour.
    std::string barRow = pane.coloredRows()[top + 1];
    std::smatch bar;
    ASSERT_TRUE(std::regex_search(barRow, bar, std::regex(sgrRun + "((\u2588)+)"))) << barRow;
    EXPECT_TRUE(isBrightYellow(sgrParameters(bar[1]))) << bar[1];
    EXPECT_EQ(sgrParameters(bar[1]).find(";5;"), std::string::npos) << "the bar does not blink";
    EXPECT_EQ(bar[2].length(), 50u * 3);
}

TEST(ProgressInTerminal, DataErrorClearsTheProgressScreenAndBlinksInYellow) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    dir.write("job.ctl", "in.dat\r\nout.dat\r\nc,1,5\r\nn,7,3\r\n");
    dir.write("in.dat", "ABCDE 001\r\nABCDE 002\r\nABC\r\nABCDE 004\r\n");
    Pane pane("job.ctl", dir);
    ASSERT_EQ(pane.waitForExit(), 2);
    EXPECT_EQ(readFile(dir.file("out.dat")), "ABCDE001\r\nABCDE002\r\n");

    std::vector<std::string> rows = pane.rows();
    std::string joined;
    for (const std::string& row : rows)
        joined += row + "\n";
    EXPECT_EQ(joined.find("\u2554"), std::string::npos) << joined; // no frame left
    std::size_t at = 0;
    while (at < rows.size() &&
           rows[at] != "INPUT DATA ERROR (Record is to short) - Program is ABORTING  !!!!!.")
        ++at;
    ASSERT_LT(at, rows.size()) << joined;

    std::string colored = pane.coloredRows()[at];
    std::smatch sgr;
    ASSERT_TRUE(std::regex_search(colored, sgr, std::regex(sgrRun + "INPUT DATA ERROR")))
        << colored;
    std::string parameters = sgrParameters(sgr[1]);
    EXPECT_NE(parameters.find(";5;"), std::string::npos) << parameters; // blinking
    EXPECT_TRUE(isBrightYellow(parameters)) << parameters;
}

TEST(ProgressInTerminal, ErrorStreamToAFileStaysOffTheWindow) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    // The output fails after the screen is drawn; standard error goes to a
    // file, so its line belongs there and not in the window.
    TempDir dir;
    dir.write("job.ctl", "in.dat\r\n/dev/full\r\nc,1,5\r\nn,7,3\r\n");
    dir.write("in.dat", inputRecords());
    Pane pane("-X job.ctl 2>err.log", dir);
    ASSERT_EQ(pane.waitForExit(), 2);
    EXPECT_EQ(readFile(dir.file("err.log")), "Unable to write file : No space left on device\n");
    std::string window;
    for (const std::string& row : pane.rows())
        window += row + "\n";
    EXPECT_NE(window.find(" Failed to write OUTPUT FILE /dev/"), std::string::npos) << window;
    EXPECT_EQ(window.find("Unable to write"), std::string::npos) << window;
}

// Elapsed and estimated times depend on the machine's speed: "N" for each.
std::string withoutTimes(const std::string& text) {
    return std::regex_replace(text, std::regex("[0-9]+ Min  [0-9]+ Sec *"), "N Min  N Sec");
}

TEST(ProgressOffTerminal, LogHoldsTheFinalScreenOnce) {
    TempDir dir;
    dir.write("job.ctl", "in.dat\r\nout.dat\r\nc,1,5\r\nn,7,3\r\n");
    dir.write("in.dat", inputRecords());
    RunOptions options;
    options.cwd = dir.path;
    RunResult r = runKorvanex({"-X", "job.ctl"}, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");

    const std::string title = "KORVANEX 5.0 - Field extraction utility by the KORVANEX project";
    const std::string revised = "DATE LAST REVISED: Mar 21 1994";
    // Before the screen is cleared the text passes through as written.
    std::string expected = title + " \n" + revised + " \nPLEASE WAIT........\n\n";
    // The final screen, trailing blanks trimmed, with the rows that the
    // contact notice scrolled off above it.
    expected += "\n" + title + "\n" + revised + "\n\n\nPLEASE WAIT........\n";
    expected += std::string(13, ' ') + "0%" + std::string(46, ' ') + "100%\n";
    expected += ruledRow("\u2554", "\u2564", "\u2557") + "\n";
    expected += std::string(13, ' ') + vh + repeat("\u2588", 50) + vh + "\n";
    expected += ruledRow("\u2560", "\u2567", "\u2563") + "\n";
    expected += frameRow("Elapsed Time     0 Min  0 Sec   ") + "\n";
    expected += ruledRow("\u2560", dh, "\u2563") + "\n";
    expected += frameRow("Estimated Time   0 Min  0 Sec") + "\n";
    expected += ruledRow("\u2560", dh, "\u2563") + "\n";
    expected += frameRow("Number of input record(s)     400") + "\n";
    expected += frameRow("Number of output record(s)    392") + "\n";
    expected += frameRow("Number of BAD record(s)       8") + "\n";
    expected += ruledRow("\u255a", dh, "\u255d") + "\n";
    expected += "\n\n";
    expected += "Questions or suggestions regarding KORVANEX should be directed\n"
                "to the author\n"
                "The KORVANEX project\n"
                "Reports and questions: see the README that comes with the program\n"
                "Manual page: man korvanex\n"
                "\n"
                "No telephone support\n"
                "\n";
    EXPECT_EQ(withoutTimes(r.out), withoutTimes(expected));
}

TEST(ProgressOffTerminal, FileNameInAMessageAfterTheScreenKeepsItsBytes) {
    // A message written onto the finished screen names a file whose name is
    // not ASCII: off a terminal the name comes out as it was given.
    TempDir dir;
    const std::string output = dir.file("sortie-\xC3\xA9.csv");
    ASSERT_EQ(symlink("/dev/full", output.c_str()), 0);
    dir.write("job.ctl", "in.dat\r\n" + output + "\r\nc,1,5\r\n");
    dir.write("in.dat", inputRecords());
    RunOptions options;
    options.cwd = dir.path;
    RunResult r = runKorvanex({"job.ctl"}, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "Unable to write file : No space left on device\n");
    // The message lands at the cursor on the screen and may run on into the
    // next row.
    std::string joined;
    for (char c : r.out)
        if (c != '\n') joined += c;
    EXPECT_NE(joined.find(" Failed to write OUTPUT FILE " + output), std::string::npos) << r.out;
}

// The width of a row in terminal columns (one for each UTF-8 character).
std::size_t columnsOf(const std::string& row) {
    std::size_t columns = 0;
    for (char c : row)
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

// The first `columns` columns of a row, trailing blanks trimmed.
std::string cutToColumns(const std::string& row, std::size_t columns) {
    std::size_t end = 0, seen = 0;
    while (end < row.size()) {
        if ((static_cast<unsigned char>(row[end]) & 0xC0) != 0x80 && seen++ == columns) break;
        ++end;
    }
    std::string cut = row.substr(0, end);
    while (!cut.empty() && cut.back() == ' ')
        cut.pop_back();
    return cut;
}

const std::string tooSmallNotice = "The terminal is too small to show the rest (80x25 needed)";

// Record n of the jobs fed through a FIFO: "ABCDE nnnnnnn", every 50th with
// a letter in its number (a BAD record for "n,7,7").
void appendFedRecord(long n, std::string& bytes) {
    char line[32];
    std::snprintf(line, sizeof line, n % 50 ? "ABCDE %07ld\r\n" : "ABCDE X%06ld\r\n", n % 1000000);
    bytes += line;
}

// Writes all of `bytes`; false when the reader has gone.
bool writeAllTo(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Opens a FIFO for writing once a reader has opened it (-1 after ten
// seconds), in blocking mode.
int openFifoForWriting(const std::string& path) {
    int fd = -1;
    for (int i = 0; i < 400 && fd < 0; ++i) {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (fd >= 0) fcntl(fd, F_SETFL, 0);
    return fd;
}

// A job fed through a FIFO, so that the test decides how far the run has
// gone at every moment: record i is "ABCDE nnnnnnn", every 50th has a letter
// in its number and is counted BAD.  The run stops at `totalRecords` (-n), so
// the bar follows the count.  One thread takes the records one by one, so
// that the first record fed after a change of size brings a frame at once.
constexpr int totalRecords = 6000;

struct FifoJob {
    TempDir dir;
    std::string args = "-X -n " + std::to_string(totalRecords) + " job.ctl";
    std::string environment = "KORVANEX_THREADS=1 ";
    int fd = -1;
    int fed = 0;

    FifoJob() {
        dir.write("job.ctl", "in.fifo\r\nout.dat\r\nc,1,5\r\nn,7,7\r\n");
        mkfifo(dir.file("in.fifo").c_str(), 0600);
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~FifoJob() { finish(); }
    // Opens the FIFO once the program has opened it for reading.
    bool open() {
        if (fd < 0) fd = openFifoForWriting(dir.file("in.fifo"));
        return fd >= 0;
    }
    void feed(int count) {
        std::string bytes;
        for (int i = 0; i < count && fed < totalRecords; ++i)
            appendFedRecord(++fed, bytes);
        writeAllTo(fd, bytes);
    }
    void finish() {
        if (fd >= 0) {
            feed(totalRecords);
            close(fd);
            fd = -1;
        }
    }
};

// The FIFO job in a pane of `width` by `height`, the FIFO open once the
// program has opened it.
struct PaneJob {
    FifoJob job;
    Pane pane;
    bool opened;
    PaneJob(int width, int height)
        : pane(job.args, job.dir, sized(width, height, job.environment)), opened(job.open()) {}
};

// The counts a window shows, after checking that they and the bar are true
// of the FIFO job at some moment of its run: the BAD count is every 50th
// input record, the others are written, and the percent is the count's.
struct ShownCounts {
    long long in = -1, out = -1, bad = -1;
};

void expectTrueCounts(const ShownCounts& c, int percent) {
    EXPECT_GE(c.in, 0);
    EXPECT_LE(c.in, totalRecords);
    EXPECT_EQ(c.bad, c.in / 50) << "in " << c.in;
    EXPECT_EQ(c.out, c.in - c.bad) << "in " << c.in;
    // The percent of a float division, truncated: at most one below.
    long long exact = c.in * 100 / totalRecords;
    EXPECT_TRUE(percent == exact || percent == exact - 1) << percent << "% for " << c.in;
}

// A window of 80 by 25 or more: the whole progress screen at its top left,
// nothing else.
ShownCounts expectFullDisplay(const std::vector<std::string>& rows, int height) {
    ShownCounts c;
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(height));
    if (rows.size() < 18) return c;
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "KORVANEX 5.0 - Field extraction utility by the KORVANEX project");
    EXPECT_EQ(rows[2], "DATE LAST REVISED: Mar 21 1994");
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(rows[4], "");
    EXPECT_EQ(rows[5], "PLEASE WAIT........");
    EXPECT_EQ(rows[6], std::string(13, ' ') + "0%" + std::string(46, ' ') + "100%");
    EXPECT_EQ(rows[7], ruledRow("\u2554", "\u2564", "\u2557"));
    std::smatch bar;
    EXPECT_TRUE(std::regex_match(rows[8], bar, std::regex(" {13}" + vh + "((?:\u2588)*) *" + vh)))
        << rows[8];
    EXPECT_EQ(columnsOf(rows[8]), 65u) << rows[8];
    EXPECT_EQ(rows[9], ruledRow("\u2560", "\u2567", "\u2563"));
    EXPECT_TRUE(std::regex_match(
        rows[10], std::regex(" {13}" + vh + "Elapsed Time     0 Min  [0-9]{1,2} Sec +" + vh)))
        << rows[10];
    EXPECT_EQ(rows[11], ruledRow("\u2560", dh, "\u2563"));
    EXPECT_EQ(rows[12], frameRow("")); // no estimate: the length of a FIFO is not known
    EXPECT_EQ(rows[13], ruledRow("\u2560", dh, "\u2563"));
    const char* labels[] = {"input record\\(s\\)     ", "output record\\(s\\)    ",
                            "BAD record\\(s\\)       "};
    long long* values[] = {&c.in, &c.out, &c.bad};
    for (int i = 0; i < 3; ++i) {
        std::smatch m;
        if (std::regex_match(rows[14 + i], m,
                             std::regex(" {13}" + vh + "Number of " + std::string(labels[i]) +
                                        "([0-9]+) *" + vh)) &&
            columnsOf(rows[14 + i]) == 65)
            *values[i] = std::stoll(m[1]);
        else
            ADD_FAILURE() << rows[14 + i];
    }
    EXPECT_EQ(rows[17], ruledRow("\u255a", dh, "\u255d"));
    for (std::size_t r = 18; r < rows.size(); ++r)
        EXPECT_EQ(rows[r], "") << "row " << r;
    // Two percent a cell, none below 2%: the cells tell the percent to one.
    long long cells = static_cast<long long>(bar[1].length() / 3);
    long long percent = c.in * 100 / totalRecords;
    long long want = percent < 2 ? 0 : std::min(percent / 2 + 1, 50LL);
    long long wantBelow = percent - 1 < 2 ? 0 : std::min((percent - 1) / 2 + 1, 50LL);
    EXPECT_TRUE(cells == want || cells == wantBelow) << cells << " cells for " << c.in;
    expectTrueCounts(c, static_cast<int>(percent));
    return c;
}

// A window smaller than 80 by 25 during the run: one status line, nothing
// else.
ShownCounts expectStatusLine(const std::vector<std::string>& rows, int width, int height) {
    ShownCounts c;
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(height));
    if (rows.empty()) return c;
    std::smatch m;
    if (!std::regex_match(rows[0], m,
                          std::regex("([0-9]+)%  in ([0-9]+)  out ([0-9]+)  BAD ([0-9]+)  "
                                     "time 0:[0-5][0-9]"))) {
        ADD_FAILURE() << "status line: " << rows[0];
        return c;
    }
    EXPECT_LT(rows[0].size(), static_cast<std::size_t>(width));
    c.in = std::stoll(m[2]);
    c.out = std::stoll(m[3]);
    c.bad = std::stoll(m[4]);
    expectTrueCounts(c, std::stoi(m[1]));
    for (std::size_t r = 1; r < rows.size(); ++r)
        EXPECT_EQ(rows[r], "") << "row " << r;
    return c;
}

bool fits(int width, int height) {
    return width >= 80 && height >= 25;
}

// The final screen of the FIFO job in a window of 80 by 25, fed all at once.
std::vector<std::string> referenceFinalScreen() {
    PaneJob run(80, 25);
    if (!run.opened) return {};
    run.job.finish();
    EXPECT_EQ(run.pane.waitForExit(), 0);
    return run.pane.settledRows();
}

// Rows with the times, which depend on the machine, as "N".
std::vector<std::string> withoutTimes(std::vector<std::string> rows) {
    for (std::string& row : rows)
        row = withoutTimes(row);
    return rows;
}

// After each change of size, the records fed next bring a frame, and the
// window shows the display that fits it with the figures of a moment after
// the change.
TEST(ProgressInTerminal, WindowResizedDuringTheRunShowsTrueFiguresAtEverySize) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    const std::vector<std::string> reference = referenceFinalScreen();
    ASSERT_EQ(reference.size(), 25u);

    PaneJob run(80, 25);
    ASSERT_TRUE(run.opened);
    FifoJob& job = run.job;
    const Pane& pane = run.pane;
    job.feed(400);
    expectFullDisplay(pane.settledRows(), 25);
    const struct {
        int width, height;
    } sizes[] = {{60, 20}, {100, 30}, {79, 25}, {80, 24}, {50, 10}, {120, 40}, {70, 22}, {80, 25}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        int before = job.fed;
        pane.resize(size.width, size.height);
        job.feed(400);
        std::vector<std::string> rows = pane.settledRows();
        ShownCounts shown = fits(size.width, size.height)
                                ? expectFullDisplay(rows, size.height)
                                : expectStatusLine(rows, size.width, size.height);
        EXPECT_GT(shown.in, before) << "no frame after the change of size";
        EXPECT_LE(shown.in, job.fed);
    }
    job.finish();
    ASSERT_EQ(pane.waitForExit(), 0);
    EXPECT_EQ(withoutTimes(pane.settledRows()), withoutTimes(reference));
}

TEST(ProgressInTerminal, StartedSmallTheWindowGrowsToTheFullScreen) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    const std::vector<std::string> reference = referenceFinalScreen();
    ASSERT_EQ(reference.size(), 25u);

    PaneJob run(60, 20);
    ASSERT_TRUE(run.opened);
    FifoJob& job = run.job;
    const Pane& pane = run.pane;
    job.feed(400);
    expectStatusLine(pane.settledRows(), 60, 20);
    pane.resize(100, 30);
    job.feed(400);
    expectFullDisplay(pane.settledRows(), 30);
    job.finish();
    ASSERT_EQ(pane.waitForExit(), 0);
    std::vector<std::string> rows = withoutTimes(pane.settledRows());
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 25), withoutTimes(reference));
    for (std::size_t r = 25; r < rows.size(); ++r)
        EXPECT_EQ(rows[r], "") << "row " << r;
}

// A run that ends in a small window: the end of the final screen, as much
// as fits, and the notice on the last row.
TEST(ProgressInTerminal, FinalScreenInASmallWindowShowsWhatFits) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    const std::vector<std::string> reference = referenceFinalScreen();
    ASSERT_EQ(reference.size(), 25u);

    PaneJob run(60, 20);
    ASSERT_TRUE(run.opened);
    FifoJob& job = run.job;
    const Pane& pane = run.pane;
    job.finish();
    ASSERT_EQ(pane.waitForExit(), 0);
    std::vector<std::string> rows = withoutTimes(pane.settledRows());
    ASSERT_EQ(rows.size(), 20u);
    // The final cursor is on row 25: rows 7 to 25 fit above the notice.
    // What comes after the program goes below the notice, one row further
    // down, so that the window moved up by one row at the end.
    for (int r = 0; r < 18; ++r)
        EXPECT_EQ(rows[r], withoutTimes(cutToColumns(reference[r + 7], 60))) << "row " << r;
    EXPECT_EQ(rows[18], cutToColumns(tooSmallNotice, 59));
    EXPECT_EQ(rows[19], "");
    EXPECT_EQ(pane.cursor(), "0,19\n");
}

// The pages that wait for a key, in a window that is too small and then
// large enough again while the page waits.
TEST(ProgressInTerminal, KeyWaitPagesShowWhatFitsAndComeBackWhole) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    Pane reference("-F", dir);
    std::vector<std::string> whole = reference.settledRows();
    ASSERT_EQ(whole.size(), 25u);
    ASSERT_EQ(whole[19], "Press any key to continue:");

    TempDir smallDir;
    Pane pane("-F", smallDir, sized(50, 15));
    std::vector<std::string> rows = pane.settledRows();
    ASSERT_EQ(rows.size(), 15u);
    // The cursor waits two rows below the prompt, on row 22: rows 9 to 22 fit.
    for (int r = 0; r < 14; ++r)
        EXPECT_EQ(rows[r], cutToColumns(whole[r + 8], 50)) << "row " << r;
    EXPECT_EQ(rows[14], cutToColumns(tooSmallNotice, 49));

    pane.resize(80, 25);
    EXPECT_EQ(pane.settledRows(), whole);
    commandOutput(pane.tmux + " send-keys x");
    std::vector<std::string> second = pane.settledRows();
    ASSERT_EQ(second.size(), 25u);
    EXPECT_NE(std::find(second.begin(), second.end(), "NUMERIC FIELDS"), second.end());
    pane.resize(40, 12);
    rows = pane.settledRows();
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[11], cutToColumns(tooSmallNotice, 39));
    for (std::size_t r = 0; r < 11; ++r)
        EXPECT_LE(columnsOf(rows[r]), 40u) << rows[r];
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Press any key to continue:"), rows.end());
    commandOutput(pane.tmux + " send-keys x");
    EXPECT_EQ(pane.waitForExit(), 0);
}

// ---------------------------------------------------------------------------
// Signals that end a run: SIGTERM and SIGHUP end it as Ctrl-C does, with or
// without a terminal.

// Records fed through a FIFO by a thread of their own, as fast as the
// program takes them, until it closes the FIFO at its end.
struct EndlessFeed {
    std::atomic<long> fed{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit EndlessFeed(const std::string& fifo) {
        std::signal(SIGPIPE, SIG_IGN);
        thread = std::thread([this, fifo] {
            int fd = openFifoForWriting(fifo);
            if (fd < 0) return;
            std::string bytes;
            for (long n = 0; !stop;) {
                bytes.clear();
                for (int i = 0; i < 1000; ++i)
                    appendFedRecord(++n, bytes);
                if (!writeAllTo(fd, bytes)) break; // the program has gone
                fed = n;
            }
            close(fd);
        });
    }
    ~EndlessFeed() {
        stop = true;
        thread.join();
    }
    // Waits until `count` records are in the FIFO or taken from it.
    bool waitFor(long count) const {
        for (int i = 0; i < 2000 && fed < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fed >= count;
    }
};

// The job of the endless feed: every record read, every 50th counted BAD,
// the others written as "ABCDEnnnnnnn" and CR LF.
const std::string endlessJob = "in.fifo\r\nout.dat\r\nc,1,5\r\nn,7,7\r\n";

// The number after `label` in the screen's text, -1 when it is not there.
long long countAfter(const std::string& screen, const std::string& label) {
    std::size_t at = screen.find(label);
    if (at == std::string::npos) return -1;
    at += label.size();
    std::size_t end = screen.find_first_not_of("0123456789", at);
    if (end == at) return -1;
    return std::stoll(screen.substr(at, end - at));
}

// What a run ended by a signal leaves: the output holds whole records, the
// first ones, exactly as many as the screen counts as written; the screen's
// input and BAD counts fit them; the input is kept.
void expectEndedOnARecordBoundary(const TempDir& dir, const std::string& screen) {
    // The message lands at the cursor and may run on into the next row,
    // whose blanks before the row's end are not shown.
    auto withoutBlanks = [](std::string text) {
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return text;
    };
    EXPECT_NE(withoutBlanks(screen).find(withoutBlanks(breakMessage)), std::string::npos) << screen;
    const std::string output = readFile(dir.file("out.dat"));
    ASSERT_GT(output.size(), 0u) << "the signal came before any record was written";
    EXPECT_EQ(output.size() % 14, 0u) << "the output ends inside a record";
    std::string expected;
    for (long n = 1; expected.size() < output.size(); ++n) {
        if (n % 50 == 0) continue;
        char line[32];
        std::snprintf(line, sizeof line, "ABCDE%07ld\r\n", n % 1000000);
        expected += line;
    }
    EXPECT_TRUE(output == expected) << "the output is not the first records, whole";
    const long long written = static_cast<long long>(output.size() / 14);
    const long long in = countAfter(screen, "Number of input record(s)     ");
    EXPECT_EQ(countAfter(screen, "Number of output record(s)    "), written) << screen;
    EXPECT_EQ(countAfter(screen, "Number of BAD record(s)       "), in / 50) << screen;
    EXPECT_EQ(in - in / 50, written) << screen;
    EXPECT_TRUE(fileExists(dir.file("in.fifo"))) << "-k must keep the input";
}

// korvanex started as a shell starts it, standard input /dev/null, standard
// output and error to files in `dir`.
pid_t startOffTerminal(const TempDir& dir, const std::vector<std::string>& args,
                       const char* threads) {
    const std::string binary = korvanexPath();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
    pid_t pid = fork();
    if (pid != 0) return pid;
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
        signal(s, SIG_DFL);
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (threads) setenv("KORVANEX_THREADS", threads, 1);
    execv(argv[0], argv.data());
    _exit(127);
}

TEST(SignalsEndTheRun, TermAndHangUpOffATerminal) {
    const struct {
        int signal;
        const char* threads; // KORVANEX_THREADS, or the default
    } cases[] = {{SIGTERM, nullptr}, {SIGHUP, nullptr}, {SIGTERM, "1"}, {SIGHUP, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.threads ? ", one thread" : ""));
        TempDir dir;
        dir.write("job.ctl", endlessJob);
        ASSERT_EQ(mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
        pid_t pid = startOffTerminal(dir, {"-X", "-k", "job.ctl"}, c.threads);
        ASSERT_GT(pid, 0);
        {
            EndlessFeed feed(dir.file("in.fifo"));
            EXPECT_TRUE(feed.waitFor(200000));
            kill(pid, c.signal);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 1);
        }
        const std::string screen = readFile(dir.file("stdout.txt"));
        EXPECT_EQ(screen.find('\x1b'), std::string::npos);
        EXPECT_TRUE(screen.ends_with(contactNotice)) << screen;
        EXPECT_EQ(readFile(dir.file("stderr.txt")), "");
        // Off a terminal the final screen comes out as plain rows.
        expectEndedOnARecordBoundary(dir, screen);
    }
}

// A run of about a second whose estimates come after a wait: the output is
// a FIFO that the test leaves unread for 600 ms, and each record writes
// eight times its bytes, so that output waits there long before 12.5% of the
// input (16 MB) is read: the program cannot hold 16 MB of output.  Both
// estimates are then taken after 0.6 s, the late one, shown last, about
// 1 s, where whole seconds before the first would give 0.
TEST(ProgressOffTerminal, EstimatesOfARunUnderASecondAreNotZero) {
    TempDir dir;
    std::string input;
    const long records = (16L << 20) / 15;
    for (long n = 1; n <= records; ++n)
        appendFedRecord(n * 50 + 1, input); // never a BAD one
    dir.write("in.dat", input);
    std::string job = "in.dat\r\nout.fifo\r\n";
    for (int i = 0; i < 10; ++i)
        job += "c,1,12\r\n";
    dir.write("job.ctl", job);
    ASSERT_EQ(mkfifo(dir.file("out.fifo").c_str(), 0600), 0);
    int fd = ::open(dir.file("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETFL, 0);
    pid_t pid = startOffTerminal(dir, {"job.ctl"}, nullptr);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::size_t drained = 0;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        drained += static_cast<std::size_t>(n);
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(drained, static_cast<std::size_t>(records) * 122);

    const std::string screen = readFile(dir.file("stdout.txt"));
    std::smatch elapsed, estimate;
    ASSERT_TRUE(
        std::regex_search(screen, elapsed, std::regex("Elapsed Time     0 Min  ([0-9]+) Sec")))
        << screen;
    ASSERT_TRUE(
        std::regex_search(screen, estimate, std::regex("Estimated Time   0 Min  ([0-9]+) Sec")))
        << screen;
    // The late estimate, the elapsed time scaled by 100 / 65.5 or so.
    const int seconds = std::stoi(estimate[1]);
    EXPECT_GE(seconds, 1) << screen;
    EXPECT_LE(seconds, std::stoi(elapsed[1]) * 2 + 2) << screen;
}

TEST(SignalsEndTheRun, TermAndHangUpInATerminal) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        TempDir dir;
        dir.write("job.ctl", endlessJob);
        ASSERT_EQ(mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
        Pane pane("-X -k job.ctl", dir);
        {
            EndlessFeed feed(dir.file("in.fifo"));
            EXPECT_TRUE(feed.waitFor(200000));
            std::string shell = commandOutput(pane.tmux + " display -p '#{pane_pid}'");
            std::string pid = commandOutput("pgrep -P " + std::to_string(std::atoi(shell.c_str())));
            ASSERT_GT(std::atoi(pid.c_str()), 0);
            kill(std::atoi(pid.c_str()), signalNumber);
            ASSERT_EQ(pane.waitForExit(), 1);
        }
        std::string screen;
        for (const std::string& row : pane.settledRows())
            screen += row;
        expectEndedOnARecordBoundary(dir, screen);
        EXPECT_NE(screen.find("Questions or suggestions regarding KORVANEX"), std::string::npos);
    }
}

// Standard input a terminal, standard output a log: a signal that comes
// during a wait for the terminal (a key, the control-file name) writes no
// escape sequence into the log, and the terminal's key mode is put back.
TEST(SignalsEndTheRun, LogOfARunWhoseInputIsATerminalGetsNoEscapeBytes) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    const struct {
        const char* args;
        const char* waitingFor; // in the log or the key mode, once the program waits
        int signal;
        int exitCode; // as the shell reports it
    } cases[] = {
        {"-F", "-icanon", SIGQUIT, 128 + SIGQUIT}, // a key wait: keys are read raw
        {"-F", "-icanon", SIGTERM, 1},
        {"-s", "Please enter the control file name :", SIGQUIT, 128 + SIGQUIT},
        {"-s", "Please enter the control file name :", SIGHUP, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.args) + ", " + strsignal(c.signal));
        TempDir dir;
        Pane pane(c.args + std::string(" > log.txt"), dir, sized(80, 25, "ulimit -c 0; "));
        std::string tty = commandOutput(pane.tmux + " display -p '#{pane_tty}'");
        tty.pop_back();
        auto keyMode = [&] { return " " + commandOutput("stty -a < " + shellQuoted(tty)) + " "; };
        bool waiting = false;
        for (int i = 0; i < 200 && !waiting; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            waiting =
                (readFile(dir.file("log.txt")) + keyMode()).find(c.waitingFor) != std::string::npos;
        }
        ASSERT_TRUE(waiting) << readFile(dir.file("log.txt"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // in the wait itself
        std::string shell = commandOutput(pane.tmux + " display -p '#{pane_pid}'");
        int pid = std::atoi(
            commandOutput("pgrep -P " + std::to_string(std::atoi(shell.c_str()))).c_str());
        ASSERT_GT(pid, 0);
        kill(pid, c.signal);
        EXPECT_EQ(pane.waitForExit(), c.exitCode);
        const std::string log = readFile(dir.file("log.txt"));
        EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
        EXPECT_EQ(log.find('\x18'), std::string::npos) << log;
        std::string mode = keyMode();
        std::replace(mode.begin(), mode.end(), '\n', ' ');
        for (const char* setting : {" icanon ", " echo ", " isig "})
            EXPECT_NE(mode.find(setting), std::string::npos) << setting << " in" << mode;
    }
}

} // namespace
