// Packed, zoned and binary numbers: values written by the fixture encoders
// are decoded and written back as text, and compared with the text of the
// value itself.

#include "mainframe/decimal.h"
#include "mainframe_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Checks the conversion of raw numeric fields to text, and the comparison of exact decimals, by
// round trip and by fixed tables. In the round trips a fixture encodes a value into bytes,
// decodeRaw turns them into a RawNumber, and formatRaw's text must match text built from the
// original value. The helpers here pass bytes in, pull text out and choose the values; the tables
// cover rejected input, lengths and odd signs. The last tests parse text into an ExactDecimal and
// compare it with a decoded field or with another decimal. No state passes from one test to the
// next.
const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The array is sized for the longest field at any scale, so callers need no bound of their own.
// formatRaw fills it and returns the length, and both happen before the string is built from the
// two arguments.
std::string format(const RawNumber& number, std::size_t scale, bool keepZeros) {
    char text[rawTextBound(maxRawDigits)];
    return std::string(text, formatRaw(number, scale, keepZeros, text));
}

// Values for a field of `digits` digits: zero, one, the largest and their
// negatives, and random ones of every length.
std::vector<int64_t> valuesFor(int digits, bool withNegatives, std::mt19937_64& random) {
    // Builds 10^digits - 1: for 3 digits it goes 9, 99, 999. Here and in the limit below, 18
    // digits is the most that fits in int64_t; 19 would overflow.
    int64_t largest = 0;
    for (int i = 0; i < digits; ++i)
        largest = largest * 10 + 9;
    std::vector<int64_t> values = {0, 1, 7, largest, largest / 10};
    for (int n = 1; n <= digits; ++n) {
        int64_t limit = 1;
        for (int i = 0; i < n; ++i)
            limit *= 10;
        // The remainder is taken unsigned, because a 64-bit random number may exceed INT64_MAX.
        // For n = 2 the limit is 100 and the result lies in 0 to 99, so it can also have fewer
        // than n digits.
        values.push_back(static_cast<int64_t>(random() % static_cast<uint64_t>(limit)));
    }
    if (withNegatives) {
        // The count is fixed before the loop because push_back grows the vector; testing
        // values.size() instead would never let the loop finish. Negating 0 just adds another 0,
        // which does no harm.
        const std::size_t count = values.size();
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(-values[i]);
    }
    return values;
}

// Gives the magnitude without a sign, since the encoders take the sign separately. INT64_MIN must
// not come here, as its negation overflows; valuesFor stays within 18 digits.
std::string digitsOf(int64_t value) {
    return std::to_string(value < 0 ? -value : value);
}

// Decodes `bytes` and checks the text at every scale the field allows, in
// both cases.
void expectDecodes(RawKind kind, ZoneCode code, const std::string& bytes, int64_t value, int digits,
                   const std::string& what) {
    // A failed ASSERT leaves only this helper, not the calling test, so the caller goes on with
    // its next value. That is why `what` must identify the case.
    RawNumber number;
    ASSERT_TRUE(decodeRaw(kind, code, bytesOf(bytes), bytes.size(), number)) << what;
    // The count is the width of the field, leading zeros included, not the number of significant
    // digits.
    ASSERT_EQ(number.count, static_cast<std::size_t>(digits)) << what;
    // Scale `digits` puts every digit after the point. A one-digit field skips scale 2 and runs
    // scale 1 twice.
    for (int scale : {0, 1, 2, digits}) {
        if (scale > digits) continue;
        for (bool keepZeros : {true, false})
            EXPECT_EQ(format(number, scale, keepZeros),
                      fixtures::decimalText(value, digits, scale, keepZeros))
                << what << " scale " << scale << (keepZeros ? " lowercase" : " uppercase");
    }
}

TEST(Packed, DecodesEveryValueAndSignNibble) {
    // The fixed seed makes each run test the same values, so a failure can be repeated.
    std::mt19937_64 random(16);
    for (std::size_t bytes = 1; bytes <= 9; ++bytes) {
        // Each byte holds two nibbles and the last nibble is the sign: 9 bytes give 17 digits,
        // which still fit in int64_t.
        const int digits = static_cast<int>(2 * bytes - 1);
        for (int64_t value : valuesFor(digits, true, random)) {
            // D and B mark a negative number; C, A, E and F a positive one. Zero takes the second
            // list here, so its negative forms need the extra loop below.
            const std::vector<unsigned> signs = value < 0
                                                    ? std::vector<unsigned>{0xD, 0xB}
                                                    : std::vector<unsigned>{0xC, 0xA, 0xE, 0xF};
            for (unsigned sign : signs) {
                // A negative zero (0xD, 0xB with all digits zero) is zero.
                for (unsigned zeroSign : {0xDu, 0xBu}) {
                    // Only zero has a second, negative encoding to try; for other values the loop
                    // ends at once.
                    if (value != 0) break;
                    expectDecodes(RawKind::packed, ZoneCode::ebcdic,
                                  fixtures::packed("0", zeroSign, bytes), 0, digits,
                                  "negative zero");
                }
                expectDecodes(RawKind::packed, ZoneCode::ebcdic,
                              fixtures::packed(digitsOf(value), sign, bytes), value, digits,
                              "packed " + std::to_string(value) + " sign " + std::to_string(sign) +
                                  " in " + std::to_string(bytes));
            }
        }
    }
}

TEST(Packed, TheIssueExamplesAndTheLargestField) {
    RawNumber number;
    // The explicit length is needed because the first byte is NUL, which would end a plain C
    // string. The nibbles are 0 0 1 2 5 and sign D, hence -00125.
    const std::string example("\x00\x12\x5D", 3);
    ASSERT_TRUE(decodeRaw(RawKind::packed, ZoneCode::ebcdic, bytesOf(example), 3, number));
    EXPECT_EQ(format(number, 0, true), "-00125");
    EXPECT_EQ(format(number, 0, false), "-125");
    EXPECT_EQ(format(number, 2, true), "-001.25");
    EXPECT_EQ(format(number, 2, false), "-1.25");
    const std::string seven("\x00\x00\x7C", 3);
    ASSERT_TRUE(decodeRaw(RawKind::packed, ZoneCode::ebcdic, bytesOf(seven), 3, number));
    EXPECT_EQ(format(number, 2, false), "0.07");
    // With the scale equal to the five digits, no digit is left before the point, so a single 0 is
    // written there whether zeros are kept or not.
    EXPECT_EQ(format(number, 5, false), "0.00007");
    EXPECT_EQ(format(number, 5, true), "0.00007");

    // 31 digits do not fit in int64_t, so this case works on digit strings instead of going
    // through valuesFor and expectDecodes. 16 bytes hold 32 nibbles: 31 digits and the sign.
    const std::string nines = std::string(31, '9');
    const std::string largest = fixtures::packed(nines, 0xD, 16);
    ASSERT_TRUE(decodeRaw(RawKind::packed, ZoneCode::ebcdic, bytesOf(largest), 16, number));
    EXPECT_EQ(format(number, 0, false), "-" + nines);
    EXPECT_EQ(format(number, 3, false), "-" + nines.substr(0, 28) + ".999");
}

TEST(Packed, InvalidNibblesFail) {
    RawNumber number;
    for (std::size_t bytes : {1u, 3u, 8u}) {
        const std::string good = fixtures::packed("1", 0xC, bytes);
        // Visits the digit nibbles and stops before the sign: for 3 bytes it covers 0 to 4, and
        // nibble 5 is the sign.
        for (std::size_t nibble = 0; nibble + 1 < 2 * bytes; ++nibble)
            for (unsigned bad = 10; bad < 16; ++bad) {
                std::string field = good;
                unsigned char& b = reinterpret_cast<unsigned char&>(field[nibble / 2]);
                // Even nibbles are the high half of a byte, odd ones the low half, and the other
                // half is kept. In the one-byte field 0x1C, nibble 0 with bad = 10 gives 0xAC.
                b = nibble % 2 ? (b & 0xF0) | bad : (b & 0x0F) | bad << 4;
                EXPECT_FALSE(
                    decodeRaw(RawKind::packed, ZoneCode::ebcdic, bytesOf(field), bytes, number))
                    << "digit nibble " << nibble << " = " << bad << " in " << bytes;
            }
        // The reverse of the loop above: a decimal digit in the sign position must be refused.
        for (unsigned sign = 0; sign < 10; ++sign)
            EXPECT_FALSE(decodeRaw(RawKind::packed, ZoneCode::ebcdic,
                                   bytesOf(fixtures::packed("1", sign, bytes)), bytes, number))
                << "sign nibble " << sign;
    }
}

TEST(Zoned, DecodesEbcdicAndAsciiOverpunch) {
    std::mt19937_64 random(17);
    for (int digits = 1; digits <= 18; ++digits)
        for (int64_t value : valuesFor(digits, true, random))
            for (bool ebcdic : {true, false}) {
                std::string text = digitsOf(value);
                // Pads to the full width, as zoned data has one byte per digit: 37 in four digits
                // becomes 0037. The text must not be longer than `digits`, or the unsigned
                // subtraction would wrap.
                text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
                expectDecodes(RawKind::zoned, ebcdic ? ZoneCode::ebcdic : ZoneCode::ascii,
                              fixtures::zoned(text, value < 0, ebcdic), value, digits,
                              (ebcdic ? "EBCDIC zoned " : "ASCII zoned ") + std::to_string(value));
            }
}

TEST(Zoned, UnsignedAndOtherLastBytes) {
    struct Case {
        ZoneCode code;
        std::string bytes;
        const char* text; // nullptr: invalid
    };
    const Case cases[] = {
        {ZoneCode::ebcdic, "\xF1\xF2\xF3", "123"},   // zone F: unsigned, positive
        {ZoneCode::ebcdic, "\xF1\xF2\xD0", "-120"},  // zone D
        {ZoneCode::ebcdic, "\xF0\xF0\xD0", "000"},   // negative zero
        {ZoneCode::ebcdic, "\xF1\xF2\xE3", nullptr}, // zone E is no sign
        {ZoneCode::ebcdic, "\xF1\xF2\xBA", nullptr}, // nor B, and A is no digit
        {ZoneCode::ebcdic, "\xF1\xC2\xC3", nullptr}, // a sign before the last byte
        {ZoneCode::ebcdic, "\xF1\xFA\xC3", nullptr}, // a digit above 9
        {ZoneCode::ebcdic, "\x40\xF2\xC3", nullptr}, // a blank
        {ZoneCode::ebcdic, "123", nullptr},          // ASCII digits in EBCDIC data
        {ZoneCode::ascii, "123", "123"},
        {ZoneCode::ascii, "12{", "120"},
        {ZoneCode::ascii, "12}", "-120"},
        {ZoneCode::ascii, "00}", "000"},
        {ZoneCode::ascii, "12I", "129"},
        {ZoneCode::ascii, "12R", "-129"},
        {ZoneCode::ascii, "12S", nullptr},
        {ZoneCode::ascii, "12@", nullptr},
        {ZoneCode::ascii, "1A3", nullptr},
        {ZoneCode::ascii, " 23", nullptr},
        {ZoneCode::ascii, "\xF1\xF2\xC3", nullptr},
    };
    for (const Case& c : cases) {
        RawNumber number;
        bool ok = decodeRaw(RawKind::zoned, c.code, bytesOf(c.bytes), c.bytes.size(), number);
        if (!c.text) {
            EXPECT_FALSE(ok) << c.bytes;
            // A refused field has no number to format, so only the failure is checked.
            continue;
        }
        ASSERT_TRUE(ok) << c.bytes;
        // Zeros are kept so that the text shows the full width; a negative zero must come out as
        // 000 without a minus.
        EXPECT_EQ(format(number, 0, true), c.text) << c.bytes;
    }
}

TEST(Binary, EveryWidthFromItsSmallestToItsLargest) {
    std::mt19937_64 random(18);
    // The digit count is that of the largest magnitude the width can hold, such as 3 for 128 and 5
    // for 32768.
    const struct {
        std::size_t bytes;
        int digits;
        int64_t smallest, largest;
    } widths[] = {{1, 3, -128, 127},
                  {2, 5, -32768, 32767},
                  {4, 10, -2147483648LL, 2147483647LL},
                  {8, 19, INT64_MIN, INT64_MAX}};
    for (const auto& w : widths) {
        std::vector<int64_t> values = {0, 1, -1, w.smallest, w.largest, w.smallest + 1};
        for (int i = 0; i < 20; ++i) {
            const unsigned shift = static_cast<unsigned>(64 - 8 * w.bytes);
            // Keeps the low w.bytes bytes and extends their sign: for 2 bytes the shift is 48, so
            // low bits 0xFFFE become -2. The left shift is done unsigned, and the cast comes
            // before the right shift so that the sign bit is copied down.
            values.push_back(static_cast<int64_t>(random() << shift) >> shift);
        }
        for (int64_t value : values) {
            RawNumber number;
            const std::string bytes = fixtures::binary(value, w.bytes);
            ASSERT_TRUE(
                decodeRaw(RawKind::binary, ZoneCode::ebcdic, bytesOf(bytes), w.bytes, number));
            ASSERT_EQ(number.count, static_cast<std::size_t>(w.digits));
            // INT64_MIN has no positive counterpart in int64_t, so its magnitude is written out
            // instead of negated.
            std::string magnitude = value == INT64_MIN ? "9223372036854775808"
                                                       : std::to_string(value < 0 ? -value : value);
            // The expected text is built here rather than by decimalText, so that the 19-digit
            // width is covered too: -5 in one byte gives 005, then -005.
            std::string kept = std::string(w.digits - magnitude.size(), '0') + magnitude;
            const std::string sign = value < 0 ? "-" : "";
            EXPECT_EQ(format(number, 0, true), sign + kept) << value;
            EXPECT_EQ(format(number, 0, false), sign + magnitude) << value;
            // Leaves out the 8-byte width, which is therefore checked at scale 0 only.
            if (w.digits <= 18) {
                EXPECT_EQ(format(number, 2, true), fixtures::decimalText(value, w.digits, 2, true));
                EXPECT_EQ(format(number, 2, false),
                          fixtures::decimalText(value, w.digits, 2, false));
            }
        }
    }
}

TEST(RawDigits, LengthsEachKindAllows) {
    // A result of 0 means the length is not allowed. Packed follows 2 * bytes - 1, so 16 bytes
    // reach 31 digits, and 17 would need 33.
    EXPECT_EQ(rawDigitCount(RawKind::packed, 1), 1u);
    EXPECT_EQ(rawDigitCount(RawKind::packed, 16), 31u);
    EXPECT_EQ(rawDigitCount(RawKind::packed, 17), 0u);
    EXPECT_EQ(rawDigitCount(RawKind::packed, 0), 0u);
    EXPECT_EQ(rawDigitCount(RawKind::zoned, 31), 31u);
    EXPECT_EQ(rawDigitCount(RawKind::zoned, 32), 0u);
    for (std::size_t n = 0; n <= 9; ++n)
        EXPECT_EQ(rawDigitCount(RawKind::binary, n) != 0, n == 1 || n == 2 || n == 4 || n == 8)
            << n;
}

TEST(ExactDecimalText, WhatReadsAndWhatDoesNot) {
    struct Case {
        const char* text;
        bool ok;
        bool negative;
        const char* integer;
        const char* fraction;
    };
    // The accepted rows fix one normal form: no leading zeros in the integer part, no trailing
    // zeros in the fraction, and zero as two empty strings without a sign. Thus -000.000100 gives
    // an empty integer and 0001, whose leading zeros stay because they hold the place value. At
    // least one digit is required, and blanks may stand only around the number.
    const Case cases[] = {
        {"1000.005", true, false, "1000", "005"},
        {"-12.50", true, true, "12", "5"},
        {"+007", true, false, "7", ""},
        {" 0.0 ", true, false, "", ""},
        {"-0", true, false, "", ""},
        {".5", true, false, "", "5"},
        {"5.", true, false, "5", ""},
        {"-000.000100", true, true, "", "0001"},
        {"", false, false, "", ""},
        {"  ", false, false, "", ""},
        {"-", false, false, "", ""},
        {".", false, false, "", ""},
        {"+.", false, false, "", ""},
        {"1.2.3", false, false, "", ""},
        {"12a", false, false, "", ""},
        {"1 2", false, false, "", ""},
        {"--1", false, false, "", ""},
        {"1e5", false, false, "", ""},
        {"$12", false, false, "", ""},
        {"1,000", false, false, "", ""},
    };
    for (const Case& c : cases) {
        ExactDecimal value;
        ASSERT_EQ(parseExactDecimal(c.text, value), c.ok) << '"' << c.text << '"';
        // The parts are compared only after a successful parse; in the refused rows they are just
        // placeholders.
        if (!c.ok) continue;
        EXPECT_EQ(value.negative, c.negative) << c.text;
        EXPECT_EQ(value.integer, c.integer) << c.text;
        EXPECT_EQ(value.fraction, c.fraction) << c.text;
    }
}

TEST(ExactDecimalCompare, FractionsSignsAndLengths) {
    struct Case {
        std::string packedDigits; // of a 5-byte field (9 digits)
        unsigned sign;
        std::size_t scale;
        const char* value;
        int expected;
    };
    // `expected` is the sign of field minus value. With sign D and scale 1, 125 is -12.5, which is
    // greater than -12.51 and so gives 1. Fields and values of different lengths must be lined up
    // at the point: 999999999 at scale 9 is below 1.
    const Case cases[] = {
        {"100000", 0xC, 2, "1000.005", -1},  // 1000.00
        {"100001", 0xC, 2, "1000.005", 1},   // 1000.01
        {"1000005", 0xC, 3, "1000.005", 0},  // 1000.005
        {"10000050", 0xC, 4, "1000.005", 0}, // trailing zeros do not count
        {"125", 0xD, 1, "-12.5", 0},
        {"125", 0xD, 1, "-12.4", -1},
        {"125", 0xD, 1, "-12.51", 1},
        {"125", 0xC, 1, "-12.5", 1},
        {"0", 0xD, 2, "0", 0}, // negative zero equals zero
        {"0", 0xD, 2, "-0.00", 0},
        {"0", 0xC, 0, "-1", 1},
        {"1", 0xC, 0, "0.99", 1},
        {"999999999", 0xC, 0, "1000000000", -1},
        {"999999999", 0xC, 9, "1", -1},
        {"999999999", 0xC, 9, "0.999999999", 0},
        {"5", 0xC, 0, "05.000", 0},
    };
    for (const Case& c : cases) {
        RawNumber number;
        const std::string bytes = fixtures::packed(c.packedDigits, c.sign, 5);
        ASSERT_TRUE(decodeRaw(RawKind::packed, ZoneCode::ebcdic, bytesOf(bytes), 5, number));
        ExactDecimal value;
        ASSERT_TRUE(parseExactDecimal(c.value, value)) << c.value;
        const int got = compareRaw(number, c.scale, value);
        // Reduces the result to -1, 0 or 1, so the test relies only on its sign and not on its
        // size.
        EXPECT_EQ((got > 0) - (got < 0), c.expected)
            << c.packedDigits << " sign " << c.sign << " scale " << c.scale << " vs " << c.value;
    }
}

// The leading decimal of a written text (what --where compares), against
// another exact decimal.
TEST(LeadingDecimal, ReadsUpToTheFirstOtherByteAndCompares) {
    // Text after the number is ignored, so 1,234 reads as 1, and text with no leading number reads
    // as zero. The last row compares 2^64 - 1 with 2^64, which a comparison in 64-bit integers
    // could not tell apart correctly.
    const struct {
        const char* text;
        const char* value;
        int expected;
    } cases[] = {
        {"12.75", "12.5", 1},
        {"12.75kg", "12.75", 0},
        {"  -001.250", "-1.25", 0},
        {"-0.00", "0", 0},
        {"", "0", 0},
        {"abc", "0", 0},
        {"1,234", "1", 0},
        {"+7", "7", 0},
        {"-7", "-6.999", -1},
        {".5", "0.5", 0},
        {"-.5", "-0.4", -1},
        {"99999999999999999999", "99999999999999999999", 0},
        {"0012", "12.0000", 0},
        {"-3", "-30", 1},
        {"18446744073709551615", "18446744073709551616", -1},
    };
    for (const auto& c : cases) {
        // Names the row in any failure below, including the ASSERT, which ends the whole test.
        SCOPED_TRACE(std::string(c.text) + " vs " + c.value);
        ExactDecimal value;
        ASSERT_TRUE(parseExactDecimal(c.value, value));
        // Only the left side may have trailing text; the right side went through
        // parseExactDecimal, which accepts a complete number only.
        const int got = compareExact(leadingDecimal(c.text), value);
        EXPECT_EQ((got > 0) - (got < 0), c.expected);
    }
}

} // namespace
