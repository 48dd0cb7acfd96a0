// Placeholder; being written.
#include "fields/text.h"
void trimSpaces(char*, std::size_t&) {}
void stripLeadingZeros(char*, std::size_t&) {}
void stripAmountPunctuation(char*, std::size_t&) {}
bool isNumericText(const char*) { return true; }
