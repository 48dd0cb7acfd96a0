/*
 * Runs the program once and requires only that no signal ended it; the exit code is left
 * unchecked.
 */
#include "run.h"

#include <gtest/gtest.h>

TEST(Smoke, BinaryRuns) {
    RunResult r = runKorvanex({"-s", "missing.ctl"});
    EXPECT_EQ(r.signal, 0);
}
