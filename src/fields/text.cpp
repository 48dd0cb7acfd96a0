#include "fields/text.h"

#include <cstring>

namespace {

// Removes the first `count` bytes, with the result of removing them one at a
// time: each removal moves the bytes after position 0, up to and including
// the first NUL, one place to the left and leaves the old NUL where it was.
// Bytes past the first NUL (which the caller's length may still count) stay
// in place, and the places vacated in front of them hold NUL bytes.
void removeLeading(char* text, std::size_t count, std::size_t& length) {
    std::size_t firstNul = std::strlen(text);
    std::memmove(text, text + count, firstNul - count + 1);
    std::memset(text + firstNul - count + 1, 0, count);
    length -= count;
}

} // namespace

void trimSpaces(char* text, std::size_t& length) {
    if (text[0] == '\0') return;

    // Leading spaces; the last remaining character is never removed.
    std::size_t lead = 0;
    while (text[lead] == ' ' && text[lead + 1] != '\0')
        ++lead;
    if (lead > 0) removeLeading(text, lead, length);
    if (length == 0) return;

    // A final newline stays at the end; the spaces before it are trimmed.
    bool newline = text[length - 1] == '\n';
    std::size_t end = newline ? length - 1 : length; // the part to trim is [0, end)
    std::size_t kept = end;
    while (kept > 1 && text[kept - 1] == ' ')
        --kept;

    if (newline) {
        text[kept] = '\n';
        text[kept + 1] = '\0';
        length = kept + 1;
    } else {
        text[kept] = '\0';
        length = kept;
    }
}

void stripLeadingZeros(char* text, std::size_t& length) {
    std::size_t lead = 0;
    while (text[lead] == '0' && text[lead + 1] != '\0')
        ++lead;
    if (lead > 0) removeLeading(text, lead, length);
}

void stripAmountPunctuation(char* text, std::size_t& length) {
    if (text[0] == '\0') return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (!isAmountPunctuation(c)) text[kept++] = c;
    }
    text[kept] = '\0';
    length = kept;
}

bool isNumericText(const char* text) {
    return isNumericStart(text[0]);
}

const char* textAfterNumber(const char* text, std::size_t length, std::size_t& restLength) {
    std::size_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at < length && (text[at] == '+' || text[at] == '-')) ++at;
    while (at < length && text[at] >= '0' && text[at] <= '9')
        ++at;
    std::size_t end = length;
    while (end > at && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    restLength = end - at;
    return text + at;
}
