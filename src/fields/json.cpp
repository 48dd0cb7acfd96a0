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
    std::size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t integerStart = i;
    while (i < length && isDigitByte(text[i]))
        ++i;
    const std::size_t integerEnd = i;
    std::size_t fractionStart = i;
    std::size_t fractionEnd = i;
    if (i < length && text[i] == '.') {
        fractionStart = ++i;
        while (i < length && isDigitByte(text[i]))
            ++i;
        fractionEnd = i;
    }
    if (i != length || (integerEnd == integerStart && fractionEnd == fractionStart)) return nullptr;

    std::size_t first = integerStart; // leading zeros go
    while (first < integerEnd && text[first] == '0')
        ++first;
    bool zero = first == integerEnd;
    for (std::size_t f = fractionStart; zero && f < fractionEnd; ++f)
        zero = text[f] == '0';
    if (negative && !zero) *to++ = '-';
    if (first == integerEnd) *to++ = '0';
    for (std::size_t d = first; d < integerEnd; ++d)
        *to++ = text[d];
    if (fractionEnd > fractionStart) {
        *to++ = '.';
        for (std::size_t f = fractionStart; f < fractionEnd; ++f)
            *to++ = text[f];
    }
    return to;
}

char* putJsonString(const char* text, std::size_t length, const MainframeTables* utf8Tables,
                    char* to) {
    *to++ = '"';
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
    *to++ = '"';
    return to;
}

std::string jsonKey(const std::string& name, std::size_t position) {
    std::string key(position == 1 ? "{\"" : ",\"");
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == '"' || byte == '\\') {
            char escaped[6];
            key.append(escaped, static_cast<std::size_t>(putEscaped(byte, escaped) - escaped));
        } else {
            key += c;
        }
    }
    key += "\":";
    return key;
}
