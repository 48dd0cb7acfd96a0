// Placeholder; being written.
#include "console/console.h"
#include <cstdio>
#include <unistd.h>
#include <cstring>
void consoleStart() {}
void consoleRestore() {}
void consoleFlush() {}
void consoleWrite(std::string_view t) { if (write(1, t.data(), t.size()) < 0) {} }
void consolePrint(const char* f, ...) { char b[4096]; va_list a; va_start(a, f); int n = vsnprintf(b, sizeof b, f, a); va_end(a); if (n > 0) consoleWrite(std::string_view(b, static_cast<size_t>(n) < sizeof b ? n : sizeof b - 1)); }
void errorWrite(std::string_view t) { if (write(2, t.data(), t.size()) < 0) {} }
void errorStreamLine(int e) { errorWrite("Unable to open file : "); errorWrite(strerror(e)); errorWrite("\n"); }
unsigned char currentAttribute() { return 7; }
void clearScreen() {}
void moveCursor(int, int) {}
void setForeground(unsigned char) {}
void setAttribute(unsigned char) {}
void writeDirect(std::string_view t) { consoleWrite(t); }
void setCursorShape(int) {}
int readKey() { char c; return read(0, &c, 1) == 1 ? c : -1; }
bool readWord(std::string&) { return false; }
void toneOn(int) {}
void delayMs(int) {}
void toneOff() {}
void captureConsole(std::string*, std::string*) {}
ScreenCell screenCellAt(int, int) { return {' ', 7}; }
std::string screenRowText(int) { return {}; }
int cursorColumn() { return 1; }
int cursorRow() { return 1; }
