/*
 * Assembles a record directly into the free tail of the buffer, falling back on a separately
 * assembled copy when the plan demands it, the output has already failed, or that tail is too
 * small.
 */
#include "reference/take_record.h"

#include "fields/engine_reference.h"

#include <algorithm>

FieldCheck takeRecord(FieldEngine& engine, BufferedOutput& out, const Record& record,
                      const RunSettings& settings, RunCounters& counters, std::size_t readable) {
    if (engine.plan.referenceOnly || engine.output.failed)
        return takeRecordByReference(engine, out, record, settings, counters);
    OutputSpace space{out.buffer.data() + out.used, out.buffer.data() + out.buffer.size()};
    const FieldCheck check =
        assembleRecord(engine.scratch, record, settings, counters, space, readable);
    // out.used has not moved yet, so the second attempt starts afresh and may flush the buffer to
    // gain room.
    if (check == FieldCheck::noRoom)
        return takeRecordByReference(engine, out, record, settings, counters);
    out.used = static_cast<std::size_t>(space.to - out.buffer.data());
    return check;
}

FieldCheck takeRecordByReference(FieldEngine& engine, BufferedOutput& out, const Record& record,
                                 const RunSettings& settings, RunCounters& counters) {
    // Kept between calls, so its room is reused. A fixedOutputBound of 10 gives 64 bytes at first,
    // one of 100000 gives 65536.
    std::vector<char>& bytes = out.record;
    // The first record takes the room the fixed-length fields need, within
    // bounds; a longer one makes it grow.
    if (bytes.empty())
        bytes.resize(std::clamp<std::size_t>(engine.plan.fixedOutputBound, 64, 1 << 16));
    if (!roomFor(bytes, assemblyRoom(engine.plan, record.length)))
        return FieldCheck::noOutputMemory;
    // Taken only after roomFor, which may move the bytes.
    char* const base = bytes.data();
    char* to = base;
    // An unchanged count after an ok assembly is how a record that was not selected is recognised.
    const uint64_t counted = counters.outputCount;
    if (FieldCheck check =
            assembleByReference(engine.plan, engine.scratch, record, settings, counters, to);
        check != FieldCheck::ok)
        return check;
    if (counters.outputCount == counted) return FieldCheck::ok; // not selected
    if (writeOutputRecord(out, engine.output, base, static_cast<std::size_t>(to - base))) {
        --counters.outputCount; // a record that did not reach the file is not counted
        return FieldCheck::writeFailed;
    }
    return FieldCheck::ok;
}
