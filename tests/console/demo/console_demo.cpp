// Draws a small screen through the console the way the program's own screens
// do: text streamed before the screen is owned, a key wait, a cleared screen
// with a frame, a yellow bar, a blinking text, a second key wait, and the
// restore of every ending.
//
// console_demo [--break | --early-break] [pid-file]
//   --break   Ctrl-C is caught as the program catches it; a key wait that it
//             interrupts ends the demo with "interrupted" and exit code 1.
//   --early-break  the same, with a SIGINT sent to itself just before the
//             first key wait: the wait must end at once.
//   pid-file  the process id is written there before the first key wait.

#include "console/console.h"
#include "sys/signals.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    consoleStart();
    setCursorShape(0);
    consoleWrite("demo: streamed line\n");
    consolePrint("name: %s\n", "caf\xC3\xA9"); // user text, UTF-8 already
    int arg = 1;
    bool earlyBreak = false;
    if (arg < argc &&
        (std::strcmp(argv[arg], "--break") == 0 || std::strcmp(argv[arg], "--early-break") == 0)) {
        earlyBreak = argv[arg][2] == 'e';
        installBreakHandler();
        ++arg;
    }
    if (arg < argc) {
        if (FILE* f = std::fopen(argv[arg], "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            std::fclose(f);
        }
    }
    if (earlyBreak) raise(SIGINT);
    int first = readKey();
    if (first < 0 && breakPending()) {
        consoleWrite("interrupted\n");
        consoleRestore();
        return 1;
    }

    clearScreen();
    consoleWrite("\n");
    consoleWriteGlyphs("\xC9\xCD\xD1\xCD\xBB\n"
                       "\xBA   \xBA\n"
                       "\xCC\xCD\xCF\xCD\xB9\n"
                       "\xC8\xCD\xCD\xCD\xBC\n");
    unsigned char saved = currentAttribute();
    moveCursor(2, 3);
    setForeground(attributeYellow);
    writeDirect("\xDB\xDB\xDB");
    setAttribute(saved);
    moveCursor(1, 8);
    setForeground(attributeYellowBlink);
    writeDirect("BLINKING");
    setAttribute(saved);
    moveCursor(1, 10);
    consolePrint("first key %d\n", first);
    consoleWrite("press a key to end\n");
    int second = readKey();
    consolePrint("second key %d\n", second);
    // The cursor is still hidden here: the restore shows it.
    consoleRestore();
    return 0;
}
