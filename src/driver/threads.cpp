#include "driver/threads.h"

#include <algorithm>
#include <cstdlib>
#include <sched.h>

namespace {
constexpr long maxThreads = 64;
// On a 15-core machine 12 lanes ran the five-field job in 80 ms against
// 108 ms for 8 while the machine was quiet, but in 150 ms against 120 ms
// while other work kept most of its cores busy: blocks are retired in order,
// so one lane that the system puts off holds all the others up.  Each lane
// also takes up to about 2.4 MiB (four slots of a block and its output).
constexpr int defaultMaxThreads = 8;
} // namespace

unsigned defaultThreads(int processors) {
    // One processor is left to the thread that hands the blocks out and
    // writes their output, which is busy for about half a run; on two, two
    // lanes still beat one.
    const int lanes = processors <= 2 ? processors : processors - 1;
    return static_cast<unsigned>(std::clamp(lanes, 1, defaultMaxThreads));
}

unsigned runThreads() {
    if (const char* setting = std::getenv("KORVANEX_THREADS")) {
        char* end = nullptr;
        long threads = std::strtol(setting, &end, 10);
        if (end != setting && *end == '\0' && threads >= 1 && threads <= maxThreads)
            return static_cast<unsigned>(threads);
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return defaultThreads(CPU_COUNT(&cpus));
}
