// The console's operations where standard output is not a terminal (as in a
// batch job), through a capture: text passes at once before the screen is
// owned, the owned screen comes out once as plain lines, never an escape
// sequence; the error stream; key and word reads.

#include "console/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Captured {
    std::string out, err;
    Captured() { captureConsole(&out, &err); }
    ~Captured() { captureConsole(nullptr, nullptr); }
    void end() { captureConsole(nullptr, nullptr); }
};

TEST(ConsolePlain, TextBeforeTheFirstClearPassesAtOnceUnchanged) {
    Captured c;
    consoleWrite("PLEASE WAIT........\n\n");
    EXPECT_EQ(c.out, "PLEASE WAIT........\n\n");
    consolePrint(" Failed to open INPUT FILE %s\n", "/data/caf\xC3\xA9\xC9.txt");
    EXPECT_EQ(c.out,
              "PLEASE WAIT........\n\n Failed to open INPUT FILE /data/caf\xC3\xA9\xC9.txt\n");
    c.out.clear();
    consoleWriteGlyphs("\xC9\xCD\xBB\n"); // the program's own glyphs in UTF-8
    writeDirect("\xDB");
    EXPECT_EQ(c.out, "\u2554\u2550\u2557\n\u2588");
    // A long formatted text is not cut.
    c.out.clear();
    std::string longName(5000, 'n');
    consolePrint("<%s>", longName.c_str());
    EXPECT_EQ(c.out, "<" + longName + ">");
    EXPECT_EQ(c.err, "");
}

// A screen refreshed many times is written once, as it finally stands, with
// trailing blanks trimmed and no escape sequence.
TEST(ConsolePlain, OwnedScreenWrittenOnceAtTheEnd) {
    Captured c;
    clearScreen();
    consoleWrite("\nTITLE   \n");
    consoleWriteGlyphs("\xC9\xCD\xCD\xBB\n");
    for (int i = 1; i <= 1000; ++i) {
        setForeground(attributeYellow);
        moveCursor(2, 4);
        writeDirect("\xDB");
        setAttribute(0x07);
        moveCursor(3, 6);
        consolePrint("count %d   ", i);
        moveCursor(1, 8);
        consoleFlush();
    }
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(screenRowText(4), " \xDB");
    EXPECT_EQ(screenCellAt(2, 4).attribute, attributeYellow);
    EXPECT_EQ(screenRowText(6), "  count 1000");
    c.end();
    EXPECT_EQ(c.out, "\nTITLE\n\u2554\u2550\u2550\u2557\n \u2588\n\n  count 1000\n\n");
    EXPECT_EQ(c.out.find('\x1b'), std::string::npos);
}

TEST(ConsolePlain, ClearAgainAndScrollingWriteTheRowsInOrder) {
    Captured c;
    clearScreen();
    consoleWrite("page one\n");
    clearScreen();
    EXPECT_EQ(c.out, "page one\n");
    for (int i = 1; i <= 27; ++i)
        consolePrint("line %d\n", i);
    // Rows are written as they scroll off.
    EXPECT_EQ(c.out, "page one\nline 1\nline 2\nline 3\n");
    consoleWrite("Press any key to continue:\n");
    consoleRestore();
    std::string expected = "page one\n";
    for (int i = 1; i <= 27; ++i)
        expected += "line " + std::to_string(i) + "\n";
    expected += "Press any key to continue:\n";
    EXPECT_EQ(c.out, expected);
    // Restored: the screen is no longer owned, text passes at once again,
    // and a second restore writes nothing more.
    consoleRestore();
    consoleWrite("after\n");
    EXPECT_EQ(c.out, expected + "after\n");
}

TEST(ConsolePlain, DataErrorScreenAsWritten) {
    Captured c;
    unsigned char saved = currentAttribute();
    EXPECT_EQ(saved, 0x07);
    clearScreen();
    consoleWrite("\n\n");
    setForeground(attributeYellowBlink);
    writeDirect("INPUT DATA ERROR (Non-numerical digit in numerical field)\n\n");
    writeDirect("                                Program is ABORTING  !!!!!.\n\n\n");
    setAttribute(saved);
    consoleWrite("\nQuestions\n");
    EXPECT_EQ(screenCellAt(1, 3).attribute, attributeYellowBlink);
    EXPECT_EQ(screenCellAt(1, 3).character, 'I');
    // The direct write's line feeds keep the column: the second text starts
    // at column 58 of row 5, and its 32 blanks take it on to row 6.
    EXPECT_EQ(screenCellAt(58, 5).attribute, attributeYellowBlink);
    EXPECT_EQ(screenCellAt(57, 5).attribute, 0x07);
    EXPECT_EQ(screenRowText(6), std::string(9, ' ') + "Program is ABORTING  !!!!!.");
    EXPECT_EQ(screenCellAt(10, 6).attribute, attributeYellowBlink);
    EXPECT_EQ(screenRowText(10), "Questions");
    c.end();
    EXPECT_EQ(c.out, "\n\nINPUT DATA ERROR (Non-numerical digit in numerical field)\n\n\n" +
                         std::string(9, ' ') + "Program is ABORTING  !!!!!.\n\n\n\nQuestions\n");
}

TEST(ConsoleCapture, EachCaptureStartsFromABlankScreen) {
    {
        Captured c;
        clearScreen();
        setAttribute(0x1E);
        moveCursor(30, 12);
        consoleWrite("left over");
    }
    Captured c;
    EXPECT_EQ(currentAttribute(), 0x07);
    EXPECT_EQ(screenRowText(12), "");
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_FALSE(consoleIsTerminal());
    consoleWrite("streamed");
    EXPECT_EQ(c.out, "streamed"); // not owned: at once
}

TEST(ConsoleErrors, ErrorStreamIsNeverPartOfTheScreen) {
    Captured c;
    clearScreen();
    errorWrite("get command line option: Invalid argument\n");
    errorStreamLine(ENOENT);
    EXPECT_EQ(c.err, std::string("get command line option: Invalid argument\n") +
                         "Unable to open file : " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(screenRowText(1), "");
    c.end();
    EXPECT_EQ(c.out, "");
}

// Started with standard streams closed: each gets /dev/null, so that a file
// opened afterwards never takes a standard stream's number and receives the
// console's text or the error lines.
TEST(ConsoleStart, ClosedStandardStreamsAreGivenTheNullDevice) {
    struct stat null;
    ASSERT_EQ(stat("/dev/null", &null), 0);
    const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {0, 1, 2}};
    for (const std::vector<int>& closed : closings) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int fd : closed)
                close(fd);
            consoleStart();
            for (int fd : closed) {
                struct stat st;
                if (fstat(fd, &st) != 0 || st.st_rdev != null.st_rdev) _exit(10 + fd);
            }
            int opened = open("/dev/zero", O_RDONLY);
            _exit(opened > 2 ? 0 : 20);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "closed: " << closed.size() << " streams from " << closed.front()
            << " (10 + n: stream n is not the null device; 20: a file took a stream's number)";
    }
}

TEST(ConsoleInput, ReadWordSkipsWhiteSpaceAndNeverCuts) {
    std::string longWord(10000, 'w');
    Captured c;
    captureConsoleInput("\n\n  \t first.ctl second\r\n" + longWord + "\nlast");
    std::string word = "stale";
    ASSERT_TRUE(readWord(word));
    EXPECT_EQ(word, "first.ctl");
    ASSERT_TRUE(readWord(word));
    EXPECT_EQ(word, "second");
    ASSERT_TRUE(readWord(word));
    EXPECT_EQ(word, longWord);
    ASSERT_TRUE(readWord(word)); // ended by the end of input
    EXPECT_EQ(word, "last");
    EXPECT_FALSE(readWord(word));
    EXPECT_EQ(word, "");

    captureConsoleInput(" \n\t ");
    EXPECT_FALSE(readWord(word));
}

TEST(ConsoleInput, ReadKeyOneByteAtATimeThenEnd) {
    Captured c;
    captureConsoleInput("a\xFF\n");
    EXPECT_EQ(readKey(), 'a');
    EXPECT_EQ(readKey(), 0xFF);
    EXPECT_EQ(readKey(), '\n');
    EXPECT_EQ(readKey(), -1);
    EXPECT_EQ(readKey(), -1);
    // No input given: the end at once.
    Captured again;
    EXPECT_EQ(readKey(), -1);
    // Tones make no sound off a terminal.
    toneOn(100);
    delayMs(1);
    toneOff();
    EXPECT_EQ(again.out, "");
}

} // namespace
