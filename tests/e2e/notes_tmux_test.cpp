// The notes and --output=- where a terminal matters: in a tmux pane of its
// own, a note comes after the whole progress screen (below its frame, never
// inside it), records written to the terminal run without the frame, as
// with -s, and --quiet leaves the window empty.

#include "pane.h"
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string allRows(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows)
        text += row + "\n";
    return text;
}

// The row that holds `text`, or rows.size().
std::size_t rowOf(const std::vector<std::string>& rows, const std::string& text) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(text) != std::string::npos) return i;
    return rows.size();
}

TEST(NotesInTerminal, NoteComesBelowTheFinishedFrame) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    dir.write("job.ctl", "in.dat\r\nout.dat\r\nc,1,2\r\n");
    dir.write("in.dat", "AB1\nCD2\nEF3\n");
    PaneOptions options;
    options.height = 50; // room for the frame, the notice and the note,
    options.width = 200; // and the note on one row
    Pane pane("job.ctl", dir, options);
    ASSERT_EQ(pane.waitForExit(), 0);
    const std::vector<std::string> rows = pane.settledRows();
    const std::size_t bottom = rowOf(rows, "\u255a"); // the frame's last row
    const std::size_t note = rowOf(rows, "has LF line ends and no CR LF");
    ASSERT_LT(bottom, rows.size()) << allRows(rows);
    ASSERT_LT(note, rows.size()) << allRows(rows);
    EXPECT_GT(note, bottom) << allRows(rows);
    EXPECT_GT(note, rowOf(rows, "No telephone support")) << allRows(rows);
    EXPECT_NE(rows[note].find("korvanex: INPUT FILE " + dir.file("in.dat")), std::string::npos)
        << allRows(rows);
}

TEST(NotesInTerminal, OutputToTheTerminalRunsWithoutTheFrame) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    dir.write("job.ctl", "in.dat\r\nout.dat\r\nc,1,3\r\n");
    dir.write("in.dat", "AB1\r\nCD2\r\nEF3\r\n");
    PaneOptions options;
    options.height = 40;
    Pane pane("--output=- job.ctl", dir, options);
    ASSERT_EQ(pane.waitForExit(), 0);
    const std::vector<std::string> rows = pane.settledRows();
    const std::string text = allRows(rows);
    EXPECT_EQ(text.find("\u2554"), std::string::npos) << text; // no frame
    EXPECT_LT(rowOf(rows, "# of Input record(s)         --->  3"), rows.size()) << text;
    const std::size_t first = rowOf(rows, "AB1");
    ASSERT_LT(first + 2, rows.size()) << text;
    EXPECT_EQ(rows[first + 1], "CD2");
    EXPECT_EQ(rows[first + 2], "EF3");
    EXPECT_FALSE(fileExists(dir.file("out.dat")));
}

TEST(NotesInTerminal, QuietLeavesTheWindowEmpty) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    dir.write("job.ctl", "in.dat\r\nout.dat\r\nc,1,2\r\n");
    dir.write("in.dat", "AB1\nCD2\nEF3\n");
    Pane pane("--quiet --csvv job.ctl", dir);
    ASSERT_EQ(pane.waitForExit(), 0);
    const std::string text = allRows(pane.settledRows());
    EXPECT_EQ(text.find_first_not_of('\n'), std::string::npos) << text;
    EXPECT_EQ(readFile(dir.file("out.dat")), "AB\r\n");
}

} // namespace
