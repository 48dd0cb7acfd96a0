// Preloaded into korvanex by a whole-run test: fsync and fdatasync of a
// file whose name ends in KORVANEX_TEST_FAILING_NAME fail with EIO, as they
// do when the disk could not take the bytes written.

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string>
#include <unistd.h>

namespace {

bool failing(int fd) {
    const char* name = std::getenv("KORVANEX_TEST_FAILING_NAME");
    if (!name || !*name) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    const std::string path(target, static_cast<std::size_t>(n));
    const std::string end(name);
    return path.size() >= end.size() &&
           path.compare(path.size() - end.size(), end.size(), end) == 0;
}

using SyncFunction = int (*)(int);

int syncOf(int fd, const char* name) {
    if (failing(fd)) {
        errno = EIO;
        return -1;
    }
    const auto real = reinterpret_cast<SyncFunction>(dlsym(RTLD_NEXT, name));
    return real(fd);
}

} // namespace

extern "C" int fsync(int fd) {
    return syncOf(fd, "fsync");
}

extern "C" int fdatasync(int fd) {
    return syncOf(fd, "fdatasync");
}
