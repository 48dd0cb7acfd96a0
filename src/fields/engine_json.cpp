// The fast path of the --json form.  A record whose fields all lie inside
// it, of no raw type and without code-page or NUL-as-blank images, has each
// field taken where it stands.  In a record with room after it (the
// pipeline's blocks) a field of up to 16 bytes is judged on bit masks of
// its bytes, without a loop (shortText, shortNumber); any other field goes
// the long way (jsonField): a text field is written as a JSON string eight
// bytes at a time where none of the eight needs escaping, a number is
// cleaned by moving the ends of its text (or, for an amount, filtered into
// the field buffer) and written by putJsonNumber.  A text that the plain
// cleaning would treat in its own ways (a NUL or an LF inside a field that
// is trimmed), a number that fails its check, and every other record go to
// the reference path, from the record's start: nothing is counted or kept
// before the record is done.  The tests hold the two paths against each
// other.

#include "fields/engine_reference.h"
#include "fields/json.h"
#include "fields/text.h"
#include "fields/wordbits.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace wordbits;

namespace {

// The high bit of every byte of `word` that a JSON string cannot hold as
// it is: a control byte, a byte from 0x80 up, a double quote, a backslash.
[[gnu::always_inline]] inline uint64_t escapedBytes(uint64_t word) {
    return (~bytesInRange(word, 0x20, 0x60) & highBits) | zeroBytes(word ^ everyByte('"')) |
           zeroBytes(word ^ everyByte('\\'));
}

// `word` with its ASCII letters upper-cased ('u') or lower-cased ('l'): a
// letter of the other case has bit 5 flipped, and bytesInRange marks each
// with 0x80, which shifted right by two is that bit.
[[gnu::always_inline]] inline uint64_t changeCase(uint64_t word, char caseChange) {
    if (caseChange == 'u') return word ^ (bytesInRange(word, 'a', 26) >> 2);
    if (caseChange == 'l') return word ^ (bytesInRange(word, 'A', 26) >> 2);
    return word;
}

// A text field's bytes as a JSON string at `to`, the case changed when
// asked (ASCII letters only); null, with the output unspecified, when
// `strict` and a NUL or an LF is among them.  Words of eight bytes that need
// no escape are copied whole, the last one overlapping the one before, and
// a shorter text as one word when `wordReadable` (eight bytes from `text`
// lie in the record and the byte after it); the rest byte by byte.
[[gnu::always_inline]] inline char* putText(const char* text, std::size_t length, char caseChange,
                                            bool strict, bool wordReadable,
                                            const MainframeTables* utf8, char* to) {
    *to++ = '"';
    std::size_t i = 0;
    if (length < 8 && wordReadable) {
        // A short text is one word, its lanes past the text masked off.
        const uint64_t word = loadWord(text);
        const uint64_t lanes = highBits & ((uint64_t(1) << (8 * length)) - 1);
        if ((escapedBytes(word) & lanes) == 0) {
            storeWord(to, changeCase(word, caseChange));
            to += length;
            *to++ = '"';
            return to;
        }
    }
    if (length >= 8) {
        for (; i + 8 <= length; i += 8) {
            const uint64_t word = loadWord(text + i);
            if (escapedBytes(word)) break;
            storeWord(to + i, changeCase(word, caseChange));
        }
        if (i + 8 > length && i < length) {
            const uint64_t last = loadWord(text + length - 8);
            if (!escapedBytes(last)) {
                storeWord(to + length - 8, changeCase(last, caseChange));
                i = length;
            }
        }
    }
    to += i;
    for (; i < length; ++i) {
        char c = text[i];
        if (caseChange == 'u' && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (caseChange == 'l' && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
            *to++ = c;
            continue;
        }
        if (strict && (byte == '\0' || byte == '\n')) return nullptr;
        to = putJsonBytes(&c, 1, utf8, to);
    }
    *to++ = '"';
    return to;
}

// The spaces at the end of a text of `length` bytes, a word at a time
// where eight bytes can be read.
[[gnu::always_inline]] inline std::size_t trailingSpaces(const char* text, std::size_t length) {
    std::size_t count = 0;
    while (count + 8 <= length) {
        const unsigned same = sameAtEnd(loadWord(text + length - count - 8), ' ');
        count += same;
        if (same < 8) return count;
    }
    while (count < length && text[length - count - 1] == ' ')
        ++count;
    return count;
}

// Spaces off both ends, one of all spaces keeping its last: trimSpaces, for
// a text without NUL or LF (trimSpaces treats those in its own ways; the
// NUL and LF bytes are never among those taken off, so a caller finds them
// in what is left).
[[gnu::always_inline]] inline void trimEnds(const char*& text, std::size_t& length) {
    while (length > 8 && text[0] == ' ') {
        const unsigned same = sameAtStart(loadWord(text), ' ');
        text += same;
        length -= same;
        if (same < 8) break;
    }
    while (length > 1 && text[0] == ' ')
        ++text, --length;
    if (length > 1) length -= std::min(trailingSpaces(text, length), length - 1);
}

// An amount's text without its "$", "," and spaces, at `to`: the number of
// bytes kept.  Every byte is stored, and the next one kept goes over one
// that is not.
std::size_t filterAmount(const char* text, std::size_t length, char* to) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length; ++i) {
        to[kept] = text[i];
        kept += !isAmountPunctuation(text[i]);
    }
    return kept;
}

// The same for a text of up to 16 bytes with 32 readable bytes from its
// start, `to` with room for 32: the bits of the bytes that go are found for
// two words at once, and the runs between them copied sixteen bytes at a
// time, each run written over the rest of the one before (as the -d fast
// path does).
[[gnu::always_inline]] inline std::size_t filterShortAmount(const char* text, std::size_t length,
                                                            char* to) {
    if constexpr (std::endian::native != std::endian::little) return filterAmount(text, length, to);
    return filterShortAmountWords(text, length, to);
}

// The key of a field at `to` (the padded form of EnginePlan::jsonKeys):
// 16 bytes copied when it is that short, what lies past it written over by
// the value.
[[gnu::always_inline]] inline char* putKey(const std::string& key, char* to) {
    const std::size_t length = jsonKeyLength(key);
    if (length <= 16) {
        storePiece(to, loadPiece(key.data()));
    } else {
        std::memcpy(to, key.data(), length);
    }
    return to + length;
}

// A number's cleaned text that JSON writes as it is: -?[1-9][0-9]*(.[0-9]+)?
// or 0(.[0-9]+)?, of at most eight bytes, read as one word (`word`, its
// lanes past the text not looked at).  Bit masks of the digits and points
// decide it without a loop.
[[gnu::always_inline]] inline bool verbatimNumber(uint64_t word, const char* text,
                                                  std::size_t length) {
    if constexpr (std::endian::native != std::endian::little) return false;
    const uint64_t lanes = length >= 8 ? highBits : highBits & ((uint64_t(1) << (8 * length)) - 1);
    const std::size_t lead = text[0] == '-';
    if (lead >= length) return false;
    const uint64_t digits = bytesInRange(word, '0', 10) & lanes;
    const uint64_t points = zeroBytes(word ^ everyByte('.')) & lanes;
    const uint64_t leadLane = uint64_t(0x80) << (8 * lead);
    if ((digits | points | (lead ? uint64_t(0x80) : 0)) != lanes) return false;
    if (points & (points - 1)) return false; // two points
    if (points & (leadLane | (uint64_t(0x80) << (8 * (length - 1))))) return false;
    if (text[lead] != '0') return true;
    // A leading 0 only before the point, and never after "-" (-0.5 is kept
    // by the plain writer, which knows whether the number is zero).
    return !lead && (length == 1 || text[1] == '.');
}

// One field of a record the fast path takes: false to give the record up.
[[gnu::always_inline]] inline bool jsonField(const EnginePlan& engine, FieldText& field,
                                             std::size_t index, const Record& record,
                                             const RunSettings& settings, unsigned& selected,
                                             char*& to) {
    const FieldPlan& plan = engine.plans[index];
    const char* text = reinterpret_cast<const char*>(record.data) + plan.start;
    std::size_t length = plan.length ? static_cast<std::size_t>(plan.length)
                                     : record.length - static_cast<std::size_t>(plan.start);
    char* const value = putKey(engine.jsonKeys[index], to);
    // Eight bytes may be read from a text that starts this far from the
    // record's end (the byte after the record is readable), or in the field
    // buffer.
    const char* readEnd = reinterpret_cast<const char*>(record.data) + record.length + 1;
    if (!plan.numeric) {
        if (plan.op != MaskOp::none)
            selected &= conditionHolds(plan.op, compareBytes(text, length, plan.data));
        if (plan.trimOutput) trimEnds(text, length);
        // A text of blanks alone is "".
        const bool blank = length > 0 && text[0] == ' ' && trailingSpaces(text, length) == length;
        // A trimmed text with a NUL or an LF goes to the reference path.
        char* const end =
            putText(text, blank ? 0 : length, plan.caseChange, plan.trimOutput, readEnd - text >= 8,
                    settings.utf8Output ? &engine.tables : nullptr, value);
        if (!end) return false;
        to = end;
        return true;
    }
    // A NUL or an LF in a number is never taken off by the cleaning here,
    // and no JSON number holds one: putJsonNumber refuses it, and the
    // reference path then takes the record.
    if (plan.amount) {
        // "$", "," and spaces go, into the field buffer.
        if (field.bytes.size() < length) return false;
        char* filtered = field.bytes.data();
        const std::size_t kept = length <= 16 && readEnd - text >= 32 && field.bytes.size() >= 32
                                     ? filterShortAmount(text, length, filtered)
                                     : filterAmount(text, length, filtered);
        text = filtered;
        length = kept;
        readEnd = filtered + field.bytes.size();
    } else {
        trimEnds(text, length);
    }
    if (length == 0 || !isNumericStart(text[0])) return false;
    // N F: zeros before a final point leave the point alone once stripped,
    // which is no number (the reference path finds the data error).
    if (plan.stripZeros && length >= 2 && text[length - 1] == '.' &&
        std::all_of(text, text + length - 1, [](char c) { return c == '0'; }))
        return false;
    if (plan.op != MaskOp::none)
        selected &= conditionHolds(plan.op, compareWithData(text, length, plan));
    if (length <= 8 && readEnd - text >= 8) {
        const uint64_t word = loadWord(text);
        if (verbatimNumber(word, text, length)) {
            storeWord(value, word);
            to = value + length;
            return true;
        }
    }
    char* const end = putJsonNumber(text, length, value);
    if (!end) return false;
    to = end;
    return true;
}

// Fields of at most 16 bytes in a record with the 32 bytes from every
// XX: most fields of most
// jobs.  Each is judged on bit masks of its bytes, bit i for the byte at
// offset i (wordbits.h's pieces), with no loop over its bytes and, for the
// texts and numbers that need no escape and are in JSON's form, one or two
// branches that go the same way record after record: the piece is loaded
// once, the masks of the bytes that matter are taken from it, the ends and
// the bytes that go are found from the masks, and what is kept is written
// with one 16-byte store from where it starts (a store that runs past the
// value is written over by what follows, within assemblySlack).  A field
// these rules do not settle (an escape, a number not in the form below, a
// NUL or an LF) goes to jsonField, which finds the same bytes the long way.
constexpr std::size_t roomyBytes = 32;

enum class Short { done, other };

// The bits of the bytes of `piece` that a JSON string cannot hold as they
// are: bytes below 0x20 or from 0x80 up (outside 0x20 to 0x7F), the double
// quote and the backslash.
[[gnu::always_inline]] inline unsigned escapedBits(BytePiece piece) {
    return ~bytesInRange(piece, 0x20, 0x60) | equalBytes(piece, '"') | equalBytes(piece, '\\');
}

// The lowest set bit of `bits` alone (0 for none).
[[gnu::always_inline]] inline unsigned lowestBit(unsigned bits) {
    return bits & (0u - bits);
}

// A text field (c C u U l L).  Trimmed (`Trim`), what is kept runs from the
// first byte that is not a space to the last one, found as fastTrim of the
// -d path finds them; a text of spaces alone is "" either way.  An
// untrimmed text keeps its trailing spaces.
template <bool Trim, typename Change>
[[gnu::always_inline]] inline Short shortText(const FieldPlan& plan, const char* text,
                                              std::size_t length, unsigned& selected, char*& to) {
    if (plan.op != MaskOp::none)
        selected &= conditionHolds(plan.op, compareBytes(text, length, plan.data));
    const BytePiece piece = loadPiece(text);
    const unsigned inText = (1u << length) - 1;
    const unsigned others = ~equalBytes(piece, ' ') & inText;
    unsigned first = 0;
    unsigned kept = inText;
    if constexpr (Trim) {
        // The lowest and the highest byte that is not a space (see fastTrim
        // for the bit OR-ed in: a text of spaces alone keeps its last byte).
        first = static_cast<unsigned>(std::countr_zero(others | (1u << (length - 1))));
        const unsigned last = highestBit(others | (1u << first));
        kept = (2u << last) - (1u << first);
    }
    // Any escape (and, trimmed, the NUL and LF that trimSpaces treats in its
    // own ways, both escapes) goes the long way.
    if ((escapedBits(piece) & kept) != 0) return Short::other;
    // Blanks alone are "": nothing kept.
    const std::size_t count =
        others == 0 ? 0 : static_cast<std::size_t>(highestBit(kept) - first + 1);
    *to = '"';
    storePiece(to + 1, Change()(loadPiece(text + first)));
    to[1 + count] = '"';
    to += count + 2;
    return Short::done;
}

// compareWithData on a cleaned number that has eight bytes readable from
// its start.  A text of at most eight bytes that starts with a digit is
// read as one word, and its leading digits compared with the plan's value
// written with as many digits (FieldPlan::digitKeys), as the big-endian
// numbers their bytes make: the -d path's numberOrder, given here as the
// comparison itself (<0, 0, >0).
[[gnu::always_inline]] inline int cleanedOrder(const char* text, std::size_t length,
                                               const FieldPlan& plan) {
    if (std::endian::native == std::endian::little && length <= 8 &&
        static_cast<unsigned>(static_cast<unsigned char>(text[0]) - '0') < 10u) {
        const uint64_t word = loadWord(text);
        const std::size_t digits = std::min(leadingDigits(word), length); // 1 to 8
        const uint64_t number = __builtin_bswap64(word) >> (8 * (8 - digits));
        const uint64_t key = plan.digitKeys[digits];
        return (number > key) - (number < key);
    }
    return compareWithData(text, length, plan);
}

// The bytes of a short number that `copied` marks (not 0), at `to`.  For
// n N they are one run, copied with one store from the first of them; for
// an amount, the runs between the bytes that go (copyKeptRuns, as
// fastAmountFromMasks does on the -d path).
template <bool Amount>
[[gnu::always_inline]] inline Short copyKept(const char* text, std::size_t length, unsigned copied,
                                             char*& to) {
    if constexpr (!Amount) {
        const unsigned from = static_cast<unsigned>(std::countr_zero(copied));
        storePiece(to, loadPiece(text + from));
        to += highestBit(copied) - from + 1;
    } else {
        copyKeptRuns(to, text, length, ((1u << length) - 1) & ~copied);
    }
    return Short::done;
}

// A numeric field (n N f F) whose cleaned text, read as the bytes that
// trimming (n N) or the amount filter (f F) keeps, is a JSON number after
// the rewriting putJsonNumber does: an optional "-" first, then digits and
// at most one point, at least one digit.  The rewriting is done on the
// masks too: the sign and the leading zeros go, a "-" comes back unless
// every digit is 0, a "0" is put before a point that starts what is left
// (or for a number of zeros alone), and a point that ends it goes; what
// is left is copied by copyKept.  Leading zeros are taken off whatever the
// letter: N and F differ from n and f only in stripping them, which JSON
// does anyway.
template <bool Amount, bool StripZeros>
[[gnu::always_inline]] inline Short shortNumber(FieldText& field, const FieldPlan& plan,
                                                const char* text, std::size_t length,
                                                unsigned& selected, char*& to) {
    const BytePiece piece = loadPiece(text);
    const unsigned inText = (1u << length) - 1;
    unsigned kept;
    if constexpr (Amount) {
        unsigned punctuation = 0;
        for (char p : amountPunctuation)
            punctuation |= equalBytes(piece, p);
        kept = inText & ~punctuation;
    } else {
        // Trimmed: from the first byte that is not a space to the last.  A
        // space between them is no number's byte and sends the field the
        // long way below.
        const unsigned others = ~equalBytes(piece, ' ') & inText;
        kept = others == 0 ? 0 : (2u << highestBit(others)) - lowestBit(others);
    }
    const unsigned minus = equalBytes(piece, '-') & lowestBit(kept);
    const unsigned body = kept & ~minus;
    const unsigned digits = bytesInRange(piece, '0', 10) & body;
    const unsigned points = equalBytes(piece, '.') & body;
    if (digits == 0 || (body & ~(digits | points)) != 0 || (points & (points - 1)) != 0)
        return Short::other;
    if (plan.op != MaskOp::none) {
        // The comparison reads the cleaned text: for n N the trimmed run
        // where it lies, for an amount a filtered copy in the field buffer.
        const char* cleaned = text + std::countr_zero(kept);
        std::size_t cleanedLength = static_cast<std::size_t>(highestBit(kept) + 1) -
                                    static_cast<std::size_t>(std::countr_zero(kept));
        if constexpr (Amount) {
            if (field.bytes.size() < roomyBytes) return Short::other;
            cleaned = field.bytes.data();
            cleanedLength = filterShortAmount(text, length, field.bytes.data());
            selected &= conditionHolds(plan.op, cleanedOrder(cleaned, cleanedLength, plan));
        } else {
            // The leading digits of the trimmed run are counted on the mask
            // of digits (which stops at the run's end, and at once at a
            // "-"): from 1 to 8 of them are compared as one word, as
            // cleanedOrder does (the word lies in the 32 readable bytes;
            // the pieces are little-endian words wherever they exist).
            const auto count = static_cast<unsigned>(std::countr_one(digits >> (cleaned - text)));
            if (count >= 1 && count <= 8) {
                const uint64_t number = __builtin_bswap64(loadWord(cleaned)) >> (8 * (8 - count));
                const uint64_t key = plan.digitKeys[count];
                // The comparison's order (0 less, 1 equal, 2 greater) picks
                // one of the bits of `holds`.
                selected &= (plan.holds >> ((number >= key) + (number > key))) & 1u;
            } else {
                selected &= conditionHolds(plan.op, compareWithData(cleaned, cleanedLength, plan));
            }
        }
    }
    const unsigned zeros = equalBytes(piece, '0') & body;
    // Most numbers are in JSON's form already: the body starts with a digit
    // that is not 0 and ends with a digit.  Then only the "-" is looked at
    // (the number is not zero), and the body is copied as it is.  Which
    // numbers are is the data's affair, but most of most columns are, so
    // the branch is mostly foreseen.
    if ((lowestBit(body) & digits & ~zeros) != 0 && ((1u << highestBit(body)) & digits) != 0) {
        *to = '-';
        to += minus != 0;
        return copyKept<Amount>(text, length, body, to);
    }
    // The leading zeros: the zeros below the lowest byte of the body that
    // is not a zero (all of them when there is none).
    const unsigned lead = zeros & (lowestBit(body & ~zeros) - 1);
    const unsigned rest = body & ~lead;
    // A "0" before a point that starts what is left, or for zeros alone.
    const unsigned needZero = (lowestBit(rest) & ~digits) != 0 || rest == 0;
    // A point that ends the number goes.
    // (With nothing left, bit 0 stands in for the highest and changes
    // nothing.)
    const unsigned copied = rest & ~(points & (1u << highestBit(rest | 1u)));
    const unsigned negative = minus != 0 && (digits & ~zeros) != 0;
    // N F: zeros and a point that ends them, without a sign, lose the
    // zeros before the check and leave a point alone, which is no number:
    // the reference path finds the data error.
    if (StripZeros && minus == 0 && rest == points && copied == 0) return Short::other;
    *to = '-';
    to += negative;
    *to = '0';
    to += needZero;
    if (copied == 0) return Short::done;
    return copyKept<Amount>(text, length, copied, to);
}

// One field of a roomy record.  The plan's roomyCase (FieldPlan) gives the
// kind and whether the field is short (1 to 16 bytes) in one value, so one
// jump picks the work; a long field, or a raw one (which never comes here:
// no record with one is taken straight), is the long way's.
[[gnu::always_inline]] inline Short roomyField(FieldText& field, const FieldPlan& plan,
                                               const char* record, unsigned& selected, char*& to) {
    const char* const text = record + plan.start;
    const auto length = static_cast<std::size_t>(plan.length);
    switch (plan.roomyCase) {
    case roomyCaseOf(FastKind::string, true):
        return shortText<false, AsIs>(plan, text, length, selected, to);
    case roomyCaseOf(FastKind::trimmed, true):
        return shortText<true, AsIs>(plan, text, length, selected, to);
    case roomyCaseOf(FastKind::upper, true):
        return shortText<false, ToUpper>(plan, text, length, selected, to);
    case roomyCaseOf(FastKind::upperTrimmed, true):
        return shortText<true, ToUpper>(plan, text, length, selected, to);
    case roomyCaseOf(FastKind::lower, true):
        return shortText<false, ToLower>(plan, text, length, selected, to);
    case roomyCaseOf(FastKind::lowerTrimmed, true):
        return shortText<true, ToLower>(plan, text, length, selected, to);
    case roomyCaseOf(FastKind::number, true):
        return shortNumber<false, false>(field, plan, text, length, selected, to);
    case roomyCaseOf(FastKind::stripped, true):
        return shortNumber<false, true>(field, plan, text, length, selected, to);
    case roomyCaseOf(FastKind::amount, true):
        return shortNumber<true, false>(field, plan, text, length, selected, to);
    case roomyCaseOf(FastKind::amountStripped, true):
        return shortNumber<true, true>(field, plan, text, length, selected, to);
    default:
        return Short::other;
    }
}

} // namespace

namespace {

// The end of a record the fast path took (finishJson), and `out` moved past
// the record only when it is selected.  Which records a condition keeps is
// the data's affair, often half of them at random, so a branch on it would
// be foreseen wrongly every other record: the record's length is masked
// instead, by 0 - selected (all ones for 1, nothing for 0), as the -d path
// does.
[[gnu::always_inline]] inline FieldCheck closeRecord(const EnginePlan& engine,
                                                     EngineScratch& scratch, char* base, char* to,
                                                     unsigned selected, char*& out,
                                                     RunCounters& counters) {
    finishJson(engine, scratch, base, to, selected);
    out = base + (static_cast<std::size_t>(to - base) & (std::size_t(0) - selected));
    counters.outputCount += selected;
    return FieldCheck::ok;
}

// Any record taken straight, field by field the long way.
[[gnu::noinline]] FieldCheck assembleJsonLong(const EnginePlan& engine, EngineScratch& scratch,
                                              const Record& record, const RunSettings& settings,
                                              RunCounters& counters, char*& out) {
    char* const base = out;
    char* to = base;
    unsigned selected = 1;
    for (std::size_t i = 0; i < engine.plans.size(); ++i)
        if (!jsonField(engine, scratch.fieldText, i, record, settings, selected, to))
            return assembleByReference(engine, scratch, record, settings, counters, out);
    return closeRecord(engine, scratch, base, to, selected, out, counters);
}

} // namespace

FieldCheck assembleJson(EngineScratch& scratch, const Record& record, const RunSettings& settings,
                        RunCounters& counters, char*& out, std::size_t readable) {
    const EnginePlan& engine = *scratch.plan;
    if (engine.images || record.length < engine.straightFrom)
        return assembleByReference(engine, scratch, record, settings, counters, out);
    // The 32 bytes from every field's start may be read: every field is
    // tried on its masks, and the record is done here when all of them are,
    // which is most records.  Any other goes the long way from its start
    // (what the fields before changed, the selection and the field buffer,
    // comes out the same the second time).
    if (haveBytePieces && record.length + readable >= engine.roomyReach) {
        char* const base = out;
        char* to = base;
        unsigned selected = 1;
        const char* const bytes = reinterpret_cast<const char*>(record.data);
        // The plans and keys walked by pointer (an index would be compared
        // with plans.size(), a division by the plan's size, after every
        // field).
        const FieldPlan* plan = engine.plans.data();
        const FieldPlan* const last = plan + engine.plans.size();
        const std::string* key = engine.jsonKeys.data();
        for (; plan != last; ++plan, ++key) {
            to = putKey(*key, to);
            if (roomyField(scratch.fieldText, *plan, bytes, selected, to) != Short::done) break;
        }
        if (plan == last) return closeRecord(engine, scratch, base, to, selected, out, counters);
    }
    return assembleJsonLong(engine, scratch, record, settings, counters, out);
}
