#pragma once
// The field engine: for every record, each field of the control file is cut
// out, checked, tested against its selection condition, cleaned by its type
// letter and appended to the output record, which is written when every
// condition held and no data check failed.
//
// Two paths do this work and must give the same bytes, counts and checks:
//
// - the reference path (engine_reference.cpp): every field copied into the
//   field buffer and cleaned there by the text utilities, byte by byte, the
//   rules as plainly as they can be written.  It takes records that may not
//   fit in the output block, fields that reach past their record, and the
//   rare texts the fast path gives up on;
// - the fast path (engine_fast.cpp, tricks in wordbits.h): each field taken
//   where it stands in the record and written straight into the output
//   block, eight or sixteen bytes at a time.
//
// The engine is a plan, compiled once when it starts and only read
// afterwards (EnginePlan), and the scratch that one lane writes as it works
// (EngineScratch): the lanes share the plan and each has a scratch.
//
// Per record: assembleRecord, into output room the caller gives, which
// says when the room is too little.  Nothing is allocated per record or per
// field once the buffers have grown to the longest field and record seen.

#include "common/field_list.h"
#include "common/settings.h"
#include "fields/mainframe_fields.h"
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

// Compares `length` bytes of `text` with `data`, which is taken as followed by
// NUL bytes past its end; bytes are unsigned.  <0, 0, >0.
int compareBytes(const char* text, std::size_t length, const std::string& data);

// The type letter's work on the fast path, as one value to switch on: the
// string letters (c C u U l L, "trimmed" for the capitals), the numeric ones
// (n N f F, "stripped" for the capitals), the raw ones the fast path decodes
// itself (packed p P of up to 8 bytes, zoned z Z of up to 16, binary i I of
// 1, 2 or 4, all of the default form: at most 16 digits), and any other raw
// field (p P z Z i I j J, "raw", which the reference path takes).
enum class FastKind : uint8_t {
    string,
    trimmed,
    upper,
    upperTrimmed,
    lower,
    lowerTrimmed,
    number,
    stripped,
    amount,
    amountStripped,
    packed,
    zoned,
    binary,
    raw, // the last: every kind before it has fast work (engine_fast.cpp checks)
};

// The case of the fast path's field read without tests: its kind, and
// whether it is short (a length of its own of at most 16 bytes).
constexpr uint8_t roomyCaseOf(FastKind kind, bool isShort) {
    return static_cast<uint8_t>(2 * static_cast<unsigned>(kind) + (isShort ? 0 : 1));
}

// One FieldSpec prepared for the record loop: the type letter's work spelled
// out as flags, and the comparison value read once.
struct FieldPlan {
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
    // The fast path's forms of the condition.  `holds`: the comparisons
    // that keep the record, bit 0 for less, 1 for equal, 2 for greater (all
    // three without a condition).  `digitKeys[d]`, for d from 1 to 8, for
    // numeric types: the number written with d digits, leading zeros added, its
    // bytes read as one big-endian number, which compares with a text of d
    // digits read the same way as the two numbers compare; all ones when
    // the number has more than d digits, 0 when it is negative.
    uint8_t holds = 7;
    uint64_t digitKeys[9] = {};
    RawPlan raw; // p P z Z i I j J: decoded from the raw bytes
    // The fast path's form of a raw field's condition (packed, zoned and
    // binary kinds): the value's magnitude written with the field's digits
    // (raw.digits, raw.scale of them after the point), its ASCII bytes read
    // as one big-endian number, which compares with a field's digits read
    // the same way as the two magnitudes compare; all ones when the value
    // has more integer digits than the field.  `rawKeyShort`: the value has
    // digits past the field's scale (not zeros), so that digits equal to
    // the key are below it.
    unsigned __int128 rawKey = 0;
    bool rawKeyShort = false;
    // --where: conditions on the field's value as it is written (a number's
    // exact decimal, a text without its trailing blanks), and whether the
    // field is written at all (a hidden one is decoded and checked only).
    struct Where {
        CompareOp op = CompareOp::equal;
        ExactDecimal number; // for numbers (n N f F and the raw types)
        std::string text;    // for texts
    };
    std::vector<Where> where;
    bool output = true;
    // The reference path takes the field, on either path: a raw type, a
    // hidden field, a field with --where conditions.  No record with such
    // a field is taken straight.
    bool byReference = false;
    FastKind kind = FastKind::string; // the flags above, for the fast path
    uint8_t roomyCase = 0;            // roomyCaseOf(kind, 1 <= length <= 16)
};

// Builds the plan of one FieldSpec.
FieldPlan planField(const FieldSpec& spec);

// Compares the decimal reading of `text` with the plan's value: <0, 0, >0.
int compareWithData(const char* text, std::size_t length, const FieldPlan& plan);

// The field in hand on the reference path: a NUL-terminated copy of its
// bytes in `bytes` (which only grows), `fieldLength` of them counted.
struct FieldText {
    std::vector<char> bytes;
    const char* text = nullptr; // bytes.data() once a field is cut out
    std::size_t fieldLength = 0;
};

// The output record being assembled on the reference path; `outputLength`
// counts its bytes.  The buffer keeps its room from record to record and
// grows geometrically.
// What went wrong in starting the engine or in writing its output file:
// the memory for its buffers, or a write (or close) of the output file,
// with its errno.  A write that fails is said once; every later one gives
// failedBefore, which the caller ends with but does not say again.
enum class EngineFault : uint8_t { none, noMemory, writeFailed, failedBefore };
struct EngineError {
    EngineFault fault = EngineFault::none;
    int systemError = 0;
    explicit operator bool() const { return fault != EngineFault::none; }
};

// The output file as the run holds it: the pipeline writes the records to
// `fd` itself, block by block, so nothing of them waits here.
struct OutputFile {
    int fd = -1;
    std::string name;
    bool failed = false; // a write failed: nothing more is written
    // The write that failed (writeFailed, with its errno), kept for a caller
    // that learns of it later than the call that failed.
    EngineError error;
};

// The fast path's tables for raw fields, indexed by a record's byte (as the
// record loop hands it over, so that the built-in EBCDIC table is taken back
// in the same lookup): `packedPair`, the two digits (values 0 to 9) of a
// packed byte before the last, the first digit in the low byte; `packedLast`, the digit
// of a last byte in the low byte, bit 8 a negative sign; `zonedDigit` and
// `zonedLast`, the same for zoned bytes; bit 16 of each, bytes that are no
// such byte.  `inputByte`: the input's byte, for binary fields.  Built from
// the decoder of the reference path, so that both read a byte alike.
struct RawFastTables {
    uint32_t packedPair[256];
    uint32_t packedLast[256];
    uint32_t zonedDigit[256];
    uint32_t zonedLast[256];
    unsigned char inputByte[256];
};
constexpr uint32_t rawByteBad = uint32_t(1) << 16;
constexpr uint32_t rawByteNegative = uint32_t(1) << 8;

// The fast kind of a raw field (FastKind), and its condition's key.
FastKind rawFastKind(const RawPlan& raw);
void planRawCondition(FieldPlan& plan);
void buildRawFastTables(const MainframeTables& tables, RawFastTables& fast);

// The engine's plan, compiled once from the field list and the output form
// by startFieldEngine and only read afterwards: every lane reads the one
// plan, through its scratch's const pointer, while it works on its own
// records.
struct EnginePlan {
    std::vector<FieldPlan> plans;
    // Every record goes through the reference path (to check the two paths
    // against each other).
    bool referenceOnly = false;
    // Room a record's output can take: the fixed-length fields' bytes with
    // their quotes and comma, and the number of to-the-end fields, which
    // take at most the record's length each.
    std::size_t fixedOutputBound = 0;
    std::size_t toEndFields = 0;
    // A record of at least this many bytes holds every field, and no field
    // is of a raw type: the fast path takes it without testing each field
    // for those (SIZE_MAX: never).
    std::size_t straightFrom = SIZE_MAX;
    // A record of at least this many bytes (and of straightFrom) holds the
    // 32 bytes from every field's start, with the byte after it: the fast
    // path reads them without testing (SIZE_MAX: never).  A shorter one is
    // copied to the lane's stage, room after it, when stageSize is not 0
    // (when roomyFrom is small enough for the copy to cost less than the
    // tests).
    std::size_t roomyFrom = SIZE_MAX;
    std::size_t stageSize = 0;
    // The bytes from a record's start that those reads reach: the furthest
    // field start plus 32.  A caller that can read more bytes after its
    // records than the one the engine counts on says how many (the
    // `readable` of assembleRecord); a record then needs only
    // length + readable >= roomyReach, besides straightFrom, to be read
    // without tests where it lies.
    std::size_t roomyReach = SIZE_MAX;
    // The most output bytes one byte of a text field can take: 1; 2 with
    // --csv (a double quote is doubled); 6 with --json (\u00XX).
    std::size_t bytesPerByte = 1;
    // --json (json.h): the text before each field's value ("{" or ",", the
    // name, ":"; each followed by jsonKeyPadding NUL bytes), and the room
    // they and the closing "}" take.
    bool json = false;
    std::vector<std::string> jsonKeys;
    std::size_t keyRoom = 0;
    // Raw types, code pages, --nul-as-space, --utf8 (mainframe_fields.h):
    // the room the raw fields' texts take (they may be longer than their
    // bytes), the factor of --utf8 on the output's room (3: a byte becomes
    // up to three), and the run's tables.
    std::size_t rawOutputRoom = 0;
    std::size_t outputScale = 1;
    MainframeTables tables;
    RawFastTables rawTables;
    // Decided once from the output form, for every path's record ends:
    // whether text fields are cut from images of the record (the tables
    // map a code page or NUL bytes), whether the delimiter after the last
    // field goes, and the line end, two bytes always written of which
    // lineEndLength count.
    bool images = false;
    bool dropLastDelimiter = false;
    char lineEnd[2] = {'\r', '\n'};
    uint8_t lineEndLength = 2;
};

// What one lane writes while it works on records: the field in hand, the
// stage, the images of the record in hand, its selection and the record
// last assembled.  Each lane has its own; none is shared.
struct EngineScratch {
    // The plan this scratch works for (startScratch), shared and only read.
    const EnginePlan* plan = nullptr;
    FieldText fieldText;
    int16_t recordSelected = 1;
    std::vector<char> stage;
    MainframeImages mainframe;
    // The output record last assembled, without its line end and without
    // the comma that was dropped; valid until the next record.  A record
    // whose data check failed is assembled only up to the field that
    // failed.
    const char* assembled = nullptr;
    std::size_t assembledLength = 0;
    // The output room of records of roomLength bytes (recordOutputRoom
    // with assemblySlack), kept from the last record: most records of a
    // run have one length.
    std::size_t roomLength = SIZE_MAX;
    std::size_t room = 0;
};

// Starts `scratch` for `plan`, which it then reads: gives it its buffers,
// the field buffer (it grows later when a record needs more) and the stage.  The plan must outlive
// the scratch's work. `fieldRoom` is the least room of the field buffer.  False when the memory
// cannot be had.
bool startScratch(const EnginePlan& plan, EngineScratch& scratch, std::size_t fieldRoom = 0);

// The engine of the calling thread: the plan, its scratch, and the output
// file the pipeline writes to.  Its scratch points at its plan, so it is never copied or moved.
struct FieldEngine {
    EnginePlan plan;
    EngineScratch scratch;
    OutputFile output;

    FieldEngine() = default;
    FieldEngine(const FieldEngine&) = delete;
    FieldEngine& operator=(const FieldEngine&) = delete;
};

// Prepares the engine for the output form of `settings`: compiles the field
// list into the plan, gives the scratch its buffers and attaches the open
// output file.  Gives noMemory when the buffers cannot be had.
EngineError startFieldEngine(FieldEngine& engine, const FieldSpecList& fields,
                             const RunSettings& settings, int outputFd,
                             const std::string& outputFileName);

// How a record's work ended.  shortRecord and nonNumeric: a data check
// failed with stopOnDataError set; noMemory: the field text could not
// grow; noOutputMemory: the output record could not grow; writeFailed: a
// write of the output file failed (OutputFile::error says how); noRoom:
// assembleRecord was given too little room, and did nothing.  The driver's
// reportRecordFailure shows the rest and gives the exit code.
enum class FieldCheck {
    ok,
    shortRecord,
    nonNumeric,
    noMemory,
    noOutputMemory,
    writeFailed,
    noRoom
};

// The reference path's first step for one field: cuts the field of `plan`
// out of `record` into scratch.fieldText, checks it and tests its condition
// (clearing scratch.recordSelected when it fails).  With stopOnDataError 0 a
// failed check adds 1 to the BAD count and gives ok; with 1 it gives the
// failed check at once and the caller ends the run.
FieldCheck applyFieldSpec(EngineScratch& scratch, const FieldPlan& plan, const Record& record,
                          const RunSettings& settings, RunCounters& counters);

// The bytes a field of `length` bytes can take in the output: its text
// (each byte up to `perByte` bytes: EnginePlan::bytesPerByte), two quotes
// and a delimiter.
inline std::size_t fieldOutputRoom(std::size_t length, std::size_t perByte) {
    return perByte * length + 3;
}

// The room a record of `recordLength` bytes can take in the output block:
// its fields with their quotes and delimiters, and the line end.  A field that
// reaches past the record is a data error, after which the record is not
// assembled further, so no field takes more than the record's length.
// Assembling it also writes up to assemblySlack bytes past that room,
// which the next record writes over.
inline std::size_t recordOutputRoom(const EnginePlan& engine, std::size_t recordLength) {
    const std::size_t field = fieldOutputRoom(recordLength, engine.bytesPerByte);
    const std::size_t byPlans = engine.fixedOutputBound + engine.toEndFields * field;
    const std::size_t byRecord = engine.plans.size() * field + engine.rawOutputRoom;
    return (byPlans < byRecord ? byPlans : byRecord) * engine.outputScale + 2 + engine.keyRoom;
}
constexpr std::size_t assemblySlack = 32;

// The bytes that must be free where a record of `recordLength` bytes is
// assembled: its output room and the slack.
inline std::size_t assemblyRoom(const EnginePlan& engine, std::size_t recordLength) {
    return recordOutputRoom(engine, recordLength) + assemblySlack;
}

// Where assembleRecord puts a record: the bytes from `to` up to `end` are
// free, and `to` moves past each record that is kept.
struct OutputSpace {
    char* to = nullptr;
    const char* end = nullptr;
};

// The whole of one record, printing nothing: every field, then the output
// step.  The record is assembled at out.to, and when it is selected out.to
// moves past it and it is counted.  When fewer than assemblyRoom bytes are
// free it gives noRoom and does nothing else, scratch.room then being the
// bytes it needs: the caller makes room and calls again.  Otherwise gives
// ok, or the check that ends the run (shortRecord, nonNumeric, noMemory).
// It reads the scratch's plan and writes nothing but `scratch`, `counters`
// and the bytes at out.to, so lanes with scratches of their own can work on
// different records of one plan at the same time.
//
// `readable`: how many bytes after the record may be read (their values
// never count), at least 1: the reader's NUL, or the next record's first
// byte.  A caller whose records lie in buffers with more room after them
// gives that room, and short records are then read as long ones are.
FieldCheck assembleRecord(EngineScratch& scratch, const Record& record, const RunSettings& settings,
                          RunCounters& counters, OutputSpace& out, std::size_t readable = 1);

// The field whose data check fails first in `record` (the record is too
// short for it, or its text or bytes do not read as its type's number): its
// index in engine.plans, or plans.size() when every check holds.  For the
// message that says where a data error is, once the run has ended.
std::size_t firstFailedField(const EnginePlan& engine, EngineScratch& scratch,
                             const Record& record);

// Writes all `length` bytes to the output file at once (the header line).
// Gives writeFailed for a failed write, failedBefore once one has failed.
EngineError writeOutput(OutputFile& output, const char* bytes, std::size_t length);
// failedBefore once a write of the output has failed, else nothing.
EngineError outputStanding(const OutputFile& output);
// Closes the output file, checking the close; failedBefore once a write
// has failed.
EngineError closeOutput(OutputFile& output);
