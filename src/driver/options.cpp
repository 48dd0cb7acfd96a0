#include "driver/options.h"

#include "common/chars.h"
#include "console/console.h"
#include "driver/copybook_options.h"
#include "driver/mainframe_options.h"
#include "driver/named_options.h"
#include "fields/text.h"
#include "parts/parts.h"
#include "select/by_name.h"
#include "sys/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// --input=FILE and --output=FILE: any name but an empty one; "-" is a
// standard stream.
OptionAction takeInputName(const char* value, RunSettings& settings) {
    if (*value == '\0')
        return refuseOptionValue("input", value, "a file name, or - for standard input");
    settings.inputName = value;
    return OptionAction::run;
}

OptionAction takeOutputName(const char* value, RunSettings& settings) {
    if (*value == '\0')
        return refuseOptionValue("output", value, "a file name, or - for standard output");
    settings.outputName = value;
    return OptionAction::run;
}

// --part=I/N and --summary=FILE.
OptionAction takePart(const char* value, RunSettings& settings) {
    PartSpec part;
    if (!parsePartSpec(value, part))
        return refuseOptionValue("part", value, "I/N with 1 <= I <= N, for example 2/8");
    settings.partOn = 1;
    settings.partIndex = part.index;
    settings.partCount = part.count;
    return OptionAction::run;
}
OptionAction takeSummary(const char* value, RunSettings& settings) {
    if (*value == '\0')
        return refuseOptionValue("summary", value, "a file name, or - for standard error");
    settings.summaryFile = value;
    return OptionAction::run;
}

// --csv, --delimiter=C and --output-lines=crlf|lf|none.  The first two
// mean delimited output (-d).  The line end given last wins, against -A,
// -b, -B, -e and -E as well.
OptionAction takeCsv(const char*, RunSettings& settings) {
    settings.delimitedOutput = 1;
    return setFlag(settings.csvOutput);
}
OptionAction takeDelimiter(const char* value, RunSettings& settings) {
    char byte = '\0';
    if (std::strcmp(value, "\\t") == 0)
        byte = '\t';
    else if (value[0] != '\0' && value[1] == '\0')
        byte = value[0];
    // A quote or a line end between fields would make the records unreadable.
    if (byte == '\0' || byte == '"' || byte == '\r' || byte == '\n')
        return refuseOptionValue("delimiter", value,
                                 "one byte such as ; or |, or \\t for a tab "
                                 "(not a double quote, CR or LF)");
    settings.delimiter = byte;
    settings.delimitedOutput = 1;
    return OptionAction::run;
}
OptionAction takeOutputLines(const char* value, RunSettings& settings) {
    if (std::strcmp(value, "crlf") == 0 || std::strcmp(value, "lf") == 0) {
        settings.crlfOutput = 1;
        settings.lfOutput = value[0] == 'l';
    } else if (std::strcmp(value, "none") == 0) {
        settings.crlfOutput = 0;
        settings.lfOutput = 0;
    } else {
        return refuseOptionValue("output-lines", value, "crlf, lf or none");
    }
    settings.outputLines = value[0] == 'c' ? 1 : value[0] == 'l' ? 2 : 3;
    return OptionAction::run;
}

// --input-lines=crlf|lf: how input lines end.  Fixed-length input (-b, -B,
// -e, -E) has no lines, and is not changed by it.
OptionAction takeInputLines(const char* value, RunSettings& settings) {
    if (std::strcmp(value, "crlf") != 0 && std::strcmp(value, "lf") != 0)
        return refuseOptionValue("input-lines", value, "crlf or lf");
    settings.lfInput = value[0] == 'l';
    settings.inputLinesGiven = 1;
    return OptionAction::run;
}

// A count of records, 0 and up, into `count`; false for anything else.
bool readCount(const char* value, int64_t& count) {
    count = 0;
    bool valid = *value != '\0';
    for (const char* c = value; valid && *c; ++c) {
        valid = *c >= '0' && *c <= '9' &&
                count <= (std::numeric_limits<int64_t>::max() - (*c - '0')) / 10;
        if (valid) count = count * 10 + (*c - '0');
    }
    return valid;
}

// --skip-head=N and --skip-tail=N: a count of records, 0 and up.
OptionAction takeSkipHead(const char* value, RunSettings& settings) {
    if (!readCount(value, settings.skipHead))
        return refuseOptionValue("skip-head", value, "a count of records, 0 or more");
    return OptionAction::run;
}

OptionAction takeSkipTail(const char* value, RunSettings& settings) {
    if (!readCount(value, settings.skipTail))
        return refuseOptionValue("skip-tail", value, "a count of records, 0 or more");
    return OptionAction::run;
}

// --reject=FILE: a file name (standard output and input are the data's).
OptionAction takeReject(const char* value, RunSettings& settings) {
    if (*value == '\0' || std::strcmp(value, "-") == 0)
        return refuseOptionValue("reject", value, "the name of a file");
    settings.rejectName = value;
    return OptionAction::run;
}

// --memory=SIZE: a number of bytes with K, M, G or T (powers of 1024), or
// N% of the physical memory; at least 1M.
OptionAction takeMemory(const char* value, RunSettings& settings) {
    int64_t number = 0;
    const std::size_t digits = std::strspn(value, "0123456789");
    const std::string count(value, digits);
    const char* unit = value + digits;
    uint64_t bytes = 0;
    bool valid = digits > 0 && readCount(count.c_str(), number);
    if (valid && std::strcmp(unit, "%") == 0) {
        valid = number >= 1 && number <= 100;
        if (valid) bytes = physicalMemory() / 100 * static_cast<uint64_t>(number);
    } else if (valid) {
        static const char units[] = "KMGT";
        const char* at = *unit ? std::strchr(units, *unit) : nullptr;
        valid = (*unit == '\0' || (at && unit[1] == '\0'));
        const int shift = at ? 10 * static_cast<int>(at - units + 1) : 0;
        valid = valid && static_cast<uint64_t>(number) <= (UINT64_MAX >> shift);
        bytes = static_cast<uint64_t>(number) << shift;
    }
    if (!valid || bytes < (uint64_t(1) << 20))
        return refuseOptionValue("memory", value,
                                 "a size of at least 1M (a number with K, M, G or T), or N% of "
                                 "the memory (1 to 100)");
    settings.memoryBound = bytes;
    return OptionAction::run;
}
// --fields=NAME,NAME... and --where='NAME OP VALUE' (repeatable).  The
// names are looked up once the field list is read.
OptionAction takeFields(const char* value, RunSettings& settings) {
    if (!parseFieldNames(value, settings.fieldNames))
        return refuseOptionValue("fields", value,
                                 "field names separated by commas, such as NAME,AMOUNT or F1,F3");
    settings.fieldsGiven = 1;
    return OptionAction::run;
}
OptionAction takeWhere(const char* value, RunSettings& settings) {
    WhereOption where;
    if (!parseWhere(value, where))
        return refuseOptionValue(
            "where", value, "NAME OP VALUE, with OP one of = <> < > <= >=, such as 'AMOUNT > 100'");
    settings.whereOptions.push_back(std::move(where));
    return OptionAction::run;
}

// The long options, in the order of the help text.  One entry each: the name,
// whether it takes a value, the function that stores it, its help lines.
constexpr LongOption longOptionTable[] = {
    // Where two options share a line, the first holds it and the second has
    // no lines of its own.
    {"input", takesValue, takeInputName,
     "  --input=FILE, --output=FILE  in place of the control file's lines 1 and 2\n"
     "                 (-: standard input, or standard output with the screens on\n"
     "                 stderr); a gzip or zstd input is decompressed as it is read\n"},
    {"output", takesValue, takeOutputName, ""},
    {"input-lines", takesValue, takeInputLines,
     "  --input-lines=crlf|lf  records end in CR LF, or LF (a CR before it dropped);\n"
     "                 Linux text files: --input-lines=lf\n"},
    {"output-lines", takesValue, takeOutputLines,
     "  --output-lines=crlf|lf|none  the end of each output record (last given wins)\n"},
    {"csv", noValue, takeCsv,
     "  --csv  -d as CSV, quotes doubled    --delimiter=C  C between fields (\\t: tab)\n"},
    {"delimiter", takesValue, takeDelimiter, ""},
    {"part", takesValue, takePart,
     "  --part=I/N  part I of N of the input   --summary=FILE  JSON line (-: stderr)\n"},
    {"summary", takesAttachedValue, takeSummary, ""},
    {"help", noValue, [](const char*, RunSettings&) { return OptionAction::showPlainHelp; },
     "  --help  this text   --version  the version and build   --  ends the options\n"},
    {"codepage", takesValue, takeCodePage,
     "  --codepage=NAME  EBCDIC code page of -e, -E text fields: 037, 500, 1047,\n"
     "                 1140 ... (as iconv names them), or a 256-byte table file\n"},
    {"utf8", noValue, [](const char*, RunSettings& s) { return setFlag(s.utf8Output); },
     "  --utf8  text bytes from 0x80 up as UTF-8   --nul-as-space  NUL reads as blank\n"},
    {"nul-as-space", noValue, [](const char*, RunSettings& s) { return setFlag(s.nulAsSpace); },
     ""},
    {"nul-records", takesValue, takeNulRecords,
     "  --nul-records=end|data  a record that starts with NUL ends the input, or\n"
     "                 is data (the default with p z i j fields, or --records)\n"},
    {"records", takesValue, takeRecords,
     "  --records=rdw|bdw  each record led by a 4-byte length (rdw), in blocks led\n"
     "                 by one too (bdw); the N of -b -B -e -E is then not used\n"},
    {"skip-head", takesValue, takeSkipHead,
     "  --skip-head=N, --skip-tail=N  the first, the last N records are passed over\n"},
    {"skip-tail", takesValue, takeSkipTail, ""},
    {"reject", takesValue, takeReject,
     "  --reject=FILE  each record that fails a data check, as it was read, to FILE\n"},
    {"memory", takesValue, takeMemory,
     "  --memory=SIZE  the records and their output take at most SIZE (K M G T), or\n"
     "                 N% of the memory (default 50%); past it, ends as out of memory\n"},
    {"quiet", noValue, [](const char*, RunSettings& s) { return setFlag(s.quiet); },
     "  --quiet  errors only: no banner, screen, summary, notice or note\n"},
    {"fields", takesValue, takeFields,
     "  --fields=NAME,...  only these fields, in this order (F1, F2 ... by position)\n"},
    {"where", takesValue, takeWhere,
     "  --where='NAME OP VALUE'  only records where it holds, OP = <> < > <= >=\n"
     "                 (repeatable: all must hold); numbers compare exactly\n"},
    {"copybook", takesValue, takeCopybook,
     "  --copybook=FILE  the fields from a COBOL copybook (no control file needed);\n"
     "                 fixed-length records of its length unless framed otherwise\n"},
    {"copybook-format", takesValue, takeCopybookFormat,
     "  --copybook-format=fixed|free   --copybook-record=NAME  the 01 record to use\n"},
    {"copybook-record", takesValue, takeCopybookRecord, ""},
    {"redefines", takesValue, takeRedefines,
     "  --redefines=NAME[,NAME...]  output these REDEFINES alternatives instead\n"},
    {"copybook-binary", takesValue, takeCopybookBinary,
     "  --copybook-binary=big|little|comp5-little  byte order of binary items\n"},
    {"ebcdic", noValue, [](const char*, RunSettings& s) { return setFlag(s.ebcdicGiven); },
     "  --ebcdic  EBCDIC input of the copybook's length, or of --records\n"},
    {"layout", noValue, [](const char*, RunSettings& s) { return setFlag(s.layoutOnly); },
     "  --layout  print the fields, the framing options and the field lines; end\n"},
    {"sample", takesValue, takeSample,
     "  --sample=N  show the first N records field by field, in hex; no output\n"},
    {"version", noValue, [](const char*, RunSettings&) { return OptionAction::showVersion; }, ""},
    // Named output (named_options.h).
    {"names", takesValue, takeNames,
     "  --names=A,B,C  the fields' names, in output order (default: F1, F2, ...)\n"},
    {"header", noValue, [](const char*, RunSettings& s) { return setFlag(s.headerLine); },
     "  --header  a first line of the names (-d, --csv, --delimiter)\n"},
    {"json", noValue, [](const char*, RunSettings& s) { return setFlag(s.jsonOutput); },
     "  --json  JSON Lines: one object a record, the names its keys, exact numbers\n"},
    {"schema", takesValue, takeSchema,
     "  --schema=postgresql|sqlite|json  the table (or JSON Schema) the output\n"
     "                 needs, printed without reading the data; --table=NAME names it\n"},
    {"table", takesValue, takeTable, ""},
};

// The letter options and the control file, ahead of the long options.
constexpr const char* helpHead =
    "Usage: korvanex [options] CONTROL-FILE\n"
    "   or: korvanex --copybook=FILE --input=FILE --output=FILE [options]\n"
    "Cuts the fields that CONTROL-FILE names out of each record of a data file.\n"
    "  -b N, -B N  fixed-length input records of N bytes, output without/with CR LF\n"
    "  -e N, -E N  the same for EBCDIC input, translated as it is read\n"
    "  -A  no CR LF after the output records  -t  three tones at the end\n"
    "  -d  comma-delimited, strings quoted    -a  with -d, the last comma kept\n"
    "  -s  stealth: a summary, no screen      -n N  only the first N records\n"
    "  -X, -x  a data error drops the record, counted as BAD, and the run goes on\n"
    "  -k  delete the input read, once a completed run's output is synced;\n"
    "                 with -n the WHOLE input is deleted\n"
    "  -?, -F  the help pages, the field types (they wait for keys)\n";

constexpr const char* helpTail =
    "CONTROL-FILE: line 1 the input file, line 2 the output file, then one line per\n"
    "field, in output order:  type,start,length[,condition,value]\n"
    "  type    c C u U l L (strings; upper case trims), n N f F (numbers),\n"
    "          p P packed, z Z zoned, i I binary, j J little-endian binary (raw\n"
    "          bytes; length N or N.places, then L LS TS (sign) on z, U on i j)\n"
    "  start   first byte, from 1; length in bytes, 0 for the rest of the record\n"
    "  condition  = < > <>, then the value: the record is written if all hold\n"
    "  a field line that begins with # is a comment\n"
    "Exit status: 0 done, 1 Ctrl-C or out of memory, 2 an error, 3 clock failure.\n"
    "See the manual page korvanex(1).\n";

constexpr char switchCharacter = '-';

// The error of an unknown letter, ':' used as a letter, or a missing argument.
int optionError(OptionScanner& scanner) {
    errno = EINVAL;
    if (!scanner.quiet) errorWrite("get command line option: Invalid argument\n");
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

// The message of a detached value for an option that takes its value only
// attached (whose value is a file: the form shown ends in "=FILE").
constexpr const char* attachedOnly = " takes its value only in the form --";

// Steps past the long option at the scanner's argument (and past a detached
// value), setting `value` (null for an option that takes none).  Gives the
// end of the message when the value is missing or is not wanted, else null.
const char* stepPastLongOption(const LongOption& option, OptionScanner& scanner, int argc,
                               char* const argv[], const char*& value) {
    const char* argument = argv[scanner.nextArgIndex++];
    const char* equals = std::strchr(argument, '=');
    value = nullptr;
    if (option.value == noValue) return equals ? " takes no value\n" : nullptr;
    if (!equals && option.value == takesAttachedValue) return attachedOnly;
    if (equals)
        value = equals + 1;
    else if (scanner.nextArgIndex < argc)
        value = argv[scanner.nextArgIndex++];
    else
        return " needs a value\n";
    return nullptr;
}

// A long option at the scanner's argument: stores it, steps past it (and past
// a detached value) and gives the option's action.
OptionAction takeLongOption(const LongOption& option, OptionScanner& scanner, int argc,
                            char* const argv[], RunSettings& settings) {
    const char* value = nullptr;
    if (const char* problem = stepPastLongOption(option, scanner, argc, argv, value)) {
        std::string text = std::string("korvanex: option --") + option.name + problem;
        if (problem == attachedOnly) text += std::string(option.name) + "=FILE\n";
        errorWrite(text);
        return OptionAction::fail;
    }
    return option.take(value, settings);
}

// The edit distance of two short names (insertions, deletions,
// substitutions and swaps of neighbours each count one).
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> before(b.size() + 1), row(b.size() + 1), last(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        last.swap(before);
        before.swap(row);
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = before[j - 1] + (a[i - 1] != b[j - 1]);
            row[j] = std::min({before[j] + 1, row[j - 1] + 1, change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], last[j - 2] + 1);
        }
    }
    return row[b.size()];
}

// An argument that begins with "--" and names no long option ends the
// options, as "--" does; a note says so, with the option it was likely
// meant to be.
void noteUnknownLongOption(const char* argument, OptionScanner& scanner) {
    if (argument[0] != switchCharacter || argument[1] != switchCharacter || argument[2] == '\0')
        return;
    const std::string_view name(argument + 2, std::strcspn(argument + 2, "="));
    std::string note = std::string("korvanex: ") + argument + " is no option of this program";
    if (const LongOption* near = nearestLongOption(name))
        note += std::string(" (did you mean --") + near->name + "?)";
    note += "; as `--` it ends the options";
    scanner.notes.push_back(note);
}

// A numeric argument read up to its first other character: a note names
// the option, the text and the number it was read as.
void noteTextAfterNumber(int letter, const char* argument, int64_t value, OptionScanner& scanner) {
    std::size_t restLength = 0;
    textAfterNumber(argument, std::strlen(argument), restLength);
    if (restLength == 0) return;
    scanner.notes.push_back(std::string("korvanex: option -") + static_cast<char>(letter) + ": \"" +
                            argument + "\" was read as " + std::to_string(value));
}

} // namespace

uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    uint64_t bytes = pages > 0 && pageSize > 0
                         ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                         : uint64_t(1) << 32;
    // A control group may hold the process to less.
    if (std::FILE* limit = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        unsigned long long value = 0;
        if (std::fscanf(limit, "%llu", &value) == 1 && value > 0 && value < bytes) bytes = value;
        std::fclose(limit);
    }
    return bytes;
}

std::span<const LongOption> longOptions() {
    return longOptionTable;
}

const LongOption* findLongOption(const char* argument) {
    if (argument[0] != switchCharacter || argument[1] != switchCharacter) return nullptr;
    const char* name = argument + 2;
    std::size_t length = std::strcspn(name, "=");
    if (length == 0) return nullptr;
    for (const LongOption& option : longOptionTable)
        if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0)
            return &option;
    return nullptr;
}

const LongOption* nearestLongOption(std::string_view name) {
    // A name within two edits (one for names of up to four letters), or
    // the one option it begins.
    const LongOption* nearest = nullptr;
    std::size_t best = name.size() <= 4 ? 2 : 3;
    std::size_t prefixed = 0;
    const LongOption* prefixOf = nullptr;
    for (const LongOption& option : longOptionTable) {
        const std::string_view candidate = option.name;
        const std::size_t distance = editDistance(name, candidate);
        if (distance < best) {
            best = distance;
            nearest = &option;
        }
        if (!name.empty() && candidate.starts_with(name)) {
            ++prefixed;
            prefixOf = &option;
        }
    }
    if (!nearest && prefixed == 1) nearest = prefixOf;
    return nearest;
}

OptionAction refuseOptionValue(const char* name, const char* value, const char* expected) {
    std::string text = "korvanex: invalid value '";
    text += value;
    text += "' for --";
    text += name;
    text += ": ";
    text += expected;
    text += '\n';
    errorWrite(text);
    return OptionAction::fail;
}

std::string plainHelpText() {
    std::string text = helpHead;
    for (const LongOption& option : longOptionTable)
        text += option.help;
    text += helpTail;
    return text;
}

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
    if (entry == nullptr) {
        // Past a failing letter that ends its cluster, the next argument.
        if (*scanner.cluster == '\0') {
            ++scanner.nextArgIndex;
            scanner.cluster = nullptr;
        }
        return optionError(scanner);
    }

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
    while (isWhiteSpace(static_cast<unsigned char>(*text)))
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
        // A long option stands on its own, between clusters of letters.
        if (scanner.cluster == nullptr && scanner.nextArgIndex < argc) {
            if (const LongOption* option = findLongOption(argv[scanner.nextArgIndex])) {
                OptionAction action = takeLongOption(*option, scanner, argc, argv, settings);
                if (action != OptionAction::run) return action;
                continue;
            }
            noteUnknownLongOption(argv[scanner.nextArgIndex], scanner);
        }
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
            settings.lfOutput = 0;
            if (option == 'e' || option == 'E') settings.ebcdicInput = 1;
            if (!takeRecordLength(scanner.optionArgument, settings)) return OptionAction::fail;
            noteTextAfterNumber(option, scanner.optionArgument, settings.recordLength, scanner);
            break;
        case 'n':
            settings.recordLimitOn = 1;
            if (!takeRecordLimit(scanner.optionArgument, settings)) return OptionAction::fail;
            noteTextAfterNumber(option, scanner.optionArgument, settings.recordLimit, scanner);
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

bool optionsNameStandardOutput(int argc, char* const argv[]) {
    OptionScanner scanner;
    scanner.quiet = true;
    bool standardOutput = false;
    bool schema = false;
    for (;;) {
        if (scanner.cluster == nullptr && scanner.nextArgIndex < argc) {
            if (const LongOption* option = findLongOption(argv[scanner.nextArgIndex])) {
                const char* value = nullptr;
                // A missing value ends the parse there, with its message.
                if (stepPastLongOption(*option, scanner, argc, argv, value))
                    return standardOutput || schema;
                if (option->take == takeOutputName) standardOutput = std::strcmp(value, "-") == 0;
                // The schema is the program's output, on standard output.
                if (option->take == takeSchema) schema = true;
                continue;
            }
        }
        // Letters are stepped over with their arguments, errors included.
        if (nextOption(scanner, argc, argv, optionString) == -1) return standardOutput || schema;
    }
}

bool controlFileNameGiven(const OptionScanner& scanner, int argc, char* const argv[]) {
    return scanner.nextArgIndex < argc && argv[argc - 1][0] != '\0';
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
