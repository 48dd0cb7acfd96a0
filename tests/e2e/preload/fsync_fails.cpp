// Preloaded into korvanex by a whole-run test: fsync and fdatasync of a
// file whose name ends in KORVANEX_TEST_FAILING_NAME fail with EIO, as they
// do when the disk could not take the bytes written.

#include "failing_name.h"

#include <cerrno>
#include <dlfcn.h>
#include <unistd.h>

namespace {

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
