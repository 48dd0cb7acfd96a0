#pragma once
// Run-wide settings taken from the command line, and the run's counters.
// Both are plain records that the driver owns and hands to each phase.

#include "common/field_list.h"

#include <cstdint>
#include <string>
#include <vector>

struct CodePage;

// One --where='NAME OP VALUE', taken apart.
struct WhereOption {
    std::string written; // the option's value as given
    std::string name;
    FieldCondition condition;
};

struct RunSettings {
    int16_t crlfInput = 1;              // 1: CR LF lines; 0: fixed-length records of recordLength
    int16_t ebcdicInput = 0;            // 1: translate every input byte from EBCDIC
    int64_t recordLength = 2;           // fixed record length (starting capacity with CR LF input)
    int16_t lfInput = 0;                // 1: with crlfInput, records are lines ended by LF alone
    int16_t crlfOutput = 1;             // 1: each written record is followed by a line end:
    int16_t lfOutput = 0;               //    CR LF, or LF alone when this is 1
    int16_t delimitedOutput = 0;        // 1: delimited, string fields quoted
    int16_t csvOutput = 0;              // 1: with delimitedOutput, quotes doubled as CSV has them
    char delimiter = ',';               // the byte after each delimited field
    int16_t stripTrailingDelimiter = 1; // 1: drop the delimiter after the last field
    int16_t showProgress = 1;           // 0: stealth mode
    int16_t recordLimitOn = 0;          // 1: stop after recordLimit input records
    int64_t recordLimit = 0;
    int16_t stopOnDataError = 1; // 0: count data errors as BAD and go on
    int16_t deleteInputOnExit = 0;
    int16_t beepOnExit = 0;
    // --input and --output: names used instead of the control file's lines 1
    // and 2; "" when not given, "-" for standard input or standard output.
    std::string inputName;
    std::string outputName;
    std::string summaryFile; // --summary: where the JSON summary goes ("-": standard error)
    int16_t partOn = 0;      // --part=I/N: only the records of part I of N
    int64_t partIndex = 1;
    int64_t partCount = 1;
    // Mainframe data: the EBCDIC table of -e/-E text fields (null: the
    // built-in one), UTF-8 output of text bytes from 0x80 up, NUL bytes in
    // string fields as blanks, and whether a record that starts with NUL is
    // data (1), ends the input (0) or is decided by the field types (-1).
    const CodePage* codePage = nullptr;
    int16_t utf8Output = 0;
    int16_t nulAsSpace = 0;
    int16_t nulRecords = -1;
    // --records: 1 each record led by a record descriptor word, 2 the same
    // in blocks led by block descriptor words; 0 framed as above.
    int16_t descriptorWords = 0;
    // --skip-head=N, --skip-tail=N: the first N, the last N records are
    // neither processed nor written.
    int64_t skipHead = 0;
    int64_t skipTail = 0;
    // --reject=FILE: where each record that fails a data check goes, as it
    // was read; "" when not given.
    std::string rejectName;
    // --memory=SIZE: the bytes the records and their output may grow to
    // (0: not given; the driver then sets a share of the physical memory).
    uint64_t memoryBound = 0;
    // --quiet: no banner, screen, summary, notice or note; errors only.
    int16_t quiet = 0;
    // --copybook=FILE: the field list from a COBOL copybook ("" when not
    // given), read as --copybook-format, --copybook-record, --redefines and
    // --copybook-binary say.  inputLinesGiven: --input-lines was given, so
    // a copybook's records are lines.  ebcdicGiven: --ebcdic.
    std::string copybookFile;
    int16_t copybookFree = 0;
    std::string copybookRecord;
    std::vector<std::string> copybookRedefines;
    int16_t copybookBinary = 0; // 0 big-endian, 1 little-endian, 2 COMP-5 little-endian
    int16_t inputLinesGiven = 0;
    int16_t ebcdicGiven = 0;
    // --layout: print the layout and end; --sample=N: show the first N
    // records field by field and end (-1: not given).
    int16_t layoutOnly = 0;
    int64_t sampleCount = -1;
    // Named output.  --names: one name a field, in output order (empty: the
    // fields' own names, or F1, F2, ...).  --header: a line of the names
    // before the delimited records.  --json: JSON Lines, one object a
    // record.  --schema: "postgresql", "sqlite" or "json", what the output
    // needs printed in place of a run ("" when not given), for the table
    // --table names ("": the output file's base name).  outputLines: the
    // last --output-lines, 1 crlf, 2 lf, 3 none, 0 not given (--json ends
    // its lines with LF unless it is given, whatever -b -B -e -E say).
    std::vector<std::string> names;
    int16_t headerLine = 0;
    int16_t jsonOutput = 0;
    std::string schema;
    std::string tableName;
    int16_t outputLines = 0;
    // --fields=NAME,...: only these fields are output, in this order
    // (fieldsGiven 0: every field); --where: conditions on fields by name.
    int16_t fieldsGiven = 0;
    std::vector<std::string> fieldNames;
    std::vector<WhereOption> whereOptions;
};

struct RunCounters {
    uint64_t inputCount = 0;    // records read and processed
    uint64_t outputCount = 0;   // records written
    uint64_t badCount = 0;      // failed data checks (not records)
    uint64_t skippedCount = 0;  // records passed over by --skip-head and --skip-tail
                                // (not in inputCount)
    uint64_t rejectedCount = 0; // records written to the reject file
};

// Exit codes of the process.
constexpr int exitCompleted = 0; // completed run, usage screen, -?, -F
constexpr int exitNoMemory = 1;  // a record buffer cannot be allocated or grown
constexpr int exitBreak = 1;     // Ctrl-Break
constexpr int exitError = 2;     // every other reported error
constexpr int exitClock = 3;     // the millisecond clock failed

// The largest fixed record length the reader accepts.
constexpr int64_t maxRecordLength = 2147483647;
