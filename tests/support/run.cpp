/*
 * Runs programs as child processes for the tests and gathers what they print and how they end,
 * with helpers for temporary folders, files and shell commands. A run forks with three pipes, then
 * one poll loop feeds standard input and drains both outputs together, so neither side can block
 * the other for good. The loop goes on until both outputs are closed or the time limit passes, and
 * only then is the child reaped. Folders remove themselves when their object dies, so paths inside
 * them must not outlive it.
 */
#include "run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

std::string korvanexPath() {
    return KORVANEX_BINARY;
}

// argv[0] must be a path, as execv does not search PATH. A failed chdir shows up as exit code 126
// and a failed exec as 127.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The child must drop its copy of inPipe[1] as well, or it would hold its own standard
        // input open and never read an end of file.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Ignored signals stay ignored across exec, and this process ignores SIGPIPE from its
        // first run on, so the child sets the defaults back.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        execv(args[0], args.data());
        _exit(127);
    }
    close(inPipe[0]);
    // While the parent held these write ends, reads from the outputs would never return 0 and the
    // loop would run into the time limit.
    close(outPipe[1]);
    close(errPipe[1]);
    // Standard input: write it all (small in tests), then close.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    // A blocking write of a large input could hang while the child itself waits for its output to
    // be read.
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);

    RunResult result;
    auto startTime = std::chrono::steady_clock::now();
    bool interrupted = false, inOpen = true, outOpen = true, errOpen = true;
    bool inputDone = options.input.empty();
    if (inputDone && !options.keepStdinOpen) {
        close(inPipe[1]);
        inOpen = false;
    }
    char buf[65536];
    while (outOpen || errOpen) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - startTime)
                           .count();
        // A negative interruptAfterMs means no interrupt. The time is checked once per pass, so
        // SIGINT may come up to about one poll wait, 50 ms, late.
        if (!interrupted && options.interruptAfterMs >= 0 && elapsed >= options.interruptAfterMs) {
            kill(pid, SIGINT);
            interrupted = true;
        }
        if (elapsed > options.timeoutMs) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        // An index of -1 marks a stream that is not polled in this pass; the open ones are packed
        // at the front of fds.
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (outOpen) fds[outIndex = n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[errIndex = n++] = {errPipe[0], POLLIN, 0};
        if (inOpen && !inputDone) fds[inIndex = n++] = {inPipe[1], POLLOUT, 0};
        int waitMs = 50;
        // After EINTR the revents are still the zeros set above, so the pass does nothing and the
        // loop polls again.
        if (poll(fds, n, waitMs) < 0 && errno != EINTR) break;
        if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w =
                write(inPipe[1], options.input.data() + written, options.input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            // When the child has closed its input, write fails with EPIPE; the rest then counts as
            // written so that the loop stops offering it.
            if (w < 0 && errno != EAGAIN) written = options.input.size();
            if (written >= options.input.size()) {
                inputDone = true;
                if (!options.keepStdinOpen) {
                    close(inPipe[1]);
                    inOpen = false;
                }
            }
        }
        auto drain = [&](int index, int fd, std::string& into, bool& open) {
            // POLLHUP counts too, since a closed pipe may report only that, and the read returning
            // 0 is what marks the stream closed.
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t r = read(fd, buf, sizeof buf);
            if (r > 0)
                into.append(buf, static_cast<std::size_t>(r));
            else if (r == 0 || errno != EINTR) {
                open = false;
            }
        };
        drain(outIndex, outPipe[0], result.out, outOpen);
        drain(errIndex, errPipe[0], result.err, errOpen);
    }
    // Still open after keepStdinOpen or an unfinished input; closing it before waitpid gives a
    // child that still reads its end of file.
    if (inOpen) close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

RunResult runKorvanex(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> argv{korvanexPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, options);
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korvanex-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in NUL.
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path = name.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything removable again (tests may take permissions away).
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // This happens before increment tries to enter the entry, so a folder that lost its read
        // permission can still be walked.
        chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    std::string full = file(name);
    std::ofstream f(full, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

// A file that cannot be opened gives an empty string, the same as an empty file; fileExists tells
// the two apart.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Inside single quotes the shell takes everything literally except the quote itself, so that one
// closes, escapes and reopens: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Only standard output is caught, so callers add 2>&1 when they want errors too. The exit status
// is dropped, and a failed popen gives an empty string.
std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}
