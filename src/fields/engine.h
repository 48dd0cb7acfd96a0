#pragma once
// The field engine: for every record, each field of the control file is cut
// out, checked, tested against its selection condition, cleaned by its type
// letter and appended to the output record, which is written when every
// condition held and no data check failed.

#include "control/loader.h"
#include "driver/settings.h"
#include "records/reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class MaskOp { none, less, greater, notEqual, equal };

// A decimal integer reading, exact at any number of digits: the sign and the
// digits with leading zeros removed ("" for zero, which is never negative).
struct DecimalValue {
    bool negative = false;
    std::string digits;
};
DecimalValue readDecimal(const char* text, std::size_t length);
int compareDecimal(const DecimalValue& a, const DecimalValue& b); // <0, 0, >0

// One FieldSpec prepared for the record loop.
struct FieldPlan {
    char letter = 'c';    // the type letter, case kept
    bool numeric = false; // n N f F
    int64_t start = 0;
    int64_t length = 0;
    MaskOp op = MaskOp::none;
    std::string data;       // the selection value as written
    DecimalValue dataValue; // its decimal reading, for numeric types
};

// The field in hand: its bytes followed by a NUL, and its length.
struct FieldText {
    std::vector<char> bytes;
    std::size_t fieldLength = 0;
};

// The output record being assembled; `outputLength` counts its bytes.
struct OutputRec {
    std::vector<char> bytes;
    std::size_t outputLength = 0;
};

// The output file, written through a large buffer in big blocks.
struct OutputFile {
    int fd = -1;
    std::string name;
    std::vector<char> buffer;
    std::size_t used = 0;
};

struct FieldEngine {
    std::vector<FieldPlan> plans;
    FieldText fieldText;
    OutputRec outputRec;
    int16_t recordSelected = 1;
    OutputFile output;
};

// Prepares the engine: compiles the field list and attaches the open output
// file.  Returns 0, or exitNoMemory after printing the message.
int startFieldEngine(FieldEngine& engine, const FieldSpecList& fields, int outputFd,
                     const std::string& outputFileName);

enum class FieldCheck { ok, shortRecord, nonNumeric };

// Cuts the field of `plan` out of `record` into engine.fieldText, checks it
// and tests its condition (clearing engine.recordSelected when it fails).
// With stopOnDataError 0 a failed check adds to the BAD count and gives ok;
// with 1 it gives the failed check and the caller ends the run.
FieldCheck applyFieldSpec(FieldEngine& engine, const FieldPlan& plan, const Record& record,
                          const RunSettings& settings, RunCounters& counters);
// Shows data-error screen A (shortRecord) or B (nonNumeric).
void showDataErrorScreen(FieldCheck check, unsigned char savedTextAttribute);

void startOutputRecord(OutputRec& output);
// Cleans engine.fieldText by the type letter and appends it; then empties it.
void appendField(FieldEngine& engine, const FieldPlan& plan, const RunSettings& settings);
// Drops the trailing comma, writes the record if selected, counts it.
// Returns 0, or exitError after reporting a failed write.
int finishOutputRecord(FieldEngine& engine, const RunSettings& settings, RunCounters& counters);

// The whole of one record: every field, then the output step.  Returns 0, or
// the exit code after its message or data-error screen.
int processRecord(FieldEngine& engine, const Record& record, const RunSettings& settings,
                  RunCounters& counters, unsigned char savedTextAttribute);

// Writes out what the output buffer holds.  Returns 0, or exitError after
// reporting the failure.
int flushOutput(OutputFile& output);
// Flushes and closes the output file, checking both.  Returns 0 or exitError.
int closeOutput(OutputFile& output);
