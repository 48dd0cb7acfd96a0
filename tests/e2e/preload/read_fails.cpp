// Preloaded into korvanex by a whole-run test: reads of a file whose name
// ends in KORVANEX_TEST_FAILING_NAME fail with EIO from the byte offset
// KORVANEX_TEST_FAIL_AT on, as reads of a disk with a bad sector there do:
// a read that reaches that offset gives the bytes before it, the next one
// fails.

#include "failing_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);
using ReadFunction = ssize_t (*)(int, void*, size_t);

off_t failAt() {
    const char* at = std::getenv("KORVANEX_TEST_FAIL_AT");
    return at ? static_cast<off_t>(std::strtoll(at, nullptr, 10)) : 0;
}

// How many of `count` bytes at `offset` may be read: all, those before the
// failing offset, or none (-1: the read fails).
ssize_t allowed(int fd, size_t count, off_t offset) {
    if (!failing(fd)) return static_cast<ssize_t>(count);
    const off_t at = failAt();
    if (offset >= at) return -1;
    return static_cast<ssize_t>(std::min<off_t>(static_cast<off_t>(count), at - offset));
}

} // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real = reinterpret_cast<PreadFunction>(dlsym(RTLD_NEXT, "pread"));
    const ssize_t room = allowed(fd, count, offset);
    if (room < 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, static_cast<size_t>(room), offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return pread(fd, buffer, count, offset);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const auto real = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    const ssize_t room = offset < 0 ? static_cast<ssize_t>(count) : allowed(fd, count, offset);
    if (room < 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, static_cast<size_t>(room));
}
