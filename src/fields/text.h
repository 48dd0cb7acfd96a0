#pragma once
// In-place text cleaning on a NUL-terminated text and the length its caller
// keeps for it.  Each operation that removes bytes lowers the length by
// exactly the number removed.  The two character rules of numeric fields
// are defined here once, for the engine's plain and fast paths alike.

#include <cstddef>
#include <cstdint>

// The numeric-text test on the first byte of a text: NUL (an empty text)
// or one of "0123456789.-".  Every byte it accepts is below 64, so the
// rule is one 64-bit set, bit b for the byte b.
inline constexpr uint64_t numericStartBytes =
    (uint64_t(0x3FF) << '0') | (uint64_t(1) << '.') | (uint64_t(1) << '-') | uint64_t(1);
[[gnu::always_inline]] inline bool isNumericStart(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 64 && ((numericStartBytes >> byte) & 1) != 0;
}

// The bytes that amounts (types f and F) lose before their check: "$", ","
// and space.
inline constexpr char amountPunctuation[3] = {'$', ',', ' '};
inline bool isAmountPunctuation(char c) {
    return (c == amountPunctuation[0]) | (c == amountPunctuation[1]) | (c == amountPunctuation[2]);
}

void trimSpaces(char* text, std::size_t& length);
void stripLeadingZeros(char* text, std::size_t& length);
void stripAmountPunctuation(char* text, std::size_t& length);
bool isNumericText(const char* text);

// What follows a number where only its first digits are read (a field's
// start or size, a numeric option argument): the text after the leading
// white space, an optional sign and the digits, without trailing blanks.
// "" when nothing follows ("12", "12 "); "O" for "1O", "k" for "3k".
const char* textAfterNumber(const char* text, std::size_t length, std::size_t& restLength);
