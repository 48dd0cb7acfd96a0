// The per-record work of the field engine: cutting each field out of the
// record, checking it and testing its condition, cleaning it by its type
// letter and appending it to the output record.  The steps are kept in one
// place so that the record loop runs them without a call per step.

#include "fields/engine.h"

#include "console/console.h"
#include "fields/text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

namespace {

bool conditionHolds(MaskOp op, int comparison) {
    switch (op) {
    case MaskOp::less:
        return comparison < 0;
    case MaskOp::greater:
        return comparison > 0;
    case MaskOp::notEqual:
        return comparison != 0;
    case MaskOp::equal:
        return comparison == 0;
    case MaskOp::none:
        break;
    }
    return true;
}

// Gives a buffer room for `needed` bytes, growing it by at least half so
// that a run of longer fields or records costs few moves.
bool growTo(std::vector<char>& bytes, std::size_t needed) {
    std::size_t room = bytes.size();
    try {
        bytes.resize(std::max(needed, room + room / 2));
    } catch (const std::bad_alloc&) {
        try {
            bytes.resize(needed);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

inline bool roomFor(std::vector<char>& bytes, std::size_t needed) {
    return needed <= bytes.size() || growTo(bytes, needed);
}

// Copying a field into the output record.  Fields are mostly short, so
// they are moved eight bytes at a time, the last word overlapping the one
// before it, rather than through a call for every field.  Case changes
// touch the ASCII letters only, eight at a time in the same way.

uint64_t loadWord(const char* from) {
    uint64_t word;
    std::memcpy(&word, from, 8);
    return word;
}

void storeWord(char* to, uint64_t word) {
    std::memcpy(to, &word, 8);
}

constexpr uint64_t everyByte(unsigned char c) {
    return 0x0101010101010101ull * c;
}

// 0x20 in every byte that holds a letter from `first` to `first` + 25.
uint64_t letterBits(uint64_t word, unsigned char first) {
    const uint64_t low7 = word & everyByte(0x7F);
    const uint64_t atLeastFirst = low7 + everyByte(static_cast<unsigned char>(0x80 - first));
    const uint64_t pastLast = low7 + everyByte(static_cast<unsigned char>(0x80 - first - 26));
    return ((atLeastFirst & ~pastLast & ~word) & everyByte(0x80)) >> 2;
}

struct AsIs {
    uint64_t operator()(uint64_t word) const { return word; }
    char operator()(char c) const { return c; }
};
struct ToUpper {
    uint64_t operator()(uint64_t word) const { return word ^ letterBits(word, 'a'); }
    char operator()(char c) const {
        return static_cast<char>(
            c ^ ((static_cast<unsigned>(static_cast<unsigned char>(c) - 'a') < 26u) << 5));
    }
};
struct ToLower {
    uint64_t operator()(uint64_t word) const { return word ^ letterBits(word, 'A'); }
    char operator()(char c) const {
        return static_cast<char>(
            c ^ ((static_cast<unsigned>(static_cast<unsigned char>(c) - 'A') < 26u) << 5));
    }
};

// Copies `length` bytes from `from`, where the bytes up to `end` may be read.
// Up to 16 bytes are moved as two whole words when the reading allows; the
// destination then takes 16 bytes, of which those past `length` are
// written over later or never used.
template <typename Change>
inline void copyField(char* to, const char* from, std::size_t length, const char* end,
                      Change change) {
    if (length <= 16 && end - from >= 16) {
        storeWord(to, change(loadWord(from)));
        storeWord(to + 8, change(loadWord(from + 8)));
        return;
    }
    if (length >= 8) {
        std::size_t i = 0;
        for (; i + 8 < length; i += 8)
            storeWord(to + i, change(loadWord(from + i)));
        storeWord(to + length - 8, change(loadWord(from + length - 8)));
        return;
    }
    for (std::size_t i = 0; i < length; ++i)
        to[i] = change(from[i]);
}

// Room the destination of copyField needs beyond the bytes copied.
constexpr std::size_t copySlack = 16;
static_assert(assemblySlack >= 2 * copySlack);

// A field's text at `to`, in quotes when asked, then its comma when the
// output is delimited; gives the end of what it wrote.
template <typename Change>
inline char* writeText(char* to, const char* text, std::size_t length, const char* readEnd,
                       bool quoted, bool delimited) {
    if (quoted) *to++ = '"';
    copyField(to, text, length, readEnd, Change());
    to += length;
    if (quoted) *to++ = '"';
    if (delimited) *to++ = ',';
    return to;
}

// Whether `length` bytes at `text` hold a NUL byte, eight at a time.
bool hasNulByte(const char* text, std::size_t length) {
    auto zeroIn = [](uint64_t word) {
        return ((word - everyByte(0x01)) & ~word & everyByte(0x80)) != 0;
    };
    if (length >= 8) {
        for (std::size_t i = 0; i + 8 < length; i += 8)
            if (zeroIn(loadWord(text + i))) return true;
        return zeroIn(loadWord(text + length - 8));
    }
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == '\0') return true;
    return false;
}

// How many bytes at the start (lowest address first) and at the end of a
// word equal `c`; 8 when all do.
unsigned sameAtStart(uint64_t word, unsigned char c) {
    uint64_t differ = word ^ everyByte(c);
    if (differ == 0) return 8;
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(differ)) / 8;
    else
        return static_cast<unsigned>(std::countl_zero(differ)) / 8;
}

unsigned sameAtEnd(uint64_t word, unsigned char c) {
    uint64_t differ = word ^ everyByte(c);
    if (differ == 0) return 8;
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countl_zero(differ)) / 8;
    else
        return static_cast<unsigned>(std::countr_zero(differ)) / 8;
}

// The number of bytes `c` at the start of `text`, short of its last byte.
// The bytes up to `end` may be read.
std::size_t leadingRun(const char* text, std::size_t length, unsigned char c, const char* end) {
    if (length == 0) return 0;
    std::size_t lead = 0;
    while (lead + 1 < length) {
        if (end - (text + lead) < 8) {
            while (lead + 1 < length && static_cast<unsigned char>(text[lead]) == c)
                ++lead;
            return lead;
        }
        const unsigned same = sameAtStart(loadWord(text + lead), c);
        lead += same;
        if (same < 8) break;
    }
    return std::min(lead, length - 1);
}

// The length of `text` without its trailing spaces; the first byte always
// stays.  The bytes from `begin` may be read.
std::size_t withoutTrailingSpaces(const char* text, std::size_t length, const char* begin) {
    while (length > 1) {
        if (static_cast<std::size_t>(text - begin) + length < 8) {
            while (length > 1 && text[length - 1] == ' ')
                --length;
            return length;
        }
        const unsigned same = sameAtEnd(loadWord(text + length - 8), ' ');
        length -= std::min<std::size_t>(same, length - 1);
        if (same < 8) break;
    }
    return length;
}

// The cleaning steps.  Each works on the text where it stands when that
// gives exactly the bytes that the text utility gives on a NUL-terminated
// copy; otherwise it makes that copy and runs the utility.  `byUtility`
// sends every step to the utilities.

void setReadableBytes(FieldText& field) {
    field.readableBegin = field.bytes.data();
    field.readableEnd = field.bytes.data() + field.bytes.size();
}

// Makes the text a NUL-terminated copy at the start of `bytes`.
bool copyIntoBytes(FieldText& field) {
    if (field.inBytes) return true;
    const std::size_t length = field.fieldLength;
    const char* base = field.bytes.data();
    const bool within = !std::less<const char*>()(field.text, base) &&
                        std::less<const char*>()(field.text, base + field.bytes.size());
    // A text inside `bytes` always fits; one in the record may need room.
    if (!within && !roomFor(field.bytes, length + 1)) return false;
    if (length > 0) std::memmove(field.bytes.data(), field.text, length);
    field.bytes[length] = '\0';
    field.text = field.bytes.data();
    field.inBytes = true;
    setReadableBytes(field);
    return true;
}

enum class Step { trim, zeros, amount };

[[gnu::noinline]] bool cleanByUtility(FieldText& field, Step step) {
    if (!copyIntoBytes(field)) return false;
    char* text = field.bytes.data();
    switch (step) {
    case Step::trim:
        trimSpaces(text, field.fieldLength);
        break;
    case Step::zeros:
        stripLeadingZeros(text, field.fieldLength);
        break;
    case Step::amount:
        stripAmountPunctuation(text, field.fieldLength);
        break;
    }
    return true;
}

void setText(FieldText& field, const char* text, std::size_t length) {
    if (text != field.text || length != field.fieldLength) field.inBytes = false;
    field.text = text;
    field.fieldLength = length;
}

// trimSpaces, for a text that starts with a space or ends in LF.  Removing
// leading bytes moves only those up to the first NUL, and a final LF keeps
// its place after the spaces before it go: where either would make a
// difference the utility does the work.
[[gnu::noinline]] bool trimAtEnds(FieldText& field) {
    const char* text = field.text;
    std::size_t length = field.fieldLength;
    const std::size_t lead = leadingRun(text, length, ' ', field.readableEnd);
    if ((lead > 0 && hasNulByte(text + lead, length - lead)) ||
        (text[length - 1] == '\n' && length - lead >= 2 && text[length - 2] == ' '))
        return cleanByUtility(field, Step::trim);
    setText(field, text + lead,
            withoutTrailingSpaces(text + lead, length - lead, field.readableBegin));
    return true;
}

// trimSpaces.
inline bool trimField(FieldText& field, bool byUtility) {
    if (byUtility) return cleanByUtility(field, Step::trim);
    const char* text = field.text;
    const std::size_t length = field.fieldLength;
    if (length == 0 || text[0] == '\0') return true; // the utility leaves it as it is
    if (text[0] == ' ' || text[length - 1] == '\n') return trimAtEnds(field);
    setText(field, text, withoutTrailingSpaces(text, length, field.readableBegin));
    return true;
}

// stripLeadingZeros, for a text that starts with a zero.
[[gnu::noinline]] bool stripZerosAtStart(FieldText& field) {
    const char* text = field.text;
    const std::size_t length = field.fieldLength;
    const std::size_t lead = leadingRun(text, length, '0', field.readableEnd);
    // Removing leading bytes moves only those up to the first NUL.
    if (hasNulByte(text + lead, length - lead)) return cleanByUtility(field, Step::zeros);
    setText(field, text + lead, length - lead);
    return true;
}

// stripLeadingZeros.
inline bool stripZerosField(FieldText& field, bool byUtility) {
    if (byUtility) return cleanByUtility(field, Step::zeros);
    if (field.fieldLength <= 1 || field.text[0] != '0') return true; // nothing to strip
    return stripZerosAtStart(field);
}

// stripAmountPunctuation.  The result is always a NUL-terminated copy, on
// which trimSpaces has nothing left to do.
inline bool stripAmountField(FieldText& field, bool byUtility) {
    const std::size_t length = field.fieldLength;
    if (byUtility || length == 0 || field.text[0] == '\0')
        return cleanByUtility(field, Step::amount);
    // Filtering never writes ahead of what it reads, so a text that is
    // already in `bytes` can be filtered in place.
    if (!field.inBytes && !roomFor(field.bytes, length + 1)) return false;
    const char* from = field.text;
    char* to = field.bytes.data();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Kept or not, every byte is stored: the next one goes over it when
        // it is dropped.  The test uses no table, so the count that the
        // next store waits for is ready a cycle after the byte is read.
        char c = from[i];
        to[kept] = c;
        kept += static_cast<std::size_t>((c != '$') & (c != ',') & (c != ' '));
    }
    to[kept] = '\0';
    field.text = to;
    field.fieldLength = kept;
    field.inBytes = true;
    setReadableBytes(field);
    return true;
}

// isNumericText: empty, or a first byte of NUL or one of "0123456789.-".
bool numericField(const FieldText& field, bool byUtility) {
    if (byUtility) return isNumericText(field.text);
    if (field.fieldLength == 0) return true;
    char c = field.text[0];
    return c == '\0' || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Cuts out, checks and tests one field.
inline FieldCheck cutField(FieldEngine& engine, const FieldPlan& plan, const Record& record,
                           const RunSettings& settings, RunCounters& counters) {
    FieldText& field = engine.fieldText;
    const int64_t recordLength = static_cast<int64_t>(record.length);
    const bool byUtility = engine.copyEveryField;

    // A field that reaches past the end of the record.  A to-the-end field
    // (length 0) is short only when it starts past the end.
    const bool isShort = plan.start + plan.length > recordLength;
    if (isShort) {
        if (settings.stopOnDataError) return FieldCheck::shortRecord;
        ++counters.badCount;
        engine.recordSelected = 0;
    }

    const int64_t rest = recordLength > plan.start ? recordLength - plan.start : 0;
    const std::size_t fieldLength = static_cast<std::size_t>(plan.length ? plan.length : rest);
    if (!isShort && !byUtility) {
        const char* data = reinterpret_cast<const char*>(record.data);
        field.text = data + plan.start;
        field.inBytes = false;
        field.readableBegin = data;
        field.readableEnd = data + record.length + 1; // the NUL after the record
    } else {
        // The record's bytes as they are, NUL bytes for what lies past its end.
        if (!roomFor(field.bytes, fieldLength + 1)) return FieldCheck::noMemory;
        char* text = field.bytes.data();
        const std::size_t copied = std::min(static_cast<std::size_t>(rest), fieldLength);
        if (copied > 0) std::memcpy(text, record.data + plan.start, copied);
        if (copied < fieldLength) std::memset(text + copied, 0, fieldLength - copied);
        text[fieldLength] = '\0';
        field.text = text;
        field.inBytes = true;
        setReadableBytes(field);
    }
    field.fieldLength = fieldLength;

    if (plan.numeric) {
        if (plan.amount && !stripAmountField(field, byUtility)) return FieldCheck::noMemory;
        if (!trimField(field, byUtility)) return FieldCheck::noMemory;
        if (!numericField(field, byUtility)) {
            if (settings.stopOnDataError) return FieldCheck::nonNumeric;
            ++counters.badCount;
            engine.recordSelected = 0;
        }
    }

    if (plan.op != MaskOp::none) {
        int comparison = plan.numeric ? compareWithData(field.text, field.fieldLength, plan)
                                      : compareBytes(field.text, field.fieldLength, plan.data);
        if (!conditionHolds(plan.op, comparison)) engine.recordSelected = 0;
    }
    return FieldCheck::ok;
}

// Cleans the field in hand by its type letter and writes it at `to` in fixed
// or delimited form, where room for its bytes, quotes, comma and copySlack
// is free; then empties it.  Gives the end of what it wrote, or nullptr when
// the field text could not grow.
inline char* emitField(FieldText& field, const FieldPlan& plan, bool delimited, bool byUtility,
                       char* to) {
    if (plan.trimOutput && !trimField(field, byUtility)) return nullptr;
    if (plan.stripZeros && !stripZerosField(field, byUtility)) return nullptr;

    const std::size_t length = field.fieldLength;
    const bool quoted = delimited && !plan.numeric;
    if (plan.caseChange == 'u')
        to = writeText<ToUpper>(to, field.text, length, field.readableEnd, quoted, delimited);
    else if (plan.caseChange == 'l')
        to = writeText<ToLower>(to, field.text, length, field.readableEnd, quoted, delimited);
    else
        to = writeText<AsIs>(to, field.text, length, field.readableEnd, quoted, delimited);

    if (field.inBytes) field.bytes[0] = '\0';
    field.fieldLength = 0;
    return to;
}

// Cleans the field in hand by its type letter and appends it to the output
// record; then empties it.
enum class Store { ok, noFieldRoom, noOutputRoom };

inline Store storeField(FieldEngine& engine, const FieldPlan& plan, const RunSettings& settings) {
    OutputRec& output = engine.outputRec;
    // Cleaning only shortens the text.
    const std::size_t length = engine.fieldText.fieldLength;
    if (!roomFor(output.bytes, output.outputLength + length + 3 + copySlack))
        return Store::noOutputRoom;
    char* to = emitField(engine.fieldText, plan, settings.delimitedOutput != 0,
                         engine.copyEveryField, output.bytes.data() + output.outputLength);
    if (!to) return Store::noFieldRoom;
    output.outputLength = static_cast<std::size_t>(to - output.bytes.data());
    return Store::ok;
}

inline void startRecord(OutputRec& output) {
    output.outputLength = 0;
    if (!output.bytes.empty()) output.bytes[0] = '\0';
}

inline int finishRecord(FieldEngine& engine, const RunSettings& settings, RunCounters& counters) {
    OutputRec& record = engine.outputRec;
    if (settings.delimitedOutput && settings.stripTrailingDelimiter && record.outputLength > 0)
        --record.outputLength;
    if (!engine.recordSelected) return 0;
    OutputFile& output = engine.output;
    const std::size_t length = record.outputLength;
    const bool crlf = settings.crlfOutput != 0;
    const std::size_t total = length + (crlf ? 2 : 0);
    if (!output.failed && total <= output.buffer.size() - output.used) {
        char* to = output.buffer.data() + output.used;
        if (length > 0) std::memcpy(to, record.bytes.data(), length);
        if (crlf) {
            to[length] = '\r';
            to[length + 1] = '\n';
        }
        output.used += total;
    } else if (int code = writeOutputRecord(output, record.bytes.data(), length, crlf)) {
        return code;
    }
    ++counters.outputCount;
    return 0;
}

int fieldTextNoMemory() {
    consoleWrite("Not enough memory to allocate Field Text\n");
    return exitNoMemory;
}

int outputRecNoMemory() {
    consoleWrite("Not enough memory to allocate Output Rec\n");
    return exitNoMemory;
}

int storeResult(Store store) {
    switch (store) {
    case Store::ok:
        return 0;
    case Store::noFieldRoom:
        return fieldTextNoMemory();
    case Store::noOutputRoom:
        break;
    }
    return outputRecNoMemory();
}

} // namespace

FieldCheck applyFieldSpec(FieldEngine& engine, const FieldPlan& plan, const Record& record,
                          const RunSettings& settings, RunCounters& counters) {
    return cutField(engine, plan, record, settings, counters);
}

int appendField(FieldEngine& engine, const FieldPlan& plan, const RunSettings& settings) {
    return storeResult(storeField(engine, plan, settings));
}

void startOutputRecord(OutputRec& output) {
    startRecord(output);
}

int finishOutputRecord(FieldEngine& engine, const RunSettings& settings, RunCounters& counters) {
    return finishRecord(engine, settings, counters);
}

namespace {

// The whole of one record in the output record buffer, every field through
// cutField and storeField.  Used when every field is to go through the text
// utilities and for records that do not fit in what is left of the output
// block.
int processInOutputRec(FieldEngine& engine, const Record& record, const RunSettings& settings,
                       RunCounters& counters, unsigned char savedTextAttribute) {
    engine.recordSelected = 1;
    startRecord(engine.outputRec);
    int code = 0;
    for (const FieldPlan& plan : engine.plans) {
        FieldCheck check = cutField(engine, plan, record, settings, counters);
        if (check != FieldCheck::ok) {
            code = reportRecordFailure(check, savedTextAttribute);
            break;
        }
        Store store = storeField(engine, plan, settings);
        if (store != Store::ok) {
            code = storeResult(store);
            break;
        }
    }
    if (code == 0) code = finishRecord(engine, settings, counters);
    engine.assembled = engine.outputRec.bytes.data();
    engine.assembledLength = engine.outputRec.outputLength;
    return code;
}

// The fast way through one field that lies inside its record, on the text
// where it stands (or, for amounts, filtered into the field buffer), written
// straight into the output block.  It gives up, before changing anything,
// where the cleaning would have to move bytes past a NUL or keep a final LF
// after trimmed spaces; cutField and emitField then take the field.

struct FastField {
    const char* record; // the record; a NUL follows its `length` bytes
    std::size_t length;
    const char* readEnd; // the end of the readable bytes (after the NUL)
    char* scratch;       // the field buffer
    std::size_t scratchSize;
    bool delimited;
};

enum class Fast { done, nonNumeric, giveUp };

// The number of bytes `c` at the start of `text`, short of its last byte
// (`length` >= 1); the bytes up to `end` may be read.
inline std::size_t leadingBytes(const char* text, std::size_t length, unsigned char c,
                                const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        if (length <= 8 && end - text >= 8) {
            // The last byte of the text always counts as different.
            const uint64_t differ =
                (loadWord(text) ^ everyByte(c)) | (uint64_t(0xFF) << (8 * (length - 1)));
            return static_cast<std::size_t>(std::countr_zero(differ)) / 8;
        }
    }
    return leadingRun(text, length, c, end);
}

// The length of `text` without its trailing spaces, at least 1 (`length` >=
// 1); the bytes from `begin` may be read.
inline std::size_t keptBeforeSpaces(const char* text, std::size_t length, const char* begin) {
    if (length <= 16 && static_cast<std::size_t>(text - begin) + length >= 16) {
        const unsigned last = sameAtEnd(loadWord(text + length - 8), ' ');
        const unsigned before = sameAtEnd(loadWord(text + length - 16), ' ');
        const std::size_t trailing = last == 8 ? 8 + before : last;
        return length - std::min(trailing, length - 1);
    }
    return withoutTrailingSpaces(text, length, begin);
}

// hasNulByte, for a text whose bytes up to `end` may be read: a short text
// is looked at in one word.
inline bool nulByteIn(const char* text, std::size_t length, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        if (length > 0 && length <= 8 && end - text >= 8) {
            const uint64_t word = loadWord(text);
            // The high bit of every byte that is 0, exactly (no borrows).
            const uint64_t zero =
                ~(((word & everyByte(0x7F)) + everyByte(0x7F)) | word) & everyByte(0x80);
            return (zero & (~uint64_t(0) >> (8 * (8 - length)))) != 0;
        }
    }
    return hasNulByte(text, length);
}

// trimSpaces on a text that does not start with NUL (`length` >= 1).
[[gnu::always_inline]] inline bool fastTrim(const char*& text, std::size_t& length,
                                            const FastField& at) {
    const std::size_t lead = leadingBytes(text, length, ' ', at.readEnd);
    if (lead > 0 && nulByteIn(text + lead, length - lead, at.readEnd)) return false;
    if (text[length - 1] == '\n' && length - lead >= 2 && text[length - 2] == ' ') return false;
    text += lead;
    length = keptBeforeSpaces(text, length - lead, at.record);
    return true;
}

// One bit for each of the eight bytes of `word` (bit i for the byte at
// offset i) that is "$", "," or a space.
inline unsigned amountPunctuation(uint64_t word) {
    auto zeroBytes = [](uint64_t w) { // the high bit of every byte that is 0
        return ~(((w & everyByte(0x7F)) + everyByte(0x7F)) | w) & everyByte(0x80);
    };
    const uint64_t hits = zeroBytes(word ^ everyByte('$')) | zeroBytes(word ^ everyByte(',')) |
                          zeroBytes(word ^ everyByte(' '));
    // Gathers the high bits of the bytes, the first byte's into bit 0.
    return static_cast<unsigned>((hits * 0x0002040810204081ull) >> 56);
}

// Copies the `length` bytes of `text` without their "$", "," and spaces to
// `to`, which has room for 32 bytes; gives the number kept.  The bytes of
// `text` up to `end` may be read.  Short texts are copied in runs between
// the dropped bytes, sixteen bytes at a time.
inline std::size_t filterAmount(const char* text, std::size_t length, char* to, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        if (length <= 16 && end - text >= 32) {
            unsigned dropped =
                (amountPunctuation(loadWord(text)) | amountPunctuation(loadWord(text + 8)) << 8) &
                ((1u << length) - 1);
            char* out = to;
            std::size_t from = 0;
            while (dropped) {
                const unsigned first = static_cast<unsigned>(std::countr_zero(dropped));
                storeWord(out, loadWord(text + from));
                storeWord(out + 8, loadWord(text + from + 8));
                out += first - from;
                from = first + static_cast<unsigned>(std::countr_one(dropped >> first));
                dropped &= ~((1u << from) - 1);
            }
            storeWord(out, loadWord(text + from));
            storeWord(out + 8, loadWord(text + from + 8));
            return static_cast<std::size_t>(out - to) + (length - from);
        }
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Kept or not, every byte is stored: the next one goes over it when
        // it is dropped.
        const char c = text[i];
        to[count] = c;
        count += static_cast<std::size_t>((c != '$') & (c != ',') & (c != ' '));
    }
    return count;
}

// isNumericText on a text that is not empty: its first byte is NUL or one of
// "0123456789.-", all of them below 64.
inline bool numericStart(char c) {
    constexpr uint64_t firstBytes =
        (uint64_t(0x3FF) << '0') | (uint64_t(1) << '.') | (uint64_t(1) << '-') | uint64_t(1);
    const auto byte = static_cast<unsigned char>(c);
    return byte < 64 && ((firstBytes >> byte) & 1) != 0;
}

// compareWithData, for a text of at most eight bytes that starts with a
// digit, read as one word: the digits up to the first other byte make a
// number of at most eight digits.
inline int compareNumber(const char* text, std::size_t length, const char* end,
                         const FieldPlan& plan) {
    if constexpr (std::endian::native == std::endian::little) {
        if (plan.dataFits && length >= 1 && length <= 8 && end - text >= 8 &&
            isDigit(static_cast<unsigned char>(text[0]))) {
            const uint64_t word = loadWord(text);
            const uint64_t low7 = word & everyByte(0x7F);
            const uint64_t notDigit =
                ~((low7 + everyByte(0x80 - '0')) & ~(low7 + everyByte(0x80 - '9' - 1)) & ~word) &
                everyByte(0x80);
            // Eight digits when no byte is another: 64 / 8.
            const std::size_t digits =
                std::min(static_cast<std::size_t>(std::countr_zero(notDigit)) / 8, length);
            // The digits move to the high bytes, so that the bytes before
            // them read as leading zeros; the first byte is the most
            // significant digit.
            uint64_t v = (word - everyByte('0')) << (8 * (8 - digits));
            v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
            v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
            v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
            const auto number = static_cast<int64_t>(v);
            return (number > plan.dataNumber) - (number < plan.dataNumber);
        }
    }
    return compareWithData(text, length, plan);
}

// c C u U l L.
template <bool Trim, typename Change>
inline Fast fastString(const FieldPlan& plan, const char* text, std::size_t length,
                       const FastField& at, char*& to, unsigned& selected) {
    if (plan.op != MaskOp::none)
        selected &= conditionHolds(plan.op, compareBytes(text, length, plan.data));
    if (Trim && length > 0 && text[0] != '\0' && !fastTrim(text, length, at)) return Fast::giveUp;
    to = writeText<Change>(to, text, length, at.readEnd, at.delimited, at.delimited);
    return Fast::done;
}

// n N f F.
template <bool Amount, bool StripZeros>
inline Fast fastNumber(const FieldPlan& plan, const char* text, std::size_t length,
                       const FastField& at, char*& to, unsigned& selected) {
    const char* readEnd = at.readEnd;
    if (Amount) {
        // "$", "," and spaces go; trimming has nothing left to do after.
        if (length == 0 || text[0] == '\0' || length >= at.scratchSize) return Fast::giveUp;
        char* kept = at.scratch;
        const std::size_t count = filterAmount(text, length, kept, at.readEnd);
        kept[count] = '\0';
        text = kept;
        length = count;
        readEnd = kept + at.scratchSize;
    } else if (length > 0) {
        if (text[0] == '\0' || !fastTrim(text, length, at)) return Fast::giveUp;
    }
    const bool numeric = length == 0 || numericStart(text[0]);
    unsigned holds = 1;
    if (plan.op != MaskOp::none)
        holds = conditionHolds(plan.op, compareNumber(text, length, readEnd, plan));
    if (StripZeros && length > 1 && text[0] == '0') {
        const std::size_t lead = leadingBytes(text, length, '0', readEnd);
        if (nulByteIn(text + lead, length - lead, readEnd)) return Fast::giveUp;
        text += lead;
        length -= lead;
    }
    // A field that fails the test is still appended; the record is dropped.
    to = writeText<AsIs>(to, text, length, readEnd, false, at.delimited);
    if (!numeric) return Fast::nonNumeric;
    selected &= holds;
    return Fast::done;
}

inline Fast fastField(const FieldPlan& plan, const FastField& at, char*& to, unsigned& selected) {
    const char* text = at.record + plan.start;
    const std::size_t length = plan.length ? static_cast<std::size_t>(plan.length)
                                           : at.length - static_cast<std::size_t>(plan.start);
    // Plain tests on the plan's flags rather than one jump on the type
    // letter: a job repeats the same few fields record after record, and
    // tests like these are foreseen from that pattern.
    if (plan.numeric) {
        if (plan.amount)
            return plan.stripZeros ? fastNumber<true, true>(plan, text, length, at, to, selected)
                                   : fastNumber<true, false>(plan, text, length, at, to, selected);
        return plan.stripZeros ? fastNumber<false, true>(plan, text, length, at, to, selected)
                               : fastNumber<false, false>(plan, text, length, at, to, selected);
    }
    if (plan.caseChange == 'u')
        return plan.trimOutput ? fastString<true, ToUpper>(plan, text, length, at, to, selected)
                               : fastString<false, ToUpper>(plan, text, length, at, to, selected);
    if (plan.caseChange == 'l')
        return plan.trimOutput ? fastString<true, ToLower>(plan, text, length, at, to, selected)
                               : fastString<false, ToLower>(plan, text, length, at, to, selected);
    return plan.trimOutput ? fastString<true, AsIs>(plan, text, length, at, to, selected)
                           : fastString<false, AsIs>(plan, text, length, at, to, selected);
}

} // namespace

int reportRecordFailure(FieldCheck check, unsigned char savedTextAttribute) {
    if (check == FieldCheck::ok) return 0;
    if (check == FieldCheck::noMemory) return fieldTextNoMemory();
    showDataErrorScreen(check, savedTextAttribute);
    return exitError;
}

int processRecord(FieldEngine& engine, const Record& record, const RunSettings& settings,
                  RunCounters& counters, unsigned char savedTextAttribute) {
    const OutputFile& output = engine.output;
    if (engine.copyEveryField || output.failed ||
        recordOutputRoom(engine, record.length) + assemblySlack >
            output.buffer.size() - output.used)
        return processInOutputRec(engine, record, settings, counters, savedTextAttribute);
    char* to = engine.output.buffer.data() + engine.output.used;
    FieldCheck check = assembleRecord(engine, record, settings, counters, to);
    engine.output.used = static_cast<std::size_t>(to - engine.output.buffer.data());
    return reportRecordFailure(check, savedTextAttribute);
}

FieldCheck assembleRecord(FieldEngine& engine, const Record& record, const RunSettings& settings,
                          RunCounters& counters, char*& out) {
    const std::size_t recordLength = record.length;

    // The record is assembled where it is to be written, and left there
    // unwritten when it is not selected.
    char* const base = out;
    char* to = base;
    FastField at{reinterpret_cast<const char*>(record.data),
                 recordLength,
                 reinterpret_cast<const char*>(record.data) + recordLength + 1,
                 engine.fieldText.bytes.data(),
                 engine.fieldText.bytes.size(),
                 settings.delimitedOutput != 0};
    const bool stopOnDataError = settings.stopOnDataError != 0;
    const int64_t signedLength = static_cast<int64_t>(recordLength);
    unsigned selected = 1;
    // The engine keeps what was assembled of the record, up to `end`, also
    // when `check` ends the run.
    auto noteAssembled = [&](char* end, FieldCheck check) {
        engine.recordSelected = static_cast<int16_t>(selected);
        engine.assembled = base;
        engine.assembledLength = static_cast<std::size_t>(end - base);
        return check;
    };
    for (const FieldPlan& plan : engine.plans) {
        char* const fieldAt = to;
        if (plan.start + plan.length <= signedLength) {
            Fast fast = fastField(plan, at, to, selected);
            if (fast == Fast::done) continue;
            if (fast == Fast::nonNumeric) {
                if (stopOnDataError) return noteAssembled(fieldAt, FieldCheck::nonNumeric);
                ++counters.badCount;
                selected = 0;
                continue;
            }
        }
        // Short fields and the rare texts above.
        engine.recordSelected = static_cast<int16_t>(selected);
        FieldCheck check = cutField(engine, plan, record, settings, counters);
        selected = static_cast<unsigned>(engine.recordSelected);
        if (check != FieldCheck::ok) return noteAssembled(to, check);
        to = emitField(engine.fieldText, plan, at.delimited, false, to);
        if (!to) return noteAssembled(fieldAt, FieldCheck::noMemory);
        // The field buffer may have grown.
        at.scratch = engine.fieldText.bytes.data();
        at.scratchSize = engine.fieldText.bytes.size();
    }

    if (at.delimited && settings.stripTrailingDelimiter && to > base) --to;
    noteAssembled(to, FieldCheck::ok);
    if (settings.crlfOutput) {
        to[0] = '\r';
        to[1] = '\n';
        to += 2;
    }
    if (selected) out = to;
    counters.outputCount += selected;
    return FieldCheck::ok;
}
