/*
 * Keeps the in-memory screen by turning bytes into cells, cursor moves and scrolls, and turns
 * cells back into plain text. Both write functions interpret control bytes themselves and pass
 * other characters through takeWrap and then store, so a wrap or scroll happens before the cell is
 * filled. Each mutation of cells also records which rows changed, and encodeFrame relies on these
 * records to find what to repaint. Rows leave as plain text through appendPlainRow, either singly
 * as they scroll off or together through appendPlainScreen.
 */
#include "console/screen.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Unicode code points of code page 437, 0x80 to 0xFF.
constexpr char32_t upperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8
};

struct Utf8 {
    char bytes[3];
    unsigned char length;
};

// Encodes upperHalf at compile time. Code points below 0x800 take two bytes, the others three:
// 0x00C7 becomes C3 87 and 0x2588 becomes E2 96 88.
constexpr std::array<Utf8, 128> makeUtf8Table() {
    std::array<Utf8, 128> table{};
    for (int i = 0; i < 128; ++i) {
        char32_t c = upperHalf[i];
        Utf8& u = table[i];
        if (c < 0x800) {
            u.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
            u.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
            u.length = 2;
        } else {
            u.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
            u.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            u.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
            u.length = 3;
        }
    }
    return table;
}

constexpr std::array<Utf8, 128> utf8Table = makeUtf8Table();

// Both levels must be set: encodeFrame looks at the row flags only when changed is true.
void markAll(Screen& s) {
    s.changed = true;
    std::fill(std::begin(s.rowChanged), std::end(s.rowChanged), true);
}

void blankRow(Cell* row, unsigned char attribute) {
    for (int c = 0; c < screenWidth; ++c)
        row[c] = Cell{' ', attribute, 0, 0};
}

void scrollUp(Screen& s) {
    // The top row must be logged before the move overwrites it.
    if (s.scrollLog) appendPlainRow(s, 0, *s.scrollLog);
    std::memmove(&s.cells[0][0], &s.cells[1][0], sizeof(Cell) * screenWidth * (screenHeight - 1));
    // The new row takes the colour of the last clear, not the current attribute; screenWriteText
    // later keeps that colour for text landing there.
    blankRow(s.cells[screenHeight - 1], s.clearAttribute);
    // Capped at 25, when no row of the previous frame remains; encodeFrame then compares cells
    // instead of scrolling the terminal.
    if (s.scrolled < screenHeight) ++s.scrolled;
    markAll(s);
}

void nextRow(Screen& s) {
    if (s.row == screenHeight - 1)
        scrollUp(s);
    else
        ++s.row;
}

// Takes a pending wrap: the next character goes to column 1 of the next row.
void takeWrap(Screen& s) {
    if (!s.wrapPending) return;
    s.wrapPending = false;
    s.column = 0;
    nextRow(s);
}

// Stores one character at the cursor (after takeWrap) and advances.
void store(Screen& s, unsigned char character, unsigned char attribute, bool glyph) {
    s.cells[s.row][s.column] = Cell{character, attribute, static_cast<unsigned char>(glyph), 0};
    s.rowChanged[s.row] = true;
    s.changed = true;
    // The cursor stays in the last column, so filling the bottom row does not scroll until another
    // character arrives.
    if (s.column == screenWidth - 1)
        s.wrapPending = true;
    else
        ++s.column;
}

} // namespace

// The view points into the static table and stays valid for the whole run; below 0x80 it is empty.
std::string_view cp437Utf8(unsigned char character) {
    if (character < 0x80) return {};
    const Utf8& u = utf8Table[character - 0x80];
    return {u.bytes, u.length};
}

// Leaves scrollLog as it was, so a log set earlier stays in use.
void screenReset(Screen& s) {
    for (auto& row : s.cells)
        blankRow(row, defaultAttribute);
    s.column = s.row = 0;
    s.wrapPending = false;
    s.attribute = s.clearAttribute = defaultAttribute;
    s.owned = false;
    s.cursorVisible = true;
    s.cleared = false;
    s.scrolled = 0;
    markAll(s);
}

// The old cells are overwritten without going to scrollLog; a caller that wants their text must
// call appendPlainScreen first.
void screenClear(Screen& s) {
    for (auto& row : s.cells)
        blankRow(row, s.attribute);
    s.clearAttribute = s.attribute;
    s.column = s.row = 0;
    s.wrapPending = false;
    s.owned = true;
    s.cleared = true;
    s.scrolled = 0;
    markAll(s);
}

void screenWriteText(Screen& s, std::string_view text, bool glyphs) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\n':
            s.wrapPending = false;
            s.column = 0;
            nextRow(s);
            break;
        case '\r':
            s.wrapPending = false;
            s.column = 0;
            break;
        case '\t':
            // From column index 10 this goes to 16; from 75 the stop would be 80, so it is held at
            // 79. A pending wrap is left pending.
            if (!s.wrapPending) s.column = std::min(screenWidth - 1, (s.column / 8 + 1) * 8);
            break;
        case '\b':
            s.wrapPending = false;
            if (s.column > 0) --s.column;
            break;
        case '\a':
            break;
        default:
            takeWrap(s);
            // The attribute is read after takeWrap because the wrap may have moved the cursor to
            // another cell.
            store(s, c, s.cells[s.row][s.column].attribute, glyphs && c >= 0x80);
        }
    }
}

void screenWriteDirect(Screen& s, std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\n':
            s.wrapPending = false;
            nextRow(s);
            break;
        case '\r':
            s.wrapPending = false;
            s.column = 0;
            break;
        case '\a':
            break;
        default:
            takeWrap(s);
            store(s, c, s.attribute, c >= 0x80);
        }
    }
}

void screenMoveCursor(Screen& s, int column, int row) {
    // store indexes the cells without a check, so the cursor must stay within the screen.
    if (column < 1 || column > screenWidth || row < 1 || row > screenHeight) return;
    s.column = column - 1;
    s.row = row - 1;
    s.wrapPending = false;
}

void screenSetForeground(Screen& s, unsigned char attribute) {
    // With 0x17 current, 0x8E gives 0x9E: background 1 is kept, foreground and bit 7 are replaced.
    s.attribute = static_cast<unsigned char>((s.attribute & 0x70) | (attribute & 0x8F));
}

void appendPlainRow(const Screen& s, int row, std::string& out) {
    const Cell* cells = s.cells[row];
    int end = screenWidth;
    // Only characters count, so a coloured but blank row becomes a bare line end.
    while (end > 0 && cells[end - 1].character == ' ')
        --end;
    for (int c = 0; c < end; ++c) {
        if (cells[c].glyph)
            out += cp437Utf8(cells[c].character);
        else
            out += static_cast<char>(cells[c].character);
    }
    out += '\n';
}

int plainRowCount(const Screen& s) {
    int last = 0;
    for (int r = screenHeight; r > 0; --r) {
        const Cell* cells = s.cells[r - 1];
        if (std::any_of(cells, cells + screenWidth,
                        [](const Cell& c) { return c.character != ' '; })) {
            last = r;
            break;
        }
    }
    // A cursor at column index 5 of row index 2 counts three rows; at column 0 it counts two.
    int reached = (s.column == 0 && !s.wrapPending) ? s.row : s.row + 1;
    return std::max(last, reached);
}

void appendPlainScreen(const Screen& s, std::string& out) {
    int rows = plainRowCount(s);
    for (int r = 0; r < rows; ++r)
        appendPlainRow(s, r, out);
}
