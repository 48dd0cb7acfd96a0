// Preloaded into korvanex by a whole-run test: every reading of the clock
// fails, as it would on a system without a monotonic clock.

#include <cerrno>
#include <ctime>

extern "C" int clock_gettime(clockid_t, struct timespec*) {
    errno = EINVAL;
    return -1;
}
