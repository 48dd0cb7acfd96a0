#pragma once
// korvanex in a real terminal for the screen tests: a tmux server of its own
// (its own socket, no configuration) with one pane of a given size running
// the program in a folder; when the program ends, its exit code goes to a
// file and the pane stays as the program left it, to be read back.

#include "run.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

inline bool haveTmux() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

// The lines of `text`, each without its LF (a last line without one is
// left out, as capture-pane ends every line).
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> rows;
    std::string row;
    for (char c : text) {
        if (c == '\n') {
            rows.push_back(row);
            row.clear();
        } else {
            row += c;
        }
    }
    return rows;
}

struct PaneOptions {
    int width = 80;
    int height = 25;
    std::string environment; // shell words before the program: "NAME=value ", "ulimit -c 0; "
    std::string rcName = "rc";
};

struct Pane {
    std::string tmux;
    std::string rcFile;

    // Runs korvanex with `args` (shell words) in `dir`.
    Pane(const std::string& args, const TempDir& dir, const PaneOptions& options = {}) {
        static int serial = 0;
        tmux = "tmux -L korvanex-pane-" + std::to_string(getpid()) + "-" +
               std::to_string(++serial) + " -f /dev/null";
        rcFile = dir.file(options.rcName);
        std::remove(rcFile.c_str());
        const std::string script = options.environment + shellQuoted(korvanexPath()) + " " + args +
                                   "; echo $? > " + shellQuoted(options.rcName) +
                                   "; exec sleep 600";
        commandOutput(tmux + " new-session -d -x " + std::to_string(options.width) + " -y " +
                      std::to_string(options.height) + " -c " + shellQuoted(dir.path) +
                      " -e TERM=xterm sh -c " + shellQuoted(script) + " 2>&1");
    }
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;
    ~Pane() { commandOutput(tmux + " kill-server 2>/dev/null"); }

    // The exit code, once the program has ended (-1 after `seconds`).
    int waitForExit(int seconds = 20) const {
        for (int i = 0; i < seconds * 20; ++i) {
            if (fileExists(rcFile)) {
                std::string rc = readFile(rcFile);
                if (!rc.empty() && rc.back() == '\n') {
                    // Let the terminal take in the last bytes.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    return std::atoi(rc.c_str());
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // Gives the window a new size and waits until the terminal has it (the
    // program is then told by SIGWINCH).
    void resize(int width, int height) const {
        commandOutput(tmux + " resize-window -x " + std::to_string(width) + " -y " +
                      std::to_string(height) + " 2>&1");
        std::string tty = commandOutput(tmux + " display -p '#{pane_tty}'");
        while (!tty.empty() && tty.back() == '\n')
            tty.pop_back();
        std::string want = std::to_string(height) + " " + std::to_string(width) + "\n";
        for (int i = 0; i < 200 && commandOutput("stty size < " + shellQuoted(tty)) != want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::vector<std::string> rows() const {
        return lines(commandOutput(tmux + " capture-pane -p"));
    }
    // The rows with their colours as SGR sequences.
    std::vector<std::string> coloredRows() const {
        return lines(commandOutput(tmux + " capture-pane -p -e"));
    }
    // The window once it has stopped changing (the program waits for input
    // or has ended).
    std::vector<std::string> settledRows() const {
        std::string last = commandOutput(tmux + " capture-pane -p");
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            std::string now = commandOutput(tmux + " capture-pane -p");
            if (now == last) break;
            last = now;
        }
        return lines(last);
    }
    std::string cursor() const {
        return commandOutput(tmux + " display-message -p '#{cursor_x},#{cursor_y}'");
    }
    // The rows inside the progress frame, from the bar to the BAD count (the
    // frame is found by its top border; empty when there is none).
    std::vector<std::string> frameRows() const {
        std::vector<std::string> all = rows();
        for (std::size_t top = 0; top < all.size(); ++top)
            if (all[top].find("\u2554") != std::string::npos && top + 10 <= all.size())
                return std::vector<std::string>(all.begin() + top + 1, all.begin() + top + 10);
        return {};
    }
};
