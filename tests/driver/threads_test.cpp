// The number of lanes a run takes: KORVANEX_THREADS when it is a number from
// 1 to 64, otherwise one less than the processors the process may run on
// (two on two), at most 8.

#include "driver/threads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sched.h>
#include <string>

namespace {

unsigned processors() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return static_cast<unsigned>(CPU_COUNT(&cpus));
}

TEST(RunThreads, DefaultLeavesAProcessorToTheReader) {
    const struct {
        int processors;
        unsigned lanes;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {8, 7}, {9, 8}, {15, 8}, {64, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(defaultThreads(c.processors), c.lanes) << c.processors << " processors";
}

TEST(RunThreads, SettingOrProcessors) {
    const char* kept = std::getenv("KORVANEX_THREADS");
    const std::string saved = kept ? kept : "";
    const unsigned byProcessors = defaultThreads(static_cast<int>(processors()));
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
