#pragma once
// Shared pieces of the fuzz targets: an in-memory file that can be opened by
// name, console capture per input, and a check that ends the process loudly
// so that the fuzzing engine and the corpus replay both see a failure.

#include "console/console.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// A file in memory whose contents are replaced for every input.  It lives
// for the whole process, so it is made once.
struct MemoryFile {
    int fd = -1;
    std::string name; // a name that opens it afresh, from offset 0

    explicit MemoryFile(const char* label) {
        fd = memfd_create(label, 0);
        FUZZ_CHECK(fd >= 0);
        name = "/proc/self/fd/" + std::to_string(fd);
    }
    void replace(const uint8_t* bytes, std::size_t size) const {
        FUZZ_CHECK(ftruncate(fd, 0) == 0);
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }
    off_t size() const {
        off_t end = lseek(fd, 0, SEEK_END);
        FUZZ_CHECK(end >= 0);
        return end;
    }
};

// Routes both console channels into strings for one input.
struct CapturedConsole {
    std::string out, err;
    CapturedConsole() { captureConsole(&out, &err); }
    ~CapturedConsole() { captureConsole(nullptr, nullptr); }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;
};
