#pragma once
// The screen memory: 80 by 25 cells of a code page 437 character and a PC
// attribute, with a cursor and the current attribute.  Plain functions over a
// plain record; nothing here touches a file descriptor or allocates, except
// that rows scrolling off are appended to `scrollLog` when one is set.

#include <cstdint>
#include <string>
#include <string_view>

constexpr int screenWidth = 80;
constexpr int screenHeight = 25;
constexpr unsigned char defaultAttribute = 0x07;

struct Cell {
    unsigned char character = ' '; // code page 437
    unsigned char attribute = defaultAttribute;
    // 1 when the character is one of the program's own code page 437 glyphs
    // (drawn through writeDirect or consoleWriteGlyphs): it is shown as its
    // Unicode character.  0 for text bytes, which are shown unchanged.
    unsigned char glyph = 0;
    unsigned char unused = 0;
};

inline bool operator==(const Cell& a, const Cell& b) {
    return a.character == b.character && a.attribute == b.attribute && a.glyph == b.glyph;
}

struct Screen {
    Cell cells[screenHeight][screenWidth];
    int column = 0; // cursor, from 0
    int row = 0;
    // The last column was just written: the next character goes on at the
    // start of the next row, a line end or a cursor move cancels the wrap.
    bool wrapPending = false;
    unsigned char attribute = defaultAttribute;      // current attribute
    unsigned char clearAttribute = defaultAttribute; // of the last clear, for new rows
    bool owned = false;                              // cleared at least once since the last release
    bool cursorVisible = true;                       // as the program asked for it

    // Changes since the last frame was sent to a terminal.
    bool changed = false;
    bool rowChanged[screenHeight] = {};
    bool cleared = false; // cleared since the last frame
    int scrolled = 0;     // rows scrolled up since the last frame (at most a screen)

    // When set, every row that scrolls off the top is appended here as a
    // plain line (see appendPlainRow).
    std::string* scrollLog = nullptr;
};

// A blank screen in the default attribute, cursor at the top left, not owned.
void screenReset(Screen& screen);
// All cells blank in the current attribute; cursor to (1, 1); the screen is
// owned from now on.
void screenClear(Screen& screen);
// The standard-output channel: characters land at the cursor and keep the
// attribute already in the cell.  "\n" ends the row (next row, column 1),
// "\r" goes to column 1, "\t" to the next tab stop (every 8 columns), "\b"
// one column back; a BEL byte is not a character.  With `glyphs` the bytes
// from 0x80 up are the program's own glyphs.
void screenWriteText(Screen& screen, std::string_view text, bool glyphs);
// The direct write: characters in the current attribute, all bytes from
// 0x80 up being program glyphs.  LF moves one row down in the same column,
// CR to column 1.
void screenWriteDirect(Screen& screen, std::string_view text);
// Positions from 1; a position off the screen changes nothing.
void screenMoveCursor(Screen& screen, int column, int row);
// Bits 0-3 and 7 from `attribute`, bits 4-6 kept.
void screenSetForeground(Screen& screen, unsigned char attribute);

// Plain text of the screen, as written where standard output is not a
// terminal: each row with its trailing blanks trimmed, program glyphs in
// UTF-8, other bytes unchanged, ended by "\n".
void appendPlainRow(const Screen& screen, int row, std::string& out); // row from 0
// The rows down to the last one that holds a character or that the cursor
// has reached: a cursor at column 1 of a row below the text counts the rows
// above it, so that the text ends as it was written ("A\n\n" gives "A\n\n").
int plainRowCount(const Screen& screen);
void appendPlainScreen(const Screen& screen, std::string& out);

// The UTF-8 form of a code page 437 character from 0x80 up.
std::string_view cp437Utf8(unsigned char character);
