#pragma once
// The engine driven one record at a time into a buffered output file, as
// the tests and the engine's benchmark drive it: the program itself
// assembles records into its pipeline's blocks (assembleRecord).

#include "fields/engine.h"
#include "reference/buffered_output.h"

// The whole of one record: every field, then the output step.  The record
// is assembled straight in `out`'s buffer where it will be written, and
// simply not counted there when it is not selected; a record that may not
// fit in what is left of the buffer goes through the reference path.
// Prints nothing: a failed write gives writeFailed, with engine.output.error.
// `readable` as for assembleRecord.
FieldCheck takeRecord(FieldEngine& engine, BufferedOutput& out, const Record& record,
                      const RunSettings& settings, RunCounters& counters, std::size_t readable = 1);

// The whole of one record on the reference path: assembled in out.record,
// then put into the buffer when selected.
FieldCheck takeRecordByReference(FieldEngine& engine, BufferedOutput& out, const Record& record,
                                 const RunSettings& settings, RunCounters& counters);
