// examples/parallel-extract under GNU parallel: a job of some 40 MB in 8
// parts gives the whole run's output file and totals, and a job that stops
// at a data error in a middle part gives the whole run's output, counts and
// exit code.

#include "run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// KORVANEX_SOURCE_DIR has to be defined as a string when the test is built; the script is run from
// the source tree.
const std::string script = std::string(KORVANEX_SOURCE_DIR) + "/examples/parallel-extract";

// 400,000 CR LF records of 100 bytes: a name, a number, a code, an amount.
std::string bigInput() {
    std::string file;
    file.reserve(400000 * 100);
    char line[128];
    // The fixed start value gives the same file on every run. The multiplication wraps modulo
    // 2^64, which is well defined for an unsigned type.
    uint64_t state = 12345;
    for (int i = 0; i < 400000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the upper 31 bits, as the low bits of such a generator repeat after short periods.
        const unsigned r = static_cast<unsigned>(state >> 33);
        // The widths are fixed because the control file picks fields by position: name at 1,
        // number at 25, code at 33, amount at 35 with 13 bytes. The remainders keep each number
        // within its width.
        std::snprintf(line, sizeof line, "%-24s%08u%-2s$%9u.%02u%-50s\r\n",
                      (r & 1) ? "  Harbor Light Marine" : "Blue Ridge Feed", r % 100000000,
                      (r & 2) ? "ny" : "TX", r % 1000000, r % 100, "filler");
        file += line;
    }
    return file;
}

struct Totals {
    nlohmann::json line;
    int exitCode;
};

Totals runScript(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/bash", script, "-x", korvanexPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    // Generous, as one call covers all the parts and the merge.
    options.timeoutMs = 120000;
    RunResult r = runProgram(argv, options);
    EXPECT_EQ(r.signal, 0);
    // With -t the totals go to a file and standard output may be empty. Parsing an empty string
    // would throw, so an empty object takes its place.
    Totals totals{nlohmann::json::parse(r.out.empty() ? "{}" : r.out), r.exitCode};
    return totals;
}

// The reference for the merge: one korvanex run over the same control file, with --output sending
// its records elsewhere so that the merged file is not overwritten.
nlohmann::json wholeRun(const TempDir& dir, const std::vector<std::string>& options,
                        const std::string& ctl, const std::string& output) {
    std::vector<std::string> args = options;
    args.insert(args.end(),
                {"-s", "--output=" + output, "--summary=" + dir.file("whole.json"), ctl});
    // The exit code is not checked here because one caller expects a data error; expectSameTotals
    // compares it through the summary's exit_code.
    runKorvanex(args);
    return nlohmann::json::parse(readFile(dir.file("whole.json")));
}

void expectSameTotals(const nlohmann::json& totals, const nlohmann::json& whole) {
    for (const char* key : {"ending", "exit_code", "input", "output", "bad"})
        EXPECT_EQ(totals[key], whole[key]) << key;
}

TEST(ParallelExtract, EightPartsGiveTheWholeRun) {
    if (access("/usr/bin/parallel", X_OK) != 0) GTEST_SKIP() << "GNU parallel is not installed";
    TempDir dir;
    dir.write("in.dat", bigInput());
    const std::string ctl = dir.write(
        "job.ctl", dir.file("in.dat") + "\r\n" + dir.file("merged.csv") +
                       "\r\nC,1,24\r\nN,25,8,>,50000000\r\nU,33,2\r\nn,25,8\r\nF,35,13\r\n");
    const nlohmann::json whole = wholeRun(dir, {"-d"}, ctl, dir.file("whole.csv"));
    ASSERT_EQ(whole["ending"], "completed");
    // About half of the 400,000 numbers exceed 50000000. This guards against a comparison of two
    // nearly empty outputs.
    ASSERT_GT(whole["output"], 100000);

    // The local host through parallel's host list, and the output named by
    // the control file.
    Totals totals = runScript({"-p", "8", "-S", ":", "--", "-d", ctl});
    EXPECT_EQ(totals.exitCode, 0);
    expectSameTotals(totals.line, whole);
    EXPECT_EQ(totals.line["parts"], 8);
    EXPECT_EQ(totals.line["merged_parts"], 8);
    // A plain comparison, since EXPECT_EQ would print both files, many megabytes, on a mismatch.
    EXPECT_TRUE(readFile(dir.file("merged.csv")) == readFile(dir.file("whole.csv")))
        << "the merged output differs from the whole run's";
}

TEST(ParallelExtract, ADataErrorInAMiddlePartEndsTheMerge) {
    if (access("/usr/bin/parallel", X_OK) != 0) GTEST_SKIP() << "GNU parallel is not installed";
    TempDir dir;
    std::string input;
    // Each record is 7 bytes, 280 in all, so a sixth is about 46.7 bytes. Record 23 fills bytes
    // 161 to 167, inside the fourth share, which runs from 140 to about 186.7. Its XX is not
    // numeric and fails the n field.
    for (int i = 0; i < 40; ++i)
        input += (i == 23 ? std::string("XX") : std::to_string(10 + i)) + "ABC\r\n";
    dir.write("in.dat", input);
    const std::string ctl =
        dir.write("job.ctl", dir.file("in.dat") + "\r\nunused\r\nn,1,2\r\nc,3,3\r\n");
    const nlohmann::json whole = wholeRun(dir, {"-d"}, ctl, dir.file("whole.csv"));
    // Without this ending the comparison below would not test a merge that stops early.
    ASSERT_EQ(whole["ending"], "data-error");

    Totals totals = runScript({"-p", "6", "-j", "2", "-o", dir.file("merged.csv"), "-t",
                               dir.file("totals.json"), "--", "-d", ctl});
    EXPECT_EQ(totals.exitCode, 2);
    nlohmann::json line = nlohmann::json::parse(readFile(dir.file("totals.json")));
    expectSameTotals(line, whole);
    // Parts one to three complete and the fourth counts as merged too, because the records before
    // its error belong to the output.
    EXPECT_EQ(line["merged_parts"], 4) << "the error lies in the fourth of six parts";
    EXPECT_EQ(readFile(dir.file("merged.csv")), readFile(dir.file("whole.csv")));
}

TEST(ParallelExtract, OptionsThatThePartsCannotTakeAreRefused) {
    TempDir dir;
    const std::string ctl = dir.write("job.ctl", "in.dat\r\nout.dat\r\nc,1,1\r\n");
    // These stand after --, among the options meant for korvanex, and the script must turn them
    // down with code 2. A part count of 0 is refused the same way.
    for (const char* option : {"--part=1/2", "--output=x", "--summary=-"}) {
        Totals totals = runScript({"-p", "2", "--", option, ctl});
        EXPECT_EQ(totals.exitCode, 2) << option;
    }
    EXPECT_EQ(runScript({"-p", "0", "--", ctl}).exitCode, 2);
    EXPECT_FALSE(fileExists(dir.file("out.dat")));
}

} // namespace

// Without -x the script runs the program beside it (as installed, where it
// is korvanex-parallel), else the one in the build folder beside its own
// folder, else korvanex on the PATH, in that order: a stand-in that only
// exits 7 (its parts leave no summary, and the merge fails) is found where it
// comes first, and passed over where it does not.
TEST(ParallelExtract, FindsTheProgramBesideItselfThenInBuildThenOnThePath) {
    if (access("/usr/bin/parallel", X_OK) != 0) GTEST_SKIP() << "GNU parallel is not installed";
    const std::string standIn = "#!/bin/sh\nexit 7\n";
    const struct {
        const char* what;
        const char* script; // where the script is copied
        const char* real;   // where the real program is linked ("" none)
        const char* fake;   // where the stand-in goes ("" none)
        int exitCode;
    } cases[] = {
        {"installed, beside it", "bin/korvanex-parallel", "bin/korvanex", "path/korvanex", 0},
        {"in the build folder", "examples/parallel-extract", "build/korvanex", "path/korvanex", 0},
        {"beside it before the build folder", "examples/parallel-extract", "build/korvanex",
         "examples/korvanex", 2},
        {"on the PATH", "examples/parallel-extract", "path/korvanex", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        commandOutput("mkdir -p " + shellQuoted(dir.path) + "/bin " + shellQuoted(dir.path) +
                      "/examples " + shellQuoted(dir.path) + "/build " + shellQuoted(dir.path) +
                      "/path");
        commandOutput("cp " + shellQuoted(script) + " " + shellQuoted(dir.file(c.script)));
        if (*c.real) {
            ASSERT_EQ(symlink(korvanexPath().c_str(), dir.file(c.real).c_str()), 0);
        }
        if (*c.fake) {
            dir.write(c.fake, standIn);
            chmod(dir.file(c.fake).c_str(), 0755);
        }
        dir.write("in.dat", "AB1\r\nCD2\r\nEF3\r\n");
        const std::string ctl = dir.write("job.ctl", "in.dat\r\nout.dat\r\nc,1,3\r\n");
        RunOptions options;
        options.cwd = dir.path;
        RunResult r = runProgram({"/usr/bin/env", "-u", "KORVANEX",
                                  "PATH=" + dir.file("path") + ":/usr/bin:/bin", "/bin/bash",
                                  dir.file(c.script), "-p", "2", "--", ctl},
                                 options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (c.exitCode == 0)
            EXPECT_EQ(readFile(dir.file("out.dat")), "AB1\r\nCD2\r\nEF3\r\n");
        else
            EXPECT_NE(r.err.find("left no summary"), std::string::npos) << r.err;
    }
}
