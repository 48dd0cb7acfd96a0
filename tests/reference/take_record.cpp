#include "reference/take_record.h"

#include "fields/engine_reference.h"

FieldCheck takeRecord(FieldEngine& engine, const Record& record, const RunSettings& settings,
                      RunCounters& counters, std::size_t readable) {
    OutputFile& output = engine.output;
    if (engine.referenceOnly || output.failed ||
        recordOutputRoom(engine, record.length) + assemblySlack >
            output.buffer.size() - output.used)
        return takeRecordByReference(engine, record, settings, counters);
    char* to = output.buffer.data() + output.used;
    const FieldCheck check = assembleRecord(engine, record, settings, counters, to, readable);
    output.used = static_cast<std::size_t>(to - output.buffer.data());
    return check;
}

FieldCheck takeRecordByReference(FieldEngine& engine, const Record& record,
                                 const RunSettings& settings, RunCounters& counters) {
    OutputRec& output = engine.outputRec;
    if (!roomFor(output.bytes, recordOutputRoom(engine, record.length) + assemblySlack))
        return FieldCheck::noOutputMemory;
    char* const base = output.bytes.data();
    char* to = base;
    const uint64_t counted = counters.outputCount;
    if (FieldCheck check = assembleByReference(engine, record, settings, counters, to);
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
