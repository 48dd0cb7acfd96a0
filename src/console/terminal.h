#pragma once
// Sending the screen memory to a VT/ANSI terminal: what the terminal shows is
// kept in a second set of cells, and a frame carries only the cells that
// differ, with as few cursor moves and colour changes as it takes.  Plain
// functions that only build the bytes; the caller writes them.

#include "console/screen.h"

#include <string>

struct TerminalView {
    Cell cells[screenHeight][screenWidth];
    bool known = false; // the cells mirror the terminal (false until the first frame)
    int column = -1;    // the terminal's cursor, from 0; -1 when not known
    int row = -1;
    int attribute = -1; // attribute of the colours in force; -1 when not known
    bool cursorVisible = true;
    int rows = screenHeight; // height of the terminal window
};

// The colours of a PC attribute as one SGR sequence.  0x07 is the terminal's
// own default colours and gives "\x1b[0m"; foreground 0-7 as 30-37, 8-15 as
// 90-97 (the PC's colour order mapped to the terminal's), background bits
// 4-6 as 40-47, bit 7 as blink.
void appendSgr(unsigned char attribute, std::string& out);

// Appends what brings the terminal from `view` to `screen`: on the first
// frame of an owned screen or after a clear, a terminal clear; after rows
// scrolled, the same scroll of the terminal (its scrollback keeps the rows);
// then the changed cells, the cursor position and its visibility.  Resets
// the change marks of `screen`.  Appends nothing when nothing changed.  For
// a screen that is not owned only the cursor's visibility is sent.
void encodeFrame(Screen& screen, TerminalView& view, std::string& out);

// True when encodeFrame would append nothing.
bool frameIsEmpty(const Screen& screen, const TerminalView& view);
