/*
 * Turns a raw type letter into its kind and checks the columns that go with it, reporting a fault
 * as message text and success as an empty string. The digit capacity of the kind and length drives
 * the size check and then caps the decimal places.
 */
#include "mainframe/fieldtypes.h"

bool rawKindOf(char letter, RawKind& kind) {
    // Setting bit 0x20 folds P (0x50) onto p (0x70); `kind` stays untouched when no letter
    // matches.
    switch (letter | 0x20) {
    case 'p':
        kind = RawKind::packed;
        return true;
    case 'z':
        kind = RawKind::zoned;
        return true;
    case 'i':
        kind = RawKind::binary;
        return true;
    }
    return false;
}

std::string checkRawField(RawKind kind, std::string_view lengthToken, int64_t length, int& scale) {
    // The test comes before the cast, which would turn a negative length into a huge size.
    const std::size_t digits =
        length > 0 ? rawDigitCount(kind, static_cast<std::size_t>(length)) : 0;
    if (digits == 0) {
        switch (kind) {
        case RawKind::packed:
            return "Field size of a packed field out of range (1 to 16)\n";
        case RawKind::zoned:
            return "Field size of a zoned field out of range (1 to 31)\n";
        case RawKind::binary:
            return "Field size of a binary field must be 1, 2, 4 or 8\n";
        }
    }
    // The column is the digits of the size, then optionally a point and
    // the digits of the decimal places; nothing else.
    std::size_t at = 0;
    while (at < lengthToken.size() && lengthToken[at] >= '0' && lengthToken[at] <= '9')
        ++at;
    scale = 0;
    if (at < lengthToken.size()) {
        if (lengthToken[at] != '.') return "Non-numeric character in field size\n";
        std::string_view places = lengthToken.substr(at + 1);
        // Two digits at most keep `scale` within 99; "5." is refused.
        if (places.empty() || places.size() > 2 ||
            places.find_first_not_of("0123456789") != std::string_view::npos)
            return "Non-numeric character in decimal places\n";
        for (char c : places)
            scale = scale * 10 + (c - '0');
    }
    // Five packed bytes hold 9 digits, so "5.9" passes and "5.10" fails, with `scale` already set
    // to 10.
    if (static_cast<std::size_t>(scale) > digits)
        return "Decimal places out of range (0 to " + std::to_string(digits) + ")\n";
    return "";
}

std::string checkRawValue(const std::string& data) {
    ExactDecimal value;
    if (!parseExactDecimal(data, value)) return "Invalid decimal number in the condition value\n";
    return "";
}

bool usesRawTypes(const FieldSpecList& fields) {
    RawKind kind;
    // Only the first letter of a type counts, and an empty type is skipped.
    for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get())
        if (!spec->type.empty() && rawKindOf(spec->type[0], kind)) return true;
    return false;
}
