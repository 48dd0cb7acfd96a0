#include "progress/progress.h"

#include "common/banner.h"
#include "console/console.h"
#include "sys/signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>

namespace {

// The moment the program started, taken before main runs.
struct timespec startTime {};
const bool startTimeKnown = clock_gettime(CLOCK_MONOTONIC, &startTime) == 0;

constexpr float earlyEstimatePercent = 12.5f;
constexpr float lateEstimatePercent = 65.5f;
constexpr float noEstimatePercent = std::numeric_limits<float>::infinity();

// Frame pacing: the clock is checked every recordsPerCheck records, aiming
// at one check every few milliseconds, so that a frame is drawn no later
// than a few milliseconds after it is due.
constexpr int64_t maxRecordsPerCheck = int64_t(1) << 20;
constexpr int64_t checkTooSoonMs = 2;
constexpr int64_t checkTooLateMs = 8;
constexpr int64_t checkAimMs = 4;

// Screen places of the progress screen, as (column, row).
constexpr int barRow = 9;
constexpr int innerFirstColumn = 15;
constexpr int innerLastColumn = 64;
constexpr int elapsedRow = 11;
constexpr int estimateRow = 13;
constexpr int inputCountRow = 15;
constexpr int outputCountRow = 16;
constexpr int badCountRow = 17;
constexpr int belowFrameColumn = 1;
constexpr int belowFrameRow = 21;

// The display's one-line form, for a small terminal window:
// "37%  in 1200  out 1176  BAD 24  time 0:12  est. 0:35".  The percent is
// the bar's, left out where the bar has nothing to follow; the estimate
// comes once the screen shows one.
void setProgressStatus(const ProgressState& state, const RunCounters& counters,
                       const RunSettings& settings, int32_t barPercent) {
    char line[200];
    int length = 0;
    auto add = [&](const char* format, auto... values) {
        int n = std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), format,
                              values...);
        if (n > 0) length = std::min<int>(length + n, sizeof line - 1);
    };
    if (state.inputLength > 0 || settings.recordLimitOn)
        add("%d%%  ", static_cast<int>(std::min<int32_t>(barPercent, 100)));
    add("in %llu  out %llu  BAD %llu", static_cast<unsigned long long>(counters.inputCount),
        static_cast<unsigned long long>(counters.outputCount),
        static_cast<unsigned long long>(counters.badCount));
    Minutes elapsed = splitMinutes(state.shownElapsedSeconds);
    add("  time %lld:%02lld", static_cast<long long>(elapsed.minutes),
        static_cast<long long>(elapsed.seconds));
    if (state.shownEstimateSeconds >= 0) {
        Minutes estimate = splitMinutes(state.shownEstimateSeconds);
        add("  est. %lld:%02lld", static_cast<long long>(estimate.minutes),
            static_cast<long long>(estimate.seconds));
    }
    setStatusLine(std::string_view(line, static_cast<std::size_t>(length)));
}

int clockFailed() {
    consoleWrite("Processor time not available ! \n");
    return exitClock;
}

float percentOf(uint64_t part, uint64_t whole) {
    return static_cast<float>(static_cast<double>(part) / static_cast<double>(whole) * 100.0);
}

// The whole part of a percent, kept within what the bar can use.
int32_t wholePercent(float percent) {
    if (!(percent > 0)) return 0;
    if (percent >= 1000.0f) return 1000;
    return static_cast<int32_t>(percent);
}

// One line of the frame: 13 blanks, the left edge, 50 inner cells with a tick
// every fifth column from column 20 to column 60, the right edge.
std::string frameLine(unsigned char left, unsigned char fill, unsigned char tick,
                      unsigned char right) {
    std::string line(13, ' ');
    line += static_cast<char>(left);
    for (int column = innerFirstColumn; column <= innerLastColumn; ++column) {
        bool isTick = column % 5 == 0 && column >= 20 && column <= 60;
        line += static_cast<char>(isTick ? tick : fill);
    }
    line += static_cast<char>(right);
    line += '\n';
    return line;
}

std::string frameText() {
    const std::string sides = frameLine(0xBA, ' ', ' ', 0xBA);
    const std::string divider = frameLine(0xCC, 0xCD, 0xCD, 0xB9);
    std::string text = "\n";
    text += bannerText;
    text += "\n\n";
    text += "PLEASE WAIT........\n";
    text += std::string(13, ' ') + "0%" + std::string(46, ' ') + "100%\n";
    text += frameLine(0xC9, 0xCD, 0xD1, 0xBB); // row 8: top border with ticks
    text += sides;                             // row 9: the bar
    text += frameLine(0xCC, 0xCD, 0xCF, 0xB9); // row 10: scale divider
    text += sides;                             // row 11: elapsed time
    text += divider;                           // row 12
    text += sides;                             // row 13: estimated time
    text += divider;                           // row 14
    text += sides;                             // rows 15-17: the counts
    text += sides;
    text += sides;
    text += frameLine(0xC8, 0xCD, 0xCD, 0xBC); // row 18: bottom border
    text += "\n\n";
    return text;
}

// The estimated total time: the time so far scaled up to the whole input,
// elapsed milliseconds x 100 / percent, shown rounded to whole seconds.  Two
// mends of the estimate's old arithmetic: it scales by the percent actually
// reached, where the old one multiplied by fixed factors (19 at the early
// threshold, 2 at the late one) that fit neither threshold; and it scales the
// milliseconds, where the old one scaled whole seconds, so that a run that
// reached a threshold within its first second showed an estimate of 0.
int64_t estimatedTotalSeconds(int64_t elapsedMs, float positionPercent) {
    return std::llround(static_cast<double>(elapsedMs) * 100.0 / positionPercent / 1000.0);
}

float positionPercentOf(const ProgressState& state, uint64_t position) {
    if (state.inputLength <= 0) return 0;
    return percentOf(position, static_cast<uint64_t>(state.inputLength));
}

// Finds the first read position whose percent reaches the threshold still to
// come, so that a record needs only a compare to know whether it brings an
// estimate.  The percent never falls as the position grows.
uint64_t firstPositionReaching(const ProgressState& state, float threshold) {
    if (state.inputLength <= 0 || threshold == noEstimatePercent) return UINT64_MAX;
    uint64_t low = 0, high = static_cast<uint64_t>(state.inputLength); // 100% at high
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        if (positionPercentOf(state, middle) >= threshold)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void setNextEstimate(ProgressState& state) {
    float threshold = !state.earlyEstimateShown  ? earlyEstimatePercent
                      : !state.lateEstimateShown ? lateEstimatePercent
                                                 : noEstimatePercent;
    state.nextEstimatePosition = firstPositionReaching(state, threshold);
}

// Draws the whole refresh of the last record into the screen memory, in the
// order the screen has always been drawn: bar, elapsed time, counts, then
// the estimates that are due.  `elapsedMs` is the clock reading for the
// elapsed time, taken by the caller.
int drawRefresh(ProgressState& state, const RunCounters& counters, const RunSettings& settings,
                int64_t elapsedMs) {
    state.positionPercent = positionPercentOf(state, state.position);
    state.barPercent = wholePercent(state.positionPercent);
    if (settings.recordLimitOn && settings.recordLimit > 0) {
        int32_t countPercent = wholePercent(
            percentOf(counters.inputCount, static_cast<uint64_t>(settings.recordLimit)));
        if (countPercent > state.barPercent) state.barPercent = countPercent;
    }
    drawProgressBar(state.barPercent);
    setAttribute(state.savedTextAttribute);

    if (elapsedMs < 0) return clockFailed();
    state.lastFrameMs = elapsedMs;
    state.refreshPending = false;
    state.shownElapsedSeconds = elapsedMs / 1000;
    Minutes elapsed = splitMinutes(state.shownElapsedSeconds);
    moveCursor(innerFirstColumn, elapsedRow);
    consolePrint("Elapsed Time     %lld Min  %lld Sec   ", static_cast<long long>(elapsed.minutes),
                 static_cast<long long>(elapsed.seconds));

    moveCursor(innerFirstColumn, inputCountRow);
    consolePrint("Number of input record(s)     %llu",
                 static_cast<unsigned long long>(counters.inputCount));
    moveCursor(innerFirstColumn, outputCountRow);
    consolePrint("Number of output record(s)    %llu",
                 static_cast<unsigned long long>(counters.outputCount));
    moveCursor(innerFirstColumn, badCountRow);
    consolePrint("Number of BAD record(s)       %llu",
                 static_cast<unsigned long long>(counters.badCount));

    if (state.positionPercent >= earlyEstimatePercent && !state.earlyEstimateShown) {
        int64_t ms = state.clock();
        if (ms < 0) return clockFailed();
        state.shownEstimateSeconds = estimatedTotalSeconds(ms, state.positionPercent);
        Minutes estimate = splitMinutes(state.shownEstimateSeconds);
        moveCursor(innerFirstColumn, estimateRow);
        consolePrint("Estimated Time   %lld Min  %lld Sec   ",
                     static_cast<long long>(estimate.minutes),
                     static_cast<long long>(estimate.seconds));
        state.earlyEstimateShown = 1;
    }
    if (state.positionPercent >= lateEstimatePercent && !state.lateEstimateShown) {
        int64_t ms = state.clock();
        if (ms < 0) return clockFailed();
        state.shownEstimateSeconds = estimatedTotalSeconds(ms, state.positionPercent);
        Minutes estimate = splitMinutes(state.shownEstimateSeconds);
        // The early text is longer by its trailing blanks and may be longer
        // by its digits: blank it first, so that no tail of it stays behind
        // the shorter late text.
        moveCursor(innerFirstColumn, estimateRow);
        consoleWrite(std::string(innerLastColumn - innerFirstColumn + 1, ' '));
        moveCursor(innerFirstColumn, estimateRow);
        consolePrint("Estimated Time   %lld Min  %lld Sec",
                     static_cast<long long>(estimate.minutes),
                     static_cast<long long>(estimate.seconds));
        state.lateEstimateShown = 1;
    }
    setNextEstimate(state);
    setProgressStatus(state, counters, settings, state.barPercent);
    return 0;
}

// The pacing check, every recordsPerCheck records: adapt the number of
// records to the time they took.
void adaptPacing(ProgressState& state, int64_t nowMs) {
    if (state.lastCheckMs >= 0 && nowMs >= state.lastCheckMs) {
        int64_t interval = nowMs - state.lastCheckMs;
        if (interval <= checkTooSoonMs) {
            state.recordsPerCheck = std::min(state.recordsPerCheck * 2, maxRecordsPerCheck);
        } else if (interval > checkTooLateMs) {
            state.recordsPerCheck =
                std::max<int64_t>(1, state.recordsPerCheck * checkAimMs / interval);
        }
    }
    state.lastCheckMs = nowMs;
    state.recordsUntilCheck = state.recordsPerCheck;
}

// Everything but the plain record between frames.
int refreshSlowly(ProgressState& state, const RunCounters& counters, const RunSettings& settings) {
    if (state.position >= state.nextEstimatePosition || breakPending() || windowResizePending()) {
        // An estimate is taken at exactly this record; when Ctrl-C has
        // come, the run is about to end with the screen as it is now; and a
        // window that changed its size is painted anew at once.
        int64_t nowMs = state.clock();
        if (nowMs >= 0 && state.recordsUntilCheck <= 0) adaptPacing(state, nowMs);
        if (int code = drawRefresh(state, counters, settings, nowMs)) return code;
        consoleFlush();
        return 0;
    }
    int64_t nowMs = state.clock();
    if (nowMs >= 0) adaptPacing(state, nowMs);
    if (nowMs < 0 || state.lastFrameMs < 0 || nowMs - state.lastFrameMs >= frameIntervalMs) {
        if (int code = drawRefresh(state, counters, settings, nowMs)) return code;
        consoleFlush();
    }
    return 0;
}

} // namespace

int64_t processMilliseconds() {
    struct timespec now {};
    if (!startTimeKnown || clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
    return (static_cast<int64_t>(now.tv_sec) - startTime.tv_sec) * 1000 +
           (static_cast<int64_t>(now.tv_nsec) - startTime.tv_nsec) / 1000000;
}

Minutes splitMinutes(int64_t seconds) {
    if (seconds < 60) return {0, seconds};
    return {seconds / 60, seconds % 60};
}

int64_t readElapsedSeconds(const ProgressState& state) {
    int64_t ms = state.clock();
    if (ms < 0) return -1;
    return ms / 1000;
}

void drawProgressFrame(ProgressState& state, int64_t inputLength) {
    state.inputLength = inputLength > 0 ? inputLength : 0;
    state.savedTextAttribute = currentAttribute();
    setNextEstimate(state);
    clearScreen();
    consoleWriteGlyphs(frameText());
    consoleFlush();
}

void drawProgressBar(int percent) {
    int half = percent >> 1;
    if (half <= 0) return;
    setForeground(attributeYellow);
    int last = std::min(half + innerFirstColumn, innerLastColumn);
    for (int column = innerFirstColumn; column <= last; ++column) {
        moveCursor(column, barRow);
        writeDirect("\xDB");
    }
    moveCursor(belowFrameColumn, belowFrameRow);
}

int updateProgress(ProgressState& state, uint64_t position, const RunCounters& counters,
                   const RunSettings& settings) {
    state.position = position;
    state.refreshPending = true;
    if (position < state.nextEstimatePosition && --state.recordsUntilCheck > 0 && !breakPending() &&
        !windowResizePending())
        return 0;
    return refreshSlowly(state, counters, settings);
}

void estimatePositions(const ProgressState& state, uint64_t& early, uint64_t& late) {
    early = firstPositionReaching(state, earlyEstimatePercent);
    late = firstPositionReaching(state, lateEstimatePercent);
}

int drawPendingProgress(ProgressState& state, const RunCounters& counters,
                        const RunSettings& settings) {
    if (!state.refreshPending) return 0;
    if (int code = drawRefresh(state, counters, settings, state.clock())) return code;
    consoleFlush();
    return 0;
}

int showCountsAfterFailure(ProgressState& state, const RunCounters& counters,
                           const RunSettings& settings) {
    // The counts may be smaller than those shown: the rows are blanked
    // inside the frame first.
    for (int row : {inputCountRow, outputCountRow, badCountRow}) {
        moveCursor(innerFirstColumn, row);
        consoleWrite(std::string(innerLastColumn - innerFirstColumn + 1, ' '));
    }
    if (int code = drawRefresh(state, counters, settings, state.clock())) return code;
    moveCursor(belowFrameColumn, belowFrameRow);
    consoleFlush();
    return 0;
}

int showRunEnd(ProgressState& state, const RunCounters& counters, const RunSettings& settings,
               unsigned char savedTextAttribute) {
    if (settings.showProgress) {
        if (int code = drawPendingProgress(state, counters, settings)) return code;
        drawProgressBar(100);
        setProgressStatus(state, counters, settings, 100);
        setAttribute(savedTextAttribute);
        moveCursor(20, 20);
        consoleFlush();
        return 0;
    }
    consolePrint("# of Input record(s)         --->  %llu\n",
                 static_cast<unsigned long long>(counters.inputCount));
    consolePrint("# of output record(s)        --->  %llu\n",
                 static_cast<unsigned long long>(counters.outputCount));
    consolePrint("# of BAD record(s)           --->  %llu\n",
                 static_cast<unsigned long long>(counters.badCount));
    if (settings.skipHead > 0 || settings.skipTail > 0)
        consolePrint("# of skipped record(s)       --->  %llu\n",
                     static_cast<unsigned long long>(counters.skippedCount));
    if (!settings.rejectName.empty())
        consolePrint("# of rejected record(s)      --->  %llu\n",
                     static_cast<unsigned long long>(counters.rejectedCount));
    int64_t seconds = readElapsedSeconds(state);
    if (seconds < 0) return clockFailed();
    Minutes elapsed = splitMinutes(seconds);
    consolePrint("Elapsed Time                 --->  %lld Minute(s) and %lld Second(s)\n",
                 static_cast<long long>(elapsed.minutes), static_cast<long long>(elapsed.seconds));
    return 0;
}
