/*
 * Writes numbers, text fields and field names as JSON. The char* writers append at a given
 * position, check no bounds and return the new end, so their caller provides the room. Field bytes
 * are taken one at a time, each as one character, while names first pass through nameCharacters,
 * which settles on UTF-8 or Latin-1 for the whole name. Both paths share putEscaped for quotes,
 * backslashes and control characters.
 */
#include "fields/json.h"

#include "mainframe/codepage.h"

#include <cstdint>
#include <vector>

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

char* putEscaped(unsigned char byte, char* to) {
    switch (byte) {
    case '"':
    case '\\':
        *to++ = '\\';
        *to++ = static_cast<char>(byte);
        return to;
    case '\b':
        *to++ = '\\';
        *to++ = 'b';
        return to;
    case '\f':
        *to++ = '\\';
        *to++ = 'f';
        return to;
    case '\n':
        *to++ = '\\';
        *to++ = 'n';
        return to;
    case '\r':
        *to++ = '\\';
        *to++ = 'r';
        return to;
    case '\t':
        *to++ = '\\';
        *to++ = 't';
        return to;
    default:
        break;
    }
    *to++ = '\\';
    *to++ = 'u';
    *to++ = '0';
    *to++ = '0';
    *to++ = hexDigits[byte >> 4];
    *to++ = hexDigits[byte & 0xF];
    return to;
}

bool isDigitByte(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

char* putJsonNumber(const char* text, std::size_t length, char* to) {
    // One pass: the digits are copied as they are checked, and a "-" that
    // turns out to stand before a zero is taken back.
    char* const start = to;
    std::size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (negative) *to++ = '-';
    // Zeros skipped from here on still count as digits: "000" moves i past signEnd and is
    // accepted, while a sign alone is not.
    const std::size_t signEnd = i;
    while (i < length && text[i] == '0') // leading zeros go
        ++i;
    bool digits = i > signEnd;
    char* const integer = to;
    for (; i < length && isDigitByte(text[i]); ++i)
        *to++ = text[i];
    bool nonzero = to > integer;
    digits |= nonzero;
    // JSON needs a digit before the point, so both "000" and ".5" get this 0, giving "0" and
    // "0.5".
    if (!nonzero) *to++ = '0';
    if (i < length && text[i] == '.') {
        const std::size_t fraction = ++i;
        char* const point = to;
        *to++ = '.';
        // Zeros at the end of the fraction are kept: "1.50" stays "1.50".
        for (; i < length && isDigitByte(text[i]); ++i) {
            nonzero |= text[i] != '0';
            *to++ = text[i];
        }
        // "5." becomes "5"; a lone "." adds no digit and is refused below.
        if (i == fraction)
            to = point; // a point that ends the number goes
        else
            digits = true;
    }
    // A second sign, a second point or a blank stops the scan short of length. Bytes may already
    // stand at the start position by then, so the caller must drop them.
    if (i != length || !digits) return nullptr;
    if (negative && !nonzero) { // -0 is 0
        // Shifts the text left over its sign: "-0.00" becomes "0.00".
        for (char* at = start; at + 1 < to; ++at)
            *at = at[1];
        --to;
    }
    return to;
}

char* putJsonString(const char* text, std::size_t length, const MainframeTables* utf8Tables,
                    char* to) {
    *to++ = '"';
    to = putJsonBytes(text, length, utf8Tables, to);
    *to++ = '"';
    return to;
}

char* putJsonBytes(const char* text, std::size_t length, const MainframeTables* utf8Tables,
                   char* to) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
            *to++ = static_cast<char>(byte);
        } else if (byte >= 0x80 && utf8Tables) {
            to += putUtf8(utf8Tables->characters ? utf8Tables->characters[byte] : byte, to);
        } else {
            to = putEscaped(byte, to);
        }
    }
    return to;
}

namespace {

// The characters of a name: its UTF-8 characters when the whole name is
// valid UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF), as
// a name typed in a UTF-8 terminal is; otherwise each byte as its Latin-1
// character.
std::vector<uint32_t> nameCharacters(const std::string& name) {
    std::vector<uint32_t> characters;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    for (std::size_t at = 0; at < size;) {
        const unsigned char lead = bytes[at];
        // 0xc0 and 0xc1 could only begin overlong forms, and leads from 0xf5 up would pass
        // U+10FFFF; like stray continuation bytes they get length 0, which marks the name as not
        // UTF-8.
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xc2 && lead <= 0xdf ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
        // The mask keeps the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for
        // four. So c3 a9 gives 3 << 6 | 0x29 = 0xe9.
        uint32_t character = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t i = 1; length > 0 && i < length; ++i) {
            // The size test comes first, so a sequence cut off by the end of the name is not read
            // past it.
            if (at + i >= size || (bytes[at + i] & 0xc0) != 0x80) {
                length = 0;
                break;
            }
            character = character << 6 | (bytes[at + i] & 0x3f);
        }
        const bool shortest = length != 3 ? character >= 0x80 || length == 1 : character >= 0x800;
        if (length == 0 || !shortest || (character >= 0xd800 && character <= 0xdfff) ||
            character > 0x10ffff || (length == 4 && character < 0x10000)) {
            // Replaces the characters decoded so far: c3 a9 ff yields U+00C3, U+00A9, U+00FF, not
            // an é followed by U+00FF.
            characters.assign(bytes, bytes + size);
            return characters;
        }
        characters.push_back(character);
        at += length;
    }
    return characters;
}

// Writes the low 16 bits as four hex digits, highest first; a larger character must be split into
// surrogates beforehand.
void appendEscapedUnit(std::string& json, uint32_t unit) {
    json += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        json += hexDigits[(unit >> shift) & 0xf];
}

} // namespace

std::string nameUtf8(const std::string& name) {
    std::string text;
    for (uint32_t character : nameCharacters(name)) {
        char bytes[4];
        text.append(bytes, putUtf8(character, bytes));
    }
    return text;
}

std::string jsonText(const std::string& text, bool utf8) {
    std::string json;
    for (uint32_t character : nameCharacters(text)) {
        char bytes[jsonBytesPerByte];
        if (character < 0x80) {
            const auto byte = static_cast<unsigned char>(character);
            if (byte < 0x20 || byte == '"' || byte == '\\')
                json.append(bytes, static_cast<std::size_t>(putEscaped(byte, bytes) - bytes));
            else
                json += static_cast<char>(byte);
        } else if (utf8) {
            json.append(bytes, putUtf8(character, bytes));
        } else if (character < 0x10000) {
            appendEscapedUnit(json, character);
        } else {
            // U+1F600 less 0x10000 is 0xf600: its upper bits 0x3d give d83d and its low ten bits
            // 0x200 give de00.
            appendEscapedUnit(json, 0xd800 + ((character - 0x10000) >> 10));
            appendEscapedUnit(json, 0xdc00 + ((character - 0x10000) & 0x3ff));
        }
    }
    return json;
}

std::string jsonKey(const std::string& name, std::size_t position, bool utf8) {
    // Opens the object but does not close it; the caller adds the final brace. Position 2 with the
    // name id gives ,"id": here.
    return (position == 1 ? "{\"" : ",\"") + jsonText(name, utf8) + "\":";
}
