#pragma once
// A model of the field engine for the tests and the fuzz target, written
// from the rules field by field and apart from the engine's code: each
// field copied out whole with NUL bytes past the record, cleaned by the text
// utilities, compared and cased byte by byte.

#include "common/field_list.h"
#include "common/settings.h"
#include "fields/engine.h"
#include "fields/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine_model {

// The decimal reading of a text: white space skipped, a sign, then digits
// up to the first other byte; kept exactly, as sign and significant digits.
struct Reading {
    bool negative = false;
    std::string digits;
};

inline Reading readingOf(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    Reading r;
    if (i < length && (text[i] == '+' || text[i] == '-')) r.negative = text[i++] == '-';
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        if (!r.digits.empty() || text[i] != '0') r.digits += text[i];
    if (r.digits.empty()) r.negative = false;
    return r;
}

inline int compareReadings(const Reading& a, const Reading& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int magnitude = a.digits.size() != b.digits.size()
                        ? (a.digits.size() < b.digits.size() ? -1 : 1)
                        : a.digits.compare(b.digits);
    magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
    return a.negative ? -magnitude : magnitude;
}

// `length` bytes of `text` against `data` followed by NUL bytes, unsigned.
inline int compareWithPaddedData(const char* text, std::size_t length, const std::string& data) {
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char a = static_cast<unsigned char>(text[i]);
        unsigned char b = i < data.size() ? static_cast<unsigned char>(data[i]) : 0;
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

inline bool holds(const std::string& mask, int comparison) {
    if (mask == "<") return comparison < 0;
    if (mask == ">") return comparison > 0;
    if (mask == "<>") return comparison != 0;
    if (mask == "=") return comparison == 0;
    return true;
}

// The raw types p z i j in ASCII data, from their rules: the digits (every
// digit the field holds) and the sign, or false for bytes that are no
// number of the kind.  `form` is what the length column wrote after the
// size: L LS TS on z, U on i j.
inline bool rawDigits(char lower, const std::string& form, std::string_view bytes,
                      std::string& digits, bool& negative) {
    digits.clear();
    negative = false;
    if (lower == 'p') {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const unsigned b = static_cast<unsigned char>(bytes[i]);
            const unsigned high = b >> 4, low = b & 15;
            if (high > 9) return false;
            digits += char('0' + high);
            if (i + 1 < bytes.size()) {
                if (low > 9) return false;
                digits += char('0' + low);
            } else if (low == 0xD || low == 0xB) {
                negative = true;
            } else if (low < 0xA) {
                return false;
            }
        }
    } else if (lower == 'z') {
        const bool separate = form == "LS" || form == "TS";
        // The byte that holds the sign: the first with L and LS.
        const std::size_t signAt = form == "L" || form == "LS" ? 0 : bytes.size() - 1;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (i == signAt && separate) {
                if (c != '+' && c != '-') return false;
                negative = c == '-';
                continue;
            }
            if (c >= '0' && c <= '9') {
                digits += c;
                continue;
            }
            if (i != signAt) return false;
            const std::string positive = "{ABCDEFGHI", negatives = "}JKLMNOPQR", low = "pqrstuvwxy";
            if (positive.find(c) != std::string::npos) {
                digits += char('0' + positive.find(c));
            } else if (negatives.find(c) != std::string::npos) {
                digits += char('0' + negatives.find(c));
                negative = true;
            } else if (low.find(c) != std::string::npos) {
                digits += char('0' + low.find(c));
                negative = true;
            } else {
                return false;
            }
        }
    } else {
        // Two's complement (or unsigned with U), most significant byte first
        // (j: least significant first, turned around here): the magnitude by
        // long division of the byte string, in base 256 to base 10.
        std::string big(bytes);
        if (lower == 'j') big.assign(bytes.rbegin(), bytes.rend());
        const bool isUnsigned = form == "U";
        negative = !isUnsigned && (static_cast<unsigned char>(big[0]) & 0x80) != 0;
        if (negative) { // the magnitude is the complement plus one
            for (char& c : big)
                c = static_cast<char>(~c);
            for (std::size_t i = big.size(); i-- > 0;)
                if (++reinterpret_cast<unsigned char&>(big[i]) != 0) break;
        }
        const std::size_t width = bytes.size() == 1   ? 3
                                  : bytes.size() == 2 ? 5
                                  : bytes.size() == 4 ? 10
                                  : isUnsigned        ? 20
                                                      : 19;
        for (std::size_t n = 0; n < width; ++n) {
            unsigned remainder = 0;
            for (char& c : big) {
                const unsigned value = remainder * 256 + static_cast<unsigned char>(c);
                c = static_cast<char>(value / 10);
                remainder = value % 10;
            }
            digits.insert(digits.begin(), char('0' + remainder));
        }
    }
    if (digits.find_first_not_of('0') == std::string::npos) negative = false;
    return true;
}

// A decimal text (sign, digits, one optional point) against the digits
// with `scale` of them after the point: both aligned to the longer
// fraction and compared as digit strings.
inline int compareRaw(const std::string& digits, bool negative, std::size_t scale,
                      const std::string& data) {
    std::string text = data.substr(data.find_first_not_of(' '));
    text = text.substr(0, text.find_last_not_of(' ') + 1);
    bool dataNegative = false;
    if (text[0] == '+' || text[0] == '-') {
        dataNegative = text[0] == '-';
        text.erase(0, 1);
    }
    const std::size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    std::string ours = digits.substr(0, digits.size() - scale);
    std::string oursFraction = digits.substr(digits.size() - scale);
    const std::size_t places = std::max(fraction.size(), oursFraction.size());
    fraction.append(places - fraction.size(), '0');
    oursFraction.append(places - oursFraction.size(), '0');
    std::string a = ours + oursFraction, b = whole + fraction;
    const std::size_t wide = std::max(a.size(), b.size());
    a.insert(0, wide - a.size(), '0');
    b.insert(0, wide - b.size(), '0');
    if (b.find_first_not_of('0') == std::string::npos) dataNegative = false;
    if (negative != dataNegative) return negative ? -1 : 1;
    const int magnitude = a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
    return negative ? -magnitude : magnitude;
}

// The text of the digits with `scale` after a point: lowercase keeps every
// digit, uppercase drops the leading zeros before the point but one.
inline std::string rawText(const std::string& digits, bool negative, std::size_t scale,
                           bool keepZeros) {
    std::string whole = digits.substr(0, digits.size() - scale);
    if (!keepZeros) whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.empty()) whole = "0";
    std::string text = (negative ? "-" : "") + whole;
    if (scale > 0) text += "." + digits.substr(digits.size() - scale);
    return text;
}

// --json: a field's cleaned number text as a JSON number, from the rules:
// an optional sign, digits with at most one point, at least one digit;
// written without "+", without leading zeros, with "0" before a point
// that starts it, without a point that ends it, and never "-0".  False
// for a text that is no such number.
inline bool jsonNumber(std::string_view text, std::string& json) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string whole, fraction;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            (point ? fraction : whole) += c;
        } else {
            return false;
        }
    }
    if (whole.empty() && fraction.empty()) return false;
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    const bool zero = whole.empty() && fraction.find_first_not_of('0') == std::string::npos;
    json = (negative && !zero ? "-" : "") + (whole.empty() ? "0" : whole);
    if (!fraction.empty()) json += "." + fraction;
    return true;
}

// --json: a text field's cleaned bytes as a JSON string: "" for blanks
// alone, otherwise every byte, the quote, the backslash and the control
// bytes escaped, bytes from 0x80 up as \u00XX of their Latin-1 meaning.
inline std::string jsonString(std::string_view text) {
    if (text.find_first_not_of(' ') == std::string_view::npos) return "\"\"";
    static const char hex[] = "0123456789abcdef";
    std::string json = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const char* named = c == '"'    ? "\\\""
                            : c == '\\' ? "\\\\"
                            : c == '\b' ? "\\b"
                            : c == '\f' ? "\\f"
                            : c == '\n' ? "\\n"
                            : c == '\r' ? "\\r"
                            : c == '\t' ? "\\t"
                                        : nullptr;
        if (named)
            json += named;
        else if (byte < 0x20 || byte >= 0x80)
            json += std::string("\\u00") + hex[byte >> 4] + hex[byte & 15];
        else
            json += c;
    }
    return json + "\"";
}

// One record as the rules describe it, field by field.
struct ModelRecord {
    bool stopped = false;             // a data error that ends the run ...
    FieldCheck stop = FieldCheck::ok; // ... and which
    bool selected = true;
    uint64_t bad = 0;
    std::string bytes; // the output record, without CR LF
};

// A data error of the record: it ends the run (true, with `check` as the
// stop) without -X, or is counted and drops the record.
inline bool dataError(ModelRecord& m, const RunSettings& settings, FieldCheck check) {
    if (settings.stopOnDataError) {
        m.stopped = true;
        m.stop = check;
        return true;
    }
    ++m.bad;
    m.selected = false;
    return false;
}

// What follows each output record.
inline std::string lineEnd(const RunSettings& settings) {
    return !settings.crlfOutput ? "" : settings.lfOutput ? "\n" : "\r\n";
}

inline ModelRecord model(const FieldSpecList& fields, const std::string& record,
                         const RunSettings& settings) {
    ModelRecord m;
    const int64_t recordLength = int64_t(record.size());
    const bool json = settings.jsonOutput != 0;
    std::size_t position = 0;
    for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get()) {
        // --json: each value after its key, the object closed at the end.
        if (json) {
            m.bytes += position == 0 ? "{\"" : ",\"";
            m.bytes += fieldName(*spec, ++position) + "\":";
        }
        const char letter = spec->type[0];
        const char lower = char(letter | 0x20);
        const bool numeric = lower == 'n' || lower == 'f';

        if (spec->start + spec->length > recordLength &&
            dataError(m, settings, FieldCheck::shortRecord))
            return m;
        if (lower == 'p' || lower == 'z' || lower == 'i' || lower == 'j') {
            if (spec->start + spec->length > recordLength) continue; // short: not decoded
            std::string digits;
            bool negative = false;
            if (!rawDigits(lower, spec->form,
                           std::string_view(record).substr(std::size_t(spec->start),
                                                           std::size_t(spec->length)),
                           digits, negative)) {
                if (dataError(m, settings, FieldCheck::nonNumeric)) return m;
                continue;
            }
            const std::size_t scale = std::size_t(spec->scale);
            if (spec->mask != "?" &&
                !holds(spec->mask, compareRaw(digits, negative, scale, spec->data)))
                m.selected = false;
            // A JSON number has no leading zeros.
            const std::string text = rawText(digits, negative, scale, lower == letter && !json);
            const bool quoted = settings.delimitedOutput && settings.csvOutput &&
                                text.find(settings.delimiter) != std::string::npos;
            m.bytes += quoted ? '"' + text + '"' : text;
            if (settings.delimitedOutput) m.bytes += settings.delimiter;
            continue;
        }
        const int64_t rest = std::max<int64_t>(recordLength - spec->start, 0);
        std::size_t length = std::size_t(spec->length ? spec->length : rest);
        // A record too short for the field is never written, so only the
        // field's numeric check still counts.  It looks at the first byte
        // left after cleaning, which lies in the record or is the first NUL
        // past it: the rest of the padding is left out.
        if (spec->start + spec->length > recordLength)
            length = std::min(length, std::size_t(rest) + 1);
        std::string text(length + 1, '\0');
        for (std::size_t i = 0; i < length && int64_t(i) < rest; ++i)
            text[i] = record[std::size_t(spec->start) + i];

        if (numeric) {
            if (lower == 'f') stripAmountPunctuation(text.data(), length);
            trimSpaces(text.data(), length);
            if (!isNumericText(text.data()) && dataError(m, settings, FieldCheck::nonNumeric))
                return m;
        }
        if (spec->mask != "?") {
            int comparison = numeric
                                 ? compareReadings(readingOf(text.data(), length),
                                                   readingOf(spec->data.data(), spec->data.size()))
                                 : compareWithPaddedData(text.data(), length, spec->data);
            if (!holds(spec->mask, comparison)) m.selected = false;
        }

        if (letter == 'C' || letter == 'U' || letter == 'L') trimSpaces(text.data(), length);
        for (std::size_t i = 0; i < length; ++i) {
            char& c = text[i];
            if (lower == 'u' && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (lower == 'l' && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        if (letter == 'N' || letter == 'F') stripLeadingZeros(text.data(), length);

        if (json) {
            const std::string_view kept(text.data(), length);
            std::string number;
            if (!numeric) {
                m.bytes += jsonString(kept);
            } else if (jsonNumber(kept, number)) {
                m.bytes += number;
            } else if (m.bad == 0) {
                // A number JSON cannot write is a data error, counted when
                // it is the record's first (the fields after it are only
                // checked as the other types check them).
                if (dataError(m, settings, FieldCheck::nonNumeric)) return m;
            }
            continue;
        }

        // CSV: strings always in quotes, numbers when they hold the
        // delimiter, a quote, CR or LF; a quote inside written twice.
        const std::string_view kept(text.data(), length);
        const bool csv = settings.delimitedOutput && settings.csvOutput;
        const bool quoted =
            settings.delimitedOutput &&
            (!numeric || (csv && kept.find_first_of(std::string{settings.delimiter, '"', '\r',
                                                                '\n'}) != std::string_view::npos));
        if (quoted) m.bytes += '"';
        for (char c : kept) {
            if (csv && c == '"') m.bytes += '"';
            m.bytes += c;
        }
        if (quoted) m.bytes += '"';
        if (settings.delimitedOutput) m.bytes += settings.delimiter;
    }
    if (json) m.bytes += position == 0 ? "{}" : "}";
    if (settings.delimitedOutput && settings.stripTrailingDelimiter && !m.bytes.empty())
        m.bytes.pop_back();
    return m;
}

} // namespace engine_model
