#pragma once
// The progress screen with its time estimates, and the end-of-run display.

#include "driver/settings.h"

#include <cstdint>
#include <string_view>

// The millisecond clock: milliseconds since program start, or -1 when no
// time is available.  Tests pass a clock of their own.
using MillisecondClock = int64_t (*)();
int64_t processMilliseconds();

struct ProgressState {
    int64_t inputLength = 0;     // bytes of the input file, 0 when unknown
    float positionPercent = 0;   // share of the input consumed at the last refresh
    int32_t barPercent = 0;      // the whole percent that the bar shows
    int16_t earlyEstimateShown = 0;
    int16_t lateEstimateShown = 0;
    MillisecondClock clock = processMilliseconds;
    // Frame pacing (see progress.cpp).
    int64_t lastFrameMs = -1;
};

struct Minutes {
    int64_t minutes;
    int64_t seconds;
};
Minutes splitMinutes(int64_t seconds);
// Whole seconds since program start, or -1 when the clock failed.
int64_t readElapsedSeconds(const ProgressState& state);

void drawProgressFrame(ProgressState& state, int64_t inputLength);
void drawProgressBar(int percent);
// One refresh, after every record.  `position` is the offset of the next
// unread input byte.  Returns 0, or exitClock when the clock failed (after
// its message); the caller then ends the process abnormally.
int updateProgress(ProgressState& state, uint64_t position, const RunCounters& counters,
                   const RunSettings& settings);
// The full bar in display mode, the four summary lines in stealth mode.
// Returns 0 or exitClock.
int showRunEnd(ProgressState& state, const RunCounters& counters, const RunSettings& settings,
               unsigned char savedTextAttribute);
