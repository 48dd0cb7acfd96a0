#pragma once
// The control file's type letters for numbers taken from the record's raw
// bytes: p P (packed decimal), z Z (zoned decimal), i I (binary, most
// significant byte first) and j J (binary, least significant byte first).
// Their length column may carry the implied decimal places after a point
// (5.2), then the field's form in letters (5.2L); their condition value is
// an exact decimal number.

#include "common/field_list.h"
#include "mainframe/decimal.h"

#include <cstdint>
#include <string>
#include <string_view>

/// The kind of a raw type letter, either case; false for any other letter.
bool rawKindOf(char letter, RawKind& kind);

/// Lowercase letters keep every digit; uppercase ones drop leading zeros.
inline bool rawKeepsZeros(char letter) {
    return letter >= 'a' && letter <= 'z';
}

/// The form of a field of raw type `letter` whose length column ends in
/// `suffix`, the letters after the size and decimal places: on z Z "" (the
/// sign in the last byte's zone), "L" (in the first byte's zone), "LS" (a
/// sign byte before the digits) or "TS" (after them); on i I j J "" or "U"
/// (unsigned); on p P only "".  The letter j J itself gives the byte order.
/// False for any other suffix.  This is the one reading of those letters.
bool rawFormOf(char letter, std::string_view suffix, RawForm& form);

/// Checks the length column of a field line of raw type `letter`.
/// `lengthToken` is the column as written (N, N.S, then the suffix of
/// rawFormOf), `length` its whole-number reading.  Gives "" and sets `scale`
/// and `suffix` (the suffix as written), or the message line (ending in a
/// newline) that names the fault.
std::string checkRawField(char letter, std::string_view lengthToken, int64_t length, int& scale,
                          std::string& suffix);

/// Checks the condition value of a field line of a raw type: an exact
/// decimal number.  Gives "", or the message line that names the fault.
std::string checkRawValue(const std::string& data);

/// Whether any field of `fields` is of a raw type.
bool usesRawTypes(const FieldSpecList& fields);
