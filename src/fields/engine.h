#pragma once
// The field engine: for every record, each field of the control file is cut
// out, checked, tested against its selection condition, cleaned by its type
// letter and appended to the output record, which is written when every
// condition held and no data check failed.
//
// Per record:   startOutputRecord, then for every FieldPlan applyFieldSpec
//               and appendField, then finishOutputRecord (processRecord does
//               all of it).
// Nothing is allocated per record or per field once the buffers have grown
// to the longest field and the longest output record seen.

#include "common/fieldspec.h"
#include "common/settings.h"
#include "records/reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class MaskOp { none, less, greater, notEqual, equal };

// A decimal integer reading, exact at any number of digits: white space
// (tab, LF, VT, FF, CR, space) skipped, an optional sign, then the digits up
// to the first other byte.  Kept as the sign and the digits without leading
// zeros ("" for zero, which is never negative).
struct DecimalValue {
    bool negative = false;
    std::string digits;
};
DecimalValue readDecimal(const char* text, std::size_t length);
int compareDecimal(const DecimalValue& a, const DecimalValue& b); // <0, 0, >0
// Compares the reading of `text` with `value` without building a
// DecimalValue for the text.
int compareDecimalText(const char* text, std::size_t length, const DecimalValue& value);

// Compares `length` bytes of `text` with `data`, which is taken as followed by
// NUL bytes past its end; bytes are unsigned.  <0, 0, >0.
int compareBytes(const char* text, std::size_t length, const std::string& data);

// One FieldSpec prepared for the record loop: the type letter's work spelled
// out as flags, and the comparison value read once.
struct FieldPlan {
    char letter = 'c';       // the type letter, case kept
    bool numeric = false;    // n N f F
    bool amount = false;     // f F: "$", "," and spaces go before the check
    bool trimOutput = false; // C U L: trimmed before appending
    bool stripZeros = false; // N F: leading zeros go before appending
    char caseChange = 0;     // 'u' upper-case, 'l' lower-case, 0 none
    int64_t start = 0;       // offset of the first byte (>= 0)
    int64_t length = 0;      // bytes (>= 0); 0 = to the end of the record
    MaskOp op = MaskOp::none;
    std::string data;       // the selection value as written
    DecimalValue dataValue; // its decimal reading, for numeric types
    bool dataFits = false;  // the reading has at most 18 digits ...
    int64_t dataNumber = 0; // ... and is this number
};

// The white space that a decimal reading skips at its start.
inline bool isReadingSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Compares the decimal reading of `text` with the plan's value, through
// 64-bit numbers where both readings have at most 18 digits.
inline int compareWithData(const char* text, std::size_t length, const FieldPlan& plan) {
    if (plan.dataFits) {
        // Up to 18 digits, leading zeros included, fit in 64 bits.
        const char* end = text + length;
        const char* at = text;
        while (at < end && isReadingSpace(static_cast<unsigned char>(*at)))
            ++at;
        bool negative = false;
        if (at < end && (*at == '+' || *at == '-')) negative = *at++ == '-';
        const char* stop = at + (end - at < 18 ? end - at : 18);
        int64_t number = 0;
        for (unsigned digit; at < stop && (digit = static_cast<unsigned char>(*at) - 48u) < 10;
             ++at)
            number = number * 10 + digit;
        if (at == end || !isDigit(static_cast<unsigned char>(*at))) {
            if (negative) number = -number;
            return (number > plan.dataNumber) - (number < plan.dataNumber);
        }
    }
    return compareDecimalText(text, length, plan.dataValue);
}

// Builds the plan of one FieldSpec.
FieldPlan planField(const FieldSpec& spec);

// The field in hand: `fieldLength` bytes at `text`.
//
// A field that lies inside its record is first taken where it stands; one
// that reaches past the end is copied into `bytes` with NUL bytes for the
// missing part.  Cleaning moves the ends of the text where that gives the
// same bytes as cleaning a NUL-terminated copy in place would; otherwise
// (NUL bytes inside, spaces before a final LF) the text is copied into
// `bytes` and cleaned there by the text utilities.  `bytes` only grows.
struct FieldText {
    std::vector<char> bytes;
    const char* text = nullptr;
    std::size_t fieldLength = 0;
    bool inBytes = false; // text is bytes.data() and a NUL follows it
    // The text lies among the bytes from `readableBegin` to `readableEnd`
    // (the record with the NUL after it, or `bytes`), which may all be
    // read, so that short texts can be looked at eight bytes at a time.
    const char* readableBegin = nullptr;
    const char* readableEnd = nullptr;
};

// The output record being assembled; `outputLength` counts its bytes.  The
// buffer keeps its room from record to record and grows geometrically.
struct OutputRec {
    std::vector<char> bytes;
    std::size_t outputLength = 0;
};

// The output file, written through a large buffer in big blocks.
constexpr std::size_t outputBlockSize = std::size_t(1) << 20;

struct OutputFile {
    int fd = -1;
    std::string name;
    std::vector<char> buffer; // room for one block
    std::size_t used = 0;     // bytes of whole records waiting to be written
    bool failed = false;      // a write failed and was reported
};

struct FieldEngine {
    std::vector<FieldPlan> plans;
    FieldText fieldText;
    OutputRec outputRec;
    int16_t recordSelected = 1;
    OutputFile output;
    // Every field is copied and cleaned by the text utilities alone (to check
    // the two ways against each other).
    bool copyEveryField = false;
    // Room a record's output can take: the fixed-length fields' bytes with
    // their quotes and comma, and the number of to-the-end fields, which
    // take at most the record's length each.
    std::size_t fixedOutputBound = 0;
    std::size_t toEndFields = 0;
    // The output record last assembled by processRecord, without its CR LF
    // and without the comma that was dropped; valid until the next record.
    const char* assembled = nullptr;
    std::size_t assembledLength = 0;
};

// Prepares the engine: compiles the field list and attaches the open output
// file.  Returns 0, or exitNoMemory after printing the message.
int startFieldEngine(FieldEngine& engine, const FieldSpecList& fields, int outputFd,
                     const std::string& outputFileName);

enum class FieldCheck { ok, shortRecord, nonNumeric, noMemory };

// Cuts the field of `plan` out of `record` into engine.fieldText, checks it
// and tests its condition (clearing engine.recordSelected when it fails).
// With stopOnDataError 0 a failed check adds 1 to the BAD count and gives ok;
// with 1 it gives the failed check at once and the caller ends the run.
// noMemory: the field text could not grow (nothing is reported).
FieldCheck applyFieldSpec(FieldEngine& engine, const FieldPlan& plan, const Record& record,
                          const RunSettings& settings, RunCounters& counters);
// Shows the data-error screen of a record too short for a field
// (shortRecord) or of a numeric field that is not numeric (nonNumeric).
void showDataErrorScreen(FieldCheck check, unsigned char savedTextAttribute);

void startOutputRecord(OutputRec& output);
// Cleans engine.fieldText by the type letter and appends it in fixed or
// delimited form; then empties it.  Returns 0, or exitNoMemory after
// printing the message.
int appendField(FieldEngine& engine, const FieldPlan& plan, const RunSettings& settings);
// Drops the trailing comma, and when the record is selected puts it (and CR
// LF) into the output buffer and counts it.  Returns 0, or exitError after a
// failed write was reported (the record is then not counted).
int finishOutputRecord(FieldEngine& engine, const RunSettings& settings, RunCounters& counters);

// The whole of one record: every field, then the output step.  The record
// is assembled straight in the output block where it will be written, and
// simply not counted there when it is not selected; a record that may not
// fit in what is left of the block goes through OutputRec instead.  Returns
// 0, or the exit code after its message or data-error screen.
int processRecord(FieldEngine& engine, const Record& record, const RunSettings& settings,
                  RunCounters& counters, unsigned char savedTextAttribute);

// The room a record of `recordLength` bytes can take in the output block:
// its fields with their quotes and commas, and the CR LF.  Assembling it
// also writes up to assemblySlack bytes past that room, which the next
// record writes over.
inline std::size_t recordOutputRoom(const FieldEngine& engine, std::size_t recordLength) {
    return engine.fixedOutputBound + engine.toEndFields * (recordLength + 3) + 2;
}
constexpr std::size_t assemblySlack = 32;

// processRecord's work on a record, printing nothing: the record is
// assembled at `to`, where recordOutputRoom + assemblySlack bytes are free,
// and when it is selected `to` moves past it and it is counted.  Gives ok,
// or the check that ends the run (noMemory: the field text could not grow),
// which reportRecordFailure then reports.  It touches nothing but `engine`
// (never its output file), `counters` and the bytes at `to`, so engines of
// their own can work on different records at the same time.
FieldCheck assembleRecord(FieldEngine& engine, const Record& record, const RunSettings& settings,
                          RunCounters& counters, char*& to);
// Shows the message or the data-error screen of a check that ended the
// run, and gives its exit code (0 for ok).
int reportRecordFailure(FieldCheck check, unsigned char savedTextAttribute);

// Puts one whole record, and CR LF when asked for, into the output buffer,
// writing out the buffer first when the record does not fit (and a record
// longer than the buffer straight to the file).  Returns 0, or exitError
// after reporting a failed write.
int writeOutputRecord(OutputFile& output, const char* bytes, std::size_t length, bool crlf);
// Writes out what the output buffer holds.  Returns 0, or exitError after
// reporting the failure (once; later calls stay silent).
int flushOutput(OutputFile& output);
// Flushes and closes the output file, checking both.  Returns 0 or exitError.
int closeOutput(OutputFile& output);
