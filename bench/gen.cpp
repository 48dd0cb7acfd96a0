/*
 * Builds fixed-width benchmark records from a seeded generator, writes them to a descriptor, and
 * composes the control text that cuts fields out of them. One layout table drives both: makeRecord
 * fills each field that fits through makeField, and controlFile turns the rows picked by jobFields
 * into extraction lines, so data and jobs move together when a row changes. writeData passes a
 * single Rng through all records in turn. Adding, dropping or reordering a draw, or changing a
 * word list, can therefore change everything that follows for the same seed.
 */
#include "gen.h"

#include "records/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// clang-format off
const std::vector<LayoutField> layout = {
    {"name",     1, 16, FieldKind::name,       'C', ""},
    {"amount",  17,  6, FieldKind::amount,     'N', ",>,500000"},
    {"code",    23,  4, FieldKind::code,       'U', ""},
    {"quantity",27,  6, FieldKind::quantity,   'n', ""},
    {"money",   33, 12, FieldKind::money,      'F', ""},
    {"date",    45,  8, FieldKind::date,       'c', ""},
    {"branch",  53,  3, FieldKind::digits,     'N', ""},
    {"city",    56, 10, FieldKind::city,       'C', ""},
    {"state",   66,  2, FieldKind::state,      'c', ""},
    {"zip",     68,  5, FieldKind::digits,     'n', ""},
    {"flag",    73,  1, FieldKind::flag,       'u', ""},
    {"rate",    74,  6, FieldKind::rate,       'f', ""},
    {"region",  80,  3, FieldKind::region,     'L', ""},
    {"sequence",83,  4, FieldKind::digits,     'N', ""},
    {"status",  87,  1, FieldKind::status,     'l', ""},
    {"dept",    88,  3, FieldKind::dept,       'C', ""},
    {"class",   91,  2, FieldKind::smallCount, 'n', ""},
    {"kind",    93,  1, FieldKind::lower,      'U', ""},
    {"grade",   94,  2, FieldKind::grade,      'u', ""},
    {"check",   96,  1, FieldKind::digit,      'n', ""},
};
// clang-format on

// Bytes 97 to 100 are filler; after byte 100 come remarks and blanks.
constexpr int baseLength = 100;

const char* const nameWords[] = {
    "ACME",    "BETA",   "GAMMA",  "DELTA",    "NORTH",   "SOUTH",  "EAST",    "WEST",
    "PIONEER", "UNITED", "SUMMIT", "HARBOR",   "VALLEY",  "RIVER",  "METRO",   "CAPITAL",
    "STAR",    "EAGLE",  "OAK",    "PINE",     "CEDAR",   "MAPLE",  "GRANITE", "COPPER",
    "SILVER",  "ATLAS",  "ORBIT",  "LAKESIDE", "HILLTOP", "BRIDGE", "MILL",    "FORGE",
};
const char* const trades[] = {
    "FOODS", "MOTORS", "SUPPLY", "STEEL", "PAPER", "TOOLS", "FARMS",   "GLASS",
    "BANK",  "MEDIA",  "LABS",   "PARTS", "HOMES", "FUELS", "TEXTILE", "FREIGHT",
};
const char* const suffixes[] = {"CORP", "INC", "LTD", "CO", "LLC", "& SONS", "GROUP", "BROS"};
const char* const cities[] = {
    "SPRINGTON", "MILLBROOK", "EASTWICK", "FAIRVIEW",  "OAKDALE", "RIVERTON",
    "LAKEVILLE", "BROOKSIDE", "NEWPORT",  "GREENVALE", "ASHFORD", "KINGSTON",
    "HAMPTON",   "WESTBURY",  "DALTON",   "MARLOW",
};
const char* const states[] = {"NY", "CA", "TX", "FL", "IL", "PA", "OH", "GA",
                              "NC", "MI", "NJ", "VA", "WA", "AZ", "MA", "TN"};
const char* const regions[] = {"Nth", "Sth", "Est", "Wst", "Ctr", "Mtn", "Pac", "Atl"};
const char* const remarks[] = {
    "ACCOUNT",  "REVIEWED", "PENDING", "CLOSED", "TRANSFER", "BALANCE", "CREDIT", "NOTE",
    "CUSTOMER", "ORDER",    "SHIPPED", "HELD",   "RETURNED", "PAID",    "OPEN",   "DUE",
};

template <std::size_t N> const char* pick(Rng& rng, const char* const (&words)[N]) {
    return words[rng.below(N)];
}

// Appends `word` (and a blank before it unless at the start) to the text in
// `text` of `used` bytes, when it fits in `width`.
bool appendWord(char* text, int& used, int width, const char* word) {
    int n = int(std::strlen(word));
    int need = n + (used > 0 ? 1 : 0);
    // Nothing is changed on refusal, so a caller may go on and try a shorter word.
    if (used + need > width) return false;
    if (used > 0) text[used++] = ' ';
    std::memcpy(text + used, word, std::size_t(n));
    used += n;
    return true;
}

void leftJustify(unsigned char* out, int width, const char* text, int used) {
    std::memset(out, ' ', std::size_t(width));
    std::memcpy(out, text, std::size_t(std::min(used, width)));
}

// Text longer than the field loses its left end, where leftJustify drops the right end: "12345" in
// width 3 gives "345" here and "123" there.
void rightJustify(unsigned char* out, int width, const char* text, int used) {
    std::memset(out, ' ', std::size_t(width));
    int n = std::min(used, width);
    std::memcpy(out + (width - n), text + (used - n), std::size_t(n));
}

// Fills from the last column back, so leading zeros come by themselves: 42 in width 4 gives
// "0042". Digits beyond the width are lost, so callers keep the value below power10(width).
void zeroPadded(unsigned char* out, int width, uint64_t value) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>('0' + value % 10);
        value /= 10;
    }
}

// Writes `value` in decimal to `out`; returns the number of digits.
int decimal(char* out, uint64_t value) {
    char digits[24];
    int n = 0;
    // The body runs once even for 0, which must give "0" and not an empty text.
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

// Holds up to n = 19, since 10 to the 20th does not fit in 64 bits. Callers that narrow the result
// to 32 bits for Rng::below must stay at n = 9 or less.
uint64_t power10(int n) {
    uint64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

void makeName(Rng& rng, unsigned char* out, int width) {
    char text[64];
    int start = 0;
    if (rng.below(16) == 0) text[start++] = ' '; // a stray leading blank
    int used = 0;
    char* words = text + start;
    appendWord(words, used, width - start, pick(rng, nameWords));
    // A word that does not fit is skipped and the next is still tried: after a stray blank,
    // "LAKESIDE" leaves no room for "TEXTILE" (8 + 8 > 15), yet "CORP" fits (8 + 5 = 13). The draw
    // is spent either way.
    if (rng.below(2) == 0) appendWord(words, used, width - start, pick(rng, trades));
    if (rng.below(4) != 0) appendWord(words, used, width - start, pick(rng, suffixes));
    leftJustify(out, width, text, start + used);
}

void makeCode(Rng& rng, unsigned char* out, int width) {
    char text[8];
    int used = 0;
    if (width > 2 && rng.below(8) == 0) text[used++] = ' ';
    int letters = 2 + int(rng.below(3));
    // The width wins over the drawn count: in 4 columns, a leading blank and a count of four
    // letters give the blank and three letters.
    for (int i = 0; i < letters && used < width; ++i) {
        char base = rng.below(3) == 0 ? 'a' : 'A';
        text[used++] = char(base + rng.below(26));
    }
    leftJustify(out, width, text, used);
}

void makeQuantity(Rng& rng, unsigned char* out, int width) {
    char text[24];
    int used = 0;
    // One value in ten is negative, -1 to -999. The others are drawn below a bound of 10 to
    // 100000, so they have at most five digits and fit the layout's six columns.
    if (rng.below(10) == 0) {
        text[used++] = '-';
        used += decimal(text + used, 1 + rng.below(999));
    } else {
        used += decimal(text + used, rng.below(uint32_t(power10(1 + int(rng.below(5))))));
    }
    rightJustify(out, width, text, used);
}

void makeMoney(Rng& rng, unsigned char* out, int width) {
    // The number of digits is uniform, so small and large sums are both common.
    uint64_t cents = rng.below(uint32_t(power10(1 + int(rng.below(8)))));
    char digits[24];
    // At most 99999999 cents are drawn, so the longest text is "$999,999.99", 11 characters in the
    // layout's 12 columns.
    int n = decimal(digits, cents / 100);
    char text[40];
    int used = 0;
    text[used++] = '$';
    for (int i = 0; i < n; ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: for 1234 that is at i = 1, giving "1,234".
        if (i > 0 && (n - i) % 3 == 0) text[used++] = ',';
        text[used++] = digits[i];
    }
    text[used++] = '.';
    text[used++] = char('0' + cents % 100 / 10);
    text[used++] = char('0' + cents % 10);
    rightJustify(out, width, text, used);
}

void makeDate(Rng& rng, unsigned char* out, int width) {
    // February has 28 days in every year, so each date is valid without a leap-year rule, and 29
    // February does not occur.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned year = 1990 + rng.below(35);
    unsigned month = 1 + rng.below(12);
    unsigned day = 1 + rng.below(unsigned(days[month - 1]));
    unsigned char text[8];
    zeroPadded(text, 4, year);
    zeroPadded(text + 4, 2, month);
    zeroPadded(text + 6, 2, day);
    leftJustify(out, width, reinterpret_cast<const char*>(text), 8);
}

void makeField(Rng& rng, const LayoutField& field, unsigned char* out) {
    const int w = field.width;
    char text[16];
    switch (field.kind) {
    case FieldKind::name:
        makeName(rng, out, w);
        break;
    case FieldKind::amount:
    case FieldKind::digits:
        // The remainder covers every value of the width. For the six-digit amount that is 0 to
        // 999999, so about half pass the layout's condition of more than 500000.
        zeroPadded(out, w, rng.next() % power10(w));
        break;
    case FieldKind::code:
        makeCode(rng, out, w);
        break;
    case FieldKind::quantity:
        makeQuantity(rng, out, w);
        break;
    case FieldKind::money:
        makeMoney(rng, out, w);
        break;
    case FieldKind::date:
        makeDate(rng, out, w);
        break;
    case FieldKind::city: {
        const char* city = pick(rng, cities);
        leftJustify(out, w, city, int(std::strlen(city)));
        break;
    }
    case FieldKind::state:
        leftJustify(out, w, pick(rng, states), 2);
        break;
    case FieldKind::flag:
        leftJustify(out, w, rng.below(3) == 0 ? "N" : "Y", 1);
        break;
    case FieldKind::rate: {
        // Drawn as whole hundredths, 0 to 99999, so no floating-point rounding comes in: 4207
        // splits into 42 and 7 and gives "042.07".
        unsigned hundredths = rng.below(100000);
        unsigned char rate[6];
        zeroPadded(rate, 3, hundredths / 100);
        rate[3] = '.';
        zeroPadded(rate + 4, 2, hundredths % 100);
        leftJustify(out, w, reinterpret_cast<const char*>(rate), 6);
        break;
    }
    case FieldKind::region:
        leftJustify(out, w, pick(rng, regions), 3);
        break;
    case FieldKind::status:
        text[0] = "ACPX"[rng.below(4)];
        leftJustify(out, w, text, 1);
        break;
    case FieldKind::dept: {
        text[0] = char('A' + rng.below(26));
        text[1] = char('0' + rng.below(10));
        text[2] = rng.below(2) == 0 ? ' ' : char('A' + rng.below(26));
        leftJustify(out, w, text, 3);
        break;
    }
    case FieldKind::smallCount: {
        // decimal fills `text` while the arguments are evaluated, so the digits are in place
        // before rightJustify reads them.
        rightJustify(out, w, text, decimal(text, rng.below(100)));
        break;
    }
    case FieldKind::lower:
        text[0] = char('a' + rng.below(26));
        leftJustify(out, w, text, 1);
        break;
    case FieldKind::grade:
        text[0] = char('a' + rng.below(6));
        text[1] = char('a' + rng.below(26));
        leftJustify(out, w, text, 2);
        break;
    case FieldKind::digit:
        text[0] = char('0' + rng.below(10));
        leftJustify(out, w, text, 1);
        break;
    }
}

// Remarks after byte 100: a few words, then blanks.
void makeRemarks(Rng& rng, unsigned char* out, int width) {
    std::memset(out, ' ', std::size_t(width));
    // Words stop at 20 to 79 bytes, or at the full width if that is less; the bytes after them
    // keep the blanks set above.
    int limit = std::min(width, 20 + int(rng.below(60)));
    int used = 0;
    char* text = reinterpret_cast<char*>(out);
    // Ends at the first word that does not fit, and must end because each accepted word makes
    // `used` larger.
    while (appendWord(text, used, limit, pick(rng, remarks))) {
    }
}

std::string writeAll(int fd, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        // write may take only part of the bytes, so the loop goes on from where it stopped; a call
        // interrupted by a signal is repeated.
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string("write failed: ") + std::strerror(errno);
        }
        bytes += n;
        count -= std::size_t(n);
    }
    return "";
}

} // namespace

const std::vector<LayoutField>& recordLayout() {
    return layout;
}

void makeRecord(Rng& rng, int length, unsigned char* record) {
    std::memset(record, ' ', std::size_t(length));
    for (const LayoutField& field : layout) {
        // start counts from 1, so start - 1 + width is the field's last byte. At length 50, money
        // (ending at 44) is kept and date (ending at 52) is left out as blanks. A field left out
        // takes no draws, so another length can give different records for the same seed.
        if (field.start - 1 + field.width <= length)
            makeField(rng, field, record + field.start - 1);
    }
    if (length > baseLength) makeRemarks(rng, record + baseLength, length - baseLength);
}

bool inverseEbcdic(unsigned char table[256]) {
    bool seen[256] = {};
    for (int e = 0; e < 256; ++e) {
        unsigned char a = ebcdicToAscii(static_cast<unsigned char>(e));
        // Two codes with the same translation could not both be recovered. If all 256 results
        // differ, each entry of `table` has been set exactly once.
        if (seen[a]) return false;
        seen[a] = true;
        table[a] = static_cast<unsigned char>(e);
    }
    return true;
}

std::string writeData(int fd, const DataOptions& options) {
    // Checked before any size is worked out: a length of 0 without CR LF would give a record size
    // of 0 and a division by zero below.
    if (options.length < 1) return "the record length must be at least 1";
    unsigned char toEbcdic[256];
    if (options.framing == DataFraming::fixedEbcdic && !inverseEbcdic(toEbcdic))
        return "the EBCDIC table is not a permutation of the byte values";

    const std::size_t perRecord = recordBytes(options);
    // Blocks are about 1 MiB: 100-byte records with CR LF take 102 bytes each, so 10280 go in one.
    // A record larger than that still gets a block of its own.
    const std::size_t perBlock = std::max<std::size_t>(1, (std::size_t(1) << 20) / perRecord);
    std::vector<unsigned char> block(perBlock * perRecord);
    Rng rng(options.seed);
    uint64_t left = options.records;
    while (left > 0) {
        std::size_t n = std::size_t(std::min<uint64_t>(left, perBlock));
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char* record = block.data() + i * perRecord;
            // Framing is applied after the record is drawn and takes no draws, so one seed gives
            // the same records in all three framings. The generator runs on across blocks, so the
            // block size does not show in the data.
            makeRecord(rng, options.length, record);
            if (options.framing == DataFraming::crlf) {
                record[options.length] = '\r';
                record[options.length + 1] = '\n';
            } else if (options.framing == DataFraming::fixedEbcdic) {
                for (int b = 0; b < options.length; ++b)
                    record[b] = toEbcdic[record[b]];
            }
        }
        std::string error = writeAll(fd, block.data(), n * perRecord);
        if (!error.empty()) return error;
        left -= n;
    }
    return "";
}

std::vector<LayoutField> jobFields(int count) {
    if (count < 1 || count > int(layout.size())) return {};
    // The conditional amount comes first, so that every job keeps about half
    // of its records; the chosen fields are then cut in record order.
    std::vector<std::size_t> chosen = {1};
    // For a count of 3 this adds rows 0 and 2 to the amount's row 1, and the sort gives 0, 1, 2.
    // The index 1 must follow the amount if the layout is rearranged.
    for (std::size_t i = 0; int(chosen.size()) < count; ++i)
        if (i != 1) chosen.push_back(i);
    std::sort(chosen.begin(), chosen.end());
    std::vector<LayoutField> fields;
    for (std::size_t i : chosen)
        fields.push_back(layout[i]);
    return fields;
}

std::string controlFile(const std::string& inputName, const std::string& outputName, int count,
                        int length, std::string& error) {
    error.clear();
    std::vector<LayoutField> fields = jobFields(count);
    if (fields.empty()) {
        error = "the number of fields must be 1 to " + std::to_string(layout.size());
        return "";
    }
    std::string text = inputName + "\r\n" + outputName + "\r\n";
    for (const LayoutField& field : fields) {
        // Records of 43 bytes are refused for the money field, which ends at byte 44. The text
        // built so far is dropped, so no partial control file is returned.
        if (field.start - 1 + field.width > length) {
            char message[160];
            std::snprintf(message, sizeof message,
                          "the %s field (bytes %d to %d) does not fit in records of %d bytes",
                          field.label, field.start, field.start + field.width - 1, length);
            error = message;
            return "";
        }
        char line[64];
        // The condition brings its own leading comma, so an empty one adds nothing: amount gives
        // "N,17,6,>,500000", name gives "C,1,16".
        std::snprintf(line, sizeof line, "%c,%d,%d%s\r\n", field.type, field.start, field.width,
                      field.condition);
        text += line;
    }
    return text;
}
