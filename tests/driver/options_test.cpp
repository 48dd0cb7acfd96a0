/*
 * Turns command lines into run settings and checks the result at each layer: nextOption, which
 * steps through letters and their arguments, the number and long-name readers below it, and
 * parseOptions, which drives a whole scan. An OptionScanner carries the position between calls, so
 * parseOptions has to run before obtainControlFileName, which takes the name from what the options
 * left over. The parse table starts both the parsed and the expected settings from the defaults
 * and lets each row state only its changes. Console text is caught in local strings between a
 * captureConsole call that names them and one with null pointers.
 */
#include "console/console.h"
#include "driver/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A command line as the program receives it: argument 0, then `args`.
struct CommandLine {
    // Owns the text that `pointers` refers to, so the object has to outlive each use of argv(). A
    // copy of the object would still point into the strings of the first one.
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    explicit CommandLine(const std::vector<std::string>& args) : strings{"korvanex"} {
        strings.insert(strings.end(), args.begin(), args.end());
        // Pointers are taken only once `strings` has its final size. Growing the vector moves the
        // strings, and a short string can keep its characters inside the object, so an earlier
        // pointer would dangle.
        for (auto& s : strings)
            pointers.push_back(s.data());
        // Ends the list as C does, with argv[argc] null. argc() counts `strings` and so leaves
        // this entry out: for {"-b", "80"} it gives 3 while `pointers` holds 4.
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(strings.size()); }
    char* const* argv() const { return pointers.data(); }
};

// Puts the settings into one text, so that a single comparison covers them and a failure shows
// each value beside its field name. A field added to RunSettings goes unchecked by the parse table
// until it is printed here too.
std::string describe(const RunSettings& s) {
    std::ostringstream o;
    o << "crlfInput=" << s.crlfInput << " ebcdicInput=" << s.ebcdicInput
      << " recordLength=" << s.recordLength << " crlfOutput=" << s.crlfOutput
      << " delimitedOutput=" << s.delimitedOutput
      << " stripTrailingDelimiter=" << s.stripTrailingDelimiter
      << " showProgress=" << s.showProgress << " recordLimitOn=" << s.recordLimitOn
      << " recordLimit=" << s.recordLimit << " stopOnDataError=" << s.stopOnDataError
      << " deleteInputOnExit=" << s.deleteInputOnExit << " beepOnExit=" << s.beepOnExit
      << " inputName='" << s.inputName << "' outputName='" << s.outputName << "'";
    return o.str();
}

// Gives actions as words, so a failed comparison reads "run" against "fail" and not two numbers.
// The switch has no default label, which lets a compiler that checks enum switches point out an
// enumerator added later.
const char* actionName(OptionAction a) {
    switch (a) {
    case OptionAction::run:
        return "run";
    case OptionAction::showHelp:
        return "showHelp";
    case OptionAction::showHelpAfterError:
        return "showHelpAfterError";
    case OptionAction::showFieldTypes:
        return "showFieldTypes";
    case OptionAction::showPlainHelp:
        return "showPlainHelp";
    case OptionAction::showVersion:
        return "showVersion";
    case OptionAction::fail:
        return "fail";
    }
    return "?";
}

// Expected on the error stream both for a letter that is unknown, as in "-K", and for one whose
// argument is missing, as in a final "-b".
const std::string errorLine = "get command line option: Invalid argument\n";
// The messages about numbers are expected on the screen channel, in the `out` column of the rows,
// and not on the error stream.
const std::string nonNumericLength = "Non-numeric character in record lenght\n";
const std::string nonNumericLimit = "Non-numeric character in number of records to take field.\n";
// Follows a text that passes the numeric test but gives a number outside the range: "-b.5", "-b-"
// and an empty argument all read as 0 and end here, as does 2147483648, one past the top.
const std::string lengthRange = "Record length out of range (1 to 2147483647)\n";
// Zero is inside this range, unlike that of the length: "-n 0" and "-n" with an empty argument run
// with a limit of 0, while -1 and 9223372036854775808 are refused.
const std::string limitRange =
    "Number of records to take out of range (0 to 9223372036854775807)\n";

// One row of the table. `args` leaves out argument 0, which CommandLine adds, but `nextArgIndex`
// counts it. Rows that end in something other than `run` hold 0 there, and that 0 is not compared.
struct ParseCase {
    std::vector<std::string> args;
    OptionAction action;
    int nextArgIndex;                         // checked when the options ran to their end
    std::function<void(RunSettings&)> expect; // changes from the defaults
    // A row that leaves out `out` and `err` still makes a demand: nothing may be printed on either
    // channel.
    std::string out = "";
    std::string err = "";
};

// Names the case by its command line in failure reports.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << "korvanex";
    // The quotes keep empty arguments and leading blanks visible: {"-B", " 80"} prints as korvanex
    // '-B' ' 80'.
    for (const auto& a : c.args)
        *os << " '" << a << "'";
}

// For rows that leave the defaults alone. The test calls `expect` without a check, and calling an
// empty std::function would throw.
void none(RunSettings&) {}
// Expected result of -b, with `crlfOut` 0, and of -B, with 1: "-B 132" is fixed(132, 1). The
// lambda captures by value because the table keeps it long after this call has returned.
auto fixed(int64_t length, int16_t crlfOut) {
    return [=](RunSettings& s) {
        s.crlfInput = 0;
        s.crlfOutput = crlfOut;
        s.recordLength = length;
    };
}
// Expected result of -e and -E. It also describes "-e80 -b100", where the later -b replaces the
// length by 100 but leaves ebcdicInput at 1.
auto ebcdic(int64_t length, int16_t crlfOut) {
    return [=](RunSettings& s) {
        fixed(length, crlfOut)(s);
        s.ebcdicInput = 1;
    };
}
// The flag and the count are separate, so limit(0) means a limit that is switched on and stands at
// zero. The same state is expected after a refused -n, whose flag is set although its number was
// not accepted.
auto limit(int64_t n) {
    return [=](RunSettings& s) {
        s.recordLimitOn = 1;
        s.recordLimit = n;
    };
}
// A refused record length: the option's flags are set, the length is not.
auto refusedLength(int16_t crlfOut) {
    // 2 is the length a run has without any accepted number. "-B -5" therefore leaves crlfInput 0,
    // crlfOutput 1 and recordLength 2.
    return fixed(2, crlfOut);
}

// Holds no state of its own; it ties the test body to ParseCase, so that each row runs and fails
// as a test by itself.
class ParseOptions : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptions, SettingsActionAndMessages) {
    const ParseCase& c = GetParam();
    CommandLine line(c.args);
    RunSettings settings;
    OptionScanner scanner;
    std::string out, err;
    // From here on the console writes into these locals. The capture is ended right after the
    // call, before the strings go out of scope and before the comparisons read them.
    captureConsole(&out, &err);
    OptionAction action = parseOptions(scanner, line.argc(), line.argv(), settings);
    captureConsole(nullptr, nullptr);

    // Both sides start from the same defaults, so this test shows what the options change and not
    // what the default values are.
    RunSettings expected;
    c.expect(expected);
    EXPECT_STREQ(actionName(action), actionName(c.action));
    EXPECT_EQ(describe(settings), describe(expected));
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
    // The index tells where the options ended, which has a meaning only if the scan got that far;
    // help, version and errors break it off earlier.
    if (action == OptionAction::run) {
        EXPECT_EQ(scanner.nextArgIndex, c.nextArgIndex);
    }
}

// The index in a row is that of the first argument left over: 2 after "-b80", 3 after "-b 80". A
// lone "-" or a "--" word that ends the options is stepped over, whereas a plain word or an empty
// argument stays as the first one left. The rows copy the message strings defined above, which
// must stay above: objects in one source file are initialised in the order of their definitions.
const ParseCase parseCases[] = {
    // Attached, detached and clustered arguments.
    {{"a.ctl"}, OptionAction::run, 1, none},
    {{"-b80", "a.ctl"}, OptionAction::run, 2, fixed(80, 0)},
    {{"-b", "80", "a.ctl"}, OptionAction::run, 3, fixed(80, 0)},
    {{"-db80"},
     OptionAction::run,
     2,
     [](RunSettings& s) {
         // In "-db80" the d needs nothing and the b takes the rest of the word as its argument, so
         // one word is used up and the index is 2.
         fixed(80, 0)(s);
         s.delimitedOutput = 1;
     }},
    {{"-B", "132"}, OptionAction::run, 3, fixed(132, 1)},
    {{"-e80"}, OptionAction::run, 2, ebcdic(80, 0)},
    {{"-E", "40"}, OptionAction::run, 3, ebcdic(40, 1)},
    {{"-dkasXt", "-A"},
     OptionAction::run,
     3,
     [](RunSettings& s) {
         // Seven letters, seven changed settings, and none takes an argument, so two words bring
         // the index to 3. Case counts in the letters: k and s are accepted here, while K and S
         // are refused further down.
         s.delimitedOutput = 1;
         s.deleteInputOnExit = 1;
         s.stripTrailingDelimiter = 0;
         s.showProgress = 0;
         s.stopOnDataError = 0;
         s.beepOnExit = 1;
         s.crlfOutput = 0;
     }},
    {{"-x"}, OptionAction::run, 2, [](RunSettings& s) { s.stopOnDataError = 0; }},
    // A detached argument is taken whatever it holds.
    {{"-n", "-d"}, OptionAction::run, 3, limit(0)},

    // Later options win; nothing clears EBCDIC; -A depends on order.
    {{"-b80", "-b120"}, OptionAction::run, 3, fixed(120, 0)},
    {{"-e80", "-b100"}, OptionAction::run, 3, ebcdic(100, 0)},
    {{"-E80", "-b100"}, OptionAction::run, 3, ebcdic(100, 0)},
    {{"-B80", "-A"}, OptionAction::run, 3, fixed(80, 0)},
    {{"-A", "-B80"}, OptionAction::run, 3, fixed(80, 1)},
    {{"-n5", "-n", "7"}, OptionAction::run, 4, limit(7)},

    // Where the options end.
    {{"--", "-d"}, OptionAction::run, 2, none},
    {{"--d", "-d"}, OptionAction::run, 2, none},
    {{"-", "-d"}, OptionAction::run, 2, none},
    {{"-d", "a.ctl", "-k"}, OptionAction::run, 2, [](RunSettings& s) { s.delimitedOutput = 1; }},
    {{"", "-d"}, OptionAction::run, 1, none},

    // Help, field types and errors stop the scan; earlier options stay.
    {{"-?"}, OptionAction::showHelp, 0, none},
    {{"-t", "-?", "-d"}, OptionAction::showHelp, 0, [](RunSettings& s) { s.beepOnExit = 1; }},
    {{"-F", "-?"}, OptionAction::showFieldTypes, 0, none},
    {{"-dF"}, OptionAction::showFieldTypes, 0, [](RunSettings& s) { s.delimitedOutput = 1; }},
    {{"-K"}, OptionAction::showHelpAfterError, 0, none, "", errorLine},
    {{"-N"}, OptionAction::showHelpAfterError, 0, none, "", errorLine},
    {{"-S"}, OptionAction::showHelpAfterError, 0, none, "", errorLine},
    {{"-:"}, OptionAction::showHelpAfterError, 0, none, "", errorLine},
    {{"-dZ", "-k"},
     OptionAction::showHelpAfterError,
     0,
     [](RunSettings& s) { s.delimitedOutput = 1; },
     "",
     errorLine},
    {{"-d", "-b"},
     OptionAction::showHelpAfterError,
     0,
     [](RunSettings& s) { s.delimitedOutput = 1; },
     "",
     errorLine},
    {{"-n"}, OptionAction::showHelpAfterError, 0, none, "", errorLine},

    // Numeric arguments: the numeric-text test, then the leading digits.
    {{"-bd80"}, OptionAction::fail, 0, refusedLength(0), nonNumericLength},
    {{"-B", " 80"}, OptionAction::fail, 0, refusedLength(1), nonNumericLength},
    {{"-b+5"}, OptionAction::fail, 0, refusedLength(0), nonNumericLength},
    {{"-e", "x"},
     OptionAction::fail,
     0,
     [](RunSettings& s) {
         // The flags of a length letter are set before its number is judged, so the refused "x"
         // still leaves ebcdicInput at 1 beside the unchanged length.
         refusedLength(0)(s);
         s.ebcdicInput = 1;
     },
     nonNumericLength},
    {{"-nabc"}, OptionAction::fail, 0, limit(0), nonNumericLimit},
    {{"-b12abc"}, OptionAction::run, 2, fixed(12, 0)},
    {{"-b1.5"}, OptionAction::run, 2, fixed(1, 0)},
    {{"-b2147483647"}, OptionAction::run, 2, fixed(2147483647, 0)},
    {{"-b40000"}, OptionAction::run, 2, fixed(40000, 0)},
    {{"-b.5"}, OptionAction::fail, 0, refusedLength(0), lengthRange},
    {{"-b-"}, OptionAction::fail, 0, refusedLength(0), lengthRange},
    {{"-b", ""}, OptionAction::fail, 0, refusedLength(0), lengthRange},
    {{"-b0"}, OptionAction::fail, 0, refusedLength(0), lengthRange},
    {{"-B", "-5"}, OptionAction::fail, 0, refusedLength(1), lengthRange},
    {{"-b2147483648"}, OptionAction::fail, 0, refusedLength(0), lengthRange},
    {{"-b99999999999999999999999"}, OptionAction::fail, 0, refusedLength(0), lengthRange},
    {{"-n", "0"}, OptionAction::run, 3, limit(0)},
    {{"-n", ""}, OptionAction::run, 3, limit(0)},
    {{"-n5"}, OptionAction::run, 2, limit(5)},
    {{"-n", "40000"}, OptionAction::run, 3, limit(40000)},
    {{"-n", "2147483647"}, OptionAction::run, 3, limit(2147483647)},
    {{"-n", "9223372036854775807"}, OptionAction::run, 3, limit(INT64_MAX)},
    {{"-n", "9223372036854775808"}, OptionAction::fail, 0, limit(0), limitRange},
    {{"-n", "-1"}, OptionAction::fail, 0, limit(0), limitRange},

    // Long options, attached or detached, anywhere among the letters.
    {{"--input=in.dat", "a.ctl"},
     OptionAction::run,
     2,
     [](RunSettings& s) { s.inputName = "in.dat"; }},
    {{"-s", "--output", "-", "-db80", "--input", "-", "a.ctl"},
     OptionAction::run,
     7,
     [](RunSettings& s) {
         // A "-" that follows --output or --input is its value, although the same "-" in an
         // option's place would end the options. The six words before a.ctl are all used up, which
         // gives index 7.
         fixed(80, 0)(s);
         s.showProgress = 0;
         s.delimitedOutput = 1;
         s.outputName = "-";
         s.inputName = "-";
     }},
    // A detached value is taken whatever it holds; the later one wins.
    {{"--input", "--output=x", "--input=b=c"},
     OptionAction::run,
     4,
     [](RunSettings& s) { s.inputName = "b=c"; }},
    // Any other "--" argument ends the options and is skipped.
    {{"-d", "--inputs=a", "-k"},
     OptionAction::run,
     3,
     [](RunSettings& s) { s.delimitedOutput = 1; }},
    {{"--=x", "-k"}, OptionAction::run, 2, none},
    {{"--", "--help"}, OptionAction::run, 2, none},
    // --help and --version stop the scan like -?.
    {{"-d", "--help", "-K"},
     OptionAction::showPlainHelp,
     0,
     [](RunSettings& s) { s.delimitedOutput = 1; }},
    {{"--version", "--help"}, OptionAction::showVersion, 0, none},
    // Refused and missing values: one line on the error stream.
    {{"--input=", "a.ctl"},
     OptionAction::fail,
     0,
     none,
     "",
     "korvanex: invalid value '' for --input: a file name, or - for standard input\n"},
    {{"-s", "--output"},
     OptionAction::fail,
     0,
     [](RunSettings& s) { s.showProgress = 0; },
     "",
     "korvanex: option --output needs a value\n"},
    {{"--version=2"},
     OptionAction::fail,
     0,
     none,
     "",
     "korvanex: option --version takes no value\n"},
};

// The generated test names end in the position of the row, counted from 0, so a row put in the
// middle renumbers those after it. The text from PrintTo is what identifies a row reliably.
INSTANTIATE_TEST_SUITE_P(CommandLines, ParseOptions, ::testing::ValuesIn(parseCases));

// The scanner itself: letters, arguments and where it stands after each.
TEST(NextOption, WalksClustersAndArguments) {
    // Positions for the index checks below: "-dkb80" is 1, "-n" 2, "-x" 3, "-Kt" 4, "-e" 5 and
    // "name" 6, with argc 7.
    CommandLine line({"-dkb80", "-n", "-x", "-Kt", "-e", "name"});
    OptionScanner s;
    std::string out, err;
    captureConsole(&out, &err);

    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), 'd');
    // The index stays on the word while letters of its cluster remain; it moves to 2 only when b
    // has taken the "80".
    EXPECT_EQ(s.nextArgIndex, 1);
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), 'k');
    // A letter without an argument gives null here, not an empty string.
    EXPECT_EQ(s.optionArgument, nullptr);
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), 'b');
    EXPECT_STREQ(s.optionArgument, "80");
    EXPECT_EQ(s.nextArgIndex, 2);
    // The argument of -n is the next one, even though it begins with '-'.
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), 'n');
    EXPECT_STREQ(s.optionArgument, "-x");
    // A detached argument uses up two words, the letter's at 2 and its value at 3.
    EXPECT_EQ(s.nextArgIndex, 4);
    // An error leaves the scanner just after the failing letter.
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), '?');
    // '?' is also the letter of the help option, so the return value alone does not show an error;
    // `failed` does.
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.optionArgument, nullptr);
    EXPECT_EQ(err, errorLine);
    // The scan goes on inside the same word, and `failed` describes the latest call only, so it is
    // cleared again by the good letter t.
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), 't');
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.nextArgIndex, 5);
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), 'e');
    EXPECT_STREQ(s.optionArgument, "name");
    EXPECT_EQ(s.nextArgIndex, 7);
    // At the end the argument and the cluster are reset, so nothing of "name" remains for a caller
    // that looks at the scanner afterwards.
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), -1);
    EXPECT_EQ(s.optionArgument, nullptr);
    EXPECT_EQ(s.cluster, nullptr);
    captureConsole(nullptr, nullptr);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, errorLine);
}

// A failing letter at the end of its cluster: the scanner goes on with the
// next argument, not as at a lone "-".
TEST(NextOption, GoesOnPastAFailingLetterAtAClusterEnd) {
    // Q is both unknown and the last letter of its word, so no letter is left to go on with. The
    // next call has to move to "-t", and the scan ends with index 3, at "name".
    CommandLine line({"-dQ", "-t", "name"});
    OptionScanner s;
    std::string out, err;
    captureConsole(&out, &err);
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), 'd');
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), '?');
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), 't');
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), -1);
    EXPECT_EQ(s.nextArgIndex, 3);
    captureConsole(nullptr, nullptr);
    EXPECT_EQ(err, errorLine);
}

TEST(NextOption, HelpLetterIsNotAnError) {
    CommandLine line({"-?"});
    OptionScanner s;
    std::string out, err;
    captureConsole(&out, &err);
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), '?');
    // The return value is the same '?' as for an unknown letter. parseOptions needs this flag to
    // tell showHelp, for "-?", from showHelpAfterError, for "-K".
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.nextArgIndex, 2);
    captureConsole(nullptr, nullptr);
    EXPECT_EQ(err, "");
}

// The b wants an argument, but neither its word nor the command line has anything left. The
// failure must also leave the scanner in a state where one more call gives -1 and does not read
// beyond argv.
TEST(NextOption, MissingArgumentStepsPastTheEnd) {
    CommandLine line({"-db"});
    OptionScanner s;
    std::string out, err;
    captureConsole(&out, &err);
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), 'd');
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), '?');
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.optionArgument, nullptr);
    EXPECT_EQ(nextOption(s, line.argc(), line.argv(), optionString), -1);
    captureConsole(nullptr, nullptr);
    EXPECT_EQ(err, errorLine);
}

TEST(ReadOptionNumber, LeadingDigitsInFull) {
    // The reader is more lenient than the numeric test ahead of it in parseOptions: blanks and a
    // plus sign are read here, while "-B ' 80'" and "-b+5" are refused there. The last row is 2^64
    // + 10, which cut to 64 bits would pass for a harmless 10.
    struct {
        const char* text;
        bool fits;
        int64_t value;
    } const cases[] = {
        {"12abc", true, 12},
        {"1.5", true, 1},
        {".5", true, 0},
        {"-", true, 0},
        {"", true, 0},
        {"-17x", true, -17},
        {" \t42", true, 42},
        {"+7", true, 7},
        {"40000", true, 40000},
        {"0000000000000000000000012", true, 12},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"18446744073709551626", false, 0}, // wraps a 64-bit unsigned reading
    };
    for (const auto& c : cases) {
        // No row expects -99, so a reader that reports success without storing a number is
        // noticed.
        int64_t value = -99;
        bool fits = readOptionNumber(c.text, value);
        EXPECT_EQ(fits, c.fits) << '"' << c.text << '"';
        // For a number that does not fit only the return value is checked; what `value` holds then
        // is left open.
        if (c.fits) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(LongOptions, FoundByTheirWholeName) {
    EXPECT_STREQ(findLongOption("--version=x")->name, "version");
    EXPECT_STREQ(findLongOption("--input=-")->name, "input");
    // The beginning of a name is not enough, and neither is a name with more behind it, as in
    // "--helpme". The name runs from the two dashes to the first '=', so "--" and "--=help" have
    // an empty one and find nothing.
    EXPECT_EQ(findLongOption("--in"), nullptr);
    EXPECT_STREQ(findLongOption("--help")->name, "help");
    EXPECT_EQ(findLongOption("--he"), nullptr);
    EXPECT_EQ(findLongOption("--helpme"), nullptr);
    EXPECT_EQ(findLongOption("-help"), nullptr);
    EXPECT_EQ(findLongOption("--"), nullptr);
    EXPECT_EQ(findLongOption("--=help"), nullptr);
}

// The option a mistyped name was likely meant to be: one within two edits
// (one for short names), or the only one it begins; none otherwise.
TEST(LongOptions, NearestToAMistypedName) {
    // "cvs" and "ouptut" have two neighbouring letters swapped, "csvv" has one too many and
    // "sumary" one too few. "rej" and "qu" each lack three letters, too many for the edit rule,
    // and match as beginnings. The empty text begins every name and so singles out none.
    const struct {
        const char* typed;
        const char* nearest; // null: none
    } cases[] = {
        {"csvv", "csv"},
        {"cvs", "csv"},
        {"input-line", "input-lines"},
        {"ouptut", "output"},
        {"sumary", "summary"},
        {"nul-record", "nul-records"},
        {"skip-heads", "skip-head"},
        {"rej", "reject"},
        {"qu", "quiet"},
        {"c", nullptr},
        {"frobnicate", nullptr},
        {"", nullptr},
        {"x", nullptr},
    };
    for (const auto& c : cases) {
        const LongOption* near = nearestLongOption(c.typed);
        // The message may use near->name although null is expected: it is built only when the
        // comparison fails, and then `near` is not null.
        if (c.nearest == nullptr)
            EXPECT_EQ(near, nullptr) << c.typed << " gave " << near->name;
        else if (near == nullptr)
            ADD_FAILURE() << c.typed << " gave none";
        else
            EXPECT_STREQ(near->name, c.nearest) << c.typed;
    }
}

// Every option, letter and long, is in the help text, whose lines fit a
// terminal of 80 columns without wrapping.
TEST(LongOptions, HelpTextNamesEveryOption) {
    const std::string text = plainHelpText();
    for (const char* letter = optionString; *letter; ++letter) {
        // The ':' is a mark inside optionString and not an option; the table above has "-:"
        // refused.
        if (*letter == ':') continue;
        EXPECT_NE(text.find(std::string("-") + *letter), std::string::npos) << *letter;
    }
    for (const LongOption& option : longOptions())
        EXPECT_NE(text.find(std::string("--") + option.name), std::string::npos) << option.name;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LT(line.size(), 80u) << line;
    // getline gives the same last line with or without a newline at its end, so the loop above
    // cannot notice a missing one.
    EXPECT_EQ(text.back(), '\n');
}

// The scan has to come first, since it leaves the scanner at the first remaining argument. In "-d
// a.ctl -d" the options end at a.ctl, so the second -d counts as a name and, being last, wins. The
// name of 300 characters must come through uncut.
TEST(ControlFileName, LastRemainingArgumentWins) {
    struct {
        std::vector<std::string> args;
        std::string name;
    } const cases[] = {
        {{"a.ctl"}, "a.ctl"},
        {{"a.ctl", "b.ctl"}, "b.ctl"},
        {{"-d", "a.ctl", "-d"}, "-d"},
        {{"--", "-d"}, "-d"},
        {{"-s", std::string(300, 'n')}, std::string(300, 'n')},
    };
    for (const auto& c : cases) {
        CommandLine line(c.args);
        RunSettings settings;
        OptionScanner scanner;
        std::string out, err;
        captureConsole(&out, &err);
        ASSERT_EQ(parseOptions(scanner, line.argc(), line.argv(), settings), OptionAction::run);
        // The old content must be replaced, not added to or kept.
        std::string name = "stale";
        EXPECT_TRUE(obtainControlFileName(scanner, line.argc(), line.argv(), name));
        captureConsole(nullptr, nullptr);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(out, ""); // no prompt
    }
}

} // namespace
