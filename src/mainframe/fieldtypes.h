#pragma once
// The control file's type letters for numbers taken from the record's raw
// bytes: p P (packed decimal), z Z (zoned decimal), i I (binary).  Their
// length column may carry the implied decimal places after a point (5.2),
// and their condition value is an exact decimal number.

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

/// Checks the length column of a field line of a raw type.  `lengthToken`
/// is the column as written (N or N.S), `length` its whole-number reading.
/// Gives "" and sets `scale`, or the message line (ending in a newline) that
/// names the fault.
std::string checkRawField(RawKind kind, std::string_view lengthToken, int64_t length, int& scale);

/// Checks the condition value of a field line of a raw type: an exact
/// decimal number.  Gives "", or the message line that names the fault.
std::string checkRawValue(const std::string& data);

/// Whether any field of `fields` is of a raw type.
bool usesRawTypes(const FieldSpecList& fields);
