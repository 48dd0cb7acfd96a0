// The fast path of the field engine.  A field that lies inside its record is
// taken where it stands (or, for an amount that is long or has a condition,
// filtered into the field buffer), checked and cleaned by moving the ends of
// its text, and written straight into the output block, eight or sixteen
// bytes at a time; a text of up to 16 bytes is mostly judged on bit masks of
// its bytes, one bit a byte (wordbits.h).  The work of each field's type
// letter is decided once, in its plan, and the output form once per record,
// not in every field.  It gives up, before changing anything, where the
// cleaning would have to move bytes past a NUL or keep a final LF after
// trimmed spaces; the reference path then takes the field.  Both must give
// the same bytes: the tests compare them, and the fuzz target compares this
// path with a model of its own.

#include "fields/engine_reference.h"
#include "fields/text.h"
#include "fields/wordbits.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

using namespace wordbits;

namespace {

static_assert(assemblySlack >= 2 * copySlack);

// The raw kinds the fast path decodes.
constexpr bool isRawKind(FastKind kind) {
    return kind == FastKind::packed || kind == FastKind::zoned || kind == FastKind::binary;
}

// Where the fast path works for one record.
struct FastField {
    const char* record;  // the record's bytes
    std::size_t length;  // its length
    const char* readEnd; // the end of the readable bytes (the byte after the record)
    char* scratch;       // the field buffer
    std::size_t scratchSize;
    bool delimited;
    bool csv;       // CSV output: texts that need quotes or doubled quotes are given up
    char delimiter; // the byte after each delimited field
    const RawFastTables* rawTables;
};

// A field's text at `to`, in quotes when asked, then its delimiter when the
// output is delimited; gives the end of what it wrote.  The bytes of `text`
// up to `readEnd` may be read (`Short`: see fieldOfKind).
template <typename Change, bool Short>
[[gnu::always_inline]] inline char* writeText(char* to, const char* text, std::size_t length,
                                              const char* readEnd, bool quoted,
                                              const FastField& at) {
    if (quoted) *to++ = '"';
    copyField<Short>(to, text, length, readEnd, Change());
    to += length;
    if (quoted) *to++ = '"';
    if (at.delimited) *to++ = at.delimiter;
    return to;
}

enum class Fast { done, nonNumeric, giveUp };

// Whether `length` bytes at `text` hold a NUL byte; the bytes up to `end`
// may be read.  A text of at most eight bytes is one word, its lanes past
// the text masked off; longer ones go a word at a time.
[[gnu::always_inline]] inline bool nulByteIn(const char* text, std::size_t length,
                                             const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        if (length > 0 && length <= 8 && end - text >= 8)
            return (zeroBytes(loadWord(text)) & (~uint64_t(0) >> (8 * (8 - length)))) != 0;
    }
    if (length >= 8) {
        for (std::size_t i = 0; i + 8 < length; i += 8)
            if (zeroBytes(loadWord(text + i))) return true;
        return zeroBytes(loadWord(text + length - 8)) != 0;
    }
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == '\0') return true;
    return false;
}

// CSV: whether `length` bytes at `text` hold a double quote, or, for a
// number (`anyOfFour`), also the delimiter, CR or LF; the bytes up to `end`
// may be read.  A text of up to 16 bytes is looked at as one 16-byte piece
// (wordbits.h), a compare for each byte looked for, the lanes past the text
// masked off.
template <bool Short>
[[gnu::always_inline]] inline bool csvSpecialIn(const char* text, std::size_t length,
                                                const char* end, bool anyOfFour, char delimiter) {
    if constexpr (haveBytePieces) {
        if (Short || (length <= 16 && end - text >= 16)) {
            const BytePiece piece = loadPiece(text);
            unsigned hits = equalBytes(piece, '"');
            if (anyOfFour)
                hits |= equalBytes(piece, delimiter) | equalBytes(piece, '\r') |
                        equalBytes(piece, '\n');
            return (hits & ((1u << length) - 1)) != 0;
        }
    }
    if (anyOfFour) return csvNeedsQuotes(text, length, delimiter);
    return length > 0 && std::memchr(text, '"', length) != nullptr;
}

// The number of bytes `c` at the start of `text`, short of its last byte
// (`length` >= 1); the bytes up to `end` may be read.
[[gnu::always_inline]] inline std::size_t leadingBytes(const char* text, std::size_t length,
                                                       unsigned char c, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        if (length <= 8 && end - text >= 8) {
            // The last byte of the text always counts as different.
            const uint64_t differ =
                (loadWord(text) ^ everyByte(c)) | (uint64_t(0xFF) << (8 * (length - 1)));
            return static_cast<std::size_t>(std::countr_zero(differ)) / 8;
        }
    }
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

// The length of `text` without its trailing spaces, at least 1 (`length` >=
// 1); the bytes from `begin` may be read.  A text of at most 16 bytes that
// has 16 readable bytes before its end is looked at as its last two words.
[[gnu::always_inline]] inline std::size_t keptBeforeSpaces(const char* text, std::size_t length,
                                                           const char* begin) {
    if (length <= 16 && static_cast<std::size_t>(text - begin) + length >= 16) {
        const unsigned last = sameAtEnd(loadWord(text + length - 8), ' ');
        const unsigned before = sameAtEnd(loadWord(text + length - 16), ' ');
        const std::size_t trailing = last == 8 ? 8 + before : last;
        return length - std::min(trailing, length - 1);
    }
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

// trimSpaces on a text that does not start with NUL (`length` >= 1), by
// moving its ends; false, with nothing changed, where that would not give
// the utility's bytes.
template <bool Short>
[[gnu::always_inline]] inline bool fastTrim(const char*& text, std::size_t& length, const char* end,
                                            const FastField& at) {
    if (haveBytePieces && (Short || (length <= 16 && end - text >= 16))) {
        // The same steps on bit masks of the text's bytes (bit i for byte
        // i, none past the text), without a branch on the data.  What is
        // kept runs from the first byte that is not a space to the last
        // one: the lowest and the highest bit of `others`.  A text of
        // spaces alone keeps its last byte (the last byte left is never
        // removed): OR-ing that byte's bit into `others` before taking the
        // lowest bit gives it when `others` is empty and changes nothing
        // otherwise, every bit of `others` lying at or below it; the
        // highest bit, taken with the lowest OR-ed in, is then that same
        // byte when `others` is empty and the last of `others` when not.
        const BytePiece piece = loadPiece(text);
        const unsigned inText = (1u << length) - 1;
        const unsigned others = ~equalBytes(piece, ' ') & inText;
        const auto first = static_cast<unsigned>(std::countr_zero(others | (1u << (length - 1))));
        const unsigned last = highestBit(others | (1u << first));
        // NUL and LF bytes are rare: one test finds either, and only then
        // are the two cases looked at where moving the ends would not give
        // the utility's bytes.
        if (((equalBytes(piece, '\0') | equalBytes(piece, '\n')) & inText) != 0) {
            if (first > 0 && ((equalBytes(piece, '\0') & inText) >> first) != 0) return false;
            if (text[length - 1] == '\n' && length - first >= 2 && text[length - 2] == ' ')
                return false;
        }
        text += first;
        length = last - first + 1;
        return true;
    }
    const std::size_t lead = leadingBytes(text, length, ' ', end);
    // Removing leading bytes moves only those up to the first NUL.
    if (lead > 0 && nulByteIn(text + lead, length - lead, end)) return false;
    // A final LF keeps its place after the spaces before it go.
    if (text[length - 1] == '\n' && length - lead >= 2 && text[length - 2] == ' ') return false;
    text += lead;
    length = keptBeforeSpaces(text, length - lead, at.record);
    return true;
}

// Copies the `length` bytes of `text` without their amount punctuation to
// `to`, which has room for 32 bytes; gives the number kept.  The bytes of
// `text` up to `end` may be read.  Short texts are copied in runs between
// the dropped bytes, sixteen bytes at a time, the next run written over the
// rest of the one before.
[[gnu::always_inline]] inline std::size_t filterAmount(const char* text, std::size_t length,
                                                       char* to, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        if (length <= 16 && end - text >= 32) return filterShortAmountWords(text, length, to);
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Kept or not, every byte is stored: the next one goes over it when
        // it is dropped.
        const char c = text[i];
        to[count] = c;
        count += static_cast<std::size_t>(!isAmountPunctuation(c));
    }
    return count;
}

// Whether a comparison keeps the record under the plan's condition: its
// order (0 less, 1 equal, 2 greater) picks one of the three bits of
// `holds`.  The order of a comparison c (<0, 0 or >0) is (c >= 0) + (c > 0).
[[gnu::always_inline]] inline unsigned keeps(const FieldPlan& plan, unsigned order) {
    return (plan.holds >> order) & 1u;
}

// compareWithData, as an order (see keeps).  For a text of at most eight
// bytes that starts with a digit, read as one word: the digits up to the
// first other byte make a number of at most eight digits.  Two texts of d
// digits compare as their numbers do, and as their bytes do, first byte
// first: as the big-endian numbers they make.  A byte swap makes the word
// big-endian, the first byte on top; shifting it right by the bytes past
// the digits leaves the digits' number, to be compared with the plan's
// value written with d digits and read the same way (FieldPlan::digitKeys,
// which also stands for values of more digits or below 0).  With `Short`
// the digits are counted on a piece: the lowest byte that is not a digit,
// or the one after the text (the bit OR-ed in), ends them.
template <bool Short>
[[gnu::always_inline]] inline unsigned numberOrder(const char* text, std::size_t length,
                                                   const char* end, const FieldPlan& plan) {
    if constexpr (std::endian::native == std::endian::little) {
        if (length >= 1 && length <= 8 && (Short || end - text >= 8) &&
            static_cast<unsigned>(static_cast<unsigned char>(text[0]) - '0') < 10u) {
            const uint64_t word = loadWord(text);
            std::size_t digits; // 1 to 8
            if constexpr (Short && haveBytePieces)
                digits = static_cast<std::size_t>(
                    std::countr_zero(~bytesInRange(loadPiece(text), '0', 10) | (1u << length)));
            else
                digits = std::min(leadingDigits(word), length);
            const uint64_t number = __builtin_bswap64(word) >> (8 * (8 - digits));
            const uint64_t key = plan.digitKeys[digits];
            return static_cast<unsigned>(number >= key) + static_cast<unsigned>(number > key);
        }
    }
    const int comparison = compareWithData(text, length, plan);
    return static_cast<unsigned>(comparison >= 0) + static_cast<unsigned>(comparison > 0);
}

// c C u U l L.
template <bool Short, bool Trim, typename Change>
[[gnu::always_inline]] inline Fast fastString(const FieldPlan& plan, const char* text,
                                              std::size_t length, const char* end,
                                              const FastField& at, char*& to, unsigned& selected) {
    if (plan.op != MaskOp::none)
        selected &= conditionHolds(plan.op, compareBytes(text, length, plan.data));
    if (Trim && length > 0 && text[0] != '\0' && !fastTrim<Short>(text, length, end, at))
        return Fast::giveUp;
    // A double quote in CSV is doubled on the reference path.
    if (at.csv && csvSpecialIn<Short>(text, length, end, false, at.delimiter)) return Fast::giveUp;
    to = writeText<Change, Short>(to, text, length, end, at.delimited, at);
    return Fast::done;
}

// f F without a condition, for a text of up to 16 bytes with 32 readable
// bytes from its start (`Fast::giveUp` when the text is not one, with nothing
// changed).  Everything is decided on bit masks of the record's own bytes
// (bit i for byte i): the bytes dropped are the punctuation and, for F, the
// leading zeros of what is left (all but its last byte), and the text is
// then written straight into the output, run by run.  Reading back a text
// just filtered into the field buffer would wait for the stores of the
// filter to land: a load that overlaps several recent stores cannot take its
// bytes from them.
template <bool StripZeros>
[[gnu::always_inline]] inline Fast fastAmountFromMasks(const char* text, std::size_t length,
                                                       const FastField& at, char*& to) {
    const BytePiece piece = loadPiece(text);
    const unsigned inText = (1u << length) - 1;
    unsigned dropped = 0;
    for (char p : amountPunctuation)
        dropped |= equalBytes(piece, p);
    dropped &= inText;
    const unsigned kept = inText & ~dropped;
    // (No bit counts: without a processor option they are a call.  Two
    // bytes or more are kept when clearing the lowest bit of `kept` leaves
    // one, and the loop at the end counts what it writes.)
    if (kept != 0) {
        const char firstKept = text[std::countr_zero(kept)];
        if (!isNumericStart(firstKept)) return Fast::nonNumeric;
        if (StripZeros) {
            // The zeros kept before the first other byte kept (the bits of
            // `kept` below the lowest bit of `others`); when every byte kept
            // is a zero, all but the last.  No test on the bytes: a text
            // that does not start with a zero, or keeps one byte, has none,
            // so a branch that half the amounts would take one way and half
            // the other is left to the arithmetic.
            const unsigned others = kept & ~equalBytes(piece, '0');
            const unsigned belowOther = (others & (0u - others)) - 1; // all ones without others
            const unsigned last = 1u << (31 - std::countl_zero(kept));
            const unsigned lead = kept & belowOther & ~(others == 0 ? last : 0u);
            // NUL bytes are kept, and are not zeros, so any NUL lies after
            // the leading zeros.
            if ((lead != 0) & ((equalBytes(piece, '\0') & inText) != 0)) return Fast::giveUp;
            dropped |= lead;
        }
    }
    if (at.csv) {
        const unsigned special = equalBytes(piece, '"') | equalBytes(piece, at.delimiter) |
                                 equalBytes(piece, '\r') | equalBytes(piece, '\n');
        if ((special & inText & ~dropped) != 0) return Fast::giveUp;
    }
    // The runs between dropped bytes (as in filterAmount), two steps taken
    // whatever `dropped` holds: see copyKeptRuns.
    copyKeptRuns(to, text, length, dropped);
    if (at.delimited) *to++ = at.delimiter;
    return Fast::done;
}

// n N f F.
template <bool Short, bool Amount, bool StripZeros>
[[gnu::always_inline]] inline Fast fastNumber(const FieldPlan& plan, const char* text,
                                              std::size_t length, const char* end,
                                              const FastField& at, char*& to, unsigned& selected) {
    const char* readEnd = end;
    // An amount with a condition is filtered into the field buffer, which
    // is not the record: what `Short` says of the record says nothing of it.
    constexpr bool inField = Short && !Amount;
    if (Amount) {
        // The punctuation goes; trimming has nothing left to do after.
        if (length == 0 || text[0] == '\0' || length >= at.scratchSize) return Fast::giveUp;
        if (haveBytePieces && plan.op == MaskOp::none && (Short || length <= 16) &&
            end - text >= 32)
            return fastAmountFromMasks<StripZeros>(text, length, at, to);
        char* kept = at.scratch;
        const std::size_t count = filterAmount(text, length, kept, end);
        kept[count] = '\0';
        text = kept;
        length = count;
        readEnd = kept + at.scratchSize;
    } else if (length > 0) {
        if (text[0] == '\0' || !fastTrim<Short>(text, length, end, at)) return Fast::giveUp;
    }
    if (length > 0 && !isNumericStart(text[0])) return Fast::nonNumeric;
    if (plan.op != MaskOp::none)
        selected &= keeps(plan, numberOrder<inField>(text, length, readEnd, plan));
    if (StripZeros && haveBytePieces && (inField || (length <= 16 && readEnd - text >= 16))) {
        // As in fastTrim: the zeros at the bottom of the mask of zeros,
        // short of the last byte, and a NUL anywhere after them.  No test
        // on the first byte: a text that does not start with a zero (or has
        // one byte) has no leading zeros, so a branch that the numbers would
        // take now one way and now the other is left to the arithmetic.
        const BytePiece piece = loadPiece(text);
        const unsigned inText = (1u << length) - 1;
        const std::size_t most = length > 0 ? length - 1 : 0;
        const std::size_t lead = std::min<std::size_t>(
            static_cast<std::size_t>(std::countr_one(equalBytes(piece, '0') & inText)), most);
        if ((lead != 0) & (((equalBytes(piece, '\0') & inText) >> lead) != 0)) return Fast::giveUp;
        text += lead;
        length -= lead;
    } else if (StripZeros && length > 1 && text[0] == '0') {
        const std::size_t lead = leadingBytes(text, length, '0', readEnd);
        if (nulByteIn(text + lead, length - lead, readEnd)) return Fast::giveUp;
        text += lead;
        length -= lead;
    }
    // A number that needs quotes in CSV is quoted on the reference path.
    if (at.csv && csvSpecialIn<inField>(text, length, readEnd, true, at.delimiter))
        return Fast::giveUp;
    to = writeText<AsIs, inField>(to, text, length, readEnd, false, at);
    return Fast::done;
}

// p P z Z i I: the raw fields the fast path decodes itself (FastKind packed,
// zoned, binary: at most 16 digits).  Their digits are gathered as values
// (0 to 9, not yet ASCII) in the bytes of one 128-bit number, digit i in
// byte i (the order they take in memory on this little-endian machine), the
// bytes past the digits 0.  So whether a digit is not 0 is one test of the
// whole number, the leading zeros are its trailing zero bytes, the text is
// written with two 16-byte stores (the digits shifted down to a run's first
// one, made ASCII by OR-ing in '0' in every byte), and a comparison is one
// of two numbers.
using Digits = unsigned __int128;

struct RawDigits {
    Digits digits;     // digit values, the first in the lowest byte
    unsigned negative; // 1 for a value below 0 (a zero never is)
    uint32_t bad;      // rawByteBad when a byte is no byte of the kind
};

// Every byte of a Digits the byte '0'.
constexpr Digits asciiZeros = (Digits(0x3030303030303030ULL) << 64) | 0x3030303030303030ULL;

// Packed decimal of `Length` bytes (1 to 8): one lookup a byte gives its two
// digits, already taken back through the built-in table; the bad bits of all
// of them are OR-ed together and looked at once.  The length is a constant
// here (packedDigits picks the copy), so the loop is unrolled and every
// pair goes to its place with a constant shift of a 64-bit word: the first
// four bytes' digits make the low word, the rest the high one.
template <std::size_t Length>
[[gnu::always_inline]] inline RawDigits packedOfLength(const unsigned char* bytes,
                                                       const RawFastTables& tables) {
    static_assert(Length >= 1 && Length <= 8);
    uint64_t words[2] = {0, 0};
    uint32_t bad = 0;
    for (std::size_t i = 0; i + 1 < Length; ++i) {
        const uint32_t pair = tables.packedPair[bytes[i]];
        bad |= pair;
        words[i / 4] |= uint64_t(pair & 0xFFFF) << (16 * (i % 4));
    }
    const uint32_t last = tables.packedLast[bytes[Length - 1]];
    bad |= last;
    words[(Length - 1) / 4] |= uint64_t(last & 0xFF) << (16 * ((Length - 1) % 4));
    const unsigned any = (words[0] | words[1]) != 0;
    return {Digits(words[1]) << 64 | words[0], ((last & rawByteNegative) >> 8) & any,
            bad & rawByteBad};
}

// One jump on the field's length, which a job repeats field after field.
[[gnu::always_inline]] inline RawDigits packedDigits(const unsigned char* bytes, std::size_t length,
                                                     const RawFastTables& tables) {
    switch (length) {
    case 1:
        return packedOfLength<1>(bytes, tables);
    case 2:
        return packedOfLength<2>(bytes, tables);
    case 3:
        return packedOfLength<3>(bytes, tables);
    case 4:
        return packedOfLength<4>(bytes, tables);
    case 5:
        return packedOfLength<5>(bytes, tables);
    case 6:
        return packedOfLength<6>(bytes, tables);
    case 7:
        return packedOfLength<7>(bytes, tables);
    default:
        return packedOfLength<8>(bytes, tables); // rawFastKind: at most 8
    }
}

// Zoned decimal of `length` bytes (1 to 16), the sign in the last byte.
[[gnu::always_inline]] inline RawDigits zonedDigits(const unsigned char* bytes, std::size_t length,
                                                    const RawFastTables& tables) {
    const uint32_t last = tables.zonedLast[bytes[length - 1]];
    Digits digits = last & 0xFF;
    uint32_t bad = last;
    for (std::size_t i = length - 1; i-- > 0;) {
        const uint32_t digit = tables.zonedDigit[bytes[i]];
        bad |= digit;
        digits = digits << 8 | (digit & 0xFF);
    }
    return {digits, ((last & rawByteNegative) >> 8) & static_cast<unsigned>(digits != 0),
            bad & rawByteBad};
}

// A signed big-endian binary integer of 1, 2 or 4 bytes, written with
// `count` digits (3, 5 or 10), the last digit first (it goes in at the
// bottom, and each digit before it after it); binary bytes always decode.
[[gnu::always_inline]] inline RawDigits binaryDigits(const unsigned char* bytes, std::size_t length,
                                                     unsigned count, const RawFastTables& tables) {
    uint32_t bits = 0;
    for (std::size_t i = 0; i < length; ++i)
        bits = bits << 8 | tables.inputByte[bytes[i]];
    const unsigned width = static_cast<unsigned>(8 * length);
    const unsigned negative = (bits >> (width - 1)) & 1;
    // The two's complement within the field's width: the smallest value's
    // magnitude, 2^(width-1), still fits.
    const uint64_t mask = (uint64_t(1) << width) - 1;
    uint64_t magnitude = negative ? (~uint64_t(bits) + 1) & mask : bits;
    uint64_t tens[2] = {0, 0}; // digits 0-7 and 8-15, each the first at the bottom
    for (unsigned i = count; i-- > 0;) {
        const uint64_t digit = magnitude % 10;
        magnitude /= 10;
        if (i >= 8)
            tens[1] |= digit << (8 * (i - 8));
        else
            tens[0] |= digit << (8 * i);
    }
    return {Digits(tens[1]) << 64 | tens[0], negative, 0};
}

// A raw field's comparison with its condition's value, as an order (see
// keeps): the magnitudes compared as the big-endian numbers of their digits
// (FieldPlan::rawKey), then the signs.
[[gnu::always_inline]] inline unsigned rawOrder(const FieldPlan& plan, const RawDigits& number,
                                                unsigned count) {
    const uint64_t low = static_cast<uint64_t>(number.digits);
    const uint64_t high = static_cast<uint64_t>(number.digits >> 64);
    // Byte-swapped, the first digit on top; the bytes past the digits go.
    const Digits bigEndian = (Digits(__builtin_bswap64(low)) << 64) | __builtin_bswap64(high);
    const Digits magnitude = bigEndian >> (8 * (16 - count));
    int order = (magnitude > plan.rawKey) - (magnitude < plan.rawKey);
    if (order == 0 && plan.rawKeyShort) order = -1;
    const bool negative = number.negative != 0;
    if (negative != plan.raw.value.negative)
        order = negative ? -1 : 1;
    else if (negative)
        order = -order;
    return static_cast<unsigned>(order >= 0) + static_cast<unsigned>(order > 0);
}

// A raw field's text, as formatRaw writes it, at `to`: "-" for a value below
// 0 (written always, and kept by moving `to` by the sign), the integer
// digits (without their leading zeros for the capitals, one 0 left when
// none is), then the point and the scale's digits.  Each run of digits is
// one 16-byte store of the digits shifted down to the run's first one; what
// it writes past the run is written over by what follows, within
// assemblySlack.
[[gnu::always_inline]] inline char* writeRawText(char* to, const RawDigits& number, unsigned count,
                                                 const RawPlan& raw) {
    const unsigned scale = static_cast<unsigned>(raw.scale);
    const unsigned integer = count - scale;
    *to = '-';
    to += number.negative;
    unsigned lead = 0;
    if (!raw.keepZeros) {
        // The zero digits at the bottom: the lowest byte that is not 0 ends
        // them (16 when every one is, the bytes past the digits being 0).
        const uint64_t low = static_cast<uint64_t>(number.digits);
        const uint64_t high = static_cast<uint64_t>(number.digits >> 64);
        const unsigned zeros = low != 0 ? static_cast<unsigned>(std::countr_zero(low)) / 8
                                        : 8 + static_cast<unsigned>(std::countr_zero(high)) / 8;
        lead = std::min(zeros, integer);
    }
    if (lead == integer) {
        *to++ = '0';
    } else {
        const Digits run = number.digits >> (8 * lead) | asciiZeros;
        std::memcpy(to, &run, 16);
        to += integer - lead;
    }
    if (scale > 0) {
        *to++ = '.';
        const Digits fraction = number.digits >> (8 * integer) | asciiZeros;
        std::memcpy(to, &fraction, 16);
        to += scale;
    }
    return to;
}

// One raw field of the fast kinds: decoded, tested, written.  Bytes that are
// no number of the kind fail the data check (Fast::nonNumeric, nothing
// written).  In CSV, a delimiter that a number's text can hold ("-", ".", a
// digit) makes the reference path quote it.
template <FastKind Kind>
[[gnu::always_inline]] inline Fast fastRaw(const FieldPlan& plan, const char* text,
                                           const FastField& at, const RawFastTables& tables,
                                           char*& to, unsigned& selected) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t length = plan.raw.length;
    const unsigned count = static_cast<unsigned>(plan.raw.digits);
    RawDigits number;
    if constexpr (Kind == FastKind::packed)
        number = packedDigits(bytes, length, tables);
    else if constexpr (Kind == FastKind::zoned)
        number = zonedDigits(bytes, length, tables);
    else
        number = binaryDigits(bytes, length, count, tables);
    if (number.bad) return Fast::nonNumeric;
    if (at.csv && (at.delimiter == '-' || at.delimiter == '.' ||
                   static_cast<unsigned>(at.delimiter - '0') < 10u))
        return Fast::giveUp;
    if (plan.op != MaskOp::none) selected &= keeps(plan, rawOrder(plan, number, count));
    to = writeRawText(to, number, count, plan.raw);
    if (at.delimited) *to++ = at.delimiter;
    return Fast::done;
}

// One field inside its record.  The type letter's work was decided once,
// when the field was planned (`kind`): one jump on it here, which the
// processor foresees because a job repeats the same few fields record after
// record.
//
// A roomy record (roomyField): the caller knows that the 32 bytes from
// every field's start may be read (roomyBytes, EnginePlan::roomyReach).
// The readable end handed down is then written as the field's start plus
// 32, not the record's end: every helper below tests `end - text >= 16`
// (or 32) before it loads whole pieces, and with the end at a constant
// distance from `text` the compiler folds those tests away, so the piece
// paths run without a test.  Helpers that move `text` or walk long texts
// still test, against this nearer end, which is never past the true one.
constexpr std::size_t roomyBytes = 32;

// `Short`: besides, the field has at most 16 bytes, so that the 16 bytes
// from any of its bytes may be read too: the text of a field can lose bytes
// at either end (trimmed spaces, leading zeros), which moves `text` by an
// amount the compiler cannot bound, and the helpers then take their
// pieces without testing the length or what follows.
// Every kind but raw, for the switches on a plan's kind below (one list, so
// that a kind added to FastKind and here reaches both).
// clang-format off
#define KORVANEX_FAST_KINDS(X) \
    X(string) X(trimmed) X(upper) X(upperTrimmed) X(lower) X(lowerTrimmed) \
    X(number) X(stripped) X(amount) X(amountStripped) X(packed) X(zoned) X(binary)
// clang-format on

// A kind left out of the list would reach the switches' unreachable end:
// every kind before raw, the last, must be in it, whatever the warnings.
constexpr bool listedFastKind(FastKind kind) {
#define KORVANEX_KIND(k) kind == FastKind::k ||
    return KORVANEX_FAST_KINDS(KORVANEX_KIND) false;
#undef KORVANEX_KIND
}
constexpr bool everyFastKindListed() {
    for (unsigned k = 0; k < static_cast<unsigned>(FastKind::raw); ++k)
        if (!listedFastKind(static_cast<FastKind>(k))) return false;
    return true;
}
static_assert(everyFastKindListed(), "a FastKind before raw is missing from KORVANEX_FAST_KINDS");

template <FastKind Kind, bool Short>
[[gnu::always_inline]] inline Fast workOfKind(const FieldPlan& plan, const char* text,
                                              std::size_t length, const char* end,
                                              const FastField& at, char*& to, unsigned& selected) {
    static_assert(Kind != FastKind::raw);
    if constexpr (Kind == FastKind::string)
        return fastString<Short, false, AsIs>(plan, text, length, end, at, to, selected);
    else if constexpr (Kind == FastKind::trimmed)
        return fastString<Short, true, AsIs>(plan, text, length, end, at, to, selected);
    else if constexpr (Kind == FastKind::upper)
        return fastString<Short, false, ToUpper>(plan, text, length, end, at, to, selected);
    else if constexpr (Kind == FastKind::upperTrimmed)
        return fastString<Short, true, ToUpper>(plan, text, length, end, at, to, selected);
    else if constexpr (Kind == FastKind::lower)
        return fastString<Short, false, ToLower>(plan, text, length, end, at, to, selected);
    else if constexpr (Kind == FastKind::lowerTrimmed)
        return fastString<Short, true, ToLower>(plan, text, length, end, at, to, selected);
    else if constexpr (Kind == FastKind::number)
        return fastNumber<Short, false, false>(plan, text, length, end, at, to, selected);
    else if constexpr (Kind == FastKind::stripped)
        return fastNumber<Short, false, true>(plan, text, length, end, at, to, selected);
    else if constexpr (Kind == FastKind::amount)
        return fastNumber<Short, true, false>(plan, text, length, end, at, to, selected);
    else if constexpr (Kind == FastKind::amountStripped)
        return fastNumber<Short, true, true>(plan, text, length, end, at, to, selected);
    else
        // A raw field reads its own bytes and no more: what may be read
        // after them does not matter.
        return fastRaw<Kind>(plan, text, at, *at.rawTables, to, selected);
}

template <bool Short>
[[gnu::always_inline]] inline Fast fieldOfKind(const FieldPlan& plan, const char* text,
                                               std::size_t length, const char* end,
                                               const FastField& at, char*& to, unsigned& selected) {
    switch (plan.kind) {
#define KORVANEX_KIND(k)                                                                           \
    case FastKind::k:                                                                              \
        return workOfKind<FastKind::k, Short>(plan, text, length, end, at, to, selected);
        KORVANEX_FAST_KINDS(KORVANEX_KIND)
#undef KORVANEX_KIND
    case FastKind::raw:
        break;
    }
    // Raw fields never come here (no record is taken straight when a field
    // is raw, and the other loop takes them apart): saying so spares the
    // jump its test of `kind` against the table's end.
    __builtin_unreachable();
}

// A field that may not be read without tests (the loop that tests).
[[gnu::always_inline]] inline Fast testedField(const FieldPlan& plan, const FastField& at,
                                               char*& to, unsigned& selected) {
    const char* text = at.record + plan.start;
    const std::size_t length = plan.length ? static_cast<std::size_t>(plan.length)
                                           : at.length - static_cast<std::size_t>(plan.start);
    return fieldOfKind<false>(plan, text, length, at.readEnd, at, to, selected);
}

// One case of roomyField: the field's kind and whether it is short are
// constants here.  A short field has a length of its own (1 to 16), so its
// length is the plan's and the record's is never looked at.
template <FastKind Kind, bool Short>
[[gnu::always_inline]] inline Fast roomyCase(const FieldPlan& plan, const FastField& at, char*& to,
                                             unsigned& selected) {
    const char* text = at.record + plan.start;
    const std::size_t length = Short || plan.length
                                   ? static_cast<std::size_t>(plan.length)
                                   : at.length - static_cast<std::size_t>(plan.start);
    return workOfKind<Kind, Short>(plan, text, length, text + roomyBytes, at, to, selected);
}

// A field of a record read without tests.  Whether a field is short is
// known from its plan, except for a field that runs to the end of its
// record, which is taken as a long one (its work tests its length, and the
// readable end of text + 32 lets short ones take their pieces all the
// same).  So the plan's `roomyCase` (FieldPlan) picks the kind and the
// shortness in one jump: the field's length, its test against 16 and a
// second jump are all spared.
[[gnu::always_inline]] inline Fast roomyField(const FieldPlan& plan, const FastField& at, char*& to,
                                              unsigned& selected) {
    switch (plan.roomyCase) {
#define KORVANEX_KIND(k)                                                                           \
    case roomyCaseOf(FastKind::k, true):                                                           \
        return roomyCase<FastKind::k, true>(plan, at, to, selected);                               \
    case roomyCaseOf(FastKind::k, false):                                                          \
        return roomyCase<FastKind::k, false>(plan, at, to, selected);
        KORVANEX_FAST_KINDS(KORVANEX_KIND)
#undef KORVANEX_KIND
    default:
        break;
    }
    // As in fieldOfKind: raw fields never come here.
    __builtin_unreachable();
}

// Records shorter than this are not staged: their fields would read the
// stage at once, before the stores of the copy have reached the cache, and
// a load that spans several of those stores cannot take its bytes from them
// but waits; a longer record has work enough between the two.
constexpr std::size_t stagedFrom = 48;

// The record as the fields of the fast path see it.  The byte after the
// record may always be read (the reader's NUL, or the next record's first
// byte); its value never counts.
template <bool Delimited, bool Csv>
[[gnu::always_inline]] inline FastField fastRecord(const EnginePlan& engine, EngineScratch& scratch,
                                                   const Record& record,
                                                   const RunSettings& settings) {
    const char* const bytes = reinterpret_cast<const char*>(record.data);
    return FastField{bytes,
                     record.length,
                     bytes + record.length + 1,
                     scratch.fieldText.bytes.data(),
                     scratch.fieldText.bytes.size(),
                     Delimited,
                     Delimited && Csv,
                     settings.delimiter,
                     &engine.rawTables};
}

// A record the fast path took: its end, and `out` moved past it only when
// it is selected.  Which records a condition keeps is the data's affair,
// often half of them at random, so a branch on it would be foreseen wrongly
// every other record: the record's length is masked instead, by
// 0 - selected (all ones for 1, nothing for 0).
[[gnu::always_inline]] inline FieldCheck keepFast(const EnginePlan& engine, EngineScratch& scratch,
                                                  char* base, char* to, unsigned selected,
                                                  char*& out, RunCounters& counters) {
    finishPlain(engine, scratch, base, to, selected);
    out = base + (static_cast<std::size_t>(to - base) & (std::size_t(0) - selected));
    counters.outputCount += selected;
    return FieldCheck::ok;
}

// Copies the `count` bytes (>= 1) of a record and the byte after it to the
// stage, in pieces that overlap rather than run past the end: the last
// piece of 16 (or 8, or 4) bytes ends exactly at `count`, over part of the
// one before it, so a record of any length takes no loop over its tail.
[[gnu::always_inline]] inline void stageRecord(char* to, const char* from, std::size_t count) {
    if (count >= 16) {
        for (std::size_t i = 0; i + 16 < count; i += 16)
            storePiece(to + i, loadPiece(from + i));
        storePiece(to + count - 16, loadPiece(from + count - 16));
    } else if (count >= 8) {
        storeWord(to, loadWord(from));
        storeWord(to + count - 8, loadWord(from + count - 8));
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            to[i] = from[i];
    }
}

// assembleRecord, for one output form: fixed or delimited, and CSV.  The
// form is a constant in each copy, so that no field tests it.
template <bool Delimited, bool Csv>
FieldCheck assembleFast(EngineScratch& scratch, const Record& record, const RunSettings& settings,
                        RunCounters& counters, char*& out, std::size_t readable);
template <bool Delimited, bool Csv>
FieldCheck assembleAny(const EnginePlan& engine, EngineScratch& scratch, const Record& record,
                       const RunSettings& settings, RunCounters& counters, char*& out, bool roomy);

// assembleRecord's work once the room is known to be free.  The plan is
// the scratch's.
[[gnu::always_inline]] inline FieldCheck
assembleInForm(EngineScratch& scratch, const Record& record, const RunSettings& settings,
               RunCounters& counters, char*& out, std::size_t readable) {
    // --json has a fast path of its own.
    if (scratch.plan->json) return assembleJson(scratch, record, settings, counters, out, readable);
    if (!settings.delimitedOutput)
        return assembleFast<false, false>(scratch, record, settings, counters, out, readable);
    if (!settings.csvOutput)
        return assembleFast<true, false>(scratch, record, settings, counters, out, readable);
    return assembleFast<true, true>(scratch, record, settings, counters, out, readable);
}

// Whether the room of `record`'s length, kept in the scratch from the
// record before, is known and free from `to` to `end`: the common case,
// tested in a few instructions (assembleRecord takes its six arguments in
// registers and hands them on as they are).
[[gnu::always_inline]] inline bool knownRoom(const EngineScratch& scratch, const Record& record,
                                             const char* to, const char* end) {
    return record.length == scratch.roomLength &&
           scratch.room <= static_cast<std::size_t>(end - to);
}

// Any other: the room worked out for the record's length and kept, then
// tested.  Apart, and never inlined, so that the common record's way
// through assembleRecord saves and restores no registers for it.
[[gnu::noinline]] bool newRoom(EngineScratch& scratch, const Record& record, const char* to,
                               const char* end) {
    scratch.room = assemblyRoom(*scratch.plan, record.length);
    scratch.roomLength = record.length;
    return scratch.room <= static_cast<std::size_t>(end - to);
}

// assembleRecord for a record of another length than the one before, or
// with too little room.
[[gnu::noinline]] FieldCheck assembleAfterRoom(EngineScratch& scratch, const Record& record,
                                               const RunSettings& settings, RunCounters& counters,
                                               OutputSpace& out, std::size_t readable) {
    if (!newRoom(scratch, record, out.to, out.end)) return FieldCheck::noRoom;
    return assembleInForm(scratch, record, settings, counters, out.to, readable);
}

} // namespace

FieldCheck assembleRecord(EngineScratch& scratch, const Record& record, const RunSettings& settings,
                          RunCounters& counters, OutputSpace& out, std::size_t readable) {
    if (!knownRoom(scratch, record, out.to, out.end)) [[unlikely]]
        return assembleAfterRoom(scratch, record, settings, counters, out, readable);
    return assembleInForm(scratch, record, settings, counters, out.to, readable);
}

namespace {

// The fields of a record read without tests, one after the other (see
// assembleAny), up to the first that is not done.
[[gnu::always_inline]] inline const FieldPlan* roomyFields(const FieldPlan* next,
                                                           const FieldPlan* last,
                                                           const FastField& at, char*& to,
                                                           unsigned& selected) {
    while (next != last && roomyField(*next, at, to, selected) == Fast::done)
        ++next;
    return next;
}

// A record whose fields are all read without tests and all done, which is
// most records, is taken here whole, in a function that holds little else:
// it keeps what it works on in registers and has few of them to save and
// restore.  Any other record goes to assembleAny, from its start (a record
// whose field was not done is taken again there from its first field,
// which comes out the same, as a field taken again in assembleAny does).
//
// It takes the plan from the scratch (started for it, as assembleRecord
// asks), and reads it there again after the fields: six arguments, all in
// registers, and one pointer fewer to keep through the fields, so that the
// end of the output stays in a register too.
template <bool Delimited, bool Csv>
FieldCheck assembleFast(EngineScratch& scratch, const Record& record, const RunSettings& settings,
                        RunCounters& counters, char*& out, std::size_t readable) {
    const EnginePlan& engine = *scratch.plan;
    // Whether the record and the bytes after it hold the 32 bytes from
    // every field's start.  Only this is kept of `readable`: a record given
    // up on below is roomy, so the fields' loop holds one value less.
    const bool roomy = record.length + readable >= engine.roomyReach;
    if (!engine.images && record.length >= engine.straightFrom && roomy) {
        char* to = out;
        unsigned selected = 1;
        const FastField at = fastRecord<Delimited, Csv>(engine, scratch, record, settings);
        const FieldPlan* const last = engine.plans.data() + engine.plans.size();
        if (roomyFields(engine.plans.data(), last, at, to, selected) == last)
            return keepFast(*scratch.plan, scratch, out, to, selected, out, counters);
        return assembleAny<Delimited, Csv>(*scratch.plan, scratch, record, settings, counters, out,
                                           true);
    }
    return assembleAny<Delimited, Csv>(engine, scratch, record, settings, counters, out, roomy);
}

// Any record, every field of it.
template <bool Delimited, bool Csv>
[[gnu::noinline]] FieldCheck assembleAny(const EnginePlan& engine, EngineScratch& scratch,
                                         const Record& record, const RunSettings& settings,
                                         RunCounters& counters, char*& out, bool roomy) {
    // The record is assembled where it is to be written, and left there
    // unwritten when it is not selected.
    char* const base = out;
    char* to = base;
    const char* const bytes = reinterpret_cast<const char*>(record.data);
    FastField at = fastRecord<Delimited, Csv>(engine, scratch, record, settings);
    const bool stop = settings.stopOnDataError != 0;
    const std::vector<FieldPlan>& plans = engine.plans;
    unsigned selected = 1;
    // A code page or --nul-as-space: text fields are cut from an image of
    // the record (mainframe_fields.h), which has the same length.  Without
    // them a record has nothing to start.
    const bool images = engine.images;
    if (images && !startMainframeRecord(engine.tables, scratch.mainframe, record))
        return noteAssembled(scratch, base, to, selected, FieldCheck::noMemory);
    // The plans are walked by pointer: an index would be compared with
    // plans.size(), a division by the plan's size, after every field.
    const FieldPlan* const first = plans.data();
    const FieldPlan* const last = first + plans.size();
    const FieldPlan* next = first;
    const bool straight = record.length >= engine.straightFrom && !images;
    if (straight) {
        // Every field lies inside the record and none is raw: the fields go
        // one after the other, nothing tested but what each one's work
        // gives.  A field that is not done (a text given up, a number that
        // is not one) is taken again by the loop below, from its start: what
        // the fast path changed before it stopped (the selection, by the
        // field's own condition, and the field buffer) comes out the same
        // the second time.
        //
        //
        // When `roomy` the 32 bytes from every field's start are
        // readable, so no field tests what it may read (roomyField): in
        // the record and the bytes after it that the caller gave, whose
        // values, read only as bytes past a field, never count.  A record too short for that is
        // first copied to the stage, where room follows it; the fields then read the copy.  A
        // longer one that is still too short (rare: a field starts near the end of a long record)
        // goes to the loop below, which tests.
        if (!roomy && record.length >= stagedFrom && !scratch.stage.empty()) {
            stageRecord(scratch.stage.data(), bytes, record.length + 1);
            at.record = scratch.stage.data();
            at.readEnd = at.record + record.length + 1;
            roomy = true;
        }
        if (roomy) next = roomyFields(next, last, at, to, selected);
    }
    for (; next != last; ++next) {
        const std::size_t i = static_cast<std::size_t>(next - first);
        const FieldPlan& plan = *next;
        if (straight || (!plan.byReference && !isShortField(plan, record.length))) {
            if (images) {
                // Raw fields decode the record's own bytes.
                const char* image = isRawKind(plan.kind)
                                        ? bytes
                                        : reinterpret_cast<const char*>(
                                              fieldRecord(engine, scratch, plan, record).data);
                at.record = image;
                at.readEnd = image + record.length + 1;
            }
            const Fast fast = testedField(plan, at, to, selected);
            if (fast == Fast::done) continue;
            if (fast == Fast::nonNumeric) {
                if (stop) return noteAssembled(scratch, base, to, selected, FieldCheck::nonNumeric);
                // The record is dropped: the rest is only checked.
                counters.badCount += 1 + failedChecksFrom(engine, scratch, i + 1, record);
                selected = 0;
                break;
            }
        }
        // Short fields and the rare texts above, on the reference path.
        // It works on copies, so that `to` and `selected`, whose addresses
        // never leave this function, can stay in registers for the rest.
        FieldCheck check = FieldCheck::ok;
        unsigned fieldSelected = selected;
        char* fieldTo = to;
        const FieldStep step = referenceField(engine, scratch, i, record, settings, counters,
                                              fieldSelected, fieldTo, check);
        selected = fieldSelected;
        to = fieldTo;
        if (step == FieldStep::ended) return noteAssembled(scratch, base, to, selected, check);
        if (step == FieldStep::dropped) break;
        // The field buffer may have grown.
        at.scratch = scratch.fieldText.bytes.data();
        at.scratchSize = scratch.fieldText.bytes.size();
    }
    return keepFast(engine, scratch, base, to, selected, out, counters);
}

} // namespace

FastKind rawFastKind(const RawPlan& raw) {
    // The digits are gathered in memory order (the first digit first), which
    // is a number's low bytes first only on a little-endian machine.
    if constexpr (std::endian::native != std::endian::little) return FastKind::raw;
    // Forms other than the default (a sign leading or separate, binary
    // little-endian or unsigned) are the reference path's.
    if (!raw.isRaw || raw.byReference || !isDefaultForm(raw.form) || raw.digits == 0 ||
        raw.digits != rawDigitCount(raw.kind, raw.length))
        return FastKind::raw;
    // Only the forms named here; any other raw field (a form added later,
    // or one of more digits) is the reference path's.
    switch (raw.kind) {
    case RawKind::packed:
        return raw.length <= 8 ? FastKind::packed : FastKind::raw;
    case RawKind::zoned:
        return raw.length <= 16 ? FastKind::zoned : FastKind::raw;
    case RawKind::binary:
        return raw.length <= 4 ? FastKind::binary : FastKind::raw;
    }
    return FastKind::raw;
}

void planRawCondition(FieldPlan& plan) {
    const RawPlan& raw = plan.raw;
    plan.rawKey = 0;
    plan.rawKeyShort = false;
    if (!isRawKind(plan.kind)) return;
    const std::size_t integer = raw.digits - raw.scale;
    const ExactDecimal& value = raw.value;
    if (value.integer.size() > integer) {
        // More integer digits than the field has: every field is below.
        plan.rawKey = ~Digits(0);
        return;
    }
    // The value written as the field's digits would be: its integer part
    // with leading zeros, its fraction cut or filled with zeros to the scale.
    std::string digits(integer - value.integer.size(), '0');
    digits += value.integer;
    std::string fraction = value.fraction.substr(0, raw.scale);
    fraction.resize(raw.scale, '0');
    digits += fraction;
    // The field's digits are compared as values (0 to 9), not ASCII.
    for (char digit : digits)
        plan.rawKey = plan.rawKey << 8 | static_cast<unsigned>(digit - '0');
    // The fraction keeps no trailing zeros, so a digit past the scale is
    // one that is not 0.
    plan.rawKeyShort = value.fraction.size() > raw.scale;
}

void buildRawFastTables(const MainframeTables& tables, RawFastTables& fast) {
    auto digitValue = [](char digit) { return static_cast<uint32_t>(digit - '0'); };
    // Each byte is decoded as the reference path's decoder reads it, in a
    // field made for the purpose: a packed byte before the last as the
    // first of two bytes, a last byte after a byte of 1 (so that a negative
    // sign shows: the decoder gives no sign to a zero); the same for zoned.
    const ZoneCode code = tables.ebcdic ? ZoneCode::ebcdic : ZoneCode::ascii;
    const unsigned char zonedOne = tables.ebcdic ? 0xF1 : '1';
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned char input = tables.ebcdic ? tables.toRaw[b] : static_cast<unsigned char>(b);
        fast.inputByte[b] = input;
        RawNumber number;
        const unsigned char pairField[2] = {input, 0x0C};
        fast.packedPair[b] = decodeRaw(RawKind::packed, code, pairField, 2, number)
                                 ? digitValue(number.digits[0]) | digitValue(number.digits[1]) << 8
                                 : rawByteBad;
        const unsigned char lastPacked[2] = {0x10, input};
        fast.packedLast[b] =
            decodeRaw(RawKind::packed, code, lastPacked, 2, number)
                ? digitValue(number.digits[2]) | (number.negative ? rawByteNegative : 0)
                : rawByteBad;
        const unsigned char digitField[2] = {input, zonedOne};
        fast.zonedDigit[b] = decodeRaw(RawKind::zoned, code, digitField, 2, number)
                                 ? digitValue(number.digits[0])
                                 : rawByteBad;
        const unsigned char lastZoned[2] = {zonedOne, input};
        fast.zonedLast[b] =
            decodeRaw(RawKind::zoned, code, lastZoned, 2, number)
                ? digitValue(number.digits[1]) | (number.negative ? rawByteNegative : 0)
                : rawByteBad;
    }
}
