#pragma once
// The run summary: one line of JSON written when the run ends, however it
// ends, for scripts and schedulers that run the program in batches or in
// parts (--summary=FILE, "-" for standard error).
//
//   {"ending":"completed","exit_code":0,"input":12,"output":6,"bad":0,
//    "elapsed_ms":3,"part":1,"parts":1,"range_start":0,"range_end":862,
//    "skipped":0,"rejected":0,"failed_record":null,"failed_offset":null,
//    "failed_field":null}
//
// The keys always come in this order and are always present; a value that
// is not known at the ending (the clock failed, the input was never opened)
// is null.

#include "common/settings.h"

#include <cstdint>
#include <optional>
#include <string>

// How a run ended, as the summary names it.
enum class RunEnding {
    completed,    // the input (or the part's range) was read to its end
    limit,        // the -n limit was reached
    endMark,      // a record that ends the input: NUL-led, or a fixed CR LF
    dataError,    // a data error without -X
    breakPressed, // Ctrl-C
    noMemory,     // a buffer could not be allocated or grown
    readError,    // the input failed to read
    writeError,   // the output failed to write
    clock,        // the millisecond clock failed
    usageError,   // a refused option, value or combination
    controlError, // the control file could not be opened or was refused
    openError,    // a data file could not be opened, or was refused
    help,         // the usage screen, -? or -F: no run
    inputChanged, // the input file changed (size or time) while it was read
};

// The word of the summary's "ending" key.
const char* endingWord(RunEnding ending);

struct RunSummary {
    RunEnding ending = RunEnding::completed;
    int exitCode = 0;
    RunCounters counters;
    std::optional<int64_t> elapsedMs;
    int64_t part = 1;
    int64_t parts = 1;
    // The bytes of the input the run covers: [rangeStart, rangeEnd).
    std::optional<uint64_t> rangeStart;
    std::optional<uint64_t> rangeEnd;
    // A data error that ended the run: the record's number (counted from
    // the run's first record, those passed over included), its input
    // offset and the control-file line of the field whose check failed.
    std::optional<uint64_t> failedRecord;
    std::optional<uint64_t> failedOffset;
    std::optional<int64_t> failedField;
};

// The summary as one line of JSON, with its newline.
std::string summaryLine(const RunSummary& summary);

// Where the summary goes.  openSummary is called once the option is known,
// so that a file that cannot be created is refused before the run starts (it
// is created, not emptied: see summaryIsFile); it prints the message and
// gives false, and the summary is then dropped.  writeSummary empties the
// file and writes the line (to standard error for "-") and closes it; false,
// after a message on standard error, when the write fails.
struct SummaryFile {
    std::string name; // empty: no summary
    int fd = -1;
};
bool openSummary(SummaryFile& file);
bool writeSummary(SummaryFile& file, const RunSummary& summary);

// Whether the summary's file is the file open on `fd`, or the file named
// `name`.  The summary file is opened without emptying it and emptied only
// when the line is written, so that a summary named like a file of the run
// is refused before anything is lost.
bool summaryIsFile(const SummaryFile& file, int fd);
bool summaryIsFile(const SummaryFile& file, const std::string& name);
// Drops the summary: nothing is written at the end.
void dropSummary(SummaryFile& file);
