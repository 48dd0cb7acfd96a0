// The number of lanes a run takes: KORVANEX_THREADS when it is a number from
// 1 to 64, otherwise the processors the process may run on, at most 8.

#include "driver/threads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sched.h>
#include <string>

namespace {

unsigned processorsAtMostEight() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    const int count = CPU_COUNT(&cpus);
    return static_cast<unsigned>(count < 1 ? 1 : count > 8 ? 8 : count);
}

TEST(RunThreads, SettingOrProcessors) {
    const char* kept = std::getenv("KORVANEX_THREADS");
    const std::string saved = kept ? kept : "";
    const unsigned byProcessors = processorsAtMostEight();
    struct Case {
        const char* setting; // nullptr: unset
        unsigned lanes;      // 0: by the processors
    } cases[] = {
        {nullptr, 0},
        {"1", 1},
        {"3", 3},
        {"64", 64},
        {"0", 0},
        {"65", 0},
        {"-2", 0},
        {"", 0},
        {"4x", 0},
        {"x", 0},
        {"99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        if (c.setting)
            setenv("KORVANEX_THREADS", c.setting, 1);
        else
            unsetenv("KORVANEX_THREADS");
        EXPECT_EQ(runThreads(), c.lanes ? c.lanes : byProcessors);
    }
    if (kept)
        setenv("KORVANEX_THREADS", saved.c_str(), 1);
    else
        unsetenv("KORVANEX_THREADS");
}

} // namespace
