#include "driver/threads.h"

#include <algorithm>
#include <cstdlib>
#include <sched.h>

namespace {
constexpr long maxThreads = 64;
constexpr int defaultMaxThreads = 8;
} // namespace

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
    return static_cast<unsigned>(std::clamp(CPU_COUNT(&cpus), 1, defaultMaxThreads));
}
