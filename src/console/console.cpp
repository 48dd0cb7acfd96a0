// The console's streams: the real standard output, error and input (or the
// strings of a test's capture), the terminal's key mode, and the one screen
// memory with the terminal view it is sent to.

#include "console/console.h"

#include "common/chars.h"

#include "console/screen.h"
#include "console/terminal.h"
#include "sys/signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

static_assert(screenColumns == screenWidth && screenRows == screenHeight);

volatile std::sig_atomic_t windowResizeSignalled = 0;

namespace {

struct Console {
    Screen screen;
    TerminalView view;
    bool started = false;
    bool terminal = false;        // the screen's stream is a terminal, not captured
    bool errorOnTerminal = false; // standard error is a terminal too
    // The progress display's one line, shown instead of the screen while the
    // window is too small for it.
    std::string statusLine;

    bool captured = false;
    std::string* capturedOut = nullptr;
    std::string* capturedErr = nullptr;
    std::string input; // what readKey and readWord read while captured
    std::size_t inputPosition = 0;

    std::string frame;    // bytes of one frame or one converted text, reused
    std::string scrolled; // rows that scrolled off, as plain lines
};

// Reached from exit handlers, so it is never destroyed.
Console& console() {
    static Console* c = [] {
        auto* created = new Console;
        created->screen.scrollLog = &created->scrolled;
        return created;
    }();
    return *c;
}

// Where the screen goes: standard output, or standard error once
// consoleUseErrorStream has moved it (when standard output carries data).
volatile std::sig_atomic_t screenFd = STDOUT_FILENO;

// The key mode found on the terminal, put back after every key read, at
// restore and by the handlers of fatal signals.
struct termios foundKeyMode;
volatile std::sig_atomic_t keyModeChanged = 0;
// The terminal that the handlers of fatal signals put back (-1: none).
volatile std::sig_atomic_t resetFd = -1;

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else {
            return; // a closed or broken stream (EPIPE among them): nowhere to show it
        }
    }
}

void emitOut(std::string_view text) {
    Console& c = console();
    if (c.captured) {
        if (c.capturedOut) c.capturedOut->append(text);
    } else {
        writeAll(screenFd, text.data(), text.size());
    }
}

void emitErr(std::string_view text) {
    Console& c = console();
    if (c.captured) {
        if (c.capturedErr) c.capturedErr->append(text);
    } else {
        writeAll(2, text.data(), text.size());
    }
}

// Rows that scrolled off a screen that is not sent to a terminal.
void emitScrolledRows() {
    Console& c = console();
    if (c.scrolled.empty()) return;
    emitOut(c.scrolled);
    c.scrolled.clear();
}

// Writes the owned screen as plain lines and gives up ownership.
void releasePlainScreen() {
    Console& c = console();
    emitScrolledRows();
    if (!c.screen.owned) return;
    c.frame.clear();
    appendPlainScreen(c.screen, c.frame);
    emitOut(c.frame);
    c.screen.owned = false;
}

// Text with the program's glyphs in UTF-8, for writing where no screen is
// owned.
std::string_view withGlyphs(std::string_view text) {
    Console& c = console();
    c.frame.clear();
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80)
            c.frame += cp437Utf8(b);
        else
            c.frame += ch;
    }
    return c.frame;
}

void readWindowSize() {
    Console& c = console();
    winsize size{};
    if (ioctl(screenFd, TIOCGWINSZ, &size) != 0) return;
    if (size.ws_row > 0) c.view.rows = size.ws_row;
    if (size.ws_col > 0) c.view.columns = size.ws_col;
}

// How a frame may show an owned screen in a window too small for it.
enum class FrameUse {
    progress, // a refresh: the status line, when there is one
    wait,     // before a key wait, a prompt, at the end: the part that fits
};

void sendFrame(FrameUse use = FrameUse::wait) {
    Console& c = console();
    if (!c.terminal) return;
    if (windowResizeSignalled) {
        windowResizeSignalled = 0;
        readWindowSize();
        c.view.known = false;
    }
    c.frame.clear();
    if (use == FrameUse::progress && c.screen.owned && !c.statusLine.empty() && !windowFits(c.view))
        encodeStatusLine(c.screen, c.statusLine, c.view, c.frame);
    else
        encodeFrame(c.screen, c.view, c.frame);
    writeAll(screenFd, c.frame.data(), c.frame.size());
}

void onWindowResized(int) {
    windowResizeSignalled = 1;
}

void restoreKeyMode() {
    if (keyModeChanged) {
        tcsetattr(0, TCSANOW, &foundKeyMode);
        keyModeChanged = 0;
    }
}

// A signal that ends the process without the program's exit handler: the
// terminal is put back (its key mode, and colours and cursor when the
// screen is on a terminal: nothing is written to a file or a pipe), then
// the signal takes its default course.  (The program's own Ctrl-Break
// handler replaces this one for SIGINT, SIGTERM and SIGHUP once it is
// installed.)
void onFatalSignal(int signalNumber) {
    if (keyModeChanged) tcsetattr(0, TCSANOW, &foundKeyMode);
    static const char reset[] = "\x18\x1b[0m\x1b[?25h";
    if (resetFd >= 0 && write(resetFd, reset, sizeof reset - 1) < 0) {
    }
    raise(signalNumber); // the handler was reset to the default on entry
}

void installFatalSignalHandlers() {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        if (sigaction(signalNumber, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signalNumber, &action, nullptr);
    }
}

// Input, one byte at a time (nothing read ahead, so nothing is lost to
// whatever reads standard input next).
constexpr int endOfInput = -1;
constexpr int interrupted = -2;
constexpr int timedOut = -3;

int readInputByte() {
    Console& c = console();
    if (c.captured) {
        if (c.inputPosition >= c.input.size()) return endOfInput;
        return static_cast<unsigned char>(c.input[c.inputPosition++]);
    }
    for (;;) {
        // Any signal interrupts the wait: a window that changed its size
        // meanwhile is painted anew, and the wait goes on unless the signal
        // was a Ctrl-Break (one that came before the wait began ends it too).
        const InputWait wait = waitUntilReadable(0);
        if (wait == InputWait::broken) return interrupted;
        if (wait == InputWait::signalled) {
            sendFrame();
            continue;
        }
        unsigned char b;
        ssize_t n = read(0, &b, 1);
        if (n == 1) return b;
        if (n == 0) return endOfInput;
        if (errno == EINTR) {
            if (breakPending()) return interrupted;
            continue;
        }
        if (errno == EAGAIN) continue;
        return endOfInput;
    }
}

// One more byte of a key that sends several, if it comes soon.
int readKeyByteSoon() {
    pollfd p{0, POLLIN, 0};
    int ready = poll(&p, 1, 50);
    if (ready < 0) return errno == EINTR && breakPending() ? interrupted : timedOut;
    if (ready == 0) return timedOut;
    return readInputByte();
}

// Takes the rest of a key whose first byte is `first`: an escape sequence
// (ESC [ ... final byte, ESC O x, ESC x) or a UTF-8 character.  False when
// Ctrl-C came meanwhile.
bool takeRestOfKey(int first) {
    int b;
    if (first == 0x1B) {
        b = readKeyByteSoon();
        if (b == interrupted) return false;
        if (b == '[') {
            for (int i = 0; i < 32; ++i) {
                b = readKeyByteSoon();
                if (b == interrupted) return false;
                if (b < 0 || (b >= 0x40 && b <= 0x7E)) break;
            }
        } else if (b == 'O') {
            if (readKeyByteSoon() == interrupted) return false;
        }
        return true;
    }
    int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    for (int i = 0; i < more; ++i) {
        b = readKeyByteSoon();
        if (b == interrupted) return false;
        if (b < 0) break;
    }
    return true;
}

// A standard stream that is closed gets /dev/null, so that no file the
// program opens later takes its number and receives console text.
void openMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// The one decision of what the screen is shown on: a terminal (frames,
// colours, the window's size) or a file or pipe (plain lines).
void decideTerminal() {
    Console& c = console();
    c.terminal = !c.captured && c.started && isatty(screenFd) == 1;
    c.errorOnTerminal = !c.captured && isatty(STDERR_FILENO) == 1;
    c.screen.scrollLog = c.terminal ? nullptr : &c.scrolled;
    c.view.known = false;
    resetFd = c.terminal ? screenFd : -1;
    if (!c.terminal) return;
    readWindowSize();
    struct sigaction action {};
    action.sa_handler = onWindowResized;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

} // namespace

void consoleStart() {
    Console& c = console();
    c.started = true;
    openMissingStandardStreams();
    // Text that cannot be shown (standard output a pipe whose reader has
    // gone) is no failure of the job: writes to it fail with EPIPE and are
    // dropped instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (c.captured) return;
    decideTerminal();
    installFatalSignalHandlers();
}

void consoleUseErrorStream() {
    screenFd = STDERR_FILENO;
    decideTerminal();
}

void consoleRestore() {
    Console& c = console();
    restoreKeyMode();
    if (!c.terminal) {
        releasePlainScreen();
        return;
    }
    c.screen.cursorVisible = true;
    sendFrame();
    c.frame.clear();
    if (c.view.attribute != defaultAttribute) c.frame += "\x1b[0m";
    if (c.screen.owned && !windowFits(c.view)) {
        // The window shows the part of the screen that fits and the notice
        // on its last row: what comes after the program (a shell's prompt)
        // goes on below the notice.
        c.frame += "\x1b[" + std::to_string(std::max(c.view.rows, 1)) + ";1H\r\n";
    }
    c.frame += "\x1b[?25h";
    writeAll(screenFd, c.frame.data(), c.frame.size());
    c.view.attribute = defaultAttribute;
    c.view.cursorVisible = true;
    // Text written from here on streams from where the cursor stands.
    c.screen.owned = false;
    c.view.known = false;
}

void consoleFlush() {
    sendFrame(FrameUse::progress);
}

void setStatusLine(std::string_view text) {
    console().statusLine.assign(text);
}

bool consoleIsTerminal() {
    return console().terminal;
}

void consoleWrite(std::string_view text) {
    Console& c = console();
    if (!c.screen.owned) {
        emitOut(text);
        return;
    }
    screenWriteText(c.screen, text, false);
    emitScrolledRows();
}

void consoleWriteGlyphs(std::string_view text) {
    Console& c = console();
    if (!c.screen.owned) {
        emitOut(withGlyphs(text));
        return;
    }
    screenWriteText(c.screen, text, true);
    emitScrolledRows();
}

void consolePrint(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        consoleWrite(std::string_view(buffer, static_cast<std::size_t>(n)));
        return;
    }
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.pop_back();
    consoleWrite(text);
}

void errorWrite(std::string_view text) {
    Console& c = console();
    if (c.terminal && c.errorOnTerminal && c.screen.owned) {
        // The error stream shows on the same window: the screen goes out
        // first, the text lands at its cursor, and the screen memory takes
        // the text too so that it stays what the window shows.  A window
        // too small for the screen gets the text only through the screen
        // memory, so that nothing lands past its edges.
        sendFrame();
        screenWriteText(c.screen, text, false);
        if (!windowFits(c.view)) {
            sendFrame();
            return;
        }
        emitErr(text);
        c.view.known = false;
        return;
    }
    emitErr(text);
}

void errorStreamLine(int systemError, const char* action) {
    std::string line = "Unable to ";
    line += action;
    line += " file : ";
    line += std::strerror(systemError);
    line += '\n';
    errorWrite(line);
}

unsigned char currentAttribute() {
    return console().screen.attribute;
}

void clearScreen() {
    Console& c = console();
    if (!c.terminal) releasePlainScreen();
    screenClear(c.screen);
    c.statusLine.clear();
}

void moveCursor(int column, int row) {
    screenMoveCursor(console().screen, column, row);
}

void setForeground(unsigned char attribute) {
    screenSetForeground(console().screen, attribute);
}

void setAttribute(unsigned char attribute) {
    console().screen.attribute = attribute;
}

void writeDirect(std::string_view text) {
    Console& c = console();
    if (c.screen.owned) {
        screenWriteDirect(c.screen, text);
        emitScrolledRows();
        return;
    }
    std::string_view converted = withGlyphs(text);
    if (!c.terminal || c.screen.attribute == defaultAttribute) {
        emitOut(converted);
        return;
    }
    std::string coloured;
    appendSgr(c.screen.attribute, coloured);
    coloured += converted;
    coloured += "\x1b[0m";
    emitOut(coloured);
}

void setCursorShape(int shape) {
    Console& c = console();
    c.screen.cursorVisible = shape != 0;
    // A screen that is not owned has no frames to wait for.
    if (!c.screen.owned) sendFrame();
}

int readKey() {
    Console& c = console();
    sendFrame();
    if (c.captured || isatty(0) != 1) {
        int b = readInputByte();
        return b < 0 ? -1 : b;
    }
    struct termios found;
    if (tcgetattr(0, &found) != 0) {
        int b = readInputByte();
        return b < 0 ? -1 : b;
    }
    struct termios keys = found;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO)); // ISIG stays: Ctrl-C is a signal
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    foundKeyMode = found;
    keyModeChanged = 1;
    tcsetattr(0, TCSANOW, &keys);
    int key = readInputByte();
    if (key >= 0 && !takeRestOfKey(key)) key = interrupted;
    restoreKeyMode();
    return key < 0 ? -1 : key;
}

bool readWord(std::string& word) {
    Console& c = console();
    sendFrame();
    word.clear();
    int b;
    do {
        b = readInputByte();
        if (b < 0) return false;
    } while (isWhiteSpace(b));
    do {
        word += static_cast<char>(b);
        b = readInputByte();
    } while (b >= 0 && !isWhiteSpace(b));
    if (b == interrupted) return false;
    if (c.terminal && c.screen.owned) {
        // The terminal echoed the line where the screen memory did not see
        // it: take the word into the memory and draw the window anew.
        screenWriteText(c.screen, word, false);
        screenWriteText(c.screen, "\n", false);
        c.view.known = false;
    }
    return true;
}

void toneOn(int) {
    Console& c = console();
    if (c.terminal) writeAll(screenFd, "\a", 1);
}

void delayMs(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void toneOff() {}

void captureConsole(std::string* out, std::string* err) {
    Console& c = console();
    if (c.captured) releasePlainScreen();
    c.capturedOut = out;
    c.capturedErr = err;
    c.captured = out != nullptr || err != nullptr;
    c.input.clear();
    c.inputPosition = 0;
    c.statusLine.clear();
    if (c.captured) screenReset(c.screen);
    decideTerminal();
}

void captureConsoleInput(std::string_view input) {
    Console& c = console();
    c.input.assign(input);
    c.inputPosition = 0;
}

ScreenCell screenCellAt(int column, int row) {
    if (column < 1 || column > screenWidth || row < 1 || row > screenHeight) return {' ', 0};
    const Cell& cell = console().screen.cells[row - 1][column - 1];
    return {cell.character, cell.attribute};
}

std::string screenRowText(int row) {
    std::string text;
    if (row < 1 || row > screenHeight) return text;
    const Cell* cells = console().screen.cells[row - 1];
    int end = screenWidth;
    while (end > 0 && cells[end - 1].character == ' ')
        --end;
    for (int i = 0; i < end; ++i)
        text += static_cast<char>(cells[i].character);
    return text;
}

int cursorColumn() {
    return console().screen.column + 1;
}
int cursorRow() {
    return console().screen.row + 1;
}
