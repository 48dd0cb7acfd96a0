#pragma once
// Numbers as mainframe records store them, decoded from the record's raw
// bytes: packed decimal (two digits a byte, the last nibble the sign), zoned
// decimal (one digit a byte, the sign in the zone of the last byte, of the
// first, or a byte of its own before or after the digits) and binary
// integers of 1, 2, 4 or 8 bytes (signed or unsigned, most or least
// significant byte first).
//
// Decoding gives the sign and every digit the field can hold, leading zeros
// included; a field's implied decimal places (its scale) only matter when
// the number is written or compared.  Nothing here allocates.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class RawKind : uint8_t { packed, zoned, binary };

// The code of a zoned field's digits: EBCDIC (zones F, C and D) or ASCII
// (digits, with the overpunch letters { A-I and } J-R, or p-y, in the byte
// that holds the sign).
enum class ZoneCode : uint8_t { ebcdic, ascii };

// Where a zoned field keeps its sign.
enum class SignForm : uint8_t {
    trailing,         // in the zone of the last byte
    leading,          // in the zone of the first byte
    leadingSeparate,  // a byte of its own, "+" or "-", before the digits
    trailingSeparate, // the same after the digits
};

// How a field lays out its number, beyond its kind: the sign form of a
// zoned field, the byte order and signedness of a binary one.  The default
// is the form each kind had from the start.
struct RawForm {
    SignForm sign = SignForm::trailing;
    bool littleEndian = false; // binary: least significant byte first
    bool isUnsigned = false;   // binary: no sign bit, 0 up to 2^(8 bytes) - 1
};

inline bool isDefaultForm(const RawForm& form) {
    return form.sign == SignForm::trailing && !form.littleEndian && !form.isUnsigned;
}

// The most digits a field may hold: 16 bytes of packed decimal, 31 of zoned.
constexpr std::size_t maxRawDigits = 31;
// The most bytes a field may take: 31 digits of zoned and a sign byte.
constexpr std::size_t maxRawBytes = maxRawDigits + 1;

/// The digits a field of `length` bytes holds (for binary, the digits of the
/// type's largest value: 3, 5, 10 or 19), or 0 when `length` is not one the
/// kind can have (packed 1 to 16 bytes, zoned 1 to 31, binary 1, 2, 4, 8).
std::size_t rawDigitCount(RawKind kind, std::size_t length);

/// The same for a field of `form`: a zoned field with a separate sign holds
/// a digit fewer than its bytes (2 to 32 bytes), an unsigned 8-byte binary
/// one 20 digits (18446744073709551615).
std::size_t rawDigitCount(RawKind kind, const RawForm& form, std::size_t length);

/// A decoded number: `count` ASCII digits, the most significant first.
/// `negative` is never set for a value of zero.
struct RawNumber {
    bool negative = false;
    std::size_t count = 0;
    char digits[maxRawDigits + 1] = {};
};

/// Decodes `length` bytes (a length rawDigitCount accepts).  Returns false,
/// with `number` unspecified, for bytes that are not a number of the kind: a
/// digit nibble above 9, a sign nibble that is not a sign, a zone that is not
/// a zone.  Binary fields always decode.
bool decodeRaw(RawKind kind, ZoneCode code, const unsigned char* bytes, std::size_t length,
               RawNumber& number);

/// The same for a field of `form` (a length rawDigitCount accepts for it).
/// A separate sign byte is "+" or "-" in the field's code (EBCDIC 4E, 60;
/// ASCII 2B, 2D); anything else there fails, as do the zones of an
/// overpunched sign out of place.
bool decodeRaw(RawKind kind, const RawForm& form, ZoneCode code, const unsigned char* bytes,
               std::size_t length, RawNumber& number);

/// The longest text formatRaw writes for `digits` digits: a sign, the
/// digits, a point and a 0 before it.
constexpr std::size_t rawTextBound(std::size_t digits) {
    return digits + 3;
}

/// Writes `number` at `to` with `scale` (at most number.count) digits after a
/// point and gives the bytes written.  keepZeros: every digit, with a 0
/// before the point when every digit is a fraction digit; otherwise the
/// leading zeros of the integer part go, one 0 staying before the point.  A
/// negative number starts with "-".
std::size_t formatRaw(const RawNumber& number, std::size_t scale, bool keepZeros, char* to);

/// An exact decimal number: its sign, the digits of its integer part without
/// leading zeros and those of its fraction without trailing zeros (so zero
/// is two empty texts, never negative).
struct ExactDecimal {
    bool negative = false;
    std::string integer;
    std::string fraction;
};

/// Reads `text` as an exact decimal: blanks around it are ignored, then an
/// optional "+" or "-", digits and one optional point, with at least one
/// digit.  Returns false for anything else.
bool parseExactDecimal(std::string_view text, ExactDecimal& value);

/// Compares `number`, with `scale` digits after its point, with `value`:
/// <0, 0, >0.
int compareRaw(const RawNumber& number, std::size_t scale, const ExactDecimal& value);

/// The decimal number at the start of `text`: blanks (and the other white
/// space) skipped, an optional sign, digits, and a point with digits after
/// it, up to the first other byte; 0 when there are no digits.
ExactDecimal leadingDecimal(std::string_view text);

/// Compares two exact decimals: <0, 0, >0.
int compareExact(const ExactDecimal& a, const ExactDecimal& b);
