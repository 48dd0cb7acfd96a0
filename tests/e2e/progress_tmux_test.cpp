// The progress screen where users see it: korvanex runs in a terminal of 80
// by 25 (a tmux server of its own for each test) and the screen is read back
// after the program has ended.  Off a terminal, the log holds the final
// screen as plain text.

#include "run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> rows;
    std::string row;
    for (char c : text) {
        if (c == '\n') {
            rows.push_back(row);
            row.clear();
        } else {
            row += c;
        }
    }
    return rows;
}

// A pane running korvanex with `args` in `dir`; when the program ends its
// exit code goes to the file "rc" and the pane stays as the program left it.
struct Pane {
    std::string tmux;
    std::string rcFile;

    Pane(const std::string& args, const TempDir& dir) {
        static int serial = 0;
        tmux = "tmux -L korvanex-progress-" + std::to_string(getpid()) + "-" +
               std::to_string(++serial) + " -f /dev/null";
        rcFile = dir.file("rc");
        std::string script =
            shellQuoted(korvanexPath()) + " " + args + "; echo $? > rc; exec sleep 600";
        commandOutput(tmux + " new-session -d -x 80 -y 25 -c " + shellQuoted(dir.path) +
                      " -e TERM=xterm sh -c " + shellQuoted(script) + " 2>&1");
    }
    ~Pane() { commandOutput(tmux + " kill-server 2>/dev/null"); }

    // The exit code, once the program has ended (-1 after twenty seconds).
    int waitForExit() const {
        for (int i = 0; i < 400; ++i) {
            if (fileExists(rcFile)) {
                std::string rc = readFile(rcFile);
                if (!rc.empty() && rc.back() == '\n') {
                    // Let the terminal take in the last bytes.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    return std::atoi(rc.c_str());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::vector<std::string> rows() const {
        return lines(commandOutput(tmux + " capture-pane -p"));
    }
    // The rows with their colours as SGR sequences.
    std::vector<std::string> coloredRows() const {
        return lines(commandOutput(tmux + " capture-pane -p -e"));
    }
    std::string cursor() const {
        return commandOutput(tmux + " display-message -p '#{cursor_x},#{cursor_y}'");
    }
};

bool haveTmux() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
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

} // namespace
