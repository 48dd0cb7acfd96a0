#pragma once
// The command line: the option parser and the control-file name.

#include "common/settings.h"

#include <string>

inline constexpr const char* optionString = "kte:E:F?dasAb:B:n:Xx";

// The option parser's position in the command line.
struct OptionScanner {
    int nextArgIndex = 1;          // the next argument to examine
    const char* cluster = nullptr; // where the next letter is taken, or none
    const char* optionArgument = nullptr;
    // Set when the last '?' came from an error (an unknown letter, ':' or a
    // missing argument) rather than from the option "-?" itself.
    bool failed = false;
};

// Next option: a letter, '?' for an error (after the error-stream line), or
// -1 when the options have ended.
int nextOption(OptionScanner& scanner, int argc, char* const argv[], const char* options);

// What the options ask the driver to do once they are parsed.
enum class OptionAction { run, showHelp, showHelpAfterError, showFieldTypes, fail };

// Parses every option into `settings`, later options winning.  Stops at "-?"
// (showHelp), "-F" (showFieldTypes) or an unknown letter or missing argument
// (showHelpAfterError, after the error-stream line).  A numeric argument that
// is not numeric text or out of range prints its message and gives fail; the
// driver then ends with exitError.
OptionAction parseOptions(OptionScanner& scanner, int argc, char* const argv[],
                          RunSettings& settings);

// The decimal reading of a numeric option argument: leading white space, an
// optional sign, then digits up to the first other character; no digits read
// as 0.  False when the value does not fit in 64 bits.
bool readOptionNumber(const char* text, int64_t& value);

// The control-file name: the last remaining argument, or one word read at
// the prompt.  Returns false when Ctrl-C interrupted the prompt.
bool obtainControlFileName(const OptionScanner& scanner, int argc, char* const argv[],
                           std::string& controlFileName);
