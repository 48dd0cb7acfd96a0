#pragma once
// In-place text cleaning on a NUL-terminated text and the length its caller
// keeps for it.  Each operation that removes bytes lowers the length by
// exactly the number removed.

#include <cstddef>

void trimSpaces(char* text, std::size_t& length);
void stripLeadingZeros(char* text, std::size_t& length);
void stripAmountPunctuation(char* text, std::size_t& length);
bool isNumericText(const char* text);
