#pragma once
// Helpers for end-to-end tests: run the built program with given arguments,
// standard input and working directory, and collect what it printed.

#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1; // -1 when the process was killed by a signal
    int signal = 0;    // the signal that ended it, or 0
    std::string out;   // standard output
    std::string err;   // standard error
};

struct RunOptions {
    std::string cwd;            // working directory ("" = the test's own)
    std::string input;          // written to standard input, which then ends
    int timeoutMs = 30000;      // the process is killed after this long
    int interruptAfterMs = -1;  // send SIGINT this long after the start (-1: never)
    bool keepStdinOpen = false; // after `input`, leave standard input open until the end
};

// Path of the korvanex binary under test.
std::string korvanexPath();

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs korvanex with `args` (argument 0 is added).
RunResult runKorvanex(const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh directory that is removed with everything in it at the end of scope.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Writes `bytes` to path/name and returns the full name.
    std::string write(const std::string& name, const std::string& bytes) const;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string readFile(const std::string& path);

// `text` quoted for a POSIX shell.
std::string shellQuoted(const std::string& text);
// Runs a shell command and returns what it wrote on standard output.
std::string commandOutput(const std::string& command);
bool fileExists(const std::string& path);
