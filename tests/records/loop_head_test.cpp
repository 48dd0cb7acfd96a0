// The head of the record loop: end of input, the -n limit and the input count.

#include "records_testing.h"

#include <gtest/gtest.h>

namespace {

struct LoopRun {
    std::vector<std::string> processed;
    LoopHead last = LoopHead::process;
    uint64_t inputCount = 0;
    uint64_t consumed = 0; // where the reader stood when the loop ended
};

LoopRun runLoop(const std::string& input, RunSettings settings,
                std::size_t bufferLimit = SIZE_MAX) {
    TempDir dir;
    std::string path = dir.write("input", input);
    int fd = ::open(path.c_str(), O_RDONLY);
    RecordReader reader;
    reader.bufferLimit = bufferLimit;
    Framing framing = settings.crlfInput ? Framing::crlf : Framing::fixedLength;
    LoopRun run;
    if (fd < 0 || !openReader(reader, -1, framing, settings.ebcdicInput != 0,
                              static_cast<std::size_t>(settings.recordLength), 16)) {
        run.last = LoopHead::noMemory;
        if (fd >= 0) ::close(fd);
        return run;
    }
    reader.fd = fd; // set after the buffer is sized, as the program does
    RunCounters counters;
    Record record;
    for (int guard = 0; guard < 1000; ++guard) {
        run.last = nextInputRecord(reader, settings, counters, record);
        if (run.last != LoopHead::process) break;
        run.processed.emplace_back(reinterpret_cast<const char*>(record.data), record.length);
    }
    run.inputCount = counters.inputCount;
    run.consumed = reader.consumed;
    ::close(fd);
    return run;
}

const std::string fiveRecords = "R1\r\nR2\r\nR3\r\nR4\r\nR5\r\n";

TEST(LoopHead, LimitTwoProcessesTwoAndReadsTheThird) {
    RunSettings settings;
    settings.recordLimitOn = 1;
    settings.recordLimit = 2;
    LoopRun run = runLoop(fiveRecords, settings);
    EXPECT_EQ(run.processed, (std::vector<std::string>{"R1", "R2"}));
    EXPECT_EQ(run.last, LoopHead::end);
    EXPECT_EQ(run.inputCount, 2u);
    EXPECT_EQ(run.consumed, 12u); // the third record was read
}

TEST(LoopHead, LimitZeroReadsOneAndProcessesNone) {
    RunSettings settings;
    settings.recordLimitOn = 1;
    settings.recordLimit = 0;
    LoopRun run = runLoop(fiveRecords, settings);
    EXPECT_TRUE(run.processed.empty());
    EXPECT_EQ(run.inputCount, 0u);
    EXPECT_EQ(run.consumed, 4u);
}

TEST(LoopHead, WithoutLimitEveryRecordIsCounted) {
    RunSettings settings;
    settings.recordLimit = 2; // ignored while the limit is off
    LoopRun run = runLoop(fiveRecords + "R6", settings);
    EXPECT_EQ(run.processed.size(), 6u);
    EXPECT_EQ(run.processed.back(), "R6");
    EXPECT_EQ(run.inputCount, 6u);
    EXPECT_EQ(run.last, LoopHead::end);
}

TEST(LoopHead, LimitAboveTheRecordCountEndsAtTheEnd) {
    RunSettings settings;
    settings.recordLimitOn = 1;
    settings.recordLimit = 40000; // beyond any 16-bit count
    LoopRun run = runLoop(fiveRecords, settings);
    EXPECT_EQ(run.inputCount, 5u);
}

TEST(LoopHead, EmptyFileEndsAtOnce) {
    LoopRun run = runLoop("", RunSettings{});
    EXPECT_TRUE(run.processed.empty());
    EXPECT_EQ(run.last, LoopHead::end);
    EXPECT_EQ(run.inputCount, 0u);
}

TEST(LoopHead, RecordStartingWithNulEndsTheInput) {
    LoopRun run = runLoop(std::string("A\r\n\0Q\r\nB\r\n", 10), RunSettings{});
    EXPECT_EQ(run.processed, (std::vector<std::string>{"A"}));
    EXPECT_EQ(run.inputCount, 1u);
    EXPECT_EQ(run.consumed, 7u); // B is never read
}

TEST(LoopHead, FixedLengthWithTranslation) {
    RunSettings settings;
    settings.crlfInput = 0;
    settings.ebcdicInput = 1;
    settings.recordLength = 3;
    LoopRun run = runLoop("\xC1\xC2\xC3\x40\xF1\xF2\x00\xC1\xC1\xC1\xC1\xC1", settings);
    EXPECT_EQ(run.processed, (std::vector<std::string>{"ABC", " 12"}));
    EXPECT_EQ(run.inputCount, 2u);
}

TEST(LoopHead, BufferThatCannotGrowIsReported) {
    RunSettings settings;
    LoopRun run = runLoop("short\r\n" + std::string(500, 'x') + "\r\n", settings, 100);
    EXPECT_EQ(run.processed, (std::vector<std::string>{"short"}));
    EXPECT_EQ(run.last, LoopHead::noMemory);
    EXPECT_EQ(run.inputCount, 1u);
}

} // namespace
