#pragma once
// What ended a pipeline run, as a value: the driver prints its messages and
// picks the exit code.

#include "fields/engine.h"
#include "pipeline/framing.h"

#include <cstdint>
#include <optional>
#include <string>

enum class PipelineEnd {
    completed,    // the end of the input, -n, a record starting with NUL
    recordFailed, // a record's data check or memory: `check`
    readFailed,   // `error`
    writeFailed,  // `error`; the output ends after the last whole record written
    noMemory,     // a line longer than any slot can grow to
    controlBreak, // a break became pending (Ctrl-C, or a signal that ends the run)
    clockFailed,  // the progress display could not read the clock
    badFraming,   // an impossible descriptor word (--records): `fault`
    rejectFailed, // a write of the reject file failed: `error`
};

// Where the input stopped, for a run that completed.
enum class InputStop {
    end,   // the end of the input
    limit, // a record came after the -n limit
    mark,  // a record starting with NUL, or a fixed-length record of CR LF alone
};

// The record that failed a data check and ended the run: the input offset
// of its first byte (of its record descriptor word, with --records) and its
// bytes as the field engine took them.
struct FailedRecord {
    bool known = false;
    uint64_t offset = 0;
    std::string bytes;
};

struct PipelineResult {
    PipelineEnd end = PipelineEnd::completed;
    InputStop stop = InputStop::end;
    FieldCheck check = FieldCheck::ok;
    int error = 0;
    FramingFault fault;
    FailedRecord failed; // recordFailed with a data check: the record
    // stop == mark at a record that starts with NUL: its input offset, and
    // the offset after it and its line end.
    std::optional<uint64_t> nulOffset;
    uint64_t nulNext = 0;
};

inline PipelineResult ending(PipelineEnd end, int error = 0) {
    PipelineResult result;
    result.end = end;
    result.error = error;
    return result;
}

// A record whose check failed ended the run.
inline PipelineResult recordEnding(FieldCheck check) {
    PipelineResult result = ending(PipelineEnd::recordFailed);
    result.check = check;
    return result;
}
