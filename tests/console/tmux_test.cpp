// The console in a real terminal: the demo program and korvanex itself run
// in an 80 by 25 tmux window, whose screen is read back with its colours.
// Also the demo where standard output is a pipe.

#include "run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool tmuxInstalled() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// One tmux server of its own (its own socket), killed at the end.
struct Tmux {
    std::string socket;
    Tmux() {
        static int count = 0;
        socket = "kxconsole" + std::to_string(getpid()) + "_" + std::to_string(++count);
        unsetenv("TMUX");
    }
    ~Tmux() {
        // The server leaves its socket behind.
        std::string path = display("#{socket_path}");
        run("kill-server");
        if (path.starts_with("/") && path.ends_with("/" + socket)) unlink(path.c_str());
    }
    std::string run(const std::string& arguments) const {
        return commandOutput("tmux -L " + socket + " -f /dev/null " + arguments + " 2>&1");
    }
    void start(const std::string& command) const {
        run("new-session -d -x 80 -y 25 " + shellQuoted(command));
    }
    std::string screen() const { return run("capture-pane -p"); }
    std::string coloured() const { return run("capture-pane -p -e"); }
    std::string display(const std::string& format) const {
        std::string value = run("display -p " + shellQuoted(format));
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }
    // The key mode of the window's terminal, as stty shows it.
    std::string keyMode() const { return commandOutput("stty -a < " + display("#{pane_tty}")); }
    void keys(const std::string& keys) const { run("send-keys " + keys); }
    // Polls until `done` holds (false after ten seconds).
    bool waitFor(const std::function<bool()>& done) const {
        for (int i = 0; i < 200; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    bool waitForText(const std::string& text) const {
        return waitFor([&] { return screen().find(text) != std::string::npos; });
    }
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// One cell as the terminal shows it: its character (UTF-8) and colours.
struct ShownCell {
    std::string character;
    int foreground = 39; // SGR colour code; 39 is the default
    int background = 49;
    bool blink = false;
};

// Reads capture-pane -e output (text with SGR sequences) into cells.
std::vector<std::vector<ShownCell>> shownCells(const std::string& captured) {
    std::vector<std::vector<ShownCell>> rows;
    ShownCell state;
    for (const std::string& line : lines(captured)) {
        std::vector<ShownCell> row;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                std::size_t end = line.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
                if (end == std::string::npos) break;
                if (line[end] == 'm') {
                    std::vector<int> codes;
                    std::istringstream params(line.substr(i + 2, end - i - 2));
                    for (std::string p; std::getline(params, p, ';');)
                        codes.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
                    if (codes.empty()) codes.push_back(0);
                    for (std::size_t k = 0; k < codes.size(); ++k) {
                        int c = codes[k];
                        if (c == 0) {
                            state = ShownCell{};
                        } else if (c == 5) {
                            state.blink = true;
                        } else if (c == 25) {
                            state.blink = false;
                        } else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97) || c == 39) {
                            state.foreground = c;
                        } else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107) || c == 49) {
                            state.background = c;
                        } else if (c == 38 || c == 48) {
                            k += (k + 1 < codes.size() && codes[k + 1] == 5) ? 2 : 4;
                        }
                    }
                }
                i = end + 1;
                continue;
            }
            auto lead = static_cast<unsigned char>(line[i]);
            std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            ShownCell cell = state;
            cell.character = line.substr(i, length);
            row.push_back(cell);
            i += length;
        }
        rows.push_back(row);
    }
    return rows;
}

std::string rowText(const std::vector<ShownCell>& row, std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = from; i < from + count && i < row.size(); ++i)
        text += row[i].character;
    return text;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool hasSetting(const std::string& stty, const std::string& setting) {
    std::istringstream words(stty);
    for (std::string word; words >> word;)
        if (word == setting) return true;
    return false;
}

// The key mode as it was found: canonical input with echo and signals.
void expectKeyModeAsFound(const std::string& stty) {
    for (const char* setting : {"icanon", "echo", "isig"})
        EXPECT_TRUE(hasSetting(stty, setting)) << setting << " in\n" << stty;
}

#define SKIP_WITHOUT_TMUX()                                                                        \
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed: the terminal tests need it"

TEST(ConsoleTerminal, DemoDrawsGlyphsAndColoursAndWaitsForKeys) {
    SKIP_WITHOUT_TMUX();
    TempDir dir;
    Tmux tmux;
    tmux.start("printf 'earlier output\\n'; " + shellQuoted(CONSOLE_DEMO) + "; stty -a > " +
               shellQuoted(dir.file("stty")) + "; echo finished; sleep 60");

    // Before the screen is owned, text streams at the terminal's cursor,
    // below what was there; the cursor is hidden and keys are read raw.
    ASSERT_TRUE(tmux.waitFor([&] { return hasSetting(tmux.keyMode(), "-icanon"); }));
    std::vector<std::string> shown = lines(tmux.screen());
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], "earlier output");
    EXPECT_EQ(shown[1], "demo: streamed line");
    EXPECT_EQ(shown[2], "name: caf\xC3\xA9");
    EXPECT_EQ(tmux.display("#{cursor_flag}"), "0");
    EXPECT_TRUE(hasSetting(tmux.keyMode(), "-echo"));
    EXPECT_TRUE(hasSetting(tmux.keyMode(), "isig")); // Ctrl-C stays a signal

    // An arrow key sends three bytes; all of them make one key.
    tmux.keys("Down");
    ASSERT_TRUE(tmux.waitForText("press a key to end"));
    auto cells = shownCells(tmux.coloured());
    ASSERT_GE(cells.size(), 10u);
    EXPECT_EQ(rowText(cells[0], 0, 80), "");
    EXPECT_EQ(rowText(cells[1], 0, 5), "\u2554\u2550\u2564\u2550\u2557");
    EXPECT_EQ(rowText(cells[2], 0, 5), "\u2551\u2588\u2588\u2588\u2551");
    EXPECT_EQ(rowText(cells[3], 0, 5), "\u2560\u2550\u2567\u2550\u2563");
    EXPECT_EQ(rowText(cells[4], 0, 5), "\u255a\u2550\u2550\u2550\u255d");
    for (std::size_t c = 1; c <= 3; ++c) {
        EXPECT_EQ(cells[2][c].foreground, 93) << c; // bright yellow
        EXPECT_FALSE(cells[2][c].blink);
    }
    EXPECT_EQ(cells[2][0].foreground, 39);
    EXPECT_EQ(cells[2][4].foreground, 39);
    EXPECT_EQ(cells[1][0].foreground, 39);
    EXPECT_EQ(rowText(cells[7], 0, 8), "BLINKING");
    for (std::size_t c = 0; c < 8; ++c) {
        EXPECT_EQ(cells[7][c].foreground, 93);
        EXPECT_TRUE(cells[7][c].blink);
    }
    EXPECT_EQ(rowText(cells[9], 0, 80), "first key 27");
    EXPECT_EQ(cells[9][0].foreground, 39);
    EXPECT_EQ(tmux.display("#{cursor_x},#{cursor_y}"), "0,11");

    // The second wait really waits: the rest of the arrow key did not end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(tmux.screen().find("second key"), std::string::npos);
    EXPECT_TRUE(hasSetting(tmux.keyMode(), "-icanon"));
    tmux.keys("q");
    ASSERT_TRUE(tmux.waitForText("finished"));
    shown = lines(tmux.screen());
    ASSERT_GE(shown.size(), 13u);
    EXPECT_EQ(shown[11], "second key 113");
    EXPECT_EQ(shown[12], "finished"); // later text follows the program's last output
    EXPECT_EQ(tmux.display("#{cursor_flag}"), "1");
    expectKeyModeAsFound(readWhole(dir.file("stty")));
}

TEST(ConsoleTerminal, TerminalPutBackWhenKilledDuringAKeyWait) {
    SKIP_WITHOUT_TMUX();
    TempDir dir;
    Tmux tmux;
    std::string pidFile = dir.file("pid");
    tmux.start(shellQuoted(CONSOLE_DEMO) + " " + shellQuoted(pidFile) + "; stty -a > " +
               shellQuoted(dir.file("stty")) + "; echo finished; sleep 60");
    ASSERT_TRUE(tmux.waitFor([&] { return hasSetting(tmux.keyMode(), "-icanon"); }));
    EXPECT_EQ(tmux.display("#{cursor_flag}"), "0");
    pid_t pid = std::atoi(readWhole(pidFile).c_str());
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_TRUE(tmux.waitForText("finished"));
    EXPECT_EQ(tmux.display("#{cursor_flag}"), "1");
    expectKeyModeAsFound(readWhole(dir.file("stty")));
}

// Ctrl-C during a key wait is still a signal: the wait returns, and the
// key mode is put back.
TEST(ConsoleTerminal, CtrlCEndsAKeyWait) {
    SKIP_WITHOUT_TMUX();
    TempDir dir;
    Tmux tmux;
    tmux.start(shellQuoted(CONSOLE_DEMO) + " --break; echo \"exit $?\"; stty -a > " +
               shellQuoted(dir.file("stty")) + "; echo finished; sleep 60");
    ASSERT_TRUE(tmux.waitFor([&] { return hasSetting(tmux.keyMode(), "-icanon"); }));
    tmux.keys("C-c");
    ASSERT_TRUE(tmux.waitForText("finished"));
    std::vector<std::string> shown = lines(tmux.screen());
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[2], "interrupted");
    EXPECT_EQ(shown[3], "exit 1");
    EXPECT_EQ(tmux.display("#{cursor_flag}"), "1");
    expectKeyModeAsFound(readWhole(dir.file("stty")));
}

// A Ctrl-C that came just before a key wait began ends the wait at once:
// the key wait does not block with a break pending.
TEST(ConsoleTerminal, CtrlCJustBeforeAKeyWaitEndsIt) {
    SKIP_WITHOUT_TMUX();
    Tmux tmux;
    tmux.start(shellQuoted(CONSOLE_DEMO) +
               " --early-break; echo \"exit $?\"; echo finished; sleep 60");
    ASSERT_TRUE(tmux.waitForText("finished")) << tmux.screen();
    std::vector<std::string> shown = lines(tmux.screen());
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[2], "interrupted");
    EXPECT_EQ(shown[3], "exit 1");
}

TEST(ConsoleTerminal, KorvanexPagesOnAnOwnedScreenScrollIntoTheHistory) {
    SKIP_WITHOUT_TMUX();
    TempDir dir;
    Tmux tmux;
    tmux.start("printf 'earlier output\\n'; " + shellQuoted(KORVANEX_BINARY) + " -F; stty -a > " +
               shellQuoted(dir.file("stty")) + "; echo finished; sleep 60");
    ASSERT_TRUE(tmux.waitForText("Press any key to continue:"));
    ASSERT_TRUE(tmux.waitFor([&] { return hasSetting(tmux.keyMode(), "-icanon"); }));
    // The first page on a cleared window.
    std::vector<std::string> shown = lines(tmux.screen());
    ASSERT_GE(shown.size(), 20u);
    EXPECT_EQ(shown[0], "");
    EXPECT_EQ(shown[1].rfind("KORVANEX 5.0 - ", 0), 0u);
    EXPECT_EQ(shown[3], "KORVANEX Output field type codes");
    EXPECT_EQ(shown[19], "Press any key to continue:");
    EXPECT_EQ(tmux.screen().find("earlier output"), std::string::npos);

    tmux.keys("Right");
    ASSERT_TRUE(tmux.waitForText("NUMERIC FIELDS"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(tmux.screen().find("Questions"), std::string::npos); // still waiting
    shown = lines(tmux.screen());
    // The tab of the page's text lands on the tab stops: aligned with the
    // lines above and below it.
    bool aligned = false;
    for (const std::string& line : shown)
        if (line == std::string(20, ' ') + "be removed. Also Leading zeros , Dollar signs and")
            aligned = true;
    EXPECT_TRUE(aligned) << tmux.screen();

    tmux.keys("x");
    ASSERT_TRUE(tmux.waitForText("finished"));
    EXPECT_EQ(tmux.display("#{cursor_flag}"), "1");
    expectKeyModeAsFound(readWhole(dir.file("stty")));
    // Rows that scrolled off the window are in its history once each, in
    // order, with the pages after them.
    std::string all = tmux.run("capture-pane -p -S -200");
    std::size_t first = all.find("KORVANEX Output field type codes");
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_EQ(all.find("KORVANEX Output field type codes", first + 1), std::string::npos);
    std::size_t numeric = all.find("NUMERIC FIELDS");
    std::size_t questions = all.find("Questions or suggestions regarding KORVANEX");
    EXPECT_LT(first, numeric);
    EXPECT_LT(numeric, questions);
    EXPECT_LT(questions, all.find("finished"));
    EXPECT_EQ(all.find('?'), std::string::npos); // no stray bytes of a key
}

// Not a terminal: the same demo writes plain text, the owned screen once at
// the end, without a single escape byte.
TEST(ConsolePipe, DemoWritesPlainLines) {
    RunOptions options;
    options.input = "ab";
    RunResult r = runProgram({CONSOLE_DEMO}, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "demo: streamed line\n"
                     "name: caf\xC3\xA9\n"
                     "\n"
                     "\u2554\u2550\u2564\u2550\u2557\n"
                     "\u2551\u2588\u2588\u2588\u2551\n"
                     "\u2560\u2550\u2567\u2550\u2563\n"
                     "\u255a\u2550\u2550\u2550\u255d\n"
                     "\n"
                     "\n"
                     "BLINKING\n"
                     "\n"
                     "first key 97\n"
                     "press a key to end\n"
                     "second key 98\n");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

    // At the end of input the key waits return at once.
    RunResult ended = runProgram({CONSOLE_DEMO});
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_NE(ended.out.find("first key -1\n"), std::string::npos);
    EXPECT_NE(ended.out.find("second key -1\n"), std::string::npos);
}

} // namespace
