#include "reference/take_record.h"

#include "fields/engine_reference.h"

FieldCheck takeRecord(FieldEngine& engine, const Record& record, const RunSettings& settings,
                      RunCounters& counters, std::size_t readable) {
    OutputFile& output = engine.output;
    if (engine.plan.referenceOnly || output.failed)
        return takeRecordByReference(engine, record, settings, counters);
    OutputSpace space{output.buffer.data() + output.used,
                      output.buffer.data() + output.buffer.size()};
    const FieldCheck check =
        assembleRecord(engine.scratch, record, settings, counters, space, readable);
    if (check == FieldCheck::noRoom)
        return takeRecordByReference(engine, record, settings, counters);
    output.used = static_cast<std::size_t>(space.to - output.buffer.data());
    return check;
}

FieldCheck takeRecordByReference(FieldEngine& engine, const Record& record,
                                 const RunSettings& settings, RunCounters& counters) {
    OutputRec& output = engine.scratch.outputRec;
    if (!roomFor(output.bytes, assemblyRoom(engine.plan, record.length)))
        return FieldCheck::noOutputMemory;
    char* const base = output.bytes.data();
    char* to = base;
    const uint64_t counted = counters.outputCount;
    if (FieldCheck check =
            assembleByReference(engine.plan, engine.scratch, record, settings, counters, to);
        check != FieldCheck::ok)
        return check;
    output.outputLength = static_cast<std::size_t>(to - base);
    if (counters.outputCount == counted) return FieldCheck::ok; // not selected
    if (writeOutputRecord(engine.output, base, output.outputLength, false)) {
        --counters.outputCount; // a record that did not reach the file is not counted
        return FieldCheck::writeFailed;
    }
    return FieldCheck::ok;
}
