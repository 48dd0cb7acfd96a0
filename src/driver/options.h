#pragma once
// The command line: the option parser and the control-file name.

#include "common/settings.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* optionString = "kte:E:F?dasAb:B:n:Xx";

// The option parser's position in the command line.
struct OptionScanner {
    int nextArgIndex = 1;          // the next argument to examine
    const char* cluster = nullptr; // where the next letter is taken, or none
    const char* optionArgument = nullptr;
    // Set when the last '?' came from an error (an unknown letter, ':' or a
    // missing argument) rather than from the option "-?" itself.
    bool failed = false;
    // Errors are not printed: the options are only looked at, before they
    // are parsed.
    bool quiet = false;
    // The notes the options gave (a mistyped long option, a number with
    // text after it), each one line, printed once the run is over.
    std::vector<std::string> notes;
};

// Next option: a letter, '?' for an error (after the error-stream line), or
// -1 when the options have ended.
int nextOption(OptionScanner& scanner, int argc, char* const argv[], const char* options);

// What the options ask the driver to do once they are parsed.
enum class OptionAction {
    run,
    showHelp,
    showHelpAfterError,
    showFieldTypes,
    showPlainHelp, // --help: the help text, then the end with no notice
    showVersion,   // --version: the version line, likewise
    fail,
};

// Long options: "--name=value" or "--name value" for one that takes a value,
// "--name" alone for one that does not.  They may stand anywhere among the
// letter options; an argument that begins with "--" and is not one of them
// ends the options and is skipped, as "--" does, with a note that names the
// option it was likely meant to be.
//
// Adding an option is one entry in the table in options.cpp, e.g.
//   {"csv", noValue, [](const char*, RunSettings& s) { return setFlag(s.csvOutput); },
//    "  --csv            delimited output with every string field quoted\n"},
// plus its RunSettings field.  The function stores the option (the value is
// null for an option that takes none) and returns OptionAction::run; a value
// it refuses is reported with refuseOptionValue, whose result it returns.
// An option written at every ending (--summary) takes its value only in the
// "--name=value" form: a detached value would be read as the file to write,
// where a forgotten value leaves the control file's name.
enum OptionValue : unsigned char { noValue, takesValue, takesAttachedValue };

struct LongOption {
    const char* name; // without the leading "--"
    OptionValue value;
    OptionAction (*take)(const char* value, RunSettings& settings);
    // The option's lines in --help, each ending in a newline; they follow
    // the letter options in table order.
    const char* help;
};

// Every long option, in the order of the help text.
std::span<const LongOption> longOptions();

// The long option `argument` names ("--name" or "--name=..."), or null.
const LongOption* findLongOption(const char* argument);

// Writes "korvanex: invalid value 'VALUE' for --NAME: EXPECTED" as one line on
// the error stream and returns OptionAction::fail (the run then ends with
// exitError).
OptionAction refuseOptionValue(const char* name, const char* value, const char* expected);

// For flag options: sets `flag` to 1 and returns OptionAction::run.
inline OptionAction setFlag(int16_t& flag) {
    flag = 1;
    return OptionAction::run;
}

// The text of --help and the line of --version.
std::string plainHelpText();
std::string versionLine();

// Parses every option into `settings`, later options winning.  Stops at "-?"
// (showHelp), "-F" (showFieldTypes) or an unknown letter or missing argument
// (showHelpAfterError, after the error-stream line), and at --help and
// --version.  A numeric argument that is not numeric text or out of range,
// a long option's refused or missing value, and a value given to a long
// option that takes none print their message and give fail; the driver then
// ends with exitError.
OptionAction parseOptions(OptionScanner& scanner, int argc, char* const argv[],
                          RunSettings& settings);

// The long option nearest to the mistyped `name` (without "--" and any
// "=value"), or null when none is near.
const LongOption* nearestLongOption(std::string_view name);

// Whether the options name standard output as the output file (--output=-
// or --output -, the last --output winning), or ask for --schema, whose
// text is then the output, wherever it stands among them.
// Read before the options are parsed, so that the screen is on standard
// error before the first message an option can print; nothing is printed
// or stored.
bool optionsNameStandardOutput(int argc, char* const argv[]);

// The decimal reading of a numeric option argument: leading white space, an
// optional sign, then digits up to the first other character; no digits read
// as 0.  False when the value does not fit in 64 bits.
bool readOptionNumber(const char* text, int64_t& value);

// Whether the arguments after the options name the control file (the last
// one is not empty), so that it is not asked for.
bool controlFileNameGiven(const OptionScanner& scanner, int argc, char* const argv[]);

// The control-file name: the last remaining argument, or one word read at
// the prompt.  Returns false when Ctrl-C interrupted the prompt.
bool obtainControlFileName(const OptionScanner& scanner, int argc, char* const argv[],
                           std::string& controlFileName);

// The bytes of physical memory (or the control group's limit, when that is
// less): the base of --memory=N% and of the default bound, half of it.
uint64_t physicalMemory();
