// Frames for a terminal: only what changed, colours as SGR, glyphs in UTF-8,
// and nothing at all when nothing changed.

#include "console/terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Frames {
    Screen s;
    TerminalView view;
    Frames() {
        screenReset(s);
        s.cursorVisible = false; // as during a run
        view.cursorVisible = false;
        screenClear(s);
    }
    std::string frame() {
        std::string out;
        encodeFrame(s, view, out);
        return out;
    }
};

TEST(TerminalSgr, PcAttributesAsTerminalColours) {
    struct {
        unsigned char attribute;
        const char* sgr;
    } const cases[] = {
        {0x07, "\x1b[0m"},       {0x0E, "\x1b[0;93m"}, {0x8E, "\x1b[0;93;5m"},
        {0x01, "\x1b[0;34m"},    {0x04, "\x1b[0;31m"}, {0x06, "\x1b[0;33m"},
        {0x08, "\x1b[0;90m"},    {0x0F, "\x1b[0;97m"}, {0x1F, "\x1b[0;97;44m"},
        {0x70, "\x1b[0;30;47m"}, {0x47, "\x1b[0;41m"}, {0xF0, "\x1b[0;30;47;5m"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendSgr(c.attribute, out);
        EXPECT_EQ(out, c.sgr) << int(c.attribute);
    }
}

TEST(TerminalFrame, FirstFrameClearsThenDrawsTheCells) {
    Frames f;
    screenWriteText(f.s, "Hi\n", false);
    screenWriteText(f.s, "\xC9\xCD", true);
    screenMoveCursor(f.s, 15, 9);
    screenSetForeground(f.s, 14);
    screenWriteDirect(f.s, "\xDB\xDB");
    f.s.attribute = 0x07;
    screenMoveCursor(f.s, 1, 21);
    EXPECT_EQ(f.frame(), "\x1b[0m\x1b[H\x1b[2J"
                         "Hi"
                         "\x1b[2;1H\u2554\u2550"
                         "\x1b[9;15H\x1b[0;93m\u2588\u2588"
                         "\x1b[21;1H");
    // Nothing changed: nothing sent.
    EXPECT_EQ(f.frame(), "");
    EXPECT_TRUE(frameIsEmpty(f.s, f.view));
}

TEST(TerminalFrame, OnlyChangedCellsAreSent) {
    Frames f;
    screenWriteText(f.s, "Number of input record(s)     41", false);
    f.frame();
    // A refresh that writes the same text again and one more digit.
    screenMoveCursor(f.s, 1, 1);
    screenWriteText(f.s, "Number of input record(s)     42", false);
    screenMoveCursor(f.s, 1, 21);
    EXPECT_EQ(f.frame(), "\x1b[1;32H2\x1b[21;1H");
    // The same text once more changes nothing.
    screenMoveCursor(f.s, 1, 1);
    screenWriteText(f.s, "Number of input record(s)     42", false);
    screenMoveCursor(f.s, 1, 21);
    EXPECT_EQ(f.frame(), "");
}

TEST(TerminalFrame, ColourChangesOnlyWhereTheAttributeChanges) {
    Frames f;
    f.frame();
    screenMoveCursor(f.s, 15, 9);
    screenSetForeground(f.s, 14);
    screenWriteDirect(f.s, "\xDB\xDB\xDB");
    screenMoveCursor(f.s, 1, 12);
    screenSetForeground(f.s, 142);
    screenWriteDirect(f.s, "AB");
    f.s.attribute = 0x07;
    screenMoveCursor(f.s, 4, 12);
    screenWriteDirect(f.s, "c");
    EXPECT_EQ(f.frame(), "\x1b[9;15H\x1b[0;93m\u2588\u2588\u2588"
                         "\x1b[12;1H\x1b[0;93;5mAB"
                         "\x1b[C\x1b[0mc");
}

TEST(TerminalFrame, UserBytesUnchangedControlBytesShownAsQuestionMarks) {
    Frames f;
    screenWriteText(f.s, "caf\xC3\xA9\x1b[2J\x01", false);
    EXPECT_EQ(f.frame(), "\x1b[0m\x1b[H\x1b[2Jcaf\xC3\xA9\x1b[1;6H?[2J?");
    // A change in a run of such bytes sends the whole run again.
    screenMoveCursor(f.s, 5, 1);
    screenWriteText(f.s, "\xA8", false);
    EXPECT_EQ(f.frame(), "\x1b[1;4H\xC3\xA8\x1b[1;6H");
}

TEST(TerminalFrame, CursorVisibilityAndPlace) {
    Frames f;
    f.frame();
    f.s.cursorVisible = true;
    screenMoveCursor(f.s, 20, 20);
    EXPECT_EQ(f.frame(), "\x1b[20;20H\x1b[?25h");
    // With the cursor shown, painting hides it meanwhile.
    screenWriteText(f.s, "x", false);
    EXPECT_EQ(f.frame(), "\x1b[?25lx\x1b[?25h");
    // A screen that is not owned only shows or hides the cursor.
    Screen plain;
    screenReset(plain);
    TerminalView view;
    plain.cursorVisible = false;
    std::string out;
    encodeFrame(plain, view, out);
    EXPECT_EQ(out, "\x1b[?25l");
}

TEST(TerminalFrame, ScrollingMovesTheTerminalInsteadOfRepainting) {
    Frames f;
    for (int i = 1; i <= 24; ++i)
        screenWriteText(f.s, "row " + std::to_string(i) + "\n", false);
    f.frame();
    screenWriteText(f.s, "row 25\nrow 26", false); // one row scrolls off
    std::string out = f.frame();
    EXPECT_EQ(out, "\x1b[25;1H\n\x1b[24;1Hrow 25\x1b[25;1Hrow 26");
    EXPECT_EQ(f.frame(), "");

    // In a taller window only the top 25 rows scroll.
    f.view.rows = 40;
    screenWriteText(f.s, "\n", false);
    EXPECT_EQ(f.frame(), "\x1b[1;25r\x1b[25;1H\n\x1b[r\x1b[25;1H");

    // A clear after the scroll makes a plain clear and repaint.
    screenWriteText(f.s, "\n", false);
    screenClear(f.s);
    screenWriteText(f.s, "top", false);
    EXPECT_EQ(f.frame(), "\x1b[0m\x1b[H\x1b[2Jtop");
}

TEST(TerminalFrame, AfterAScrollTheNextCellIsPlacedAnew) {
    // The scroll leaves the terminal's cursor at the start of the bottom row,
    // wherever the last frame left it: a cell a little to the right of the
    // old place on the bottom row is not reached by a step from there.
    Frames f;
    for (int i = 1; i <= 24; ++i)
        screenWriteText(f.s, "row " + std::to_string(i) + "\n", false);
    screenWriteText(f.s, "row 25", false);
    f.frame(); // the cursor stands at column 7 of row 25
    screenWriteText(f.s, "\n", false);
    screenMoveCursor(f.s, 9, 25);
    screenWriteText(f.s, "X", false);
    EXPECT_EQ(f.frame(), "\x1b[25;1H\n\x1b[25;9HX");
}

TEST(TerminalFrame, ScrollingAWholeScreenRepaints) {
    Frames f;
    screenWriteText(f.s, "old", false);
    f.frame();
    for (int i = 0; i < 50; ++i)
        screenWriteText(f.s, "\n", false);
    screenWriteText(f.s, "new", false);
    // Every old cell is overwritten where it differs; no scroll is sent.
    EXPECT_EQ(f.frame(), "\x1b[1;1H   \x1b[25;1Hnew");
}

} // namespace
