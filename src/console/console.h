#pragma once
// The text console: an 80 by 25 screen of code page 437 cells with PC
// attributes, mapped onto whatever standard output really is.
//
// On a terminal the layer streams text at the terminal's cursor until the
// first clearScreen; from then on it owns the window, keeps a screen memory
// and sends the terminal only the cells that changed (at consoleFlush, before
// every key wait or prompt, and at exit).  When standard output is a file or
// a pipe no escape sequence is ever written: text before the first
// clearScreen passes through at once, and what is drawn on the owned screen
// is written out as plain lines when it is cleared, when rows scroll off and
// at exit: each row with its trailing blanks trimmed, down to the last row
// that holds text or that the cursor has reached (a cursor at column 1 below
// the text counts only the rows above it, so "A\n\n" comes out as written).
//
// Characters: the screen memory holds code page 437 bytes.  The program's
// own glyphs (the frame's box drawing characters, the bar cell 0xDB, any
// byte from 0x80 up) are those written through writeDirect and
// consoleWriteGlyphs; they are shown as their Unicode characters in UTF-8.
// Bytes written through consoleWrite and consolePrint (file names and other
// user text among them) pass through unchanged.  On an owned terminal screen
// a control byte that is not interpreted shows as '?'.
//
// Frames: the layer sends the terminal nothing between frames.  A frame is
// sent at consoleFlush (callers that refresh often call it when a frame is
// due, about 30 times a second), before every key wait and prompt, and at
// consoleRestore.
//
// The window: a terminal of 80 by 25 or more shows the screen at its top
// left.  When the window changes its size (SIGWINCH, whose handler only
// notes it), the next frame paints the whole window anew.  In a window
// smaller than 80 by 25 nothing is written past its edges: a frame at
// consoleFlush shows only the status line, when one is set (the progress
// display's one-line form); every other frame (key waits, prompts, the end)
// shows the part of the screen that fits, down to the cursor's row, and on
// the window's last row that the terminal is too small to show the rest;
// after the last frame (consoleRestore) the cursor goes below that notice.
// Where standard output is not a terminal none of this changes anything.

#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

constexpr int screenColumns = 80;
constexpr int screenRows = 25;

// Attributes the program uses.
constexpr unsigned char attributeYellow = 14;
constexpr unsigned char attributeYellowBlink = 142;

// Start-up: find out what standard output and standard input are.  A closed
// standard stream is given /dev/null (so that no file opened later takes its
// number), and SIGPIPE is ignored: text for a standard output whose reader
// has gone is dropped and the run goes on.
void consoleStart();
// Moves the screen (the standard-output channel below, frames, tones) to
// standard error, for a run whose standard output carries data.  Everything
// then behaves as described for standard output, with standard error in its
// place: a terminal screen when standard error is a terminal, plain lines
// when it is not.  Call it before anything is written to the screen.
void consoleUseErrorStream();
// Every ending: send what is pending, reset colours, show the cursor and put
// the terminal's key mode back as it was found.  Safe to call more than once.
void consoleRestore();
// Sends pending screen changes now (no-op when nothing changed, and always
// where standard output is not a terminal).
void consoleFlush();
// True when standard output is a terminal (and not captured).
bool consoleIsTerminal();
// Set by SIGWINCH until the next frame, which paints the window anew.  A
// caller that sends frames only now and then (the progress display) sends
// one at once when it sees this.
extern volatile std::sig_atomic_t windowResizeSignalled;
inline bool windowResizePending() {
    return windowResizeSignalled != 0;
}
// The line that stands for the owned screen at consoleFlush while the
// window is too small to show the screen (printable ASCII).  clearScreen
// drops it.
void setStatusLine(std::string_view text);

// The standard-output channel: text lands at the cursor and keeps the
// attribute already in each cell; "\n" ends the row (next row, column 1),
// "\r" goes to column 1, "\t" to the next tab stop of every 8 columns.
// Writing the last column of a row leaves the cursor there until the next
// character, which goes on at column 1 of the next row; past row 25 the
// screen scrolls up.
void consoleWrite(std::string_view text);
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same channel for the program's own screens: bytes from 0x80 up are
// code page 437 glyphs (box drawing), shown as their Unicode characters.
void consoleWriteGlyphs(std::string_view text);
// The standard-error channel.  Never written into a capture's standard
// output; when it shows on the same terminal window as an owned screen, the
// screen is sent first and the text also goes into the screen memory, which
// stays what the window shows.
void errorWrite(std::string_view text);
// "Unable to <action> file : <system text>\n" on the error stream; the
// action is "open" after a failure to open a file or to get memory.
void errorStreamLine(int systemError, const char* action = "open");

// Operations of the screen.
unsigned char currentAttribute();
void clearScreen();
void moveCursor(int column, int row);
void setForeground(unsigned char attribute); // bits 0-3 and 7; bits 4-6 kept
void setAttribute(unsigned char attribute);
// Characters at the cursor in the current attribute, all bytes from 0x80 up
// being program glyphs; LF moves one row down in the same column, CR to
// column 1.  Before the first clearScreen the text is written at the
// terminal's cursor in the current attribute's colours.
void writeDirect(std::string_view text);
void setCursorShape(int shape); // 0 hides the cursor, any other shape shows it

// Waits for one key without echo (on a terminal: every byte of a key that
// sends several, such as an arrow key, is taken).  Returns the first byte of
// the key (0-255), or -1 at the end of input or when Ctrl-C interrupted the
// wait.  Ctrl-C still raises SIGINT while waiting.
int readKey();
// Reads one whitespace-delimited word of any length from standard input
// (blank lines and white space before it skipped; the byte after it is
// taken too).  A terminal echoes as it always does.  False at the end of
// input before a word, or on Ctrl-C.
bool readWord(std::string& word);

// Tones: the terminal bell (nothing where standard output is not a terminal).
void toneOn(int hertz);
void delayMs(int milliseconds);
void toneOff();

// For tests: route the standard-output channel and the error channel into
// strings instead of the real streams.  While captured the layer behaves as
// when standard output is not a terminal, starts again from a blank, not yet
// owned screen in attribute 0x07, and readKey and readWord read from the
// text given to captureConsoleInput after it (nothing unless given).
// captureConsole(nullptr, nullptr) ends the capture: an owned screen is
// written to the captured string as at exit (the screen memory stays as it
// is for inspection) and the real streams are used again.
void captureConsole(std::string* out, std::string* err);
void captureConsoleInput(std::string_view input);

// For tests: the screen memory.  Positions are (column, row) from 1.
struct ScreenCell {
    unsigned char character; // code page 437
    unsigned char attribute;
};
ScreenCell screenCellAt(int column, int row);
// The characters of one row as code page 437 bytes, trailing blanks trimmed.
std::string screenRowText(int row);
int cursorColumn();
int cursorRow();
