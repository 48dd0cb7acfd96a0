// kxmeasure: runs a command and reports its wall-clock time, CPU time and
// peak resident memory.
//
//   kxmeasure [-o FILE] COMMAND [ARG...]
//
// One line goes to FILE (appended), or to standard error without -o:
//
//   <wall seconds> <user seconds> <system seconds> <max resident KiB> <exit code>
//
// The exit code is the command's, or 128 + the signal that ended it; it is
// also kxmeasure's own exit code.  Standard input and output are the
// command's, so the caller can redirect them as usual.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    const char* resultFile = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
        resultFile = argv[2];
        first = 3;
    }
    if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: kxmeasure [-o FILE] COMMAND [ARG...]\n");
        return 2;
    }

    double started = now();
    pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "kxmeasure: fork: %s\n", std::strerror(errno));
        return 2;
    }
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "kxmeasure: %s: %s\n", argv[first], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "kxmeasure: wait: %s\n", std::strerror(errno));
            return 2;
        }
    }
    double wall = now() - started;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    FILE* out = stderr;
    if (resultFile) {
        out = std::fopen(resultFile, "a");
        if (!out) {
            std::fprintf(stderr, "kxmeasure: %s: %s\n", resultFile, std::strerror(errno));
            return 2;
        }
    }
    std::fprintf(out, "%.6f %.6f %.6f %ld %d\n", wall, seconds(usage.ru_utime),
                 seconds(usage.ru_stime), long(usage.ru_maxrss), code);
    if (out != stderr) std::fclose(out);
    return code;
}
