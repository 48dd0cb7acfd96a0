#include "mainframe/decimal.h"

#include <algorithm>
#include <cstring>

namespace {

// A negative zero is zero: each decoder notes whether a digit is not 0 as it
// goes, rather than looking at the digits again.  The signs of a file's
// amounts follow no pattern, so the decoders test them without a branch on
// the sign.

// The sign nibble of packed decimal: 1 negative (D, B), 0 positive (C, A,
// E, F), -1 no sign (a digit).
constexpr signed char packedSign[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 0, 1, 0, 0};

// The two ASCII digits of every byte whose nibbles are both digits (a byte
// of packed decimal before the last), found with one lookup a byte.
struct DigitPair {
    char digits[2];
    bool valid;
};
struct DigitPairs {
    DigitPair of[256];
};
constexpr DigitPairs makeDigitPairs() {
    DigitPairs pairs{};
    for (unsigned b = 0; b < 256; ++b)
        pairs.of[b] = {{static_cast<char>('0' + (b >> 4)), static_cast<char>('0' + (b & 15))},
                       (b >> 4) <= 9 && (b & 15) <= 9};
    return pairs;
}
constexpr DigitPairs digitPairs = makeDigitPairs();

// Packed decimal: two digit nibbles a byte, high nibble first, and the low
// nibble of the last byte the sign: C, A, E and F positive, D and B negative.
bool decodePacked(const unsigned char* bytes, std::size_t length, RawNumber& number) {
    std::size_t count = 0;
    unsigned nonzero = 0;
    for (std::size_t i = 0; i + 1 < length; ++i) {
        const DigitPair& pair = digitPairs.of[bytes[i]];
        if (!pair.valid) return false;
        nonzero |= bytes[i];
        number.digits[count] = pair.digits[0];
        number.digits[count + 1] = pair.digits[1];
        count += 2;
    }
    // The last byte: a digit, then the sign.
    const unsigned high = bytes[length - 1] >> 4;
    const unsigned low = bytes[length - 1] & 0x0F;
    if (high > 9) return false;
    number.digits[count++] = static_cast<char>('0' + high);
    const signed char sign = packedSign[low];
    if (sign < 0) return false;
    number.negative = sign != 0 && (nonzero | high) != 0;
    number.count = count;
    return true;
}

// The digit and the sign of the byte of a zoned field that holds the sign
// (the last, or the first when the sign leads).  EBCDIC: the digit in the
// low nibble, the zone F or C positive, D negative.  ASCII: a plain digit
// is positive; { and A to I are +0 to +9, } and J to R are -0 to -9 (the
// EBCDIC letters of zones C and D, read as ASCII), and p to y (0x70 to
// 0x79) are -0 to -9 too: the digit with its zone 3 made 7, as COBOL
// compilers on ASCII machines write a negative number.
bool zonedLast(unsigned char byte, ZoneCode code, char& digit, bool& negative) {
    if (code == ZoneCode::ebcdic) {
        const unsigned zone = byte >> 4;
        const unsigned low = byte & 0x0F;
        if (low > 9 || (zone != 0xF && zone != 0xC && zone != 0xD)) return false;
        negative = zone == 0xD;
        digit = static_cast<char>('0' + low);
        return true;
    }
    if (byte >= '0' && byte <= '9') {
        digit = static_cast<char>(byte);
        negative = false;
    } else if (byte == '{') {
        digit = '0';
        negative = false;
    } else if (byte >= 'A' && byte <= 'I') {
        digit = static_cast<char>('1' + (byte - 'A'));
        negative = false;
    } else if (byte == '}') {
        digit = '0';
        negative = true;
    } else if (byte >= 'J' && byte <= 'R') {
        digit = static_cast<char>('1' + (byte - 'J'));
        negative = true;
    } else if (byte >= 'p' && byte <= 'y') {
        digit = static_cast<char>('0' + (byte - 'p'));
        negative = true;
    } else {
        return false;
    }
    return true;
}

// Zoned decimal: one digit a byte, every byte but the last in zone F
// (EBCDIC) or an ASCII digit.
bool decodeZoned(const unsigned char* bytes, std::size_t length, ZoneCode code, RawNumber& number) {
    const unsigned char zone = code == ZoneCode::ebcdic ? 0xF0 : 0x30;
    unsigned nonzero = 0;
    for (std::size_t i = 0; i + 1 < length; ++i) {
        if ((bytes[i] & 0xF0) != zone || (bytes[i] & 0x0F) > 9) return false;
        number.digits[i] = static_cast<char>('0' + (bytes[i] & 0x0F));
        nonzero |= bytes[i] & 0x0F;
    }
    bool negative = false;
    if (!zonedLast(bytes[length - 1], code, number.digits[length - 1], negative)) return false;
    number.negative = negative && (nonzero | (number.digits[length - 1] - '0')) != 0;
    number.count = length;
    return true;
}

// A binary integer, written with the digits of the type's largest value:
// most or least significant byte first, two's complement or unsigned.
void decodeBinary(const unsigned char* bytes, std::size_t length, std::size_t digits,
                  bool littleEndian, bool isUnsigned, RawNumber& number) {
    uint64_t bits = 0;
    if (littleEndian)
        for (std::size_t i = length; i-- > 0;)
            bits = bits << 8 | bytes[i];
    else
        for (std::size_t i = 0; i < length; ++i)
            bits = bits << 8 | bytes[i];
    const unsigned width = static_cast<unsigned>(length * 8);
    const bool negative = !isUnsigned && (width < 64 ? (bits >> (width - 1)) & 1 : bits >> 63);
    // The magnitude of a negative value is its two's complement within the
    // field's width (the smallest value's, 2^(width-1), still fits).
    uint64_t magnitude = bits;
    if (negative) {
        const uint64_t mask = width < 64 ? (uint64_t(1) << width) - 1 : ~uint64_t(0);
        magnitude = (~bits + 1) & mask;
    }
    for (std::size_t i = digits; i-- > 0;) {
        number.digits[i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    number.count = digits;
    number.negative = negative;
}

// The digits of a zoned field that carry no sign, `count` bytes from
// `bytes`, written from `to` on: each a plain digit (zone F in EBCDIC, an
// ASCII digit).  Gives false at any other byte; ORs the digits' values
// into `nonzero`.
bool plainZonedDigits(const unsigned char* bytes, std::size_t count, ZoneCode code, char* to,
                      unsigned& nonzero) {
    const unsigned char zone = code == ZoneCode::ebcdic ? 0xF0 : 0x30;
    for (std::size_t i = 0; i < count; ++i) {
        if ((bytes[i] & 0xF0) != zone || (bytes[i] & 0x0F) > 9) return false;
        to[i] = static_cast<char>('0' + (bytes[i] & 0x0F));
        nonzero |= bytes[i] & 0x0F;
    }
    return true;
}

// Zoned decimal whose sign is not in the last byte: in the zone of the
// first, or a "+" or "-" byte before or after the digits.
bool decodeZonedSign(const unsigned char* bytes, std::size_t length, SignForm sign, ZoneCode code,
                     RawNumber& number) {
    unsigned nonzero = 0;
    bool negative = false;
    if (sign == SignForm::leading) {
        if (!zonedLast(bytes[0], code, number.digits[0], negative)) return false;
        nonzero = static_cast<unsigned>(number.digits[0] - '0');
        if (!plainZonedDigits(bytes + 1, length - 1, code, number.digits + 1, nonzero))
            return false;
        number.count = length;
    } else {
        const bool leads = sign == SignForm::leadingSeparate;
        const unsigned char signByte = leads ? bytes[0] : bytes[length - 1];
        const unsigned char plus = code == ZoneCode::ebcdic ? 0x4E : '+';
        const unsigned char minus = code == ZoneCode::ebcdic ? 0x60 : '-';
        if (signByte != plus && signByte != minus) return false;
        negative = signByte == minus;
        if (!plainZonedDigits(bytes + (leads ? 1 : 0), length - 1, code, number.digits, nonzero))
            return false;
        number.count = length - 1;
    }
    number.negative = negative && nonzero != 0;
    return true;
}

// Copies `n` (at most 31) digits: in words of 8, 4, 2 and 1 bytes, the last
// ones overlapping, rather than through a call for a few bytes.
inline void copyDigits(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            std::memcpy(to + i, from + i, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(to, from, 2);
        std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (n == 1) {
        *to = *from;
    }
}

} // namespace

std::size_t rawDigitCount(RawKind kind, std::size_t length) {
    switch (kind) {
    case RawKind::packed:
        return length >= 1 && length <= 16 ? 2 * length - 1 : 0;
    case RawKind::zoned:
        return length >= 1 && length <= maxRawDigits ? length : 0;
    case RawKind::binary:
        switch (length) {
        case 1:
            return 3; // 127
        case 2:
            return 5; // 32767
        case 4:
            return 10; // 2147483647
        case 8:
            return 19; // 9223372036854775807
        }
        return 0;
    }
    return 0;
}

bool decodeRaw(RawKind kind, ZoneCode code, const unsigned char* bytes, std::size_t length,
               RawNumber& number) {
    const std::size_t digits = rawDigitCount(kind, length);
    if (digits == 0) return false;
    number.negative = false;
    switch (kind) {
    case RawKind::packed:
        if (!decodePacked(bytes, length, number)) return false;
        break;
    case RawKind::zoned:
        if (!decodeZoned(bytes, length, code, number)) return false;
        break;
    case RawKind::binary:
        decodeBinary(bytes, length, digits, false, false, number); // a negative one is never 0
        break;
    }
    return true;
}

std::size_t rawDigitCount(RawKind kind, const RawForm& form, std::size_t length) {
    if (kind == RawKind::zoned &&
        (form.sign == SignForm::leadingSeparate || form.sign == SignForm::trailingSeparate))
        return length >= 2 && length <= maxRawBytes ? length - 1 : 0;
    if (kind == RawKind::binary && form.isUnsigned && length == 8)
        return 20; // 18446744073709551615
    return rawDigitCount(kind, length);
}

bool decodeRaw(RawKind kind, const RawForm& form, ZoneCode code, const unsigned char* bytes,
               std::size_t length, RawNumber& number) {
    if (isDefaultForm(form)) return decodeRaw(kind, code, bytes, length, number);
    const std::size_t digits = rawDigitCount(kind, form, length);
    if (digits == 0) return false;
    number.negative = false;
    switch (kind) {
    case RawKind::packed:
        return decodeRaw(kind, code, bytes, length, number); // packed has one form
    case RawKind::zoned:
        if (form.sign == SignForm::trailing) return decodeRaw(kind, code, bytes, length, number);
        return decodeZonedSign(bytes, length, form.sign, code, number);
    case RawKind::binary:
        decodeBinary(bytes, length, digits, form.littleEndian, form.isUnsigned, number);
        return true;
    }
    return false;
}

std::size_t formatRaw(const RawNumber& number, std::size_t scale, bool keepZeros, char* to) {
    char* const start = to;
    const std::size_t count = number.count;
    scale = std::min(scale, count);
    const std::size_t integerDigits = count - scale;
    *to = '-';
    to += number.negative; // written over when the number is not negative
    std::size_t first = 0; // the first integer digit written
    if (!keepZeros)
        while (first < integerDigits && number.digits[first] == '0')
            ++first;
    if (first == integerDigits)
        *to++ = '0'; // no integer digit left, or none to begin with
    else {
        copyDigits(to, number.digits + first, integerDigits - first);
        to += integerDigits - first;
    }
    if (scale > 0) {
        *to++ = '.';
        copyDigits(to, number.digits + integerDigits, scale);
        to += scale;
    }
    return static_cast<std::size_t>(to - start);
}

namespace {

// The digits of a decimal number from `at` in `text`: those before a point
// in `integer`, those after it (if there is a point) in `fraction`; `at`
// moves past them.
void scanDigits(std::string_view text, std::size_t& at, std::string_view& integer,
                std::string_view& fraction) {
    auto digitsFrom = [&](std::size_t start) {
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return text.substr(start, at - start);
    };
    integer = digitsFrom(at);
    if (at < text.size() && text[at] == '.') fraction = digitsFrom(++at);
}

} // namespace

bool parseExactDecimal(std::string_view text, ExactDecimal& value) {
    const std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return false;
    text = text.substr(begin, text.find_last_not_of(' ') + 1 - begin);

    std::size_t at = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        ++at;
    }
    std::string_view integer;
    std::string_view fraction;
    scanDigits(text, at, integer, fraction);
    if (at != text.size() || (integer.empty() && fraction.empty())) return false;

    integer.remove_prefix(std::min(integer.find_first_not_of('0'), integer.size()));
    const std::size_t lastDigit = fraction.find_last_not_of('0');
    fraction = lastDigit == std::string_view::npos ? std::string_view()
                                                   : fraction.substr(0, lastDigit + 1);
    value.integer.assign(integer);
    value.fraction.assign(fraction);
    value.negative = negative && !(integer.empty() && fraction.empty());
    return true;
}

int compareRaw(const RawNumber& number, std::size_t scale, const ExactDecimal& value) {
    scale = std::min(scale, number.count);
    std::string_view integer(number.digits, number.count - scale);
    std::string_view fraction(number.digits + (number.count - scale), scale);
    integer.remove_prefix(std::min(integer.find_first_not_of('0'), integer.size()));
    const std::size_t lastDigit = fraction.find_last_not_of('0');
    fraction = lastDigit == std::string_view::npos ? std::string_view()
                                                   : fraction.substr(0, lastDigit + 1);

    if (number.negative != value.negative) return number.negative ? -1 : 1;
    int magnitude;
    if (integer.size() != value.integer.size())
        magnitude = integer.size() < value.integer.size() ? -1 : 1;
    else if (int c = integer.compare(value.integer))
        magnitude = c;
    else
        magnitude = fraction.compare(value.fraction);
    magnitude = (magnitude > 0) - (magnitude < 0);
    return number.negative ? -magnitude : magnitude;
}

ExactDecimal leadingDecimal(std::string_view text) {
    std::size_t at = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (at < text.size() && isSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::string_view integer;
    std::string_view fraction;
    scanDigits(text, at, integer, fraction);
    integer.remove_prefix(std::min(integer.find_first_not_of('0'), integer.size()));
    const std::size_t lastDigit = fraction.find_last_not_of('0');
    fraction = lastDigit == std::string_view::npos ? std::string_view()
                                                   : fraction.substr(0, lastDigit + 1);
    ExactDecimal value;
    value.integer.assign(integer);
    value.fraction.assign(fraction);
    value.negative = negative && !(integer.empty() && fraction.empty());
    return value;
}

int compareExact(const ExactDecimal& a, const ExactDecimal& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int magnitude;
    if (a.integer.size() != b.integer.size())
        magnitude = a.integer.size() < b.integer.size() ? -1 : 1;
    else if (int c = a.integer.compare(b.integer))
        magnitude = c;
    else
        magnitude = a.fraction.compare(b.fraction);
    magnitude = (magnitude > 0) - (magnitude < 0);
    return a.negative ? -magnitude : magnitude;
}
