// The run summary: the JSON line, read back by a JSON parser, and its file.

#include "driver/summary.h"
#include "run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>

namespace {

TEST(SummaryLine, OneLineWithEveryKeyInOrder) {
    RunSummary s;
    s.ending = RunEnding::dataError;
    s.exitCode = 2;
    s.counters.inputCount = 12;
    s.counters.outputCount = 6;
    // More than 32 bits can hold (4294967295 at most), so a counter narrowed on its way into the
    // line would show. The failed offset of 6000000000 below does the same for its field.
    s.counters.badCount = UINT64_C(5000000000);
    s.elapsedMs = 1234;
    s.part = 3;
    s.parts = 8;
    s.rangeStart = 100;
    s.rangeEnd = 200;
    s.counters.skippedCount = 3;
    s.counters.rejectedCount = 4;
    // The whole text is compared, because a parser would accept the keys in another order. The
    // three failed_ values are not set yet and must appear as null rather than be left out.
    EXPECT_EQ(summaryLine(s),
              "{\"ending\":\"data-error\",\"exit_code\":2,\"input\":12,\"output\":6,"
              "\"bad\":5000000000,\"elapsed_ms\":1234,\"part\":3,\"parts\":8,"
              "\"range_start\":100,\"range_end\":200,\"skipped\":3,\"rejected\":4,"
              "\"failed_record\":null,\"failed_offset\":null,\"failed_field\":null}\n");
    s.failedRecord = 7;
    s.failedOffset = UINT64_C(6000000000);
    s.failedField = 4;
    // The closing brace and newline are part of the searched text, which shows that these keys
    // stay last.
    EXPECT_NE(summaryLine(s).find(
                  ",\"failed_record\":7,\"failed_offset\":6000000000,\"failed_field\":4}\n"),
              std::string::npos);
}

TEST(SummaryLine, UnknownValuesAreNull) {
    RunSummary s;
    s.ending = RunEnding::clock;
    s.exitCode = 3;
    // parse throws on anything that is not valid JSON, and that fails the test as well.
    nlohmann::json line = nlohmann::json::parse(summaryLine(s));
    EXPECT_TRUE(line["elapsed_ms"].is_null());
    EXPECT_TRUE(line["range_start"].is_null());
    EXPECT_TRUE(line["range_end"].is_null());
    EXPECT_EQ(line["ending"], "clock");
    // A run that was not divided counts as part 1 of 1, so these two are numbers even when nothing
    // set them.
    EXPECT_EQ(line["part"], 1);
    EXPECT_EQ(line["parts"], 1);
}

TEST(SummaryLine, EveryEndingHasAWordOfItsOwn) {
    // The list is kept by hand: an ending added to RunEnding is tested only once it has a row
    // here.
    const std::pair<RunEnding, const char*> words[] = {
        {RunEnding::completed, "completed"},
        {RunEnding::limit, "limit"},
        {RunEnding::endMark, "end-mark"},
        {RunEnding::dataError, "data-error"},
        {RunEnding::breakPressed, "break"},
        {RunEnding::noMemory, "no-memory"},
        {RunEnding::readError, "read-error"},
        {RunEnding::writeError, "write-error"},
        {RunEnding::clock, "clock"},
        {RunEnding::usageError, "usage-error"},
        {RunEnding::controlError, "control-error"},
        {RunEnding::openError, "open-error"},
        {RunEnding::help, "help"},
        {RunEnding::inputChanged, "input-changed"},
    };
    std::set<std::string> seen;
    for (auto [ending, word] : words) {
        EXPECT_STREQ(endingWord(ending), word);
        seen.insert(word);
    }
    // The set drops duplicates, so two endings that shared a word would make it smaller than the
    // list.
    EXPECT_EQ(seen.size(), std::size(words));
}

TEST(SummaryFileTest, WrittenOnceToItsFile) {
    TempDir dir;
    SummaryFile file{dir.file("run.json")};
    ASSERT_TRUE(openSummary(file));
    EXPECT_TRUE(fileExists(dir.file("run.json"))) << "created when opened, before the run";
    RunSummary s;
    s.counters.inputCount = 7;
    EXPECT_TRUE(writeSummary(file, s));
    EXPECT_EQ(readFile(dir.file("run.json")), summaryLine(s));
    // The count is changed so that a second write would be visible. The file must still say 7, and
    // an added second line would make the parse below throw.
    s.counters.inputCount = 8;
    EXPECT_TRUE(writeSummary(file, s)) << "a second ending writes nothing more";
    EXPECT_EQ(nlohmann::json::parse(readFile(dir.file("run.json")))["input"], 7);
}

// Both calls report success without a name, so a caller can make them whether or not a summary was
// asked for.
TEST(SummaryFileTest, NoNameNoFile) {
    SummaryFile file;
    EXPECT_TRUE(openSummary(file));
    EXPECT_TRUE(writeSummary(file, RunSummary{}));
    EXPECT_EQ(file.fd, -1);
}

// Runs `body` with standard error going to a file, and gives what it wrote.
template <typename Body> std::string standardErrorOf(const TempDir& dir, Body body) {
    const std::string name = dir.file("stderr");
    // Keeps a second descriptor for the real standard error, which the first dup2 replaces and the
    // last one puts back.
    int saved = dup(STDERR_FILENO);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    // Descriptor 2 now refers to the file by itself, so this one is no longer needed.
    close(fd);
    body();
    dup2(saved, STDERR_FILENO);
    close(saved);
    return readFile(name);
}

TEST(SummaryFileTest, DashIsStandardError) {
    TempDir dir;
    RunSummary s;
    std::string err = standardErrorOf(dir, [&] {
        SummaryFile file{"-"};
        // There is no openSummary call before this one: writeSummary by itself has to find
        // standard error behind the "-".
        EXPECT_TRUE(writeSummary(file, s));
    });
    EXPECT_EQ(err, summaryLine(s));
    EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1) << "standard error stays open";
}

TEST(SummaryFileTest, FailuresAreReportedWithTheReason) {
    TempDir dir;
    std::string err = standardErrorOf(dir, [&] {
        SummaryFile missing{dir.file("no/such/dir/run.json")};
        EXPECT_FALSE(openSummary(missing));
        // On Linux /dev/full can be opened, but each write to it fails with ENOSPC. That reaches
        // the write error without filling a disk.
        SummaryFile full{"/dev/full"};
        EXPECT_FALSE(writeSummary(full, RunSummary{}));
    });
    // One line for each failure in the order of the calls, with the path and the system's reason.
    EXPECT_EQ(err, " Failed to open SUMMARY FILE " + dir.file("no/such/dir/run.json") +
                       ": No such file or directory\n"
                       " Failed to write SUMMARY FILE /dev/full: No space left on device\n");
}

} // namespace
