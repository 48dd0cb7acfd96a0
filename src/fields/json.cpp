#include "fields/json.h"

#include "mainframe/codepage.h"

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
    const std::size_t signEnd = i;
    while (i < length && text[i] == '0') // leading zeros go
        ++i;
    bool digits = i > signEnd;
    char* const integer = to;
    for (; i < length && isDigitByte(text[i]); ++i)
        *to++ = text[i];
    bool nonzero = to > integer;
    digits |= nonzero;
    if (!nonzero) *to++ = '0';
    if (i < length && text[i] == '.') {
        const std::size_t fraction = ++i;
        char* const point = to;
        *to++ = '.';
        for (; i < length && isDigitByte(text[i]); ++i) {
            nonzero |= text[i] != '0';
            *to++ = text[i];
        }
        if (i == fraction)
            to = point; // a point that ends the number goes
        else
            digits = true;
    }
    if (i != length || !digits) return nullptr;
    if (negative && !nonzero) { // -0 is 0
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

std::string jsonText(const std::string& text, bool utf8) {
    std::string json;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        char bytes[jsonBytesPerByte];
        if (byte >= 0x80 && utf8)
            json.append(bytes, putUtf8(byte, bytes));
        else if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\')
            json.append(bytes, static_cast<std::size_t>(putEscaped(byte, bytes) - bytes));
        else
            json += c;
    }
    return json;
}

std::string jsonKey(const std::string& name, std::size_t position, bool utf8) {
    return (position == 1 ? "{\"" : ",\"") + jsonText(name, utf8) + "\":";
}
