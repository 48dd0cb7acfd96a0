#pragma once
// Test data for the benchmarks: fixed-width records of the kind found in
// legacy extracts (names, zero-padded amounts, codes, dates, "$1,234.50"
// money, filler), written as CR LF lines, as fixed-length ASCII records or as
// fixed-length EBCDIC records.  Everything is drawn from a seeded generator,
// so the same options always give the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A small, fast, seeded generator (splitmix64).
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, bound).
    uint32_t below(uint32_t bound) { return uint32_t(((next() >> 32) * bound) >> 32); }
};

// What a field of the record layout holds.
enum class FieldKind {
    name,       // company name, left-justified, sometimes one leading blank
    amount,     // digits, zero-padded, uniform over the whole width
    code,       // 2 to 4 letters of mixed case, left-justified, sometimes one leading blank
    quantity,   // signed integer, right-justified in blanks
    money,      // "$1,234.50" style, right-justified in blanks
    date,       // YYYYMMDD
    digits,     // digits, zero-padded
    city,       // town name, left-justified
    state,      // two capital letters
    flag,       // Y or N
    rate,       // NNN.NN, zero-padded
    region,     // three letters of mixed case
    status,     // one capital letter
    dept,       // letter, digit and sometimes a blank
    smallCount, // one or two digits, right-justified in blanks
    lower,      // one small letter
    grade,      // two small letters
    digit,      // one digit
};

// One field of the layout, with the field-extraction line that cuts it.
struct LayoutField {
    const char* label;
    int start; // counted from 1
    int width;
    FieldKind kind;
    char type;             // type letter of the field-extraction line
    const char* condition; // ",>,500000" or "" for none
};

// The 20 fields of the record layout, in record order.  They fill the first
// 100 bytes apart from some filler; longer records carry remarks text and
// blanks after them, shorter ones keep only the fields that fit.
const std::vector<LayoutField>& recordLayout();

enum class DataFraming { crlf, fixedAscii, fixedEbcdic };

struct DataOptions {
    uint64_t records = 5000000;
    int length = 100; // data bytes per record, without the CR LF
    uint64_t seed = 1;
    DataFraming framing = DataFraming::crlf;
};

// Fills `record` (exactly `length` bytes, ASCII) with the next record.
void makeRecord(Rng& rng, int length, unsigned char* record);

// Bytes each record takes in the file: the length, plus 2 for CR LF.
inline std::size_t recordBytes(const DataOptions& options) {
    return std::size_t(options.length) + (options.framing == DataFraming::crlf ? 2 : 0);
}

// The ASCII to EBCDIC table: the inverse of the program's translation table.
// Returns false (and leaves `table` undefined) if that table is not a
// permutation of the 256 byte values.
bool inverseEbcdic(unsigned char table[256]);

// Writes the data file to `fd`.  Returns an error text, or "" on success.
std::string writeData(int fd, const DataOptions& options);

// The fields a job of `count` fields cuts, in record order: the conditional
// amount first, then the other four fields of the five-field job, then the
// rest of the layout.  Empty if `count` is outside 1..20.
std::vector<LayoutField> jobFields(int count);

// The control file for a job of `count` fields on records of `length` bytes:
// the two file names, then one field-extraction line per field.  Returns an
// error text in `error` when the fields do not fit in the record.
std::string controlFile(const std::string& inputName, const std::string& outputName, int count,
                        int length, std::string& error);
