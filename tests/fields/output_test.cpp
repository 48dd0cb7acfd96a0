// Output records: cleaning by type letter, fixed and delimited forms, the
// trailing comma, CR LF, the output count, the checked writes, the room a
// record is assembled in and the engine's errors as the driver says them.

#include "console/console.h"
#include "engine_testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using std::string_literals::operator""s;

namespace {

// Start columns count from 1, so the three fields cover bytes 1-10, 11-16 and 17-18 of an 18-byte
// record. Both conditions must hold for a record to be written: the amount above 100 and the last
// two bytes equal to NY.
const std::vector<Line> customerLines = {
    {"C", 1, 10}, {"N", 11, 6, ">", "100"}, {"u", 17, 2, "=", "NY"}};

struct FormCase {
    std::string options;
    std::string bytes;
};

TEST(OutputForms, CustomerRecordInEveryForm) {
    // The letters act independently: d puts strings in quotes and a comma after each field, a
    // keeps the comma after the last field, and A leaves out CR LF. With dA nothing at all
    // separates two records, so the closing quote of one meets the opening quote of the next.
    const FormCase cases[] = {
        {"", "ACME CORP250NY\r\nZETA  INC4100NY\r\n"},
        {"d", "\"ACME CORP\",250,\"NY\"\r\n\"ZETA  INC\",4100,\"NY\"\r\n"},
        {"da", "\"ACME CORP\",250,\"NY\",\r\n\"ZETA  INC\",4100,\"NY\",\r\n"},
        {"dA", "\"ACME CORP\",250,\"NY\"\"ZETA  INC\",4100,\"NY\""},
        {"A", "ACME CORP250NYZETA  INC4100NY"},
        {"daA", "\"ACME CORP\",250,\"NY\",\"ZETA  INC\",4100,\"NY\","},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE("options " + c.options);
        EngineJob job(customerLines, withOptions(c.options));
        // BETA LTD has 75, which is not above 100, so it is passed over without an error: the
        // result stays 0 and two of the three records are counted.
        EXPECT_EQ(job.feedAll({"ACME CORP 000250NY", "BETA LTD  000075NY", "ZETA  INC 004100NY"}),
                  0);
        EXPECT_EQ(job.counters.outputCount, 2u);
        EXPECT_EQ(job.finish(), c.bytes);
    }
}

TEST(OutputForms, OneFieldOfEachType) {
    // A capital letter trims or strips where the small one keeps: c keeps its trailing spaces but
    // C does not, and n keeps -05 while N turns 00042 into 42. F first drops the dollar sign and
    // comma from $0,001.50, giving 0001.50, and then the zeros, giving 1.50.
    const std::vector<Line> lines = {{"c", 1, 4},  {"C", 5, 6},  {"U", 11, 5}, {"l", 16, 3},
                                     {"N", 19, 5}, {"F", 24, 9}, {"f", 33, 6}, {"n", 39, 4}};
    const std::string record = "Ab  "
                               " xY z "
                               " abc "
                               "QrS"
                               "00042"
                               "$0,001.50"
                               "  $7  "
                               " -05";
    // The last field starts at 39 and is 4 long, so it ends at 42. A literal of another length
    // would shift fields or make the record short, and the comparisons below would then mislead.
    ASSERT_EQ(record.size(), 42u);
    const FormCase cases[] = {
        {"", "Ab  xY zABCqrs421.507-05\r\n"},
        {"d", "\"Ab  \",\"xY z\",\"ABC\",\"qrs\",42,1.50,7,-05\r\n"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE("options " + c.options);
        EngineJob job(lines, withOptions(c.options));
        EXPECT_EQ(job.feed(record), 0);
        EXPECT_EQ(job.finish(), c.bytes);
    }
}

struct OutputCase {
    const char* what;
    std::vector<Line> lines;
    std::string options;
    std::vector<std::string> records;
    std::string bytes;
};

TEST(AppendField, EdgesOfTheForms) {
    // A length of 0 means to the end of the record, so a field at 3 in the two-byte AB is empty,
    // not short. An empty string still gets its quotes, an empty number gives nothing. Without a,
    // exactly one comma is dropped at the end: "AB" and an empty number assemble to "AB",, and
    // leave "AB", in the file.
    const OutputCase cases[] = {
        {"no fields: an empty record each", {}, "", {"A", "B", "C"}, "\r\n\r\n\r\n"},
        {"no fields, no CR LF: nothing", {}, "A", {"A", "B", "C"}, ""},
        {"no fields, delimited: no comma to drop", {}, "d", {"A", "B"}, "\r\n\r\n"},
        {"no fields, trailing comma kept", {}, "da", {"A"}, "\r\n"},
        {"empty string and numeric fields",
         {{"c", 3, 0}, {"n", 3, 0}, {"c", 1, 2}},
         "d",
         {"AB"},
         "\"\",,\"AB\"\r\n"},
        {"empty numeric field last", {{"c", 1, 2}, {"n", 3, 0}}, "d", {"AB"}, "\"AB\",\r\n"},
        {"empty numeric field last, comma kept",
         {{"c", 1, 2}, {"n", 3, 0}},
         "da",
         {"AB"},
         "\"AB\",,\r\n"},
        {"quotes and commas are not escaped",
         {{"c", 1, 10}},
         "d",
         {"say \"hi\",x"},
         "\"say \"hi\",x\"\r\n"},
        {"case changes touch the ASCII letters only",
         {{"u", 1, 5}, {"L", 6, 5}, {"u", 11, 17}, {"l", 11, 17}},
         "",
         {"\xE9"
          "a\x81{` \xC9"
          "Z[ @AZ[`az{\xC1\xE1"
          "mIxEd q"},
         "\xE9"
         "A\x81{`\xC9"
         "z[@AZ[`AZ{\xC1\xE1"
         "MIXED Q@az[`az{\xC1\xE1"
         "mixed q\r\n"},
        {"NUL bytes are copied",
         {{"c", 1, 4}, {"n", 5, 3}},
         "",
         {"A\0B\0"s
          "5\0\0"s},
         "A\0B\0"
         "5\0\0\r\n"s},
        {"leading zeros go only at the very start",
         {{"N", 1, 5}, {"F", 6, 5}, {"N", 11, 4}, {"F", 15, 3}},
         "d",
         {"-0012 0.50  000$,0"},
         "-0012,.50,0,0\r\n"},
        {"a field of spaces keeps one space",
         {{"C", 1, 8}, {"L", 9, 16}, {"U", 25, 3}},
         "d",
         {std::string(27, ' ')},
         "\" \",\" \",\" \"\r\n"},
        {"to-the-end field",
         {{"c", 1, 1}, {"U", 2, 0}},
         "d",
         {"x  rest of it  "},
         "\"x\",\"REST OF IT\"\r\n"},
        {"a record that is not selected leaves no trace",
         {{"c", 1, 3, "=", "KEY"}, {"n", 4, 2}},
         "dX",
         {"KEY12", "KEX34", "KEY5", "KEYAB", "KEY78"},
         "\"KEY\",12\r\n\"KEY\",78\r\n"},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        EngineJob job(c.lines, withOptions(c.options));
        // The result is 0 in the last case too, because X lets the run go on after data errors:
        // KEY5 is one byte short and KEYAB is not numeric, so both are dropped, while KEX34 merely
        // fails its condition.
        EXPECT_EQ(job.feedAll(c.records), 0);
        EXPECT_EQ(job.finish(), c.bytes);
    }
}

TEST(FinishOutputRecord, CountsEveryWrittenRecord) {
    EngineJob job({}, withOptions(""));
    EXPECT_EQ(job.feedAll({"A", "B", "C"}), 0);
    // The count is read before the job is finished, so it covers records already taken into the
    // output, whether or not they have reached the file. With no fields there is no condition to
    // fail, and every record counts.
    EXPECT_EQ(job.counters.outputCount, 3u);
}

// Fields and records far beyond one output block and beyond 16-bit sizes are
// written whole.
TEST(AppendField, LongFieldsAndRecordsAreWrittenWhole) {
    // The extra 17 bytes keep the length from being a whole number of blocks, so a partial block
    // remains at the end.
    std::string big(3 * outputBlockSize + 17, 'x');
    // Marker letters among the x bytes make a lost, repeated or swapped stretch visible. Each step
    // of 997 moves the letter on by 9, giving A, J, S, B and so on.
    for (std::size_t i = 0; i < big.size(); i += 997)
        big[i] = static_cast<char>('A' + i % 26);
    // The two fields meet at byte 6 and the second runs to the end, so together they reproduce
    // each record unchanged. The short records around the big one check that the output is still
    // in order before and after it.
    EngineJob job({{"c", 1, 5}, {"c", 6, 0}}, withOptions(""));
    EXPECT_EQ(job.feedAll({"small one", big, "another"}), 0);
    EXPECT_EQ(job.counters.badCount, 0u);
    EXPECT_EQ(job.counters.outputCount, 3u);
    EXPECT_EQ(job.finish(), "small one\r\n" + big + "\r\nanother\r\n");
}

// A record too short for a field is a data error: it is counted and the
// record is not assembled further, so the field is never padded.
TEST(AppendField, LongFixedFieldIsCutWholeOrOnlyCounted) {
    std::string record(70001, 'q');
    // Index 69999 is byte 70000, the last one of the second field, so a field cut one byte short
    // or long shows in the final comparison.
    record[69999] = 'E';
    EngineJob job({{"c", 1, 2}, {"c", 1, 70000}, {"n", 3, 0}}, withOptions("X"));
    EXPECT_EQ(job.feed("AB"), 0);
    EXPECT_EQ(job.counters.badCount, 1u);
    // Just the first field is here. The second needs 70000 bytes and finds 2, and no NUL bytes
    // were added to stand in for the rest.
    EXPECT_EQ(std::string(job.engine.scratch.assembled, job.engine.scratch.assembledLength), "AB");
    EXPECT_EQ(job.feed("AB&"), 0);
    EXPECT_EQ(job.counters.badCount, 3u); // short, and the last field not numeric
    EXPECT_EQ(job.feed(record), 0);
    EXPECT_EQ(job.counters.badCount, 4u); // "q" is not numeric either
    // The numeric check looks at the first byte only, so a 7 followed by many q bytes passes and
    // this record is the only one written.
    record[2] = '7';
    EXPECT_EQ(job.feed(record), 0);
    EXPECT_EQ(job.counters.badCount, 4u);
    EXPECT_EQ(job.finish(), "qq" + record.substr(0, 70000) + record.substr(2) + "\r\n");
}

TEST(OutputFile, FullDeviceIsReportedAtClose) {
    CapturedConsole console;
    // On Linux every write to /dev/full fails with ENOSPC, although opening it works. The single
    // record fits in the buffer, so feeding it succeeds and the failure first appears when the
    // buffer is written out.
    EngineJob job(customerLines, withOptions(""), "/dev/full");
    EXPECT_EQ(job.feed("ACME CORP 000250NY"), 0);
    EXPECT_EQ(job.report(flushAndClose(job.out, job.engine.output)), exitError);
    EXPECT_EQ(console.out, " Failed to write OUTPUT FILE /dev/full\n");
    EXPECT_EQ(console.err, "Unable to write file : No space left on device\n");
    // Reported once; whatever comes later stays silent and keeps failing.
    EXPECT_EQ(job.report(flushOutput(job.out, job.engine.output)), exitError);
    EXPECT_EQ(job.report(flushAndClose(job.out, job.engine.output)), exitError);
    EXPECT_EQ(console.out, " Failed to write OUTPUT FILE /dev/full\n");
}

TEST(OutputFile, FailedBlockWriteStopsTheRunAndTheRecordIsNotCounted) {
    CapturedConsole console;
    EngineJob job({{"c", 1, 0}}, withOptions(""), "/dev/full");
    const std::string record(1000, 'r');
    // Each record takes 1002 bytes in the output, its 1000 bytes and CR LF. This is how many fit
    // in one block before anything has to be written.
    const uint64_t fitting = outputBlockSize / (record.size() + 2);
    uint64_t fed = 0;
    int code = 0;
    // The second condition ends the loop if no failure is ever reported, so the test fails instead
    // of running on.
    while (code == 0 && fed < 2 * fitting) {
        code = job.feed(record);
        ++fed;
    }
    EXPECT_EQ(code, exitError);
    // The first record that no longer fits forces the block out and gets the error. It was fed but
    // not written, so the count below stays one behind.
    EXPECT_EQ(fed, fitting + 1);
    EXPECT_EQ(job.counters.outputCount, fitting);
    EXPECT_EQ(console.out, " Failed to write OUTPUT FILE /dev/full\n");
    // The failure is remembered: a later record gets the same exit code and is not counted either.
    EXPECT_EQ(job.feed(record), exitError);
    EXPECT_EQ(job.counters.outputCount, fitting);
}

TEST(OutputFile, WholeBlocksReachTheFileBeforeClose) {
    EngineJob job({{"c", 1, 0}}, withOptions("A"));
    const std::string record(4096, 'z');
    // One record more than the whole ones that fit in a block, so that the last one makes the full
    // block go out.
    const std::size_t records = outputBlockSize / record.size() + 1;
    for (std::size_t i = 0; i < records; ++i)
        ASSERT_EQ(job.feed(record), 0);
    // One block has gone out; the rest waits in the buffer.
    EXPECT_EQ(readFile(job.outputPath).size(), outputBlockSize);
    // An error that converts to false means no failure. The flush leaves the file open, and the
    // job can still be finished below without writing the same bytes twice.
    EXPECT_FALSE(flushOutput(job.out, job.engine.output));
    EXPECT_EQ(readFile(job.outputPath).size(), records * record.size());
    EXPECT_EQ(job.finish(), std::string(records * record.size(), 'z'));
}

} // namespace

namespace {

// assembleRecord into `space`, the record given with one NUL after it.
FieldCheck assembleInto(EngineJob& job, const std::string& record, OutputSpace& space) {
    ExactRecord exact(record);
    // Calling the assembly directly leaves the job's own output buffer out of it. A record that
    // goes in moves the start of `space` past itself, which the callers use to find its end.
    return assembleRecord(job.engine.scratch, exact.record, job.settings, job.counters, space);
}

} // namespace

TEST(AssembleRecord, TooLittleRoomGivesNoRoomAndTouchesNothing) {
    EngineJob job(customerLines, withOptions("d"));
    const std::string record = "ACME CORP 000250NY";
    const std::string written = "\"ACME CORP\",250,\"NY\"\r\n";
    std::vector<char> bytes(4096, 'x');
    const std::size_t needed = assemblyRoom(job.engine.plan, record.size());
    // The room is an upper bound, not the exact size. The record takes 22 bytes here, so even one
    // byte less than the bound would hold it, and the refusal below comes from the bound.
    ASSERT_GT(needed, written.size());
    // One byte short of the room, for the first record of its length and
    // for the next: nothing is written or counted.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        OutputSpace space{bytes.data(), bytes.data() + needed - 1};
        EXPECT_EQ(assembleInto(job, record, space), FieldCheck::noRoom);
        // The refusal leaves the room needed in the scratch data, so a caller can provide that
        // much and try the same record again.
        EXPECT_EQ(job.engine.scratch.room, needed);
        EXPECT_EQ(space.to, bytes.data());
        EXPECT_EQ(std::string(bytes.data(), 64), std::string(64, 'x'));
        EXPECT_EQ(job.counters.outputCount, 0u);
    }
    // With the room it asked for, the record goes in, and again after it.
    OutputSpace space{bytes.data(), bytes.data() + job.engine.scratch.room};
    EXPECT_EQ(assembleInto(job, record, space), FieldCheck::ok);
    EXPECT_EQ(std::string(bytes.data(), space.to), written);
    // The start has moved past the first record, so the end must move too for the full room to be
    // free again.
    space.end = space.to + needed;
    EXPECT_EQ(assembleInto(job, record, space), FieldCheck::ok);
    EXPECT_EQ(std::string(bytes.data(), space.to), written + written);
    // Two successes after two refusals: a refused attempt adds nothing, so trying again does not
    // count a record twice.
    EXPECT_EQ(job.counters.outputCount, 2u);
}

TEST(AssembleRecord, RoomFollowsTheRecordLength) {
    // A field to the end of the record: the room grows with the length.
    EngineJob job({{"c", 1, 0}}, withOptions("d"));
    std::vector<char> bytes(4096, 'x');
    const std::string shortRecord(10, 's');
    const std::string longRecord(200, 'l');
    const std::size_t shortRoom = assemblyRoom(job.engine.plan, shortRecord.size());
    ASSERT_LT(shortRoom, assemblyRoom(job.engine.plan, longRecord.size()));
    OutputSpace space{bytes.data(), bytes.data() + shortRoom};
    EXPECT_EQ(assembleInto(job, shortRecord, space), FieldCheck::ok);
    // The room of the record before is not the room of a longer one.
    space = {bytes.data(), bytes.data() + shortRoom};
    EXPECT_EQ(assembleInto(job, longRecord, space), FieldCheck::noRoom);
    EXPECT_EQ(job.engine.scratch.room, assemblyRoom(job.engine.plan, longRecord.size()));
    // Only the end needs changing, since the refused attempt left the start where it was. The long
    // record then overwrites the short one.
    space.end = bytes.data() + job.engine.scratch.room;
    EXPECT_EQ(assembleInto(job, longRecord, space), FieldCheck::ok);
    EXPECT_EQ(std::string(bytes.data(), space.to), "\"" + longRecord + "\"\r\n");
    EXPECT_EQ(job.counters.outputCount, 2u);
}

TEST(EngineErrors, SaidWithTheTextsOfTheRun) {
    struct Case {
        EngineError error;
        int code;
        std::string out, err;
    };
    // The system's reason is taken from the number kept in the error, not from errno at the time
    // of reporting. The expected text uses strerror so that it matches the platform's wording. An
    // error without a fault gives 0 and says nothing, while a repeated failure is just as silent
    // but still gives the error code.
    const Case cases[] = {
        {{}, 0, "", ""},
        {{EngineFault::noMemory, ENOMEM},
         exitNoMemory,
         "Not enough memory to allocate OUTPUT Rec\n",
         "Unable to open file : "s + std::strerror(ENOMEM) + "\n"},
        {{EngineFault::writeFailed, ENOSPC},
         exitError,
         " Failed to write OUTPUT FILE out.dat\n",
         "Unable to write file : "s + std::strerror(ENOSPC) + "\n"},
        // Said once, where it first failed.
        {{EngineFault::failedBefore, 0}, exitError, "", ""},
    };
    for (const Case& c : cases) {
        CapturedConsole console;
        EXPECT_EQ(reportEngineError(c.error, "out.dat"), c.code);
        EXPECT_EQ(console.out, c.out);
        EXPECT_EQ(console.err, c.err);
    }
}
