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
// at exit.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

constexpr int screenColumns = 80;
constexpr int screenRows = 25;

// Attributes the program uses.
constexpr unsigned char attributeYellow = 14;
constexpr unsigned char attributeYellowBlink = 142;

// Start-up: find out what standard output and standard input are.
void consoleStart();
// Every ending: send what is pending, reset colours, show the cursor and put
// the terminal's key mode back as it was found.  Safe to call more than once.
void consoleRestore();
// Sends pending screen changes now (no-op when nothing changed).
void consoleFlush();

// The standard-output channel: text lands at the cursor and keeps the
// attribute already in each cell; "\n" ends the row.
void consoleWrite(std::string_view text);
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The standard-error channel (never part of the screen).
void errorWrite(std::string_view text);
// "Unable to open file : <system text>\n" on the error stream.
void errorStreamLine(int systemError);

// Operations of the screen.
unsigned char currentAttribute();
void clearScreen();
void moveCursor(int column, int row);
void setForeground(unsigned char attribute);
void setAttribute(unsigned char attribute);
void writeDirect(std::string_view text);
void setCursorShape(int shape); // 0 hides the cursor, 2 shows it

// Waits for one key without echo.  Returns the first byte of the key, or -1
// at the end of input or when Ctrl-C interrupted the wait.
int readKey();
// Reads one whitespace-delimited word from standard input (blank lines and
// white space before it skipped).  False at the end of input or on Ctrl-C.
bool readWord(std::string& word);

// Tones: the terminal bell.
void toneOn(int hertz);
void delayMs(int milliseconds);
void toneOff();

// For tests: route the standard-output channel and the error channel into
// strings instead of the real streams (nullptr puts the real ones back).
// While captured the layer behaves as when standard output is not a
// terminal, and starts again from a blank, not yet owned screen.
void captureConsole(std::string* out, std::string* err);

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
