#include "driver/options.h"

#include "console/console.h"
#include "console/interrupt.h"
#include "fields/text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr char switchCharacter = '-';

// The error of an unknown letter, ':' used as a letter, or a missing argument.
int optionError(OptionScanner& scanner) {
    errno = EINVAL;
    errorWrite("get command line option: Invalid argument\n");
    scanner.optionArgument = nullptr;
    scanner.failed = true;
    return '?';
}

// The argument of -e, -E, -b or -B: numeric text, then a length the record
// reader can use.  Prints the message and returns false when it is refused.
bool takeRecordLength(const char* argument, RunSettings& settings) {
    if (!isNumericText(argument)) {
        consoleWrite("Non-numeric character in record lenght\n");
        return false;
    }
    int64_t value = 0;
    if (!readOptionNumber(argument, value) || value < 1 || value > maxRecordLength) {
        consolePrint("Record length out of range (1 to %lld)\n",
                     static_cast<long long>(maxRecordLength));
        return false;
    }
    settings.recordLength = value;
    return true;
}

// The argument of -n: numeric text, then a count that is not negative.
bool takeRecordLimit(const char* argument, RunSettings& settings) {
    if (!isNumericText(argument)) {
        consoleWrite("Non-numeric character in number of records to take field.\n");
        return false;
    }
    int64_t value = 0;
    if (!readOptionNumber(argument, value) || value < 0) {
        consolePrint("Number of records to take out of range (0 to %lld)\n",
                     static_cast<long long>(std::numeric_limits<int64_t>::max()));
        return false;
    }
    settings.recordLimit = value;
    return true;
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

int nextOption(OptionScanner& scanner, int argc, char* const argv[], const char* options) {
    scanner.failed = false;
    if (scanner.nextArgIndex >= argc) {
        scanner.cluster = nullptr;
        scanner.optionArgument = nullptr;
        return -1;
    }
    if (scanner.cluster == nullptr) {
        const char* argument = argv[scanner.nextArgIndex];
        if (argument[0] != switchCharacter) return -1; // an empty argument included
        if (argument[1] == switchCharacter) {
            ++scanner.nextArgIndex; // "--" ends the options and is skipped
            return -1;
        }
        scanner.cluster = argument + 1;
    }

    char letter = *scanner.cluster;
    if (letter == '\0') {
        // Only a lone "-" gets here: it ends the options and is skipped.
        ++scanner.nextArgIndex;
        scanner.cluster = nullptr;
        return -1;
    }
    ++scanner.cluster;

    const char* entry = letter == ':' ? nullptr : std::strchr(options, letter);
    if (entry == nullptr) return optionError(scanner);

    if (entry[1] == ':') {
        ++scanner.nextArgIndex;
        if (*scanner.cluster != '\0') {
            scanner.optionArgument = scanner.cluster; // attached: -b80
        } else if (scanner.nextArgIndex < argc) {
            scanner.optionArgument = argv[scanner.nextArgIndex++]; // detached: -b 80
        } else {
            scanner.cluster = nullptr;
            return optionError(scanner);
        }
        scanner.cluster = nullptr;
        return letter;
    }

    scanner.optionArgument = nullptr;
    if (*scanner.cluster == '\0') {
        ++scanner.nextArgIndex;
        scanner.cluster = nullptr;
    }
    return letter;
}

bool readOptionNumber(const char* text, int64_t& value) {
    while (isWhiteSpace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';

    // The magnitude may reach 2^63 for a negative value.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + negative;
    uint64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        unsigned digit = static_cast<unsigned>(*text - '0');
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        value = static_cast<int64_t>(magnitude);
    else if (magnitude == limit)
        value = std::numeric_limits<int64_t>::min();
    else
        value = -static_cast<int64_t>(magnitude);
    return true;
}

OptionAction parseOptions(OptionScanner& scanner, int argc, char* const argv[],
                          RunSettings& settings) {
    for (;;) {
        int option = nextOption(scanner, argc, argv, optionString);
        switch (option) {
        case -1:
            return OptionAction::run;
        case 'e':
        case 'E':
        case 'b':
        case 'B':
            // The flags are set before the argument is looked at.
            settings.crlfInput = 0;
            settings.crlfOutput = (option == 'E' || option == 'B') ? 1 : 0;
            if (option == 'e' || option == 'E') settings.ebcdicInput = 1;
            if (!takeRecordLength(scanner.optionArgument, settings)) return OptionAction::fail;
            break;
        case 'n':
            settings.recordLimitOn = 1;
            if (!takeRecordLimit(scanner.optionArgument, settings)) return OptionAction::fail;
            break;
        case 'A':
            settings.crlfOutput = 0;
            break;
        case 'd':
            settings.delimitedOutput = 1;
            break;
        case 'a':
            settings.stripTrailingDelimiter = 0;
            break;
        case 's':
            settings.showProgress = 0;
            break;
        case 'X':
        case 'x':
            settings.stopOnDataError = 0;
            break;
        case 'k':
            settings.deleteInputOnExit = 1;
            break;
        case 't':
            settings.beepOnExit = 1;
            break;
        case 'F':
            return OptionAction::showFieldTypes;
        case '?':
            return scanner.failed ? OptionAction::showHelpAfterError : OptionAction::showHelp;
        default:
            // Every letter of the option string is handled above.
            return OptionAction::showHelpAfterError;
        }
    }
}

bool obtainControlFileName(const OptionScanner& scanner, int argc, char* const argv[],
                           std::string& controlFileName) {
    controlFileName.clear();
    // The last remaining argument names the control file.
    for (int i = scanner.nextArgIndex; i < argc; ++i)
        controlFileName = argv[i];
    if (!controlFileName.empty()) return true;

    setCursorShape(2);
    consoleWrite("\nPlease enter the control file name :  ");
    consoleFlush();
    std::string word;
    bool gotWord = readWord(word);
    if (!gotWord && breakPending()) {
        setCursorShape(0);
        return false;
    }
    if (gotWord) {
        std::size_t length = word.size();
        trimSpaces(word.data(), length);
        word.resize(length);
        controlFileName = word;
    }
    // At the end of input before any word the name stays empty; opening it
    // then fails with its own message.
    setCursorShape(0);
    return true;
}
