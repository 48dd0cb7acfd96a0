// The record caps (-n, --skip-head).

#include "pipeline/record_caps.h"

#include <algorithm>

// Subtracts what the run has already counted from both limits, stopping at zero so that the
// unsigned differences never wrap.
RecordCaps capsLeft(const RunSettings& s, const RunCounters& counters, uint64_t heldBack) {
    RecordCaps caps;
    if (s.recordLimitOn && s.recordLimit >= 0) {
        const uint64_t limit = static_cast<uint64_t>(s.recordLimit);
        const uint64_t taken = counters.inputCount + heldBack;
        // Limit 10, 7 counted, 2 held back: 1 left.
        caps.records = limit > taken ? limit - taken : 0;
    }
    const uint64_t head = static_cast<uint64_t>(std::max<int64_t>(s.skipHead, 0));
    caps.skips = head > counters.skippedCount ? head - counters.skippedCount : 0;
    return caps;
}
