// The fast path of the --json form.  A record whose fields all lie inside
// it, of no raw type and without code-page or NUL-as-blank images, has each
// field taken where it stands: a text field is written as a JSON string
// eight bytes at a time where none of the eight needs escaping, a number is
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

// The key of a field at `to` (the padded form of FieldEngine::jsonKeys):
// 16 bytes copied when it is that short, what lies past it written over by
// the value.
[[gnu::always_inline]] inline char* putKey(const std::string& key, char* to) {
    const std::size_t length = jsonKeyLength(key);
    if (length <= 16) {
        storeWord(to, loadWord(key.data()));
        storeWord(to + 8, loadWord(key.data() + 8));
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

} // namespace

FieldCheck assembleJson(EngineScratch& scratch, const Record& record, const RunSettings& settings,
                        RunCounters& counters, char*& out) {
    const EnginePlan& engine = *scratch.plan;
    if (engine.images || record.length < engine.straightFrom)
        return assembleByReference(engine, scratch, record, settings, counters, out);
    char* const base = out;
    char* to = base;
    unsigned selected = 1;
    for (std::size_t i = 0; i < engine.plans.size(); ++i)
        if (!jsonField(engine, scratch.fieldText, i, record, settings, selected, to))
            return assembleByReference(engine, scratch, record, settings, counters, out);
    finishJson(engine, scratch, base, to, selected);
    if (selected) {
        out = to;
        ++counters.outputCount;
    }
    return FieldCheck::ok;
}
