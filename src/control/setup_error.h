#pragma once
// What went wrong while a run was set up (the control file read, the data
// files opened), or with a data file during the run, as a value.  Nothing
// here prints: the driver says it (driver/report.h) and ends the run with
// the exit code it gives.

#include <cstdint>
#include <string>
#include <utility>

enum class SetupFault {
    none,
    brokenOff,    // Ctrl-C came while an open waited: nothing is said
    openFailed,   // `file` could not be opened; `error` is why
    readFailed,   // `file` could not be read; `error` is why, or `detail`
    writeFailed,  // `file` could not be written; `error` is why
    emptyFailed,  // the output or the reject file could not be emptied
    recordMemory, // no memory for the record buffer of `role`'s file
    fieldMemory,  // no memory for a field line's parts
    fullPath,     // the full path of `file` could not be formed (the run goes on)
    sameName,     // the input and the output are one file
    rejectClash,  // the reject file is the control, input or output file
    // A field line of the control file, line `line`, is refused.
    missingComma,
    badType,
    startNotNumeric,
    startRange,
    sizeNotNumeric,
    sizeRange,
    endRange,
    badMask,
    badData,
    rawCheck,       // a raw type's size or value: `detail` is the check's own text
    copybookFields, // a field line where the copybook gives the fields
    missingName,    // --input or --output given, but the control file's line 1 or 2 is missing
    // The files of one run that must be apart.
    controlIsOutput,  // the output is the control file
    copybookIsOutput, // the output or the reject file is the copybook
    summaryIsReject,  // the summary file is the reject file
    summaryIsData,    // the summary file is the control, input or output file
    lockHeld,         // another run writes `file` (an exclusive lock is held)
    inputChanged,     // the input `file` changed while it was read
};

// The file an error is about, as the messages name it.
enum class FileRole { control, input, output, reject, summary };

struct SetupError {
    SetupFault fault = SetupFault::none;
    FileRole role = FileRole::control;
    int error = 0;      // the system's error number, where it said why
    std::string file;   // the file's name as the user is shown it
    int64_t line = 0;   // the control file's line number
    std::string detail; // rawCheck: the message's second line; readFailed: why
    explicit operator bool() const { return fault != SetupFault::none; }
};

inline SetupError setupError(SetupFault fault) {
    SetupError e;
    e.fault = fault;
    return e;
}

inline SetupError fileError(SetupFault fault, FileRole role, std::string file, int error) {
    SetupError e;
    e.fault = fault;
    e.role = role;
    e.file = std::move(file);
    e.error = error;
    return e;
}

inline SetupError lineError(SetupFault fault, int64_t line, std::string detail = {}) {
    SetupError e;
    e.fault = fault;
    e.line = line;
    e.detail = std::move(detail);
    return e;
}
