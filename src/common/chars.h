#pragma once
// Character classes shared by every layer.

// The white space of a decimal reading and of a typed word: tab, LF, VT,
// FF, CR and space.  Takes a byte value (0 to 255) or EOF.
inline bool isWhiteSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
