// Prints what updateProgress costs per record: with the paced refresh as the
// record loop calls it, and with a frame drawn for every record, as a
// refresh drawn in full would cost.  The screen memory is drawn as on a
// terminal; nothing is sent anywhere.
//
//   progress_timing [records]

#include "console/console.h"
#include "progress/progress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int64_t fastClockNow = 0;
// A clock that moves a full frame on at every reading: every check draws.
int64_t everyCheckDraws() {
    return fastClockNow += frameIntervalMs;
}

double nanosecondsPerRecord(MillisecondClock clock, uint64_t records, bool perRecordCheck) {
    ProgressState state;
    state.clock = clock;
    RunSettings settings;
    RunCounters counters;
    drawProgressFrame(state, static_cast<int64_t>(records) * 100);
    auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 1; i <= records; ++i) {
        ++counters.inputCount;
        counters.outputCount += i & 1;
        if (perRecordCheck) state.recordsUntilCheck = 1;
        if (updateProgress(state, i * 100, counters, settings)) return -1;
    }
    showRunEnd(state, counters, settings, 0x07);
    auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count() /
           static_cast<double>(records);
}

// The same loop around a call that does nothing, for comparison.
__attribute__((noinline)) int noRefresh(ProgressState& state, uint64_t position,
                                        const RunCounters& counters, const RunSettings&) {
    state.position = position + counters.badCount;
    asm volatile("" ::: "memory");
    return 0;
}

double nanosecondsPerEmptyRecord(uint64_t records) {
    ProgressState state;
    RunSettings settings;
    RunCounters counters;
    auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 1; i <= records; ++i) {
        ++counters.inputCount;
        counters.outputCount += i & 1;
        if (noRefresh(state, i * 100, counters, settings)) return -1;
    }
    auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count() /
           static_cast<double>(records);
}

} // namespace

int main(int argc, char** argv) {
    uint64_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000000;
    std::string out, err;
    captureConsole(&out, &err);
    double empty = nanosecondsPerEmptyRecord(records);
    double paced = nanosecondsPerRecord(processMilliseconds, records, false);
    double checked = nanosecondsPerRecord(processMilliseconds, records / 10, true);
    double drawn = nanosecondsPerRecord(everyCheckDraws, records / 100, true);
    captureConsole(nullptr, nullptr);
    std::printf("records: %llu\n", static_cast<unsigned long long>(records));
    std::printf("loop alone:               %8.2f ns/record\n", empty);
    std::printf("paced refresh:            %8.2f ns/record\n", paced);
    std::printf("clock read every record:  %8.2f ns/record\n", checked);
    std::printf("refresh drawn per record: %8.2f ns/record\n", drawn);
    return 0;
}
