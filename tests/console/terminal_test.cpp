// Frames for a terminal: only what changed, colours as SGR, glyphs in UTF-8,
// and nothing at all when nothing changed.

#include "console/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Frames {
    Screen s;
    TerminalView view;
    Frames() {
        screenReset(s);
        s.cursorVisible = false; // as during a run
        view.cursorVisible = false;
        screenClear(s);
    }
    std::string frame() {
        std::string out;
        encodeFrame(s, view, out);
        return out;
    }
};

TEST(TerminalSgr, PcAttributesAsTerminalColours) {
    struct {
        unsigned char attribute;
        const char* sgr;
    } const cases[] = {
        {0x07, "\x1b[0m"},       {0x0E, "\x1b[0;93m"}, {0x8E, "\x1b[0;93;5m"},
        {0x01, "\x1b[0;34m"},    {0x04, "\x1b[0;31m"}, {0x06, "\x1b[0;33m"},
        {0x08, "\x1b[0;90m"},    {0x0F, "\x1b[0;97m"}, {0x1F, "\x1b[0;97;44m"},
        {0x70, "\x1b[0;30;47m"}, {0x47, "\x1b[0;41m"}, {0xF0, "\x1b[0;30;47;5m"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendSgr(c.attribute, out);
        EXPECT_EQ(out, c.sgr) << int(c.attribute);
    }
}

TEST(TerminalFrame, FirstFrameClearsThenDrawsTheCells) {
    Frames f;
    screenWriteText(f.s, "Hi\n", false);
    screenWriteText(f.s, "\xC9\xCD", true);
    screenMoveCursor(f.s, 15, 9);
    screenSetForeground(f.s, 14);
    screenWriteDirect(f.s, "\xDB\xDB");
    f.s.attribute = 0x07;
    screenMoveCursor(f.s, 1, 21);
    EXPECT_EQ(f.frame(), "\x1b[0m\x1b[H\x1b[2J"
                         "Hi"
                         "\x1b[2;1H\u2554\u2550"
                         "\x1b[9;15H\x1b[0;93m\u2588\u2588"
                         "\x1b[21;1H");
    // Nothing changed: nothing sent.
    EXPECT_EQ(f.frame(), "");
    EXPECT_TRUE(frameIsEmpty(f.s, f.view));
}

TEST(TerminalFrame, OnlyChangedCellsAreSent) {
    Frames f;
    screenWriteText(f.s, "Number of input record(s)     41", false);
    f.frame();
    // A refresh that writes the same text again and one more digit.
    screenMoveCursor(f.s, 1, 1);
    screenWriteText(f.s, "Number of input record(s)     42", false);
    screenMoveCursor(f.s, 1, 21);
    EXPECT_EQ(f.frame(), "\x1b[1;32H2\x1b[21;1H");
    // The same text once more changes nothing.
    screenMoveCursor(f.s, 1, 1);
    screenWriteText(f.s, "Number of input record(s)     42", false);
    screenMoveCursor(f.s, 1, 21);
    EXPECT_EQ(f.frame(), "");
}

TEST(TerminalFrame, ColourChangesOnlyWhereTheAttributeChanges) {
    Frames f;
    f.frame();
    screenMoveCursor(f.s, 15, 9);
    screenSetForeground(f.s, 14);
    screenWriteDirect(f.s, "\xDB\xDB\xDB");
    screenMoveCursor(f.s, 1, 12);
    screenSetForeground(f.s, 142);
    screenWriteDirect(f.s, "AB");
    f.s.attribute = 0x07;
    screenMoveCursor(f.s, 4, 12);
    screenWriteDirect(f.s, "c");
    EXPECT_EQ(f.frame(), "\x1b[9;15H\x1b[0;93m\u2588\u2588\u2588"
                         "\x1b[12;1H\x1b[0;93;5mAB"
                         "\x1b[C\x1b[0mc");
}

TEST(TerminalFrame, UserBytesUnchangedControlBytesShownAsQuestionMarks) {
    Frames f;
    screenWriteText(f.s, "caf\xC3\xA9\x1b[2J\x01", false);
    EXPECT_EQ(f.frame(), "\x1b[0m\x1b[H\x1b[2Jcaf\xC3\xA9\x1b[1;6H?[2J?");
    // A change in a run of such bytes sends the whole run again.
    screenMoveCursor(f.s, 5, 1);
    screenWriteText(f.s, "\xA8", false);
    EXPECT_EQ(f.frame(), "\x1b[1;4H\xC3\xA8\x1b[1;6H");
}

TEST(TerminalFrame, CursorVisibilityAndPlace) {
    Frames f;
    f.frame();
    f.s.cursorVisible = true;
    screenMoveCursor(f.s, 20, 20);
    EXPECT_EQ(f.frame(), "\x1b[20;20H\x1b[?25h");
    // With the cursor shown, painting hides it meanwhile.
    screenWriteText(f.s, "x", false);
    EXPECT_EQ(f.frame(), "\x1b[?25lx\x1b[?25h");
    // A screen that is not owned only shows or hides the cursor.
    Screen plain;
    screenReset(plain);
    TerminalView view;
    plain.cursorVisible = false;
    std::string out;
    encodeFrame(plain, view, out);
    EXPECT_EQ(out, "\x1b[?25l");
}

TEST(TerminalFrame, ScrollingMovesTheTerminalInsteadOfRepainting) {
    Frames f;
    for (int i = 1; i <= 24; ++i)
        screenWriteText(f.s, "row " + std::to_string(i) + "\n", false);
    f.frame();
    screenWriteText(f.s, "row 25\nrow 26", false); // one row scrolls off
    std::string out = f.frame();
    EXPECT_EQ(out, "\x1b[25;1H\n\x1b[24;1Hrow 25\x1b[25;1Hrow 26");
    EXPECT_EQ(f.frame(), "");

    // In a taller window only the top 25 rows scroll.
    f.view.rows = 40;
    screenWriteText(f.s, "\n", false);
    EXPECT_EQ(f.frame(), "\x1b[1;25r\x1b[25;1H\n\x1b[r\x1b[25;1H");

    // A clear after the scroll makes a plain clear and repaint.
    screenWriteText(f.s, "\n", false);
    screenClear(f.s);
    screenWriteText(f.s, "top", false);
    EXPECT_EQ(f.frame(), "\x1b[0m\x1b[H\x1b[2Jtop");
}

TEST(TerminalFrame, AfterAScrollTheNextCellIsPlacedAnew) {
    // The scroll leaves the terminal's cursor at the start of the bottom row,
    // wherever the last frame left it: a cell a little to the right of the
    // old place on the bottom row is not reached by a step from there.
    Frames f;
    for (int i = 1; i <= 24; ++i)
        screenWriteText(f.s, "row " + std::to_string(i) + "\n", false);
    screenWriteText(f.s, "row 25", false);
    f.frame(); // the cursor stands at column 7 of row 25
    screenWriteText(f.s, "\n", false);
    screenMoveCursor(f.s, 9, 25);
    screenWriteText(f.s, "X", false);
    EXPECT_EQ(f.frame(), "\x1b[25;1H\n\x1b[25;9HX");
}

TEST(TerminalFrame, ScrollingAWholeScreenRepaints) {
    Frames f;
    screenWriteText(f.s, "old", false);
    f.frame();
    for (int i = 0; i < 50; ++i)
        screenWriteText(f.s, "\n", false);
    screenWriteText(f.s, "new", false);
    // Every old cell is overwritten where it differs; no scroll is sent.
    EXPECT_EQ(f.frame(), "\x1b[1;1H   \x1b[25;1Hnew");
}

// A small terminal of `width` by `height` that takes the sequences the
// encoder sends: each character takes one cell; it notes every character
// that would land past the right edge (a wrap) and every scroll.
struct Window {
    int width, height;
    std::vector<std::vector<std::string>> cells;
    int column = 0, row = 0;
    bool wrapPending = false;
    int regionTop = 0, regionBottom;
    int wraps = 0, scrolls = 0;

    Window(int w, int h) : width(w), height(h), regionBottom(h - 1) { clear(); }
    void clear() { cells.assign(height, std::vector<std::string>(width, " ")); }
    void scroll() {
        ++scrolls;
        cells.erase(cells.begin() + regionTop);
        cells.insert(cells.begin() + regionBottom, std::vector<std::string>(width, " "));
    }
    void lineFeed() {
        if (row == regionBottom)
            scroll();
        else if (row < height - 1)
            ++row;
    }
    void put(const std::string& character) {
        if (wrapPending) {
            ++wraps;
            wrapPending = false;
            column = 0;
            lineFeed();
        }
        cells[row][column] = character;
        if (column == width - 1)
            wrapPending = true;
        else
            ++column;
    }
    void feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1b) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E))
                    ++end;
                ASSERT_LT(end, bytes.size());
                std::string params = bytes.substr(i + 2, end - i - 2);
                std::vector<int> n;
                if (!params.empty() && params[0] != '?') {
                    std::size_t at = 0;
                    while (at <= params.size()) {
                        std::size_t semi = params.find(';', at);
                        if (semi == std::string::npos) semi = params.size();
                        n.push_back(semi > at ? std::stoi(params.substr(at, semi - at)) : 0);
                        at = semi + 1;
                    }
                }
                auto arg = [&](std::size_t k, int fallback) {
                    return k < n.size() && n[k] > 0 ? n[k] : fallback;
                };
                switch (bytes[end]) {
                case 'H':
                    row = std::min(arg(0, 1), height) - 1;
                    column = std::min(arg(1, 1), width) - 1;
                    wrapPending = false;
                    break;
                case 'C':
                    column = std::min(column + arg(0, 1), width - 1);
                    wrapPending = false;
                    break;
                case 'J':
                    clear();
                    break;
                case 'K':
                    for (int c = column; c < width; ++c)
                        cells[row][c] = " ";
                    break;
                case 'r':
                    regionTop = n.empty() ? 0 : arg(0, 1) - 1;
                    regionBottom = n.empty() ? height - 1 : std::min(arg(1, height), height) - 1;
                    row = column = 0;
                    break;
                case 'm':
                case 'h':
                case 'l':
                    break;
                default:
                    ADD_FAILURE() << "unexpected sequence " << bytes.substr(i + 1, end - i);
                }
                i = end + 1;
            } else if (b == '\n') {
                wrapPending = false;
                lineFeed();
                ++i;
            } else if (b == '\r') {
                wrapPending = false;
                column = 0;
                ++i;
            } else {
                ASSERT_GE(b, 0x20) << "control byte " << int(b);
                std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
                put(bytes.substr(i, length));
                i += length;
            }
        }
    }
    std::string text(int r) const {
        std::string line;
        for (const std::string& cell : cells[r])
            line += cell;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line;
    }
};

// Row r of the test screen: 80 distinct characters, a box-drawing glyph
// among them.
std::string screenRow(int r) {
    std::string row = "row " + std::to_string(r + 1) + " ";
    while (row.size() < 80)
        row += static_cast<char>('a' + (r + row.size()) % 26);
    return row;
}

void fillScreen(Screen& s) {
    screenClear(s);
    for (int r = 0; r < screenHeight; ++r) {
        screenMoveCursor(s, 1, r + 1);
        screenWriteText(s, screenRow(r), false);
        screenMoveCursor(s, 40, r + 1);
        screenWriteDirect(s, "\xBA");
    }
}

// The screen's row r as the window shows it, cut to `width` columns.
std::string expectedRow(int r, int width) {
    std::string row = screenRow(r);
    std::string shown = row.substr(0, std::min(width, 39));
    if (width >= 40) shown += "\u2551" + row.substr(40, static_cast<std::size_t>(width - 40));
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    return shown;
}

// A screen, the view of a window of `width` by `height` and that window,
// which takes every frame.
struct SizedWindow {
    Screen s;
    TerminalView view;
    Window window;
    SizedWindow(int width, int height) : window(width, height) {
        screenReset(s);
        s.cursorVisible = false;
        view.cursorVisible = false;
        view.columns = width;
        view.rows = height;
    }
    void frame() {
        std::string out;
        encodeFrame(s, view, out);
        window.feed(out);
    }
};

std::string noticeCut(int width) {
    std::string notice =
        std::string(windowTooSmallNotice).substr(0, static_cast<std::size_t>(width - 1));
    while (!notice.empty() && notice.back() == ' ')
        notice.pop_back();
    return notice;
}

TEST(TerminalWindow, SmallWindowShowsWhatFitsDownToTheCursorAndNothingPastItsEdges) {
    const struct {
        int width, height;
    } sizes[] = {{60, 20}, {79, 25}, {80, 24}, {30, 6}, {100, 10}, {50, 40}, {2, 2}, {1, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        SizedWindow w(size.width, size.height);
        Screen& s = w.s;
        const Window& window = w.window;
        const int shownRows = std::min(size.height - 1, screenHeight);
        auto check = [&](int cursorRow) {
            w.frame();
            int top = shownRows > 0 ? std::max(0, cursorRow - shownRows) : 0;
            for (int t = 0; t < shownRows; ++t)
                EXPECT_EQ(window.text(t), expectedRow(top + t, size.width)) << "window row " << t;
            for (int t = shownRows; t < size.height - 1; ++t)
                EXPECT_EQ(window.text(t), "") << "window row " << t;
            EXPECT_EQ(window.text(size.height - 1), noticeCut(size.width));
            EXPECT_EQ(window.wraps, 0);
            EXPECT_EQ(window.scrolls, 0);
            EXPECT_EQ(window.row, shownRows > 0 ? cursorRow - 1 - top : 0);
            EXPECT_TRUE(frameIsEmpty(s, w.view));
        };
        fillScreen(s);
        screenMoveCursor(s, 1, 3); // cursor high up: the top rows
        check(3);
        screenMoveCursor(s, 80, 25); // the cursor's row at the bottom of the part shown
        check(25);
        // A changed cell near the edge, then a scroll of the memory.
        screenMoveCursor(s, 1, 25);
        screenWriteText(s, screenRow(25).substr(0, 79) + "\n", false);
        for (int r = 0; r < screenHeight; ++r) { // what the memory now holds
            screenMoveCursor(s, 1, r + 1);
            screenWriteText(s, screenRow(r), false);
            screenMoveCursor(s, 40, r + 1);
            screenWriteDirect(s, "\xBA");
        }
        screenMoveCursor(s, 1, 25);
        check(25);
    }
}

TEST(TerminalWindow, TextBytesCutAtTheEdgeBeforeTheSequenceItSplits) {
    SizedWindow w(60, 20);
    screenClear(w.s);
    screenMoveCursor(w.s, 56, 1);
    screenWriteText(w.s, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false); // columns 56 to 63
    screenMoveCursor(w.s, 1, 2);
    w.frame();
    EXPECT_EQ(w.window.text(0), std::string(55, ' ') + "\u00e9\u00e9"); // bytes 56 to 59
    EXPECT_EQ(w.window.wraps, 0);
}

TEST(TerminalWindow, WindowThatFitsShowsTheScreenAtTheTopLeft) {
    SizedWindow w(100, 30);
    fillScreen(w.s);
    w.frame();
    for (int r = 0; r < 30; ++r)
        EXPECT_EQ(w.window.text(r), r < 25 ? expectedRow(r, 80) : "") << "row " << r;
    EXPECT_EQ(w.window.wraps, 0);
}

TEST(TerminalWindow, StatusLineRedrawnInPlaceUntilTheScreenComesBack) {
    SizedWindow w(40, 10);
    Screen& s = w.s;
    TerminalView& view = w.view;
    Window& window = w.window;
    fillScreen(s);
    w.frame(); // the part that fits
    std::string out;

    const std::string first = "37%  in 123456  out 120987  BAD 2469  time 0:12  est. 0:35";
    out.clear();
    encodeStatusLine(s, first, view, out);
    window.feed(out);
    EXPECT_EQ(window.text(0), first.substr(0, 39));
    for (int r = 1; r < 10; ++r)
        EXPECT_EQ(window.text(r), "") << "row " << r;
    // A shorter line leaves nothing of the longer one; the same line again
    // sends nothing.
    out.clear();
    encodeStatusLine(s, "38%  in 9", view, out);
    window.feed(out);
    EXPECT_EQ(window.text(0), "38%  in 9");
    out.clear();
    encodeStatusLine(s, "38%  in 9", view, out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(window.wraps + window.scrolls, 0);

    // The window grows: the next frame paints the whole screen.
    view.columns = 80;
    view.rows = 25;
    view.known = false;
    Window large(80, 25);
    out.clear();
    encodeFrame(s, view, out);
    large.feed(out);
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(large.text(r), expectedRow(r, 80)) << "row " << r;
}

} // namespace
