#include "common/banner.h"
#include "console/console.h"
#include "progress/progress.h"
#include "sys/signals.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// A clock the tests set.  Every reading answers `now` and then moves it on by
// `step`; the reading numbered `failAt` (from 1) answers -1.
int64_t fakeNow = 0;
int64_t fakeStep = 0;
int fakeReads = 0;
int failAt = -1;

int64_t fakeClock() {
    ++fakeReads;
    if (fakeReads == failAt) return -1;
    int64_t now = fakeNow;
    fakeNow += fakeStep;
    return now;
}

constexpr unsigned char textAttribute = 0x17; // white on blue
constexpr unsigned char barAttribute = 0x1E;  // yellow on the same blue

// The progress screen as drawn on a clear screen, one string per row from
// row 1; in rows 8 to 18 the letters stand for the frame characters.
const char* const framePicture[] = {
    "",
    "", // banner, checked apart
    "", // banner, checked apart
    "",
    "",
    "PLEASE WAIT........",
    "             0%                                              100%",
    "             A=====T====T====T====T====T====T====T====T====T====B",
    "             |                                                  |",
    "             L=====t====t====t====t====t====t====t====t====t====R",
    "             |                                                  |",
    "             L==================================================R",
    "             |                                                  |",
    "             L==================================================R",
    "             |                                                  |",
    "             |                                                  |",
    "             |                                                  |",
    "             C==================================================D",
};

unsigned char frameByte(char letter) {
    switch (letter) {
    case 'A':
        return 0xC9;
    case 'B':
        return 0xBB;
    case 'C':
        return 0xC8;
    case 'D':
        return 0xBC;
    case 'L':
        return 0xCC;
    case 'R':
        return 0xB9;
    case 'T':
        return 0xD1;
    case 't':
        return 0xCF;
    case '=':
        return 0xCD;
    case '|':
        return 0xBA;
    default:
        return static_cast<unsigned char>(letter);
    }
}

// Columns 15 to 64 of a row: the inside of the frame.
std::string inside(int row) {
    std::string text;
    for (int column = 15; column <= 64; ++column)
        text += static_cast<char>(screenCellAt(column, row).character);
    return text;
}

std::string padded(const std::string& text) {
    return text + std::string(50 - text.size(), ' ');
}

// The number of bar cells on row 9, and whether they and the rest of the
// bar row carry the right attributes.
int barCells() {
    int cells = 0;
    while (cells < 50 && screenCellAt(15 + cells, 9).character == 0xDB)
        ++cells;
    for (int column = 15; column <= 64; ++column) {
        ScreenCell cell = screenCellAt(column, 9);
        bool inBar = column < 15 + cells;
        EXPECT_EQ(cell.character, inBar ? 0xDB : ' ') << "column " << column;
        EXPECT_EQ(cell.attribute, inBar ? barAttribute : textAttribute) << "column " << column;
    }
    return cells;
}

bool screenShows(const std::string& text) {
    for (int row = 1; row <= screenRows; ++row)
        if (screenRowText(row).find(text) != std::string::npos) return true;
    return false;
}

class Progress : public ::testing::Test {
  protected:
    std::string out, err;
    ProgressState state;
    RunSettings settings;
    RunCounters counters;

    void SetUp() override {
        fakeNow = 0;
        fakeStep = 0;
        fakeReads = 0;
        failAt = -1;
        captureConsole(&out, &err);
        setAttribute(textAttribute);
        state.clock = fakeClock;
    }
    void TearDown() override { captureConsole(nullptr, nullptr); }

    // One record: counts it and refreshes at `position`.
    int record(uint64_t position, bool written = true) {
        ++counters.inputCount;
        if (written) ++counters.outputCount;
        return updateProgress(state, position, counters, settings);
    }
};

TEST_F(Progress, FrameIsDrawnCellByCell) {
    drawProgressFrame(state, 12345);
    EXPECT_EQ(state.inputLength, 12345);

    std::string_view banner = bannerText;
    std::string bannerRows[2] = {std::string(banner.substr(0, banner.find('\n'))),
                                 std::string(banner.substr(banner.find('\n') + 1))};
    bannerRows[1].pop_back(); // its line end
    for (int row = 1; row <= screenRows; ++row) {
        std::string expected;
        if (row == 2 || row == 3) {
            expected = bannerRows[row - 2];
        } else if (row < 8) {
            expected = framePicture[row - 1];
        } else if (row <= 18) {
            for (char letter : std::string(framePicture[row - 1]))
                expected += frameByte(letter);
        }
        for (int column = 1; column <= screenColumns; ++column) {
            ScreenCell cell = screenCellAt(column, row);
            unsigned char want =
                column <= static_cast<int>(expected.size()) ? expected[column - 1] : ' ';
            ASSERT_EQ(cell.character, want) << "column " << column << ", row " << row;
            ASSERT_EQ(cell.attribute, textAttribute) << "column " << column << ", row " << row;
        }
    }
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(cursorRow(), 21);
}

TEST_F(Progress, BarHasTwoPercentCellsAndMovesTheCursorOnlyWhenDrawn) {
    const struct {
        int percent;
        int cells;
    } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {50, 26}, {98, 50}, {100, 50}, {250, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE("percent " + std::to_string(c.percent));
        captureConsole(&out, &err);
        setAttribute(textAttribute);
        drawProgressFrame(state, 1000);
        moveCursor(30, 5);
        drawProgressBar(c.percent);
        setAttribute(textAttribute);
        EXPECT_EQ(barCells(), c.cells);
        EXPECT_EQ(screenCellAt(14, 9).character, 0xBA);
        EXPECT_EQ(screenCellAt(65, 9).character, 0xBA);
        EXPECT_EQ(cursorColumn(), c.cells ? 1 : 30);
        EXPECT_EQ(cursorRow(), c.cells ? 21 : 5);
    }
}

TEST_F(Progress, RefreshShowsElapsedTimeAndWideCounts) {
    drawProgressFrame(state, 1000);
    counters = {4999999999, 4294967296, 2};
    fakeNow = 125000;
    ASSERT_EQ(record(110), 0); // 11%: six cells, no estimate yet
    EXPECT_EQ(inside(11), padded("Elapsed Time     2 Min  5 Sec   "));
    EXPECT_EQ(inside(13), padded(""));
    EXPECT_EQ(inside(15), padded("Number of input record(s)     5000000000"));
    EXPECT_EQ(inside(16), padded("Number of output record(s)    4294967297"));
    EXPECT_EQ(inside(17), padded("Number of BAD record(s)       2"));
    EXPECT_EQ(screenCellAt(20, 15).attribute, textAttribute);
    EXPECT_EQ(barCells(), 6);
    EXPECT_EQ(cursorColumn(), 15 + 31);
    EXPECT_EQ(cursorRow(), 17);

    // Later frames: under a second, and an hour.
    const struct {
        int64_t ms;
        const char* line;
    } times[] = {{125999, "Elapsed Time     2 Min  5 Sec   "},
                 {3600000, "Elapsed Time     60 Min  0 Sec   "},
                 {3660999, "Elapsed Time     61 Min  0 Sec   "}};
    for (const auto& t : times) {
        fakeNow = t.ms;
        // Enough records for the pacing to look at the clock again.
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(record(110), 0);
        EXPECT_EQ(inside(11), padded(t.line));
    }
}

TEST_F(Progress, FirstRecordUnderASecondShowsZeroTime) {
    drawProgressFrame(state, 1000);
    fakeNow = 999;
    ASSERT_EQ(record(10), 0);
    EXPECT_EQ(inside(11), padded("Elapsed Time     0 Min  0 Sec   "));
    EXPECT_EQ(barCells(), 0);
}

// An input of 10000 bytes read in records of 125 bytes: record i leaves the
// position at 1.25 * i percent.  The clock goes on one millisecond a
// record from 80 seconds, so most records fall between frames.
TEST_F(Progress, EstimatesAreTakenAtTheRecordsThatPassTheThresholds) {
    drawProgressFrame(state, 10000);
    for (int i = 1; i <= 80; ++i) {
        fakeNow = 80000 + i;
        ASSERT_EQ(record(static_cast<uint64_t>(i) * 125), 0);
        if (i == 9) {
            EXPECT_EQ(inside(13), padded(""));
        }
        if (i == 10) { // 12.5%: 80 s * 100 / 12.5 = 640 s
            EXPECT_EQ(inside(13), padded("Estimated Time   10 Min  40 Sec   "));
            EXPECT_EQ(state.earlyEstimateShown, 1);
            EXPECT_EQ(state.lateEstimateShown, 0);
        }
        if (i == 52) {
            EXPECT_EQ(state.lateEstimateShown, 0);
        }
        if (i == 53) { // 66.25%: 80 s * 100 / 66.25 = 120.75 s, rounded to 121 s
            // The shorter late text leaves nothing of the early one behind.
            EXPECT_EQ(inside(13), padded("Estimated Time   2 Min  1 Sec"));
        }
    }
    EXPECT_EQ(state.lateEstimateShown, 1);

    // The last record's refresh had no frame of its own: the end shows it.
    ASSERT_EQ(showRunEnd(state, counters, settings, textAttribute), 0);
    EXPECT_EQ(inside(11), padded("Elapsed Time     1 Min  20 Sec   "));
    EXPECT_EQ(inside(13), padded("Estimated Time   2 Min  1 Sec"));
    EXPECT_EQ(inside(15), padded("Number of input record(s)     80"));
    EXPECT_EQ(inside(16), padded("Number of output record(s)    80"));
    EXPECT_EQ(inside(17), padded("Number of BAD record(s)       0"));
    EXPECT_EQ(barCells(), 50);
    EXPECT_EQ(cursorColumn(), 20);
    EXPECT_EQ(cursorRow(), 20);
}

// Records that end just short of each threshold and exactly on it, on an
// input of 10000 bytes, 80 seconds into the run: each estimate comes at the
// record that reaches its threshold, not at one before it.
TEST_F(Progress, EstimatesWaitForTheExactThresholds) {
    drawProgressFrame(state, 10000);
    fakeNow = 80000; // the clock stands still: only the estimates draw frames
    const std::string early = "Estimated Time   10 Min  40 Sec   "; // 80 s * 100 / 12.5
    const std::string late = "Estimated Time   2 Min  2 Sec";       // 80 s * 100 / 65.5
    const std::pair<uint64_t, std::string> records[] = {
        {400, ""},     {1200, ""},    {1220, ""},    {1249, ""},   {1250, early}, {3000, early},
        {6500, early}, {6520, early}, {6549, early}, {6550, late}, {8000, late},
    };
    for (const auto& [position, shown] : records) {
        ASSERT_EQ(record(position), 0);
        EXPECT_EQ(inside(13), padded(shown)) << "after the record ending at " << position;
    }
}

TEST_F(Progress, OneRecordPassingBothThresholdsShowsBothLateLast) {
    drawProgressFrame(state, 1000);
    fakeNow = 70000;
    fakeStep = 1000; // each reading a second later
    ASSERT_EQ(record(700), 0);
    // Readings: 70 s for the elapsed time, 71 s for the early estimate
    // (101 s at 70%), 72 s for the late one (102.86 s, so 103 s).
    EXPECT_EQ(fakeReads, 3);
    EXPECT_EQ(state.earlyEstimateShown, 1);
    EXPECT_EQ(state.lateEstimateShown, 1);
    EXPECT_EQ(inside(11), padded("Elapsed Time     1 Min  10 Sec   "));
    EXPECT_EQ(inside(13), padded("Estimated Time   1 Min  43 Sec"));
    EXPECT_EQ(cursorColumn(), 15 + 30);
    EXPECT_EQ(cursorRow(), 13);
    EXPECT_EQ(barCells(), 36); // 70%: half 35, columns 15 to 50
}

// The estimates scale the milliseconds, not whole seconds: a run that
// passes a threshold within its first second shows a true estimate.
TEST_F(Progress, EstimatesComeFromTheMillisecondClockRoundedToSeconds) {
    const struct {
        int64_t ms;
        uint64_t position; // of 1000 bytes
        const char* row13;
    } cases[] = {
        {300, 125, "Estimated Time   0 Min  2 Sec   "},   // 2400 ms
        {437, 125, "Estimated Time   0 Min  3 Sec   "},   // 3496 ms
        {438, 125, "Estimated Time   0 Min  4 Sec   "},   // 3504 ms
        {1, 125, "Estimated Time   0 Min  0 Sec   "},     // 8 ms
        {9999, 125, "Estimated Time   1 Min  20 Sec   "}, // 79992 ms
        {650, 700, "Estimated Time   0 Min  1 Sec"},      // 929 ms, the late text
        {200, 1000, "Estimated Time   0 Min  0 Sec"},     // 200 ms
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms at byte " + std::to_string(c.position));
        captureConsole(&out, &err);
        setAttribute(textAttribute);
        state = ProgressState{};
        state.clock = fakeClock;
        fakeNow = c.ms;
        drawProgressFrame(state, 1000);
        ASSERT_EQ(record(c.position), 0);
        EXPECT_EQ(inside(11),
                  padded("Elapsed Time     0 Min  " + std::to_string(c.ms / 1000) + " Sec   "));
        EXPECT_EQ(inside(13), padded(c.row13));
    }
}

TEST_F(Progress, UnknownLengthGivesNoPercentNoBarAndNoEstimate) {
    drawProgressFrame(state, 0);
    fakeStep = 40; // a frame for every record
    for (int i = 1; i <= 200; ++i)
        ASSERT_EQ(record(static_cast<uint64_t>(i) * 1000), 0);
    EXPECT_EQ(state.positionPercent, 0);
    EXPECT_EQ(barCells(), 0);
    EXPECT_EQ(inside(13), padded(""));
    EXPECT_EQ(inside(15), padded("Number of input record(s)     200"));
    EXPECT_EQ(state.earlyEstimateShown, 0);
}

TEST_F(Progress, RecordLimitDrivesTheBarButNeverTheEstimates) {
    drawProgressFrame(state, 1000);
    settings.recordLimitOn = 1;
    settings.recordLimit = 10;
    fakeStep = 40;
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(record(static_cast<uint64_t>(i) * 10), 0); // 1% of the input each
        if (i == 5) {
            EXPECT_EQ(barCells(), 26); // the count's 50%, not the position's 5%
            EXPECT_EQ(state.barPercent, 50);
        }
    }
    EXPECT_EQ(barCells(), 50);
    EXPECT_EQ(inside(13), padded(""));
    EXPECT_EQ(state.earlyEstimateShown, 0);

    // A count percent below the position's leaves the position's.
    settings.recordLimit = 1000;
    ASSERT_EQ(record(400), 0);
    EXPECT_EQ(state.barPercent, 40);
}

TEST_F(Progress, CtrlCBringsTheScreenUpToDateAtOnce) {
    drawProgressFrame(state, 1000);
    fakeNow = 5000; // the clock stands still: no further frame falls due
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(record(static_cast<uint64_t>(i) * 10), 0);
    breakSignalled = 1;
    ASSERT_EQ(record(60), 0);
    breakSignalled = 0;
    EXPECT_EQ(inside(15), padded("Number of input record(s)     6"));
}

// A window that changed its size gets a frame with the record in hand,
// without waiting for the next one due; the status line for a small
// window carries the same figures.
TEST_F(Progress, ResizedWindowGetsAFrameAtOnceWithTheStatusLine) {
    drawProgressFrame(state, 1000);
    fakeNow = 12000; // the clock stands still: no further frame falls due
    for (int i = 1; i <= 5; ++i) {
        counters.badCount += i == 5;
        ASSERT_EQ(record(static_cast<uint64_t>(i) * 50, i != 5), 0);
    }
    windowResizeSignalled = 1;
    ASSERT_EQ(record(300), 0);
    windowResizeSignalled = 0;
    EXPECT_EQ(inside(15), padded("Number of input record(s)     6"));
    EXPECT_EQ(barCells(), 16); // 30%
    EXPECT_EQ(state.shownElapsedSeconds, 12);
    EXPECT_EQ(state.shownEstimateSeconds, 80); // taken at 15%: 12 s x 100 / 15
}

TEST_F(Progress, RunEndWithoutRecordsShowsTheFullBarOnly) {
    drawProgressFrame(state, 1000);
    fakeNow = 2000;
    ASSERT_EQ(showRunEnd(state, counters, settings, textAttribute), 0);
    EXPECT_EQ(barCells(), 50);
    for (int row : {11, 13, 15, 16, 17})
        EXPECT_EQ(inside(row), padded("")) << "row " << row;
    EXPECT_EQ(cursorColumn(), 20);
    EXPECT_EQ(cursorRow(), 20);
}

TEST_F(Progress, StealthSummaryText) {
    settings.showProgress = 0;
    counters = {3, 2, 4294967297};
    fakeNow = 125000;
    ASSERT_EQ(showRunEnd(state, counters, settings, textAttribute), 0);
    EXPECT_EQ(out, "# of Input record(s)         --->  3\n"
                   "# of output record(s)        --->  2\n"
                   "# of BAD record(s)           --->  4294967297\n"
                   "Elapsed Time                 --->  2 Minute(s) and 5 Second(s)\n");
    EXPECT_EQ(err, "");
}

TEST_F(Progress, ClockFailureInStealthSummaryComesAfterTheCounts) {
    settings.showProgress = 0;
    failAt = 1;
    EXPECT_EQ(showRunEnd(state, counters, settings, textAttribute), exitClock);
    EXPECT_EQ(out, "# of Input record(s)         --->  0\n"
                   "# of output record(s)        --->  0\n"
                   "# of BAD record(s)           --->  0\n"
                   "Processor time not available ! \n");
}

TEST_F(Progress, ClockFailureAtAnyReadingOfARefresh) {
    // A record that passes both thresholds reads the clock three times: for
    // the elapsed time and for each estimate.
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE("reading " + std::to_string(failing));
        captureConsole(&out, &err);
        setAttribute(textAttribute);
        state = ProgressState{};
        state.clock = fakeClock;
        fakeReads = 0;
        failAt = failing;
        drawProgressFrame(state, 1000);
        EXPECT_EQ(record(700), exitClock);
        EXPECT_TRUE(screenShows("Processor time not available !"));
        if (failing == 1) {
            // After the bar, before any text: the message lands below the frame.
            EXPECT_EQ(barCells(), 36);
            EXPECT_EQ(screenRowText(21), "Processor time not available !");
            EXPECT_EQ(inside(11), padded(""));
        }
    }
}

TEST_F(Progress, ClockFailureBetweenFramesAndAtTheEnd) {
    drawProgressFrame(state, 1000);
    fakeNow = 1000;
    failAt = 2;
    ASSERT_EQ(record(10), 0); // the first frame
    int code = 0;
    for (int i = 0; i < 8 && code == 0; ++i)
        code = record(10);
    EXPECT_EQ(code, exitClock);
    EXPECT_TRUE(screenShows("Processor time not available !"));

    // At the end, the last record's refresh needs the clock too.
    captureConsole(&out, &err);
    setAttribute(textAttribute);
    state = ProgressState{};
    state.clock = fakeClock;
    failAt = -1;
    drawProgressFrame(state, 1000);
    fakeNow = 5000; // standing still: only the first record gets a frame
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(record(10), 0);
    ASSERT_TRUE(state.refreshPending);
    failAt = fakeReads + 1;
    EXPECT_EQ(showRunEnd(state, counters, settings, textAttribute), exitClock);
    EXPECT_TRUE(screenShows("Processor time not available !"));
}

TEST(ProgressTime, SplitMinutes) {
    const struct {
        int64_t seconds, minutes, rest;
    } cases[] = {{0, 0, 0}, {59, 0, 59}, {60, 1, 0}, {125, 2, 5}, {86400, 1440, 0}};
    for (const auto& c : cases) {
        Minutes m = splitMinutes(c.seconds);
        EXPECT_EQ(m.minutes, c.minutes) << c.seconds;
        EXPECT_EQ(m.seconds, c.rest) << c.seconds;
    }
}

TEST(ProgressTime, ElapsedSecondsFromTheClock) {
    ProgressState state;
    state.clock = fakeClock;
    failAt = -1;
    fakeStep = 0;
    const struct {
        int64_t ms, seconds;
    } cases[] = {{0, 0}, {999, 0}, {1000, 1}, {125999, 125}, {5000000000000, 5000000000}};
    for (const auto& c : cases) {
        fakeNow = c.ms;
        EXPECT_EQ(readElapsedSeconds(state), c.seconds) << c.ms;
    }
    fakeReads = 0;
    failAt = 1;
    EXPECT_EQ(readElapsedSeconds(state), -1);
    failAt = -1;
}

TEST(ProgressTime, ProgramClockCountsFromStart) {
    int64_t first = processMilliseconds();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 3600000); // counted from the start, not from any calendar date
    struct timespec pause {
        0, 20000000
    };
    nanosleep(&pause, nullptr);
    EXPECT_GE(processMilliseconds(), first + 20);
}

} // namespace
