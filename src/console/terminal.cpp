#include "console/terminal.h"

#include <algorithm>
#include <cstring>

namespace {

// PC colour numbers (blue 1, green 2, cyan 3, red 4, ...) to the terminal's
// (red 1, green 2, yellow 3, blue 4, ...).
constexpr int terminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(int n, std::string& out) {
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (length > 0)
        out += digits[--length];
}

void appendCursorPosition(int column, int row, std::string& out) {
    out += "\x1b[";
    appendNumber(row + 1, out);
    out += ';';
    appendNumber(column + 1, out);
    out += 'H';
}

// Moves the terminal's cursor to (column, row).  A short step forward on
// the same row over cells that already show the right thing in the colours
// in force is made by writing those cells again, which takes fewer bytes.
void moveTo(TerminalView& view, const Cell* rowCells, int column, int row, std::string& out) {
    if (view.row == row && view.column == column) return;
    if (view.row == row && view.column >= 0 && view.column < column) {
        int gap = column - view.column;
        bool rewrite = gap <= 3;
        for (int c = view.column; rewrite && c < column; ++c) {
            const Cell& cell = rowCells[c];
            rewrite = cell.attribute == view.attribute && !cell.glyph && cell.character >= 0x20 &&
                      cell.character < 0x7F && cell == view.cells[row][c];
        }
        if (rewrite) {
            for (int c = view.column; c < column; ++c)
                out += static_cast<char>(rowCells[c].character);
        } else {
            out += "\x1b[";
            if (gap > 1) appendNumber(gap, out);
            out += 'C';
        }
    } else {
        appendCursorPosition(column, row, out);
    }
    view.column = column;
    view.row = row;
}

void setColours(TerminalView& view, unsigned char attribute, std::string& out) {
    if (view.attribute == attribute) return;
    appendSgr(attribute, out);
    view.attribute = attribute;
}

void blankView(TerminalView& view, int fromRow) {
    for (int r = fromRow; r < screenHeight; ++r)
        for (auto& cell : view.cells[r])
            cell = Cell{' ', defaultAttribute, 0, 0};
}

// The bytes of one cell.  Control bytes would act on the terminal instead of
// showing, so they show as '?'.
void appendCell(const Cell& cell, std::string& out) {
    unsigned char c = cell.character;
    if (cell.glyph)
        out += cp437Utf8(c);
    else if (c < 0x20 || c == 0x7F)
        out += '?';
    else
        out += static_cast<char>(c);
}

bool isTextByte(const Cell& cell) {
    return !cell.glyph && cell.character >= 0x80;
}

void hideWhilePainting(const Screen& screen, TerminalView& view, bool& hidden, std::string& out) {
    if (hidden) return;
    hidden = true;
    if (view.cursorVisible && screen.cursorVisible) {
        out += "\x1b[?25l";
        view.cursorVisible = false;
    }
}

} // namespace

void appendSgr(unsigned char attribute, std::string& out) {
    out += "\x1b[0";
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    if (foreground != 7) {
        out += ';';
        appendNumber((foreground < 8 ? 30 : 90) + terminalColour[foreground & 7], out);
    }
    if (background != 0) {
        out += ';';
        appendNumber(40 + terminalColour[background], out);
    }
    if (attribute & 0x80) out += ";5";
    out += 'm';
}

const char windowTooSmallNotice[] = "The terminal is too small to show the rest (80x25 needed)";

bool windowFits(const TerminalView& view) {
    return view.columns >= screenWidth && view.rows >= screenHeight;
}

namespace {

// The part of the screen the window shows: `rows` screen rows from `top`
// and the first `columns` columns.
struct Shown {
    int top = 0;
    int rows = screenHeight;
    int columns = screenWidth;
};

Shown shownPart(const Screen& screen, const TerminalView& view) {
    Shown shown;
    if (windowFits(view)) return shown;
    shown.columns = std::clamp(view.columns, 1, screenWidth);
    shown.rows = std::clamp(view.rows - 1, 0, screenHeight); // the last row holds the notice
    if (shown.rows > 0) shown.top = std::max(0, screen.row - shown.rows + 1);
    return shown;
}

// Where the screen's cursor is in the window (on the notice row when no
// screen row is shown).
void shownCursor(const Screen& screen, const Shown& shown, int& column, int& row) {
    column = std::min(screen.column, shown.columns - 1);
    row = shown.rows > 0 ? screen.row - shown.top : 0;
}

// The notice on the window's last row, cut to its width less one column.
void appendNotice(TerminalView& view, std::string& out) {
    int length = std::min<int>(sizeof windowTooSmallNotice - 1, view.columns - 1);
    appendCursorPosition(0, std::max(view.rows, 1) - 1, out);
    if (length > 0) out.append(windowTooSmallNotice, static_cast<std::size_t>(length));
    view.column = view.row = -1;
}

} // namespace

bool frameIsEmpty(const Screen& screen, const TerminalView& view) {
    if (!screen.owned) return screen.cursorVisible == view.cursorVisible;
    if (screen.changed || screen.cleared || screen.scrolled != 0 || !view.known ||
        view.statusShown || screen.cursorVisible != view.cursorVisible)
        return false;
    Shown shown = shownPart(screen, view);
    int column, row;
    shownCursor(screen, shown, column, row);
    return shown.top == view.top && view.column == column && view.row == row;
}

void encodeFrame(Screen& screen, TerminalView& view, std::string& out) {
    if (frameIsEmpty(screen, view)) return;
    if (!screen.owned) {
        out += screen.cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
        view.cursorVisible = screen.cursorVisible;
        return;
    }
    const bool fits = windowFits(view);
    const Shown shown = shownPart(screen, view);
    bool hidden = false;
    if (screen.cleared || !view.known || view.statusShown || shown.top != view.top) {
        hideWhilePainting(screen, view, hidden, out);
        out += "\x1b[0m\x1b[H\x1b[2J";
        view.attribute = defaultAttribute;
        view.column = view.row = 0;
        blankView(view, 0);
        view.known = true;
        view.statusShown = false;
        view.status.clear();
        view.top = shown.top;
        if (!fits) appendNotice(view, out);
        std::fill(std::begin(screen.rowChanged), std::end(screen.rowChanged), true);
        screen.changed = true;
    } else if (fits && screen.scrolled > 0 && screen.scrolled < screenHeight) {
        // Scroll the terminal as the memory scrolled: line ends at the
        // bottom row, inside a scrolling region when the window is taller.
        int count = screen.scrolled;
        hideWhilePainting(screen, view, hidden, out);
        setColours(view, defaultAttribute, out);
        if (view.rows > screenHeight) out += "\x1b[1;25r";
        appendCursorPosition(0, screenHeight - 1, out);
        out.append(static_cast<std::size_t>(count), '\n');
        if (view.rows > screenHeight) out += "\x1b[r";
        std::memmove(&view.cells[0][0], &view.cells[count][0],
                     sizeof(Cell) * screenWidth * (screenHeight - count));
        blankView(view, screenHeight - count);
        view.column = view.row = -1;
    }
    screen.cleared = false;
    screen.scrolled = 0;

    if (screen.changed) {
        const int columns = shown.columns;
        for (int r = 0; r < screenHeight; ++r) {
            if (!screen.rowChanged[r]) continue;
            screen.rowChanged[r] = false;
            const int t = r - shown.top; // the terminal's row
            if (t < 0 || t >= shown.rows) continue;
            const Cell* want = screen.cells[r];
            Cell* have = view.cells[t];
            for (int c = 0; c < columns; ++c) {
                if (isTextByte(want[c])) {
                    // A run of text bytes from 0x80 up (a UTF-8 name, say)
                    // goes out whole, so that its sequences stay together;
                    // how many columns it takes is the terminal's business,
                    // so the next cell is placed anew.  Cut at the window's
                    // edge, it ends before the sequence that the edge splits:
                    // no sequence takes more columns than it has bytes.
                    int end = c;
                    bool differs = false;
                    while (end < columns && isTextByte(want[end])) {
                        differs = differs || !(want[end] == have[end]);
                        ++end;
                    }
                    int sent = end;
                    if (end == columns && end < screenWidth && isTextByte(want[end])) {
                        while (sent > c && (want[sent].character & 0xC0) == 0x80)
                            --sent;
                    }
                    if (differs) {
                        hideWhilePainting(screen, view, hidden, out);
                        moveTo(view, want, c, t, out);
                        for (int i = c; i < sent; ++i) {
                            setColours(view, want[i].attribute, out);
                            appendCell(want[i], out);
                        }
                        for (int i = c; i < end; ++i)
                            have[i] = want[i];
                        view.column = view.row = -1;
                    }
                    c = end - 1;
                    continue;
                }
                if (want[c] == have[c]) continue;
                hideWhilePainting(screen, view, hidden, out);
                moveTo(view, want, c, t, out);
                setColours(view, want[c].attribute, out);
                appendCell(want[c], out);
                have[c] = want[c];
                // After the window's last column the terminal waits to wrap:
                // the next cell is placed anew.
                if (c == columns - 1)
                    view.column = view.row = -1;
                else
                    ++view.column;
            }
        }
        screen.changed = false;
    }

    int column, row;
    shownCursor(screen, shown, column, row);
    if (view.column != column || view.row != row) {
        appendCursorPosition(column, row, out);
        view.column = column;
        view.row = row;
    }
    if (view.cursorVisible != screen.cursorVisible) {
        out += screen.cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
        view.cursorVisible = screen.cursorVisible;
    }
}

void encodeStatusLine(const Screen& screen, std::string_view text, TerminalView& view,
                      std::string& out) {
    std::string_view shown =
        text.substr(0, static_cast<std::size_t>(std::max(view.columns - 1, 0)));
    if (view.statusShown && view.status == shown && view.cursorVisible == screen.cursorVisible)
        return;
    bool hidden = false;
    hideWhilePainting(screen, view, hidden, out);
    out += view.statusShown ? "\x1b[0m\x1b[H" : "\x1b[0m\x1b[H\x1b[2J";
    for (char ch : shown)
        out += ch >= 0x20 && ch < 0x7F ? ch : '?';
    out += "\x1b[K";
    view.attribute = defaultAttribute;
    view.known = false; // the cells are no longer on the window
    view.statusShown = true;
    view.status.assign(shown);
    view.column = static_cast<int>(shown.size());
    view.row = 0;
    if (view.cursorVisible != screen.cursorVisible) {
        out += screen.cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
        view.cursorVisible = screen.cursorVisible;
    }
}
