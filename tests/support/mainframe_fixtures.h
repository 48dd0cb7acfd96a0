#pragma once
// Writes numbers and text the way mainframe records hold them, for tests
// that decode them again: packed and zoned decimal, big-endian binary, and
// EBCDIC letters, digits and blanks.  Written apart from the program's
// decoder so that each checks the other.

#include <cstdint>
#include <string>

namespace fixtures {

// `digits` (ASCII, no sign) as packed decimal of `bytes` bytes, zeros in
// front, with `sign` as the last nibble (0xC positive, 0xD negative, ...).
inline std::string packed(const std::string& digits, unsigned sign, std::size_t bytes) {
    std::string all(2 * bytes - 1 - digits.size(), '0');
    all += digits;
    all += static_cast<char>('0' + sign); // a nibble value, not a digit
    std::string out;
    for (std::size_t i = 0; i < all.size(); i += 2)
        out += static_cast<char>(((all[i] - '0') << 4) | (all[i + 1] - '0'));
    return out;
}

// `digits` as zoned decimal: EBCDIC (zone F, the last byte's zone C or D)
// or ASCII (the last byte an overpunch letter { A-I or } J-R).
inline std::string zoned(const std::string& digits, bool negative, bool ebcdic) {
    std::string out;
    for (std::size_t i = 0; i + 1 < digits.size(); ++i)
        out += static_cast<char>(ebcdic ? 0xF0 | (digits[i] - '0') : digits[i]);
    const int last = digits.back() - '0';
    if (ebcdic)
        out += static_cast<char>((negative ? 0xD0 : 0xC0) | last);
    else if (last == 0)
        out += negative ? '}' : '{';
    else
        out += static_cast<char>((negative ? 'J' : 'A') + last - 1);
    return out;
}

// `digits` as zoned decimal with the sign in the zone of the FIRST byte
// (EBCDIC zone C or D, ASCII { A-I or } J-R), the rest plain digits.
inline std::string zonedLeading(const std::string& digits, bool negative, bool ebcdic) {
    std::string reversed(digits.rbegin(), digits.rend());
    std::string out = zoned(reversed, negative, ebcdic);
    return std::string(out.rbegin(), out.rend());
}

// `digits` as plain zoned digits with a sign byte of their own ("+" or "-",
// EBCDIC 4E or 60) before them (`leading`) or after them.
inline std::string zonedSeparate(const std::string& digits, bool negative, bool ebcdic,
                                 bool leading) {
    std::string out;
    for (char d : digits)
        out += ebcdic ? static_cast<char>(0xF0 | (d - '0')) : d;
    const char sign = ebcdic ? static_cast<char>(negative ? 0x60 : 0x4E) : negative ? '-' : '+';
    return leading ? sign + out : out + sign;
}

// `value` as a big-endian two's-complement integer of `bytes` bytes.
inline std::string binary(int64_t value, std::size_t bytes) {
    std::string out(bytes, '\0');
    uint64_t bits = static_cast<uint64_t>(value);
    for (std::size_t i = bytes; i-- > 0; bits >>= 8)
        out[i] = static_cast<char>(bits & 0xFF);
    return out;
}

// ASCII letters, digits, blanks and a few marks in EBCDIC.
inline std::string ebcdic(const std::string& text) {
    std::string out;
    for (char c : text) {
        unsigned char e = 0x6F; // "?" for anything not listed
        if (c >= 'A' && c <= 'I')
            e = 0xC1 + (c - 'A');
        else if (c >= 'J' && c <= 'R')
            e = 0xD1 + (c - 'J');
        else if (c >= 'S' && c <= 'Z')
            e = 0xE2 + (c - 'S');
        else if (c >= 'a' && c <= 'i')
            e = 0x81 + (c - 'a');
        else if (c >= 'j' && c <= 'r')
            e = 0x91 + (c - 'j');
        else if (c >= 's' && c <= 'z')
            e = 0xA2 + (c - 's');
        else if (c >= '0' && c <= '9')
            e = 0xF0 + (c - '0');
        else if (c == ' ')
            e = 0x40;
        else if (c == '.')
            e = 0x4B;
        else if (c == '-')
            e = 0x60;
        else if (c == ',')
            e = 0x6B;
        out += static_cast<char>(e);
    }
    return out;
}

// The text a value of `digits` digits (|value| < 10^18) with `scale`
// fraction digits is written as: every digit (keepZeros) or without the
// leading zeros of its integer part.
inline std::string decimalText(int64_t value, int digits, int scale, bool keepZeros) {
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
    uint64_t power = 1;
    for (int i = 0; i < scale; ++i)
        power *= 10;
    std::string integer = std::to_string(magnitude / power);
    std::string fraction = scale > 0 ? std::to_string(magnitude % power) : "";
    fraction.insert(0, static_cast<std::size_t>(scale) - fraction.size(), '0');
    if (keepZeros && static_cast<int>(integer.size()) < digits - scale)
        integer.insert(0, static_cast<std::size_t>(digits - scale) - integer.size(), '0');
    std::string text = value < 0 ? "-" : "";
    text += integer;
    if (scale > 0) text += "." + fraction;
    return text;
}

// `data` led by a record descriptor word: its length counting the 4 bytes,
// big-endian, then two bytes of zero.
inline std::string rdw(const std::string& data) {
    const std::size_t length = data.size() + 4;
    return std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), 0, 0} +
           data;
}

// `records` (each with its record descriptor word) in a block led by a block
// descriptor word of the same form.
inline std::string bdw(const std::string& records) {
    return rdw(records);
}

} // namespace fixtures
