#pragma once
// Sending the screen memory to a VT/ANSI terminal: what the terminal shows is
// kept in a second set of cells, and a frame carries only the cells that
// differ, with as few cursor moves and colour changes as it takes.  Plain
// functions that only build the bytes; the caller writes them.

#include "console/screen.h"

#include <string>
#include <string_view>

struct TerminalView {
    // What the terminal shows, by the terminal's rows (screen row - top).
    Cell cells[screenHeight][screenWidth];
    bool known = false; // the cells mirror the terminal (false until the first frame)
    int column = -1;    // the terminal's cursor, from 0; -1 when not known
    int row = -1;
    int attribute = -1; // attribute of the colours in force; -1 when not known
    bool cursorVisible = true;
    int rows = screenHeight; // size of the terminal window
    int columns = screenWidth;
    int top = 0;              // first screen row shown (only in a window too small)
    bool statusShown = false; // the window shows the status line, not the cells
    std::string status;       // the status line as shown
};

// A window of at least 80 by 25 shows the whole screen at its top left.  A
// smaller one shows the part of the screen that fits above its last row,
// from the top or, when the cursor is lower, down to the cursor's row; its
// last row says that the terminal is too small.  Nothing is ever written
// past the window's edges.
bool windowFits(const TerminalView& view);
extern const char windowTooSmallNotice[];

// The colours of a PC attribute as one SGR sequence.  0x07 is the terminal's
// own default colours and gives "\x1b[0m"; foreground 0-7 as 30-37, 8-15 as
// 90-97 (the PC's colour order mapped to the terminal's), background bits
// 4-6 as 40-47, bit 7 as blink.
void appendSgr(unsigned char attribute, std::string& out);

// Appends what brings the terminal from `view` to `screen`: on the first
// frame of an owned screen, after a clear, and whenever the terminal does
// not show the cells (a new window size, the status line, another part of
// the screen in a small window), a terminal clear and every cell; after rows
// scrolled in a window that fits, the same scroll of the terminal (its
// scrollback keeps the rows); then the changed cells, the cursor position
// and its visibility.  Resets the change marks of `screen`.  Appends nothing
// when nothing changed.  For a screen that is not owned only the cursor's
// visibility is sent.
void encodeFrame(Screen& screen, TerminalView& view, std::string& out);

// True when encodeFrame would append nothing.
bool frameIsEmpty(const Screen& screen, const TerminalView& view);

// Appends what shows `text` (printable ASCII) as the only line of the
// window, at its top left, cut to the window's width less one column:
// after a clear the first time, then redrawn in place when it changed.
// The window keeps the status line until the next encodeFrame.
void encodeStatusLine(const Screen& screen, std::string_view text, TerminalView& view,
                      std::string& out);
