// The command line seen from outside: refused option arguments, options that
// shape the run, and the control-file name from the arguments or the prompt.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

const std::string prompt = "\nPlease enter the control file name :  ";

std::string joined(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args)
        line += " '" + a + "'";
    return line;
}

// Writes `input` to in.dat and a control file `name` in `dir` that reads it
// into out.dat with `fields`.
std::string writeJob(const TempDir& dir, const std::string& name, const std::string& input,
                     const std::string& fields) {
    dir.write("in.dat", input);
    return dir.write(name, dir.file("in.dat") + "\r\n" + dir.file("out.dat") + "\r\n" + fields);
}

TEST(Options, RefusedArgumentsEndWithCodeTwo) {
    struct {
        std::vector<std::string> args;
        std::string message;
    } const cases[] = {
        {{"-bd80", "job.ctl"}, "Non-numeric character in record lenght\n"},
        {{"-E", "x12", "job.ctl"}, "Non-numeric character in record lenght\n"},
        {{"-n", "ten", "job.ctl"}, "Non-numeric character in number of records to take field.\n"},
        {{"-b", "0", "job.ctl"}, "Record length out of range (1 to 2147483647)\n"},
        {{"-e", "", "job.ctl"}, "Record length out of range (1 to 2147483647)\n"},
        {{"-B.", "job.ctl"}, "Record length out of range (1 to 2147483647)\n"},
        {{"-b", "-5", "job.ctl"}, "Record length out of range (1 to 2147483647)\n"},
        {{"-b", "4294967376", "job.ctl"}, "Record length out of range (1 to 2147483647)\n"},
        {{"-n", "-1", "job.ctl"},
         "Number of records to take out of range (0 to 9223372036854775807)\n"},
        {{"-n", "18446744073709551616", "job.ctl"},
         "Number of records to take out of range (0 to 9223372036854775807)\n"},
    };
    for (const auto& c : cases) {
        RunResult r = runKorvanex(c.args);
        EXPECT_EQ(r.exitCode, 2) << joined(c.args);
        EXPECT_EQ(r.out, c.message + contactNotice) << joined(c.args);
        EXPECT_EQ(r.err, "") << joined(c.args);
    }
}

// Options that shape the output, end to end.
TEST(Options, SettingsReachTheRun) {
    const std::string text = "ACME 250\r\nBETA 075\r\n";
    std::string ebcdic100(200, '\x40');            // two 100-byte EBCDIC records of blanks...
    ebcdic100.replace(0, 4, "\xC1\xC3\xD4\xC5");   // ACME
    ebcdic100.replace(100, 4, "\xC2\xC5\xE3\xC1"); // BETA
    struct {
        std::vector<std::string> args;
        std::string input;
        std::string fields;
        std::string output;
    } const cases[] = {
        {{}, text, "C,1,4\r\nN,6,3\r\n", "ACME250\r\nBETA75\r\n"},
        {{"-d"}, text, "C,1,4\r\nN,6,3\r\n", "\"ACME\",250\r\n\"BETA\",75\r\n"},
        {{"-A"}, text, "C,1,4\r\n", "ACMEBETA"},
        {{"-n", "1"}, text, "C,1,4\r\n", "ACME\r\n"},
        {{"-n0"}, text, "C,1,4\r\n", ""},
        {{"-b5"}, "ACME\nBETA\n", "C,1,4\r\n", "ACMEBETA"},
        {{"-B", "5"}, "ACME\nBETA\n", "C,1,4\r\n", "ACME\r\nBETA\r\n"},
        // -A only touches the output line ends, so order matters.
        {{"-B5", "-A"}, "ACME\nBETA\n", "C,1,4\r\n", "ACMEBETA"},
        {{"-A", "-B5"}, "ACME\nBETA\n", "C,1,4\r\n", "ACME\r\nBETA\r\n"},
        // A later -b keeps the EBCDIC translation of an earlier -e.
        {{"-e80", "-b100"}, ebcdic100, "C,1,4\r\n", "ACMEBETA"},
        {{"-E", "100"}, ebcdic100, "C,1,4\r\n", "ACME\r\nBETA\r\n"},
        {{"-b80", "-b120", "-b100"}, ebcdic100, "C,1,4\r\n", "\xC1\xC3\xD4\xC5\xC2\xC5\xE3\xC1"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string ctl = writeJob(dir, "job.ctl", c.input, c.fields);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-s");
        args.push_back(ctl);
        RunResult r = runKorvanex(args);
        EXPECT_EQ(r.exitCode, 0) << joined(args) << "\n" << r.out;
        EXPECT_EQ(readFile(dir.file("out.dat")), c.output) << joined(args);
    }
}

TEST(Options, RecordLimitAbove16Bits) {
    TempDir dir;
    std::string input;
    for (int i = 0; i < 40001; ++i)
        input += "A\r\n";
    std::string ctl = writeJob(dir, "job.ctl", input, "C,1,1\r\n");
    RunResult r = runKorvanex({"-s", "-n", "40000", ctl});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner + pleaseWait + summary(40000, 40000, 0) + contactNotice);
    std::string expected;
    for (int i = 0; i < 40000; ++i)
        expected += "A\r\n";
    EXPECT_EQ(readFile(dir.file("out.dat")), expected);
}

TEST(ControlFileName, LastArgumentNamesTheControlFile) {
    // Anything after the first name is a name too, never an option.
    const std::vector<std::vector<std::string>> lines = {
        {"-s", "first.ctl", "-d"},
        {"-s", "--", "-d"},
        {"-s", "-", "-d"},
        {"-s", "first.ctl", "other.ctl", "-d"},
    };
    for (const auto& args : lines) {
        TempDir dir;
        writeJob(dir, "-d", "ACME 250\r\n", "C,1,4\r\nN,6,3\r\n");
        RunOptions options;
        options.cwd = dir.path;
        RunResult r = runKorvanex(args, options);
        EXPECT_EQ(r.exitCode, 0) << joined(args) << "\n" << r.out;
        EXPECT_EQ(r.out, banner + pleaseWait + summary(1, 1, 0) + contactNotice) << joined(args);
        // Fixed output: -d was taken as the name, not as the option.
        EXPECT_EQ(readFile(dir.file("out.dat")), "ACME250\r\n") << joined(args);
    }
}

TEST(ControlFileName, PromptReadsOneWord) {
    TempDir dir;
    writeJob(dir, "job.ctl", "ACME 250\r\n", "C,1,4\r\n");
    // Blank lines before the word are skipped; what follows it is not read.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-s"}, std::vector<std::string>{"-s", ""}}) {
        RunOptions options;
        options.cwd = dir.path;
        options.input = "\n\n   job.ctl   more words\n";
        RunResult r = runKorvanex(args, options);
        EXPECT_EQ(r.exitCode, 0) << joined(args);
        EXPECT_EQ(r.out, banner + pleaseWait + prompt + summary(1, 1, 0) + contactNotice)
            << joined(args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readFile(dir.file("out.dat")), "ACME\r\n");
    }
}

TEST(ControlFileName, EndOfInputAtThePromptLeavesTheNameEmpty) {
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path;
    options.input = " \n\n";
    options.timeoutMs = 10000;
    RunResult r = runKorvanex({"-s"}, options);
    EXPECT_EQ(r.signal, 0) << "the prompt must not hang";
    EXPECT_EQ(r.exitCode, 2);
    // The empty name resolves to the working directory, which cannot be read.
    EXPECT_EQ(r.out, banner + pleaseWait + prompt + " Failed to open CONTROL FILE " + dir.path +
                         "\n" + contactNotice);
    EXPECT_EQ(r.err, "Unable to open file : Is a directory\n");
}

TEST(ControlFileName, ControlBreakAtThePrompt) {
    TempDir dir;
    writeJob(dir, "job.ctl", "ACME 250\r\n", "C,1,4\r\n");
    RunOptions options;
    options.cwd = dir.path;
    options.keepStdinOpen = true;
    options.interruptAfterMs = 300;
    options.timeoutMs = 10000;
    RunResult r = runKorvanex({"-s", "-k"}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, banner + pleaseWait + prompt +
                         "Control-Break pressed.  Program aborting ...\n" + contactNotice);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fileExists(dir.file("in.dat")));
    EXPECT_FALSE(fileExists(dir.file("out.dat")));
}

TEST(ControlFileName, LongNamesAreNeverCut) {
    TempDir dir;
    const std::string name(150, 'c');
    writeJob(dir, name, "ACME 250\r\n", "C,1,4\r\n");
    RunOptions byArgument;
    byArgument.cwd = dir.path;
    RunOptions byPrompt = byArgument;
    byPrompt.input = name + "\n";
    for (const auto& [args, options] : {std::pair{std::vector<std::string>{"-s", name}, byArgument},
                                        std::pair{std::vector<std::string>{"-s"}, byPrompt}}) {
        std::remove(dir.file("out.dat").c_str());
        RunResult r = runKorvanex(args, options);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(readFile(dir.file("out.dat")), "ACME\r\n");
    }
    // A long name that does not exist is reported whole.
    RunResult missing = runKorvanex({"-s", std::string(150, 'm')}, byArgument);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.out.find(std::string(150, 'm') + "\n"), std::string::npos) << missing.out;
}

// --help and --version print their text on standard output and end at once:
// no banner, no prompt, no key wait, no contact notice.  Standard input is
// left open, so a wait would show as a timeout.
TEST(LongOptions, HelpAndVersionNeverWait) {
    RunOptions options;
    options.keepStdinOpen = true;
    options.timeoutMs = 10000;
    RunResult help = runKorvanex({"-t", "--help", "job.ctl"}, options);
    EXPECT_EQ(help.signal, 0);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: korvanex [options] CONTROL-FILE\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  --version"), std::string::npos);
    EXPECT_NE(help.out.find("type,start,length[,condition,value]"), std::string::npos);
    EXPECT_EQ(help.out.find("Questions or suggestions"), std::string::npos);
    EXPECT_EQ(help.out.find("Press any key"), std::string::npos);
    EXPECT_EQ(help.out.find('\a'), std::string::npos); // -t gives no tones either
    EXPECT_EQ(help.err, "");

    RunResult version = runKorvanex({"--version"}, options);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(std::regex_match(
        version.out, std::regex("korvanex 5\\.0 \\((commit [0-9a-f]{7,}(\\+changes)? of|built) "
                                "[0-9]{4}-[0-9]{2}-[0-9]{2}\\)\n")))
        << version.out;
    EXPECT_EQ(version.err, "");
}

// A refused long option is one line on standard error and exit 2; the run
// never starts.  An unknown "--" argument still ends the options.
TEST(LongOptions, RefusedValuesAndUnknownNames) {
    struct {
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {{"--input=", "job.ctl"},
         "korvanex: invalid value '' for --input: a file name, or - for standard input\n"},
        {{"-s", "--output"}, "korvanex: option --output needs a value\n"},
        {{"--help=all"}, "korvanex: option --help takes no value\n"},
    };
    for (const auto& c : cases) {
        RunResult r = runKorvanex(c.args);
        EXPECT_EQ(r.exitCode, 2) << joined(c.args);
        EXPECT_EQ(r.err, c.err) << joined(c.args);
        EXPECT_EQ(r.out, contactNotice) << joined(c.args);
    }

    TempDir dir;
    std::string ctl = writeJob(dir, "job.ctl", "ACME 250\r\n", "C,1,4\r\nN,6,3\r\n");
    // -d after the unknown name is not an option: the output stays fixed.
    RunResult r = runKorvanex({"-s", "--delimited", "-d", ctl});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.err, "korvanex: --delimited is no option of this program (did you mean "
                     "--delimiter?); as `--` it ends the options\n");
    EXPECT_EQ(readFile(dir.file("out.dat")), "ACME250\r\n");
}

} // namespace
