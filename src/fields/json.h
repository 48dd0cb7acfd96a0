#pragma once
// The field engine's --json form: each record one JSON object on a line,
// its keys the fields' names in field order.  Text fields are JSON
// strings; numbers are JSON numbers written from their exact decimal text,
// never through a binary float.

#include "fields/mainframe_fields.h"

#include <cstddef>
#include <string>

// The most bytes one byte of a text field takes as JSON: \u00XX.
constexpr std::size_t jsonBytesPerByte = 6;

// The cleaned text of a numeric field (n N f F: trimmed, amounts without
// "$" and ",") as a JSON number at `to`: an optional sign, digits with an
// optional point among or around them, at least one digit.  Written
// without "+", without leading zeros, with a 0 before a leading point,
// without a point that ends it, and a zero never negative.  Gives the end
// of what it wrote, or null (nothing written that counts) for a text that
// is not such a number.  Takes at most length + 2 bytes.
char* putJsonNumber(const char* text, std::size_t length, char* to);

// `length` bytes as a JSON string at `to`, in its double quotes: a double
// quote, a backslash and the control bytes below 0x20 escaped, and the bytes
// from 0x80 up as \u00XX of their Latin-1 meaning, or, with `utf8Tables`
// (--utf8), as the UTF-8 of the character they stand for there.  Every
// output is valid UTF-8.  Takes at most jsonBytesPerByte bytes a byte, and 2.
char* putJsonString(const char* text, std::size_t length, const MainframeTables* utf8Tables,
                    char* to);

// The same without the quotes around it.
char* putJsonBytes(const char* text, std::size_t length, const MainframeTables* utf8Tables,
                   char* to);

// A name (the bytes of a copybook, --names or --table) in UTF-8: as it is
// when it is valid UTF-8, otherwise its bytes read as Latin-1.
std::string nameUtf8(const std::string& name);

// A name as the inside of a JSON string, its characters as nameUtf8 reads
// them, escaped as a text field's bytes are: the control characters, a
// double quote and a backslash escaped, and the characters from U+0080 up
// as \uXXXX (a surrogate pair past U+FFFF), or, with `utf8` (--utf8), in
// UTF-8.  Valid UTF-8 whatever the name holds.
std::string jsonText(const std::string& text, bool utf8);

// What comes before the value of the field at `position` (from 1): "{" for
// the first field, "," for the others, then the name as a JSON string
// (jsonText) and ":".
std::string jsonKey(const std::string& name, std::size_t position, bool utf8);

// The engine keeps each key followed by this many NUL bytes, which are not
// part of it, so that a short key can be copied as two words whatever
// copies of the engine do to the string's room.
constexpr std::size_t jsonKeyPadding = 16;
inline std::size_t jsonKeyLength(const std::string& padded) {
    return padded.size() - jsonKeyPadding;
}
