// --summary: the JSON line that every ending of a run leaves, read back with
// a JSON parser, beside the exit code and the output that the run left.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using std::string_literals::operator""s;

namespace {

std::string writeJob(const TempDir& dir, const std::string& input, const std::string& output,
                     const std::string& fields) {
    return dir.write("job.ctl", input + "\r\n" + output + "\r\n" + fields);
}

TEST(Summary, EveryEndingIsNamedWithTheCountsAndTheExitCode) {
    // A limit is the ending only when input is left behind it: -n 2 on three records gives
    // "limit", but -n 1 on a single record gives "completed". Both, like "end-mark", exit with 0,
    // so the exit code alone can't tell them apart.
    struct Case {
        const char* what;
        std::string input;  // the bytes of in.dat
        std::string output; // the output file's name in the control file
        std::string fields; // the field lines of the control file
        std::vector<std::string> options;
        const char* ending;
        int exitCode;
        // A record that stops the run counts as read but neither as written nor as bad. With the
        // field n,1,2 the second record, AB, gives 2, 1, 0. With -X the run goes on past it and
        // the same input gives 3, 2, 1.
        int in, out, bad;
    } cases[] = {
        {"completed", "12\r\nAB\r\n34\r\n", "out.dat", "c,1,2\r\n", {}, "completed", 0, 3, 3, 0},
        {"-n limit",
         "12\r\nAB\r\n34\r\n",
         "out.dat",
         "c,1,2\r\n",
         {"-n", "2"},
         "limit",
         0,
         2,
         2,
         0},
        {"the input ends at its end at -n",
         "12\r\n",
         "out.dat",
         "c,1,2\r\n",
         {"-n", "1"},
         "completed",
         0,
         1,
         1,
         0},
        {"NUL-led record",
         "12\r\n"s + '\0' + "B\r\n34\r\n",
         "out.dat",
         "c,1,2\r\n",
         {},
         "end-mark",
         0,
         1,
         1,
         0},
        {"fixed CR LF record",
         "1234\r\n56",
         "out.dat",
         "c,1,1\r\n",
         {"-b", "2"},
         "end-mark",
         0,
         2,
         2,
         0},
        {"data error", "12\r\nAB\r\n34\r\n", "out.dat", "n,1,2\r\n", {}, "data-error", 2, 2, 1, 0},
        {"data errors counted with -X",
         "12\r\nAB\r\n34\r\n",
         "out.dat",
         "n,1,2\r\n",
         {"-X"},
         "completed",
         0,
         3,
         2,
         1},
        // The counts of a failed write are those of the records the output
        // holds: none.
        {"write failure", "12\r\n", "/dev/full", "c,1,2\r\n", {}, "write-error", 2, 0, 0, 0},
        {"control-file error", "12\r\n", "out.dat", "x,1,2\r\n", {}, "control-error", 2, 0, 0, 0},
        {"input missing", "", "out.dat", "c,1,2\r\n", {}, "open-error", 2, 0, 0, 0},
        {"-n with parts",
         "12\r\n",
         "out.dat",
         "c,1,2\r\n",
         {"-n", "1", "--part=1/2"},
         "usage-error",
         2,
         0,
         0,
         0},
    };
    // Each case has a directory of its own, so run.json can't be left over from the case before.
    for (const Case& c : cases) {
        TempDir dir;
        // This case is known by its label alone: if the text changes in one place only, an empty
        // in.dat is created and the open no longer fails.
        if (std::string(c.what) != "input missing") dir.write("in.dat", c.input);
        std::vector<std::string> args = c.options;
        // The name out.dat in the table stands for a file in this case's directory, which isn't
        // known until now. Other names, such as /dev/full, go into the control file as they are.
        args.insert(args.end(),
                    {"-s", "--summary=" + dir.file("run.json"),
                     writeJob(dir, dir.file("in.dat"),
                              c.output == "out.dat" ? dir.file("out.dat") : c.output, c.fields)});
        RunResult r = runKorvanex(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out;
        const std::string text = readFile(dir.file("run.json"));
        // The first line end must also be the last byte, which proves there is exactly one line.
        // For an empty text ends_with is false and size() - 1 is not reached. The assertion ends
        // the test here because parse would throw on a broken text.
        ASSERT_TRUE(text.ends_with("}\n") && text.find('\n') == text.size() - 1)
            << c.what << ": one line: " << text;
        // The object isn't const, so looking up a key that is absent yields null and shows up
        // below as a failed comparison.
        nlohmann::json s = nlohmann::json::parse(text);
        EXPECT_EQ(s["ending"], c.ending) << c.what;
        EXPECT_EQ(s["exit_code"], c.exitCode) << c.what;
        EXPECT_EQ(s["input"], c.in) << c.what;
        EXPECT_EQ(s["output"], c.out) << c.what;
        EXPECT_EQ(s["bad"], c.bad) << c.what;
        // The time differs from run to run, so only its type can be checked.
        EXPECT_TRUE(s["elapsed_ms"].is_number_integer()) << c.what;
        // Holds for the case with --part=1/2 and also for runs without that option, which count as
        // part 1.
        EXPECT_EQ(s["part"], 1) << c.what;
    }
}

TEST(Summary, TheRangeIsTheWholeFileOrThePart) {
    TempDir dir;
    dir.write("in.dat", "AAAA\r\nBBBB\r\nCCCC\r\nDDDD\r\n"); // 24 bytes
    const std::string ctl = writeJob(dir, dir.file("in.dat"), dir.file("out.dat"), "c,1,1\r\n");
    // The five values are part, parts, range_start, range_end and input, in the order of the
    // checks below. A line belongs to the share that holds its first byte: share [0,8) holds the
    // starts 0 and 6, so part 1 runs on to byte 12 with 2 records, and [8,16) holds only 12. The
    // parts thus join without gap or overlap, and 2 + 1 + 1 makes the 4 records of the whole.
    const std::pair<const char*, std::vector<long>> cases[] = {
        {"", {1, 1, 0, 24, 4}},
        {"--part=1/1", {1, 1, 0, 24, 4}},
        // Shares of 8 bytes: [0,8) [8,16) [16,24); the lines begin at 0, 6, 12, 18.
        {"--part=1/3", {1, 3, 0, 12, 2}},
        {"--part=2/3", {2, 3, 12, 18, 1}},
        {"--part=3/3", {3, 3, 18, 24, 1}},
    };
    for (const auto& [part, expected] : cases) {
        std::vector<std::string> args = {"-s", "--summary=" + dir.file("run.json"), ctl};
        // The empty string means no option; it must not be passed on as an empty argument.
        if (*part) args.insert(args.begin(), part);
        RunResult r = runKorvanex(args);
        ASSERT_EQ(r.exitCode, 0) << part << r.out << r.err;
        nlohmann::json s = nlohmann::json::parse(readFile(dir.file("run.json")));
        EXPECT_EQ(s["part"], expected[0]) << part;
        EXPECT_EQ(s["parts"], expected[1]) << part;
        EXPECT_EQ(s["range_start"], expected[2]) << part;
        EXPECT_EQ(s["range_end"], expected[3]) << part;
        EXPECT_EQ(s["input"], expected[4]) << part;
    }
}

TEST(Summary, CtrlCAtThePromptAndHelpLeaveASummaryToo) {
    TempDir dir;
    // No control file is named, so the program asks for one. Standard input has to stay open, or
    // the prompt would meet the end of input before the interrupt comes after 300 ms.
    RunOptions waitAtPrompt;
    waitAtPrompt.keepStdinOpen = true;
    waitAtPrompt.interruptAfterMs = 300;
    RunResult r = runKorvanex({"-s", "--summary=-"}, waitAtPrompt);
    EXPECT_EQ(r.exitCode, 1);
    // With --summary=- the line goes to standard error, and parsing all of r.err also proves that
    // nothing else was written there.
    nlohmann::json s = nlohmann::json::parse(r.err);
    EXPECT_EQ(s["ending"], "break");
    EXPECT_EQ(s["exit_code"], 1);
    // Null is kept apart from 0, which is a real start of a range.
    EXPECT_TRUE(s["range_start"].is_null()) << "no input was opened";

    r = runKorvanex({"--summary=-", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(r.err)["ending"], "help");
}

TEST(Summary, AClockThatFailsIsNamedAndTheTimeIsNull) {
    TempDir dir;
    dir.write("in.dat", "12\r\nAB\r\n34\r\n");
    const std::string ctl = writeJob(dir, dir.file("in.dat"), dir.file("out.dat"), "c,1,2\r\n");
    // AddressSanitizer stops a program at its start when another library is loaded ahead of its
    // runtime, as LD_PRELOAD does here; this setting turns that check off. Options already in the
    // environment are added after a colon, so they stay in force.
    std::string asan = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
    // The variables are set through env, so they reach only this run and not the test program
    // itself. The library's name is a string literal joined to "LD_PRELOAD=" by the preprocessor's
    // macro, so the macro must expand to a quoted string.
    RunResult r = runProgram({"/usr/bin/env", "LD_PRELOAD=" CLOCK_FAILS_LIBRARY,
                              "ASAN_OPTIONS=" + asan, "KORVANEX_THREADS=1", korvanexPath(), "-s",
                              "--summary=" + dir.file("run.json"), ctl});
    EXPECT_EQ(r.exitCode, 3);
    nlohmann::json s = nlohmann::json::parse(readFile(dir.file("run.json")));
    EXPECT_EQ(s["ending"], "clock");
    EXPECT_EQ(s["exit_code"], 3);
    // The failing clock costs only the time: the counts are still those of all three records.
    EXPECT_EQ(s["input"], 3);
    EXPECT_TRUE(s["elapsed_ms"].is_null());
}

TEST(Summary, AFileThatCannotBeCreatedIsRefusedBeforeTheRun) {
    TempDir dir;
    dir.write("in.dat", "12\r\n");
    const std::string ctl = writeJob(dir, dir.file("in.dat"), dir.file("out.dat"), "c,1,2\r\n");
    // The directory "no" is never made, so creating the file fails.
    RunResult r = runKorvanex({"-s", "--summary=" + dir.file("no/run.json"), ctl});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, " Failed to open SUMMARY FILE " + dir.file("no/run.json") +
                         ": No such file or directory\n");
    EXPECT_FALSE(fileExists(dir.file("out.dat"))) << "the run did not start";
    EXPECT_EQ(runKorvanex({"-s", "--summary=", ctl}).exitCode, 2);
}

TEST(Summary, AFileOfTheRunIsNeverOverwritten) {
    TempDir dir;
    const std::string input = "12\r\n34\r\n";
    dir.write("in.dat", input);
    const std::string ctl = writeJob(dir, dir.file("in.dat"), dir.file("out.dat"), "c,1,2\r\n");
    const std::string control = readFile(ctl);
    // Here out.dat does not exist yet, so its name is refused even though there is no file to
    // lose.
    for (const std::string& name : {dir.file("in.dat"), ctl, dir.file("out.dat")}) {
        RunResult r = runKorvanex({"-s", "--summary=" + name, ctl});
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_EQ(r.err,
                  "korvanex: the summary file can not be the control, input or output file\n")
            << name;
        EXPECT_EQ(readFile(dir.file("in.dat")), input) << name;
        EXPECT_EQ(readFile(ctl), control) << name;
    }
    // Another spelling of the input, and an input that the control file names
    // but that cannot be set up: still refused, the input kept.
    RunResult r = runKorvanex({"-s", "--summary=" + dir.path + "/./in.dat", ctl});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(readFile(dir.file("in.dat")), input);
    // This writes job.ctl anew, so ctl and selfCtl now name the same file, and the checks against
    // the old control text must come before it.
    const std::string selfCtl = writeJob(dir, dir.file("in.dat"), dir.file("in.dat"), "c,1,2\r\n");
    r = runKorvanex({"-s", "--summary=" + dir.file("in.dat"), selfCtl});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(readFile(dir.file("in.dat")), input);
}

// A run that is refused, or whose input fails to open, leaves every file
// that exists as it was: the output and the reject file are emptied only
// once nothing can refuse the run, and a summary that is one of the run's
// files (named, or open) is never written.
TEST(Summary, ARefusedRunEmptiesAndOverwritesNothing) {
    TempDir dir;
    const std::string input = "12\r\n34\r\n", oldOutput = "old output\r\n", oldReject = "old\r\n";
    dir.write("in.dat", input);
    const std::string ctl = writeJob(dir, dir.file("in.dat"), dir.file("out.dat"), "c,1,2\r\n");
    // Written under its own name and not with writeJob, which would replace the job.ctl that the
    // other cases use.
    const std::string missingCtl = dir.write(
        "missing.ctl", dir.file("missing.dat") + "\r\n" + dir.file("out.dat") + "\r\nc,1,2\r\n");
    const std::string control = readFile(ctl);
    const std::string clash =
        "korvanex: the summary file can not be the control, input or output file\n";
    const std::string rejectClash =
        "korvanex: the reject file can not be the control, input or output file\n";
    const struct {
        std::vector<std::string> args;
        std::string err; // "" where other messages come first
    } cases[] = {
        {{"--summary=" + dir.file("out.dat"), missingCtl}, clash},
        {{"--summary=" + dir.file("in.dat"), ctl}, clash},
        {{"--summary=" + dir.file("out.dat"), ctl}, clash},
        {{"--summary=" + ctl, ctl}, clash},
        {{"--summary=" + dir.file("out.dat"), "--reject=" + dir.file("rej.dat"), ctl}, clash},
        {{"--summary=" + dir.file("rej.dat"), "--reject=" + dir.file("rej.dat"), ctl},
         "korvanex: the summary file can not be the reject file\n"},
        {{"--reject=" + dir.file("in.dat"), ctl}, ""},
        {{"--reject=" + dir.file("out.dat"), ctl}, ""},
        {{"--reject=" + ctl, ctl}, ""},
        {{"--summary", ctl},
         "korvanex: option --summary takes its value only in the form --summary=FILE\n"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        // Both files are put back for each case, so a file emptied by one case can't hide or cause
        // a failure in the next.
        dir.write("out.dat", oldOutput);
        dir.write("rej.dat", oldReject);
        std::vector<std::string> args = {"-s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = runKorvanex(args);
        EXPECT_EQ(r.exitCode, 2);
        if (!c.err.empty()) {
            // Only the end of standard error is compared, so other lines may come before the
            // message. The smaller of the two sizes keeps the subtraction from going below zero:
            // with 10 bytes printed and 70 expected, it starts at 0 and compares all 10, which
            // fails as it should.
            EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err)
                << r.err;
        } else {
            // A clash of the reject file is reported on standard output, unlike the summary's own
            // refusals, which are looked for on standard error above.
            EXPECT_NE(r.out.find(rejectClash), std::string::npos) << r.out << r.err;
        }
        EXPECT_EQ(readFile(dir.file("out.dat")), oldOutput);
        EXPECT_EQ(readFile(dir.file("rej.dat")), oldReject);
        EXPECT_EQ(readFile(dir.file("in.dat")), input);
        EXPECT_EQ(readFile(ctl), control);
    }
}

// A summary that cannot be written is a write error: exit 2, and -k keeps
// the input.
TEST(Summary, ASummaryThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    const std::string input = "12\r\n34\r\n";
    const std::string ctl = writeJob(dir, dir.file("in.dat"), dir.file("out.dat"), "c,1,2\r\n");
    for (bool deleteInput : {false, true}) {
        // Written again on each turn, so the run with -k starts with its input in place whatever
        // the first run did.
        dir.write("in.dat", input);
        // The device /dev/full can be opened but fails each write for lack of space, so the run
        // gets past the check at its start and fails only when the summary is written.
        std::vector<std::string> args = {"-s", "--summary=/dev/full", ctl};
        if (deleteInput) args.insert(args.begin(), "-k");
        RunResult r = runKorvanex(args);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_EQ(r.err, " Failed to write SUMMARY FILE /dev/full: No space left on device\n");
        // The output is complete by then and stays, although the exit code is 2.
        EXPECT_EQ(readFile(dir.file("out.dat")), "12\r\n34\r\n");
        EXPECT_EQ(readFile(dir.file("in.dat")), input) << "-k kept the input";
    }
    // The version line too.
    RunResult r = runKorvanex({"--summary=/dev/full", "--version"});
    EXPECT_EQ(r.exitCode, 2);
    // The version text is still printed; only the exit code tells that the summary was lost.
    EXPECT_NE(r.out, "");
}

} // namespace
