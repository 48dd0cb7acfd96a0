#pragma once
// The record caps: -n takes at most so many records, --skip-head passes
// over the first ones.  The reader gives each block the caps left when it
// hands the block out; a lane counts its records against them; retiring
// checks them again, since blocks are run before the blocks ahead of them
// are counted.

#include "common/settings.h"

#include <cstdint>

struct RecordCaps {
    uint64_t records = UINT64_MAX; // records to take at most
    uint64_t skips = 0;            // records to pass over first (--skip-head)
};

// The caps left after `counters`, with `heldBack` records taken but held
// back (--skip-tail), which come before the next block's.
RecordCaps capsLeft(const RunSettings& settings, const RunCounters& counters, uint64_t heldBack);

// Whether a block that took `records` and passed over `skipped` under
// older caps took more than `left` allows (it can only have passed over
// too many: the records left to pass over only fall as blocks retire).
inline bool outrunsCaps(uint64_t records, uint64_t skipped, const RecordCaps& left) {
    return records > left.records || skipped > left.skips;
}
