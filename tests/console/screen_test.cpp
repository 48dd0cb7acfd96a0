// The screen memory: how both channels land in the cells, wrapping,
// scrolling, attributes, cursor moves, and the plain text it is written as.

#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Fixture {
    Screen s;
    Fixture() {
        screenReset(s);
        screenClear(s);
    }
    std::string row(int r) const { // from 1, trailing blanks trimmed, code page 437
        std::string text;
        appendPlainRow(s, r - 1, text);
        text.pop_back();
        return text;
    }
    const Cell& at(int column, int row) const { return s.cells[row - 1][column - 1]; }
    std::pair<int, int> cursor() const { return {s.column + 1, s.row + 1}; }
};

using Position = std::pair<int, int>;

TEST(ScreenText, LandsAtCursorAndKeepsTheCellsAttribute) {
    Fixture f;
    f.s.attribute = 0x1E;
    screenClear(f.s); // cells in 0x1E
    f.s.attribute = 0x07;
    screenMoveCursor(f.s, 10, 3);
    screenWriteText(f.s, "ab\ncd\rX", false);
    EXPECT_EQ(f.row(3), "         ab");
    EXPECT_EQ(f.row(4), "Xd"); // "\n" to column 1 of the next row, "\r" back to column 1
    EXPECT_EQ(f.cursor(), Position(2, 4));
    EXPECT_EQ(f.at(10, 3).attribute, 0x1E);
    EXPECT_EQ(f.at(1, 4).attribute, 0x1E);
}

TEST(ScreenText, TabStopsAndBackspace) {
    Fixture f;
    screenWriteText(f.s, "\tA\nab\tB\n\t\t    C\nxy\bZ", false);
    EXPECT_EQ(f.row(1), "        A");
    EXPECT_EQ(f.row(2), "ab      B");
    EXPECT_EQ(f.row(3), std::string(20, ' ') + "C");
    EXPECT_EQ(f.row(4), "xZ");
    screenWriteText(f.s, "\n\bQ", false); // a backspace at the first column stays there
    EXPECT_EQ(f.row(5), "Q");
    EXPECT_EQ(f.row(4), "xZ");
    screenMoveCursor(f.s, 78, 6);
    screenWriteText(f.s, "\tT", false); // the last tab stop is the last column
    EXPECT_EQ(f.at(80, 6).character, 'T');
}

TEST(ScreenDirect, CurrentAttributeLineFeedKeepsTheColumn) {
    Fixture f;
    screenMoveCursor(f.s, 5, 2);
    screenSetForeground(f.s, 142);
    screenWriteDirect(f.s, "AB\nC\rD\xDB");
    EXPECT_EQ(f.row(2), "    AB");
    EXPECT_EQ(f.row(3), "D\u2588    C");
    EXPECT_EQ(f.at(5, 2).attribute, 142);
    EXPECT_EQ(f.at(1, 3).attribute, 142);
    EXPECT_EQ(f.at(2, 3).character, 0xDB);
    EXPECT_EQ(f.at(2, 3).glyph, 1);
    EXPECT_EQ(f.at(1, 3).glyph, 0);
    EXPECT_EQ(f.at(3, 3).attribute, 0x07); // untouched cell
    EXPECT_EQ(f.cursor(), Position(3, 3));
}

TEST(ScreenWrap, PastColumn80GoesOnAtTheNextRow) {
    for (bool direct : {false, true}) {
        Fixture f;
        std::string line(80, 'x');
        direct ? screenWriteDirect(f.s, line) : screenWriteText(f.s, line, false);
        // The cursor waits at the last column until the next character.
        EXPECT_EQ(f.cursor(), Position(80, 1));
        direct ? screenWriteDirect(f.s, "yz") : screenWriteText(f.s, "yz", false);
        EXPECT_EQ(f.row(1), line);
        EXPECT_EQ(f.row(2), "yz");
        EXPECT_EQ(f.cursor(), Position(3, 2));
    }
    // A full row followed by a line end gives no empty row.
    Fixture f;
    screenWriteText(f.s, std::string(80, 'x') + "\nnext", false);
    EXPECT_EQ(f.row(2), "next");
}

TEST(ScreenScroll, PastRow25TheScreenScrollsUp) {
    Fixture f;
    std::string log;
    f.s.scrollLog = &log;
    f.s.attribute = 0x1F;
    screenClear(f.s);
    for (int i = 1; i <= 26; ++i)
        screenWriteText(f.s, "line " + std::to_string(i) + "\n", false);
    // 26 line ends from row 1: two rows scrolled off.
    EXPECT_EQ(log, "line 1\nline 2\n");
    EXPECT_EQ(f.row(1), "line 3");
    EXPECT_EQ(f.row(24), "line 26");
    EXPECT_EQ(f.row(25), "");
    EXPECT_EQ(f.at(1, 25).attribute, 0x1F); // the new row in the attribute of the clear
    EXPECT_EQ(f.cursor(), Position(1, 25));
    EXPECT_EQ(f.s.scrolled, 2);

    // A direct line feed on the last row scrolls too, keeping the column.
    screenMoveCursor(f.s, 7, 25);
    screenWriteDirect(f.s, "a\nb");
    EXPECT_EQ(f.row(24), "      a");
    EXPECT_EQ(f.row(25), "       b");
    // Wrapping past the last cell of the screen scrolls.
    screenMoveCursor(f.s, 80, 25);
    screenWriteText(f.s, "YZ", false);
    EXPECT_EQ(f.at(80, 24).character, 'Y');
    EXPECT_EQ(f.row(25), "Z");
}

TEST(ScreenAttributes, SetForegroundTakesBits0To3And7) {
    struct {
        unsigned char current, argument, expected;
    } const cases[] = {
        {0x07, 14, 0x0E},   {0x07, 142, 0x8E},  {0x17, 14, 0x1E},
        {0x9E, 0x07, 0x17}, {0x70, 0xFF, 0xFF}, {0xFF, 0x00, 0x70},
    };
    for (const auto& c : cases) {
        Screen s;
        screenReset(s);
        s.attribute = c.current;
        screenSetForeground(s, c.argument);
        EXPECT_EQ(s.attribute, c.expected) << int(c.current) << " " << int(c.argument);
    }
}

TEST(ScreenCursor, MovesOffTheScreenChangeNothing) {
    Fixture f;
    screenMoveCursor(f.s, 20, 20);
    const Position offScreen[] = {{0, 5}, {81, 1}, {1, 0}, {1, 26}, {-1, -1}, {100, 100}};
    for (auto [column, row] : offScreen) {
        screenMoveCursor(f.s, column, row);
        EXPECT_EQ(f.cursor(), Position(20, 20)) << column << "," << row;
    }
    screenMoveCursor(f.s, 80, 25);
    EXPECT_EQ(f.cursor(), Position(80, 25));
    screenMoveCursor(f.s, 1, 1);
    EXPECT_EQ(f.cursor(), Position(1, 1));
}

TEST(ScreenClear, BlanksInTheCurrentAttributeAndHomesTheCursor) {
    Fixture f;
    screenWriteText(f.s, "text\nmore", false);
    f.s.attribute = 0x4F;
    screenClear(f.s);
    for (int r = 1; r <= screenHeight; ++r)
        for (int c = 1; c <= screenWidth; ++c)
            ASSERT_TRUE(f.at(c, r) == (Cell{' ', 0x4F, 0, 0})) << c << "," << r;
    EXPECT_EQ(f.cursor(), Position(1, 1));
    EXPECT_TRUE(f.s.owned);
}

TEST(ScreenPlain, TrimmedRowsGlyphsInUtf8UserBytesUnchanged) {
    Fixture f;
    screenWriteText(f.s, "  a b   \n", false);
    screenWriteText(f.s, "\xC9\xCD\xBB name \xC9\n", true); // glyphs
    screenWriteText(f.s, "caf\xC3\xA9 \xC9\n", false);      // user bytes
    screenWriteDirect(f.s, "\xDB");
    std::string out;
    appendPlainScreen(f.s, out);
    EXPECT_EQ(out, "  a b\n"
                   "\u2554\u2550\u2557 name \u2554\n"
                   "caf\xC3\xA9 \xC9\n"
                   "\u2588\n");
}

TEST(ScreenPlain, RowsDownToTheTextOrTheCursor) {
    struct {
        const char* text;
        Position moveTo; // {0, 0}: no move
        const char* plain;
    } const cases[] = {
        {"", {0, 0}, ""},
        {"A", {0, 0}, "A\n"},
        {"A\n", {0, 0}, "A\n"},
        {"A\n\n", {0, 0}, "A\n\n"},
        {"\n\nA", {0, 0}, "\n\nA\n"},
        {"A", {20, 4}, "A\n\n\n\n"},      // a cursor away from column 1 counts its row
        {"A\nB\nC", {1, 2}, "A\nB\nC\n"}, // text below the cursor counts
    };
    for (const auto& c : cases) {
        Fixture f;
        screenWriteText(f.s, c.text, false);
        if (c.moveTo.first) screenMoveCursor(f.s, c.moveTo.first, c.moveTo.second);
        std::string out;
        appendPlainScreen(f.s, out);
        EXPECT_EQ(out, c.plain) << '"' << c.text << '"';
    }
}

TEST(ScreenGlyphs, BoxAndBarCharactersInUtf8) {
    struct {
        unsigned char cp437;
        const char* utf8;
    } const cases[] = {
        {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xD1, "\u2564"}, {0xBB, "\u2557"}, {0xBA, "\u2551"},
        {0xCC, "\u2560"}, {0xCF, "\u2567"}, {0xB9, "\u2563"}, {0xC8, "\u255A"}, {0xBC, "\u255D"},
        {0xDB, "\u2588"}, {0x80, "\u00C7"}, {0xE1, "\u00DF"}, {0xFF, "\u00A0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp437Utf8(c.cp437), c.utf8) << int(c.cp437);
    EXPECT_EQ(cp437Utf8('A'), "");
}

} // namespace
