// The forms of zoned and binary fields beyond their first one: a sign in
// the first byte's zone or in a byte of its own, binary fields least
// significant byte first or unsigned, and the ASCII negative digits p-y.

#include "mainframe/decimal.h"
#include "mainframe_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string format(const RawNumber& number, std::size_t scale, bool keepZeros) {
    char text[rawTextBound(maxRawDigits)];
    return std::string(text, formatRaw(number, scale, keepZeros, text));
}

RawForm signed_(SignForm sign) {
    RawForm form;
    form.sign = sign;
    return form;
}

RawForm binaryForm(bool littleEndian, bool isUnsigned) {
    RawForm form;
    form.littleEndian = littleEndian;
    form.isUnsigned = isUnsigned;
    return form;
}

const RawForm leading = signed_(SignForm::leading);
const RawForm leadingSeparate = signed_(SignForm::leadingSeparate);
const RawForm trailingSeparate = signed_(SignForm::trailingSeparate);
const RawForm trailing = signed_(SignForm::trailing);

// Every sign form in both codes, as the fixtures write them, for values of
// every length: the text at scales 0 and 2, in both cases.
TEST(ZonedForms, EverySignFormDecodesWhatTheFixturesWrite) {
    std::mt19937_64 random(24);
    for (int digits = 1; digits <= 18; ++digits) {
        std::vector<int64_t> values = {0, 1, 9};
        int64_t largest = 0;
        for (int i = 0; i < digits; ++i)
            largest = largest * 10 + 9;
        values.push_back(largest);
        for (int i = 0; i < 4; ++i)
            values.push_back(static_cast<int64_t>(random() % static_cast<uint64_t>(largest + 1)));
        for (std::size_t i = 0, n = values.size(); i < n; ++i)
            values.push_back(-values[i]);
        for (int64_t value : values)
            for (bool ebcdic : {true, false}) {
                std::string text = std::to_string(value < 0 ? -value : value);
                text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
                const bool negative = value < 0;
                const struct {
                    RawForm form;
                    std::string bytes;
                } forms[] = {
                    {leading, fixtures::zonedLeading(text, negative, ebcdic)},
                    {leadingSeparate, fixtures::zonedSeparate(text, negative, ebcdic, true)},
                    {trailingSeparate, fixtures::zonedSeparate(text, negative, ebcdic, false)},
                };
                for (const auto& f : forms) {
                    const std::string what = std::to_string(value) +
                                             (ebcdic ? " EBCDIC" : " ASCII") + " form " +
                                             std::to_string(static_cast<int>(f.form.sign));
                    RawNumber number;
                    ASSERT_TRUE(decodeRaw(RawKind::zoned, f.form,
                                          ebcdic ? ZoneCode::ebcdic : ZoneCode::ascii,
                                          bytesOf(f.bytes), f.bytes.size(), number))
                        << what;
                    ASSERT_EQ(number.count, static_cast<std::size_t>(digits)) << what;
                    for (int scale : {0, 2}) {
                        if (scale > digits) continue;
                        for (bool keepZeros : {true, false})
                            EXPECT_EQ(format(number, scale, keepZeros),
                                      fixtures::decimalText(value, digits, scale, keepZeros))
                                << what;
                    }
                }
            }
    }
}

// Single cases of every form: signs, negative zero, and the bytes that are
// no number of the form.
TEST(ZonedForms, SignBytesGoodAndBad) {
    struct Case {
        RawForm form;
        ZoneCode code;
        std::string bytes;
        const char* text; // nullptr: not a number of the form
    };
    const ZoneCode e = ZoneCode::ebcdic;
    const ZoneCode a = ZoneCode::ascii;
    const Case cases[] = {
        // The sign in the first byte's zone.
        {leading, e, "\xD1\xF2\xF3", "-123"},
        {leading, e, "\xC1\xF2\xF3", "123"},
        {leading, e, "\xF1\xF2\xF3", "123"},
        {leading, e, "\xD0\xF0\xF0", "000"},   // negative zero
        {leading, e, "\xF1\xF2\xD3", nullptr}, // the sign in the last byte
        {leading, e, "\xE1\xF2\xF3", nullptr}, // zone E is no sign
        {leading, e, "\xD9", "-9"},            // one byte: first and last
        {leading, a, "J23", "-123"},
        {leading, a, "}00", "000"},
        {leading, a, "p23", "-023"}, // ASCII p-y lead too
        {leading, a, "y", "-9"},
        {leading, a, "12J", nullptr},
        // A sign byte of its own before the digits.
        {leadingSeparate, e, "\x4E\xF1\xF2", "12"},
        {leadingSeparate, e, "\x60\xF1\xF2", "-12"},
        {leadingSeparate, e, "\x60\xF0\xF0", "00"},    // negative zero
        {leadingSeparate, e, "\x40\xF1\xF2", nullptr}, // a blank is no sign
        {leadingSeparate, e, "\xF1\xF2\xF3", nullptr}, // no sign byte at all
        {leadingSeparate, e, "+12", nullptr},          // ASCII signs in EBCDIC data
        {leadingSeparate, e, "\x60\xF1\xD2", nullptr}, // an overpunch besides
        {leadingSeparate, a, "+12", "12"},
        {leadingSeparate, a, "-12", "-12"},
        {leadingSeparate, a, "-00", "00"},
        {leadingSeparate, a, "12-", nullptr},
        {leadingSeparate, a,
         "\x4E"
         "12",
         nullptr},
        {leadingSeparate, a, "-1}", nullptr},
        {leadingSeparate, a, "- 1", nullptr},
        // The same after the digits.
        {trailingSeparate, e, "\xF1\xF2\x4E", "12"},
        {trailingSeparate, e, "\xF1\xF2\x60", "-12"},
        {trailingSeparate, e, "\x60\xF1\xF2", nullptr},
        {trailingSeparate, a, "12-", "-12"},
        {trailingSeparate, a, "99+", "99"},
        {trailingSeparate, a, "1-", "-1"},
        {trailingSeparate, a, "-12", nullptr},
        {trailingSeparate, a, "12 ", nullptr},
        // ASCII negative digits p-y in the last byte, the first form.
        {trailing, a, "12p", "-120"},
        {trailing, a, "12y", "-129"},
        {trailing, a, "00p", "000"},
        {trailing, a, "12o", nullptr},
        {trailing, a, "12z", nullptr},
        {trailing, a, "p12", nullptr},
        {trailing, e, "\xF1\xF2\x79", nullptr}, // zone 7 in EBCDIC data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        RawNumber number;
        const bool ok =
            decodeRaw(RawKind::zoned, c.form, c.code, bytesOf(c.bytes), c.bytes.size(), number);
        if (!c.text) {
            EXPECT_FALSE(ok);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(format(number, 0, true), c.text);
        EXPECT_EQ(number.negative, c.text[0] == '-');
    }
}

TEST(ZonedForms, ASeparateSignTakesAByteOfTheLength) {
    EXPECT_EQ(rawDigitCount(RawKind::zoned, leadingSeparate, 1), 0u);
    EXPECT_EQ(rawDigitCount(RawKind::zoned, leadingSeparate, 2), 1u);
    EXPECT_EQ(rawDigitCount(RawKind::zoned, trailingSeparate, 32), 31u);
    EXPECT_EQ(rawDigitCount(RawKind::zoned, trailingSeparate, 33), 0u);
    EXPECT_EQ(rawDigitCount(RawKind::zoned, leading, 31), 31u);
    EXPECT_EQ(rawDigitCount(RawKind::zoned, leading, 32), 0u);
    // The longest: 31 digits and the sign.
    const std::string digits(31, '9');
    const std::string bytes = fixtures::zonedSeparate(digits, true, false, false);
    RawNumber number;
    ASSERT_TRUE(decodeRaw(RawKind::zoned, trailingSeparate, ZoneCode::ascii, bytesOf(bytes),
                          bytes.size(), number));
    EXPECT_EQ(format(number, 0, true), "-" + digits);
}

std::string reversed(std::string s) {
    return std::string(s.rbegin(), s.rend());
}

// Binary least significant byte first holds what big-endian holds, its
// bytes reversed; unsigned reads the sign bit as a value bit.
TEST(BinaryForms, LittleEndianAndUnsigned) {
    std::mt19937_64 random(25);
    for (std::size_t width : {1u, 2u, 4u, 8u}) {
        for (int i = 0; i < 50; ++i) {
            const unsigned shift = static_cast<unsigned>(64 - 8 * width);
            const int64_t value = static_cast<int64_t>(random() << shift) >> shift;
            const std::string big = fixtures::binary(value, width);
            RawNumber fromBig, fromLittle;
            ASSERT_TRUE(decodeRaw(RawKind::binary, RawForm{}, ZoneCode::ebcdic, bytesOf(big), width,
                                  fromBig));
            const std::string little = reversed(big);
            ASSERT_TRUE(decodeRaw(RawKind::binary, binaryForm(true, false), ZoneCode::ascii,
                                  bytesOf(little), width, fromLittle));
            EXPECT_EQ(format(fromLittle, 0, true), format(fromBig, 0, true)) << value;
            // Unsigned: the value plus 2^(8 width) when it is negative.
            const uint64_t bits =
                width == 8 ? static_cast<uint64_t>(value)
                           : static_cast<uint64_t>(value) & ((uint64_t(1) << (8 * width)) - 1);
            RawNumber bigU, littleU;
            ASSERT_TRUE(decodeRaw(RawKind::binary, binaryForm(false, true), ZoneCode::ebcdic,
                                  bytesOf(big), width, bigU));
            ASSERT_TRUE(decodeRaw(RawKind::binary, binaryForm(true, true), ZoneCode::ebcdic,
                                  bytesOf(little), width, littleU));
            EXPECT_FALSE(bigU.negative);
            EXPECT_EQ(format(bigU, 0, false), std::to_string(bits)) << value;
            EXPECT_EQ(format(littleU, 0, false), std::to_string(bits)) << value;
        }
    }
}

TEST(BinaryForms, TheBoundsOfEachWidth) {
    const struct {
        RawForm form;
        std::string bytes;
        std::size_t digits;
        const char* text; // every digit
    } cases[] = {
        {binaryForm(false, true), std::string(8, '\xFF'), 20, "18446744073709551615"},
        {binaryForm(true, true), std::string(8, '\xFF'), 20, "18446744073709551615"},
        {binaryForm(true, false), std::string(8, '\xFF'), 19, "-0000000000000000001"},
        {binaryForm(true, false), std::string(7, '\0') + "\x80", 19, "-9223372036854775808"},
        {binaryForm(false, false), "\x80" + std::string(7, '\0'), 19, "-9223372036854775808"},
        {binaryForm(true, true), std::string(7, '\0') + "\x80", 20, "09223372036854775808"},
        {binaryForm(false, true), "\xFF\xFF", 5, "65535"},
        {binaryForm(true, false), "\x39\x30", 5, "12345"},
        {binaryForm(true, false), std::string("\x00\x80", 2), 5, "-32768"},
        {binaryForm(false, true), "\x80", 3, "128"},
        {binaryForm(true, true), "\xFF", 3, "255"},
        {binaryForm(true, true), std::string("\x00\x00\x00\x80", 4), 10, "2147483648"},
        {binaryForm(false, true), std::string(8, '\0'), 20, "00000000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rawDigitCount(RawKind::binary, c.form, c.bytes.size()), c.digits);
        RawNumber number;
        ASSERT_TRUE(decodeRaw(RawKind::binary, c.form, ZoneCode::ebcdic, bytesOf(c.bytes),
                              c.bytes.size(), number));
        EXPECT_EQ(number.count, c.digits);
        EXPECT_EQ(format(number, 0, true), c.text);
    }
    // An unsigned 8-byte value with its 20 digits compares exactly.
    RawNumber largest;
    const std::string ones(8, '\xFF');
    ASSERT_TRUE(decodeRaw(RawKind::binary, binaryForm(false, true), ZoneCode::ebcdic, bytesOf(ones),
                          8, largest));
    ExactDecimal value;
    ASSERT_TRUE(parseExactDecimal("184467440737095516.15", value));
    EXPECT_EQ(compareRaw(largest, 2, value), 0);
    ASSERT_TRUE(parseExactDecimal("18446744073709551616", value));
    EXPECT_LT(compareRaw(largest, 0, value), 0);
    // Widths other than 1, 2, 4 and 8 are no binary field in any form.
    EXPECT_EQ(rawDigitCount(RawKind::binary, binaryForm(true, true), 3), 0u);
}

} // namespace
