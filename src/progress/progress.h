#pragma once
// The progress screen with its time estimates, and the end-of-run display.
//
// In a terminal window smaller than the screen the display is one status
// line with the same figures (see setStatusLine): every drawn refresh sets
// it, and the full screen is kept up to date beneath it for when the window
// is large enough again.
//
// Every record passes through updateProgress, but the screen is only drawn
// when a frame is due (about 30 a second), when a record carries the input
// past one of the two estimate thresholds, when Ctrl-C has just come or the
// terminal window has changed its size, and at
// the end of the run.  Between frames a record costs a few compares: what
// the screen would have shown for the records in between is
// overwritten by the next drawn refresh anyway, so the display looks exactly
// as if every refresh had been drawn.
//
// Counts are 64-bit and the input length is 64-bit, so that inputs of more
// than 4 G records or 2 GB work.

#include "common/settings.h"

#include <cstdint>
#include <string_view>

// The millisecond clock: milliseconds since program start, or -1 when no
// time is available.  Tests pass a clock of their own.
using MillisecondClock = int64_t (*)();
int64_t processMilliseconds();

// Milliseconds between two drawn frames.
constexpr int64_t frameIntervalMs = 33;

struct ProgressState {
    int64_t inputLength = 0;   // bytes of the input file, 0 when unknown
    float positionPercent = 0; // share of the input consumed at the last drawn refresh
    int32_t barPercent = 0;    // the whole percent that the bar shows
    int16_t earlyEstimateShown = 0;
    int16_t lateEstimateShown = 0;
    MillisecondClock clock = processMilliseconds;
    // The attribute to go back to after the yellow bar; taken when the
    // frame is drawn.
    unsigned char savedTextAttribute = 0x07;

    // Frame pacing.  The clock is read when recordsUntilCheck runs out;
    // recordsPerCheck adapts so that this happens a few times per frame.
    int64_t lastFrameMs = -1; // clock reading of the last drawn frame, -1: none yet
    int64_t lastCheckMs = -1; // clock reading of the last check
    int64_t recordsPerCheck = 1;
    int64_t recordsUntilCheck = 1;
    // The first read position at which positionPercent reaches the estimate
    // threshold still to come (none while the length is unknown).
    uint64_t nextEstimatePosition = UINT64_MAX;
    uint64_t position = 0;       // read position given by the last record
    bool refreshPending = false; // a record came after the last drawn refresh
    // The times of the last drawn refresh, for the one-line form of the
    // display in a small terminal window (-1: no estimate shown yet).
    int64_t shownElapsedSeconds = 0;
    int64_t shownEstimateSeconds = -1;
};

struct Minutes {
    int64_t minutes;
    int64_t seconds;
};
Minutes splitMinutes(int64_t seconds);
// Whole seconds since program start, or -1 when the clock failed.
int64_t readElapsedSeconds(const ProgressState& state);

// Clears the screen and draws the banner and the empty frame; the cursor is
// left at (1, 21).  `inputLength` is the input's length in bytes (0 for a
// pipe or a device: the bar then follows only a record limit).
void drawProgressFrame(ProgressState& state, int64_t inputLength);
// Yellow cells on the bar row from column 15, two percent each; nothing at
// all below 2 percent.
void drawProgressBar(int percent);
// One refresh, after every record.  `position` is the offset of the next
// unread input byte.  Returns 0, or exitClock when the clock failed (after
// its message); the caller then ends the process abnormally.
int updateProgress(ProgressState& state, uint64_t position, const RunCounters& counters,
                   const RunSettings& settings);
// The first read positions whose percent reaches the early and the late
// estimate threshold (UINT64_MAX while the input length is unknown), for a
// caller that runs records ahead of the screen and must stop at exactly
// those records.
void estimatePositions(const ProgressState& state, uint64_t& early, uint64_t& late);
// After a failed write: the counts as they stand (those of the records the
// output holds, fewer than the screen may show), then the cursor below the
// frame, where the message goes.  Returns 0 or exitClock.
int showCountsAfterFailure(ProgressState& state, const RunCounters& counters,
                           const RunSettings& settings);
// The refresh of the last record, if no frame has shown it yet, sent at
// once: when a break signal ends the run, the screen then shows the counts
// of the records that the output holds.  Returns 0 or exitClock.
int drawPendingProgress(ProgressState& state, const RunCounters& counters,
                        const RunSettings& settings);
// The full bar in display mode, the four summary lines in stealth mode.
// Returns 0 or exitClock.
int showRunEnd(ProgressState& state, const RunCounters& counters, const RunSettings& settings,
               unsigned char savedTextAttribute);
