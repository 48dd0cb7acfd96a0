// Preloaded into korvanex by a whole-run test: writes to a file whose name
// ends in KORVANEX_TEST_FAILING_NAME fail with ENOSPC once the file would
// pass KORVANEX_TEST_FULL_AT bytes, as on a file system that fills there: a
// write that reaches that size writes the bytes before it, the next one
// fails.  With KORVANEX_TEST_FTRUNCATE_FAILS set, cutting that file back
// (ftruncate to a length above 0; emptying it still works) fails with EIO.
// With KORVANEX_TEST_CLOSE_FAILS set, closing that file fails with EIO, the
// descriptor being closed all the same (as on Linux, where a close that
// reports a failed write still frees the descriptor).

#include "failing_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using WritevFunction = ssize_t (*)(int, const iovec*, int);
using FtruncateFunction = int (*)(int, off_t);
using CloseFunction = int (*)(int);

// How many of `count` bytes may be written at the descriptor's offset: all,
// those before the full size, or none (-1: the write fails).
ssize_t allowed(int fd, size_t count) {
    if (!failing(fd)) return static_cast<ssize_t>(count);
    const char* at = std::getenv("KORVANEX_TEST_FULL_AT");
    const off_t full = at ? static_cast<off_t>(std::strtoll(at, nullptr, 10)) : 0;
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return static_cast<ssize_t>(count);
    if (offset >= full) return count == 0 ? 0 : -1;
    return static_cast<ssize_t>(std::min<off_t>(static_cast<off_t>(count), full - offset));
}

} // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
    static const auto real = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    const ssize_t room = allowed(fd, count);
    if (room < 0) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, bytes, static_cast<size_t>(room));
}

extern "C" ssize_t writev(int fd, const iovec* parts, int count) {
    static const auto real = reinterpret_cast<WritevFunction>(dlsym(RTLD_NEXT, "writev"));
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += parts[i].iov_len;
    const ssize_t room = allowed(fd, total);
    if (room < 0) {
        errno = ENOSPC;
        return -1;
    }
    if (static_cast<size_t>(room) == total) return real(fd, parts, count);
    // The parts that fit, the last of them cut.
    iovec cut[64];
    int n = 0;
    size_t left = static_cast<size_t>(room);
    for (int i = 0; i < count && n < 64 && left > 0; ++i, ++n) {
        cut[n] = parts[i];
        cut[n].iov_len = std::min(left, parts[i].iov_len);
        left -= cut[n].iov_len;
    }
    return real(fd, cut, n);
}

extern "C" int ftruncate(int fd, off_t length) {
    static const auto real = reinterpret_cast<FtruncateFunction>(dlsym(RTLD_NEXT, "ftruncate"));
    if (length > 0 && std::getenv("KORVANEX_TEST_FTRUNCATE_FAILS") && failing(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, length);
}

extern "C" int ftruncate64(int fd, off_t length) {
    return ftruncate(fd, length);
}

extern "C" int close(int fd) {
    static const auto real = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
    const bool fails = std::getenv("KORVANEX_TEST_CLOSE_FAILS") && failing(fd);
    const int closed = real(fd);
    if (fails && closed == 0) {
        errno = EIO;
        return -1;
    }
    return closed;
}
