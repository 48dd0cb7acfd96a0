/*
 * Turns the type letter and length column of a raw numeric field into a kind, a form, a scale and
 * a suffix, or into an error line. The letter picks the kind, the kind decides which suffixes are
 * legal, and kind and form together give the digit count that bounds the size and the decimal
 * places. Checks report through their returned string, where empty means accepted. No state is
 * kept between calls.
 */
#include "mainframe/fieldtypes.h"

bool rawKindOf(char letter, RawKind& kind) {
    // Setting bit 0x20 folds an ASCII capital onto its lowercase letter, so P (0x50) matches 'p'
    // (0x70). For other letters `kind` is left untouched.
    switch (letter | 0x20) {
    case 'p':
        kind = RawKind::packed;
        return true;
    case 'z':
        kind = RawKind::zoned;
        return true;
    case 'i':
    case 'j':
        kind = RawKind::binary;
        return true;
    }
    return false;
}

// Suffixes match in capitals only, so "ls" is refused. On a refused suffix `form` has already been
// overwritten, and for j it has littleEndian set.
bool rawFormOf(char letter, std::string_view suffix, RawForm& form) {
    RawKind kind;
    if (!rawKindOf(letter, kind)) return false;
    form = RawForm{};
    switch (kind) {
    case RawKind::packed:
        return suffix.empty();
    case RawKind::zoned:
        if (suffix == "L")
            form.sign = SignForm::leading;
        else if (suffix == "LS")
            form.sign = SignForm::leadingSeparate;
        else if (suffix == "TS")
            form.sign = SignForm::trailingSeparate;
        else if (!suffix.empty())
            return false;
        return true;
    case RawKind::binary:
        form.littleEndian = (letter | 0x20) == 'j';
        if (suffix == "U")
            form.isUnsigned = true;
        else if (!suffix.empty())
            return false;
        return true;
    }
    return false;
}

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string sizeRangeMessage(RawKind kind, const RawForm& form) {
    switch (kind) {
    case RawKind::packed:
        return "Field size of a packed field out of range (1 to 16)\n";
    case RawKind::zoned:
        if (form.sign == SignForm::leadingSeparate || form.sign == SignForm::trailingSeparate)
            return "Field size of a zoned field with a separate sign out of range (2 to 32)\n";
        return "Field size of a zoned field out of range (1 to 31)\n";
    case RawKind::binary:
        return "Field size of a binary field must be 1, 2, 4 or 8\n";
    }
    return "";
}

} // namespace

std::string checkRawField(char letter, std::string_view lengthToken, int64_t length, int& scale,
                          std::string& suffix) {
    RawKind kind{};
    rawKindOf(letter, kind);
    // The column is the digits of the size, then optionally a point and
    // the digits of the decimal places, then optionally the letters of the
    // field's form; nothing else.
    std::size_t at = 0;
    // Splits the column in one pass: "5.2L" gives size digits "5", places "2" and letters "L". The
    // size itself is taken from `length`, not from these digits.
    while (at < lengthToken.size() && lengthToken[at] >= '0' && lengthToken[at] <= '9')
        ++at;
    bool pointed = false;
    std::string_view places;
    if (at < lengthToken.size() && lengthToken[at] == '.') {
        pointed = true;
        const std::size_t placesStart = ++at;
        while (at < lengthToken.size() && lengthToken[at] >= '0' && lengthToken[at] <= '9')
            ++at;
        places = lengthToken.substr(placesStart, at - placesStart);
    }
    const std::string_view letters = lengthToken.substr(at);
    bool lettersOnly = true;
    for (char c : letters)
        lettersOnly = lettersOnly && isLetter(c);
    RawForm form;
    const bool formKnown = lettersOnly && rawFormOf(letter, letters, form);
    // A refused suffix may leave a partly set form, so the size is then judged by the default one.
    if (!formKnown) form = RawForm{};

    // The size is checked first, for the form when it is one.
    const std::size_t digits =
        length > 0 ? rawDigitCount(kind, form, static_cast<std::size_t>(length)) : 0;
    // A zero or negative length also ends here, without being cast to a huge unsigned size.
    if (digits == 0) return sizeRangeMessage(kind, form);

    // Then what is written: a character that is no digit where a digit
    // belongs is named as before there were forms; letters that are no form
    // of the field's kind are named as such (a packed field has none).
    if (!formKnown) {
        if (!lettersOnly || kind == RawKind::packed)
            return pointed ? "Non-numeric character in decimal places\n"
                           : "Non-numeric character in field size\n";
        return kind == RawKind::zoned ? "Invalid sign form in field size (L, LS or TS)\n"
                                      : "Invalid suffix in field size (U)\n";
    }
    // Two digits at most keep `scale` under 100, so the sum below cannot overflow; "5." is refused
    // too.
    if (pointed && (places.empty() || places.size() > 2))
        return "Non-numeric character in decimal places\n";
    scale = 0;
    for (char c : places)
        scale = scale * 10 + (c - '0');
    // All digits may be decimal places: 3 packed bytes hold 5 digits, so 3.5 passes and 3.6 fails.
    // By now `scale` is already overwritten, while `suffix` changes only on success.
    if (static_cast<std::size_t>(scale) > digits)
        return "Decimal places out of range (0 to " + std::to_string(digits) + ")\n";
    suffix.assign(letters);
    return "";
}

std::string checkRawValue(const std::string& data) {
    ExactDecimal value;
    if (!parseExactDecimal(data, value)) return "Invalid decimal number in the condition value\n";
    return "";
}

// Stops at the first raw field; the empty test guards the read of the type's first character.
bool usesRawTypes(const FieldSpecList& fields) {
    RawKind kind;
    for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get())
        if (!spec->type.empty() && rawKindOf(spec->type[0], kind)) return true;
    return false;
}
