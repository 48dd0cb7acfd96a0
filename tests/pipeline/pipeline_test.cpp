// The pipeline against the plain way of taking records one by one: with
// blocks of a few bytes, so that small inputs put records across block
// ends, lines longer than a block, a block ending on the last record and a
// record starting with NUL at a block's start, on one lane and on several,
// from a file and from a pipe that delivers its bytes in bursts.

#include "pipeline_testing.h"

#include "console/console.h"
#include "progress/progress.h"
#include "sys/signals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <zlib.h>
#include <zstd.h>

namespace {

// A random input rich in the bytes that framing looks at.
std::string randomInput(std::mt19937& rng, std::size_t length, double density,
                        bool withNul = true) {
    static const unsigned char special[] = {0x0D, 0x0A, 0x0D, 0x0A, 0x1A, 0x25, 0x00};
    std::uniform_real_distribution<double> coin(0, 1);
    std::uniform_int_distribution<int> pick(0, sizeof special - (withNul ? 1 : 2));
    std::uniform_int_distribution<int> letter('A', 'E');
    std::string bytes(length, '\0');
    for (char& b : bytes)
        b = static_cast<char>(coin(rng) < density ? special[pick(rng)] : letter(rng));
    return bytes;
}

// Lines of 0 to 40 letters and digits, CR LF ended, some of them empty.
std::string plainLines(std::mt19937& rng, int count) {
    std::string text;
    std::uniform_int_distribution<int> length(0, 40);
    for (int i = 0; i < count; ++i) {
        int n = length(rng);
        for (int j = 0; j < n; ++j)
            text += static_cast<char>(j % 7 == 3 ? '0' + (i + j) % 10 : 'a' + (i * 3 + j) % 26);
        text += "\r\n";
    }
    return text;
}

std::vector<JobSetup> framings() {
    std::vector<JobSetup> setups;
    for (bool translate : {false, true}) {
        JobSetup crlf;
        crlf.translate = translate;
        setups.push_back(crlf);
        JobSetup lf = crlf;
        lf.rules.framing = Framing::lf;
        setups.push_back(lf);
        for (std::size_t length : {1, 2, 7}) {
            JobSetup fixed;
            fixed.translate = translate;
            fixed.rules.framing = Framing::fixedLength;
            fixed.rules.recordLength = length;
            setups.push_back(fixed);
        }
    }
    return setups;
}

const PipelineSizes shapes[] = {{1, 1, 1}, {3, 1, 1},  {16, 1, 1}, {1, 3, 1},
                                {5, 3, 1}, {16, 8, 1}, {61, 8, 2}, {4096, 4, 1}};

std::string describeSetup(const JobSetup& job, const PipelineSizes& sizes) {
    return std::string(job.rules.framing == Framing::crlf ? "CR LF"
                       : job.rules.framing == Framing::lf ? "LF"
                                                          : "fixed ") +
           (job.rules.framing != Framing::fixedLength ? ""
                                                      : std::to_string(job.rules.recordLength)) +
           (job.translate ? " EBCDIC" : "") + ", block " + std::to_string(sizes.blockSize) +
           ", lanes " + std::to_string(sizes.lanes);
}

void expectSameAsPlain(const std::string& input, const JobSetup& job, const std::string& what) {
    const JobOutcome plain = plainRun(input, job);
    for (const PipelineSizes& sizes : shapes) {
        const JobOutcome piped = pipelineRun(input, job, sizes);
        ASSERT_EQ(piped, plain) << what << ", " << describeSetup(job, sizes);
    }
}

TEST(PipelineAgainstPlain, RandomInputsInEveryFraming) {
    std::mt19937 rng(12);
    for (double density : {0.05, 0.3, 0.8}) {
        for (int round = 0; round < 6; ++round) {
            // NUL bytes end the input early; most rounds go without them.
            const std::string input = randomInput(rng, 20 + round * 70, density, round % 3 == 0);
            for (const JobSetup& job : framings())
                expectSameAsPlain(input, job, "density " + std::to_string(density));
        }
    }
}

TEST(PipelineAgainstPlain, BoundaryCases) {
    const std::string longLine(100, 'L');
    const struct {
        const char* what;
        std::string input;
    } cases[] = {
        {"a record across every block end", "ABCDEFGHIJ\r\nKLMNOPQRSTUV\r\nWX\r\n"},
        {"a line longer than many blocks", "A\r\n" + longLine + "\r\nB\r\n" + longLine},
        {"the input ending on a block's last record", "ABCDEF\r\nGHIJK\r\n"},
        {"a record starting with NUL at a block start",
         std::string("ABCDEFGHIJKLMN\r\n\0BCD\r\nNEVER\r\n", 30)},
        {"empty lines and an LF after one across ends", "AB\r\n\r\n\nCD\r\n\nEF\r\n\r\n\r\n\n\nG"},
        {"final 1A and CR", "ABCDEFGHIJKLMNO\r\nP\r\x1A"},
        {"CR LF alone ends fixed-length input", "ABCDEFGHIJKLMNOP\r\nQRSTU"},
        {"only empty lines", "\r\n\r\n\n\r\n"},
        {"nothing", ""},
    };
    for (const auto& c : cases)
        for (const JobSetup& job : framings())
            expectSameAsPlain(c.input, job, c.what);
}

// The output room a record needs follows its length: a long record after
// short ones, each copied whole by many fields, takes far more than they did
// (and more than the room a block's output starts with).
TEST(PipelineAgainstPlain, OutputRoomFollowsEachRecordsLength) {
    std::string input;
    for (int i = 0; i < 12; ++i)
        input += std::string(i % 3 == 2 ? 900 : 1 + i % 2, static_cast<char>('a' + i)) + "\r\n";
    JobSetup job;
    job.fieldLines.assign(24, "c,1,0");
    expectSameAsPlain(input, job, "short and long records, 24 fields to their ends");
}

TEST(PipelineAgainstPlain, EveryEndingWithCountsAndOutput) {
    std::mt19937 rng(5);
    const std::string lines = plainLines(rng, 300);
    JobSetup job;
    // A numeric field that fails on most records, a condition, and a
    // field past the end of short records.
    job.fieldLines = {"C,1,5", "n,4,1", "c,6,3,>,k", "u,30,8"};
    struct Case {
        const char* what;
        bool countBad;
        int64_t limit; // -1: none
    } cases[] = {
        {"a data error ends the run", false, -1},
        {"data errors counted with -X", true, -1},
        {"-n within the input, data errors counted", true, 137},
        {"-n 0", true, 0},
        {"-n beyond the input", true, 100000},
    };
    for (const Case& c : cases) {
        job.settings.stopOnDataError = c.countBad ? 0 : 1;
        job.settings.recordLimitOn = c.limit >= 0;
        job.settings.recordLimit = c.limit;
        for (int delimited : {0, 1}) {
            job.settings.delimitedOutput = static_cast<int16_t>(delimited);
            expectSameAsPlain(lines, job, c.what);
        }
    }
    // The first record is the one that fails, on every lane count.
    job.settings = RunSettings{};
    job.fieldLines = {"n,1,2"};
    expectSameAsPlain("xx\r\n12\r\n", job, "the first record fails");
}

TEST(PipelineAgainstPlain, LimitTakenWhileLanesRunAhead) {
    // Many blocks in flight when the block holding the -n limit is retired:
    // the lanes ran it with too high a cap, and it is run again.
    std::mt19937 rng(8);
    const std::string lines = plainLines(rng, 3000);
    JobSetup job;
    const auto total = static_cast<int64_t>(plainRun(lines, job).counters.inputCount);
    job.settings.recordLimitOn = 1;
    for (int64_t limit : {int64_t(1), total / 3, total - 1, total}) {
        job.settings.recordLimit = limit;
        const JobOutcome plain = plainRun(lines, job);
        ASSERT_EQ(plain.counters.inputCount, static_cast<uint64_t>(limit));
        for (unsigned lanes : {2u, 8u})
            ASSERT_EQ(pipelineRun(lines, job, {64, lanes, 1}), plain) << limit;
    }
}

TEST(PipelineAgainstPlain, HeadPassedOverWhileLanesRunAhead) {
    // --skip-head over many blocks: the lanes run the blocks after the first
    // with too high a cap on the records to pass over, and those blocks are
    // run again when retired; none may be written ahead before that.  The
    // run is that of the input without its head.
    std::string lines;
    for (int i = 0; i < 6000; ++i)
        lines += "record " + std::to_string(100000 + i) + "\r\n";
    JobSetup job;
    for (int64_t head : {int64_t(1), int64_t(700), int64_t(3001)}) {
        SCOPED_TRACE(head);
        std::size_t cut = 0;
        for (int64_t i = 0; i < head; ++i)
            cut = lines.find('\n', cut) + 1;
        JobOutcome expected = plainRun(lines.substr(cut), job);
        expected.counters.skippedCount = static_cast<uint64_t>(head);
        job.settings.skipHead = head;
        for (unsigned lanes : {1u, 8u})
            for (int round = 0; round < 3; ++round)
                ASSERT_EQ(pipelineRun(lines, job, {64, lanes, 1}), expected) << lanes << " lanes";
        job.settings.skipHead = 0;
    }
}

// The job on `lanes` lanes in blocks of 256 bytes, with the output (and
// reject) file capped at `cap` bytes, from the file or (`piped`) through a
// pipe; adds the blocks it wrote ahead.
JobOutcome cappedRun(const std::string& input, const JobSetup& job, unsigned lanes, rlim_t cap,
                     uint64_t& writtenAhead, bool piped = false) {
    PipelineSizes sizes{256, lanes, 1};
    sizes.fileSizeCap = cap;
    auto feed = [&input](int fd) {
        for (std::size_t at = 0; at < input.size(); at += 1000)
            if (write(fd, input.data() + at, std::min<std::size_t>(1000, input.size() - at)) < 0)
                break;
        ::close(fd);
    };
    JobOutcome outcome =
        piped ? pipelineRun(input, job, sizes, feed) : pipelineRun(input, job, sizes);
    writtenAhead += lastPipelineCounts.blocksWrittenAhead;
    return outcome;
}

TEST(PipelineAgainstPlain, WriteFailingInsideOneWriteOfSeveralBlocks) {
    // The writing thread writes the blocks that wait for it with one write
    // (through a pipe, a thread of its own writes them while the calling
    // thread reads); when that write fails part way, the run must end as it
    // does when each block is written by itself (one lane): the file cut
    // back to the last whole record that reached it, and the counts of the
    // block the failure fell in.  Records of 16 bytes in blocks of 256 give 16 records of 18
    // output bytes a block, so that the caps can fall at, just before and
    // just after each block's end, and at the end of a record inside a
    // block (that record reached the file whole, and stays).
    std::string records;
    for (int i = 0; i < 600; ++i)
        for (int j = 0; j < 16; ++j)
            records += static_cast<char>('A' + (i * 7 + j) % 26);
    JobSetup job;
    job.rules.framing = Framing::fixedLength;
    job.rules.recordLength = 16;
    uint64_t ahead = 0, aheadOfOne = 0, aheadPiped = 0;
    const JobOutcome full = cappedRun(records, job, 1, RLIM_INFINITY, aheadOfOne);
    ASSERT_EQ(full, plainRun(records, job));
    ASSERT_EQ(cappedRun(records, job, 6, RLIM_INFINITY, aheadPiped, true), full);
    const std::string& whole = full.output;
    constexpr std::size_t blockOutput = 16 * 18;
    ASSERT_EQ(whole.size(), 600u * 18);
    for (std::size_t block = 1; block * blockOutput < whole.size(); ++block)
        for (std::size_t cap :
             {block * blockOutput - 1, block * blockOutput, block * blockOutput + 1,
              block * blockOutput + 18, block * blockOutput + 100}) {
            SCOPED_TRACE(cap);
            const JobOutcome one = cappedRun(records, job, 1, cap, aheadOfOne);
            ASSERT_EQ(one.end, PipelineEnd::writeFailed);
            ASSERT_EQ(one.output, whole.substr(0, cap / 18 * 18));
            for (int round = 0; round < 2; ++round)
                ASSERT_EQ(cappedRun(records, job, 6, cap, ahead), one);
            ASSERT_EQ(cappedRun(records, job, 6, cap, aheadPiped, true), one) << "piped";
        }
    EXPECT_EQ(aheadOfOne, 0u) << "one lane writes each block by itself";
    EXPECT_GT(ahead, 0u) << "no write of several blocks was made";
    EXPECT_GT(aheadPiped, 0u) << "no block read through the pipe was written ahead";
}

TEST(PipelineAgainstPlain, RejectFileFailingWithManyBlocksFinished) {
    // With a reject file, a block's rejects are written after its output,
    // and a failed reject write ends the run there: no output of the
    // blocks after it may have reached the file.  Most records fail here
    // (counted with -X) and their input forms fill the reject file long
    // before the output, whose size cap they meet first.
    std::string records;
    for (int i = 0; i < 600; ++i)
        records += (i % 5 == 0 ? "12" : "AB") + std::string(14, static_cast<char>('a' + i % 26));
    JobSetup job;
    job.rules.framing = Framing::fixedLength;
    job.rules.recordLength = 16;
    job.fieldLines = {"n,1,2"};
    job.settings.stopOnDataError = 0;
    job.reject = true;
    uint64_t ahead = 0;
    for (rlim_t cap : {rlim_t(100), rlim_t(1000), rlim_t(4000), rlim_t(7000)}) {
        SCOPED_TRACE(cap);
        const JobOutcome one = cappedRun(records, job, 1, cap, ahead);
        ASSERT_EQ(one.end, PipelineEnd::rejectFailed);
        ASSERT_LT(one.output.size(), cap);
        for (int round = 0; round < 3; ++round)
            ASSERT_EQ(cappedRun(records, job, 6, cap, ahead), one);
    }
}

TEST(PipelineOnAFile, BlockBuffersArePassedRoundNotMadeAnew) {
    // Lanes reading a file keep the buffers of the blocks they ran and lend
    // them to their next ones.  However unevenly the lanes take the blocks
    // (one taking many while another sleeps), a slot left without buffers
    // takes a spare set from another lane rather than new memory: there are
    // never more sets than slots, so that memory stays flat.  The lanes
    // share two processors here, so that they take turns unevenly.
    cpu_set_t all, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    std::mt19937 rng(41);
    const std::string lines = plainLines(rng, 20000);
    JobSetup job;
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(pipelineRun(lines, job, {512, 8, 1}).end, PipelineEnd::completed);
        EXPECT_LE(lastPipelineCounts.blockBuffersMade, lastPipelineCounts.slots)
            << "round " << round;
    }
    sched_setaffinity(0, sizeof all, &all);
}

TEST(PipelineOnAFile, BlocksInFlightAreCappedByTheirBytes) {
    // Lanes reading a file hold no more blocks at once than their bytes fit
    // in the budget, and at least one a lane and the spare ones: with a
    // budget below one block that is 6 + 2 here, so at most as many buffer
    // sets are made, of the 26 slots, and the output is the plain run's.
    // With the budget at its size, the lanes run ahead over every slot.
    std::mt19937 rng(43);
    const std::string lines = plainLines(rng, 20000);
    JobSetup job;
    const JobOutcome plain = plainRun(lines, job);
    for (int round = 0; round < 3; ++round) {
        PipelineSizes sizes{512, 6, 1};
        sizes.bytesInFlight = 1;
        ASSERT_EQ(pipelineRun(lines, job, sizes), plain);
        EXPECT_LE(lastPipelineCounts.blockBuffersMade, 8u) << "round " << round;
    }
    // How far the uncapped lanes run ahead depends on how the system
    // schedules them; on a loaded machine one run may stay within the cap's
    // bound by chance, so it is given several tries to show it can pass it.
    uint64_t most = 0;
    for (int round = 0; round < 20 && most <= 8u; ++round) {
        ASSERT_EQ(pipelineRun(lines, job, {512, 6, 1}), plain);
        most = std::max(most, lastPipelineCounts.blockBuffersMade);
    }
    EXPECT_GT(most, 8u) << "the cap was not what held the sets";
}

TEST(PipelineAgainstPlain, ByteRangeOfAFile) {
    // Lanes read a file by offset from where its descriptor stood, up to
    // the range's end: bytes before and after the range are never taken,
    // at any alignment of the range's start.
    std::mt19937 rng(21);
    const std::string lines = plainLines(rng, 400);
    const std::string before = "BEFORE\r\nTHE\r\nRANGE\r\n" + std::string(90, 'b');
    const std::string after = "AFTER\r\nIT\r\n";
    for (const JobSetup& job : framings()) {
        const JobOutcome plain = plainRun(lines, job);
        for (std::size_t skip : {std::size_t(1), std::size_t(64), before.size()}) {
            const std::string input = before.substr(before.size() - skip) + lines + after;
            for (PipelineSizes sizes :
                 {PipelineSizes{16, 1, 1}, PipelineSizes{61, 4, 1}, PipelineSizes{4096, 3, 1}}) {
                sizes.rangeStart = skip;
                sizes.rangeLength = lines.size();
                ASSERT_EQ(pipelineRun(input, job, sizes), plain)
                    << describeSetup(job, sizes) << ", range from " << skip;
            }
        }
    }
}

TEST(PipelineOnAFile, LeavesTheDescriptorAfterWhatItTook) {
    // Lanes read by offset; a script that reads on from the same standard
    // input finds it where reading would have left it: at the end, or after
    // the last block taken when -n stops the run.
    std::mt19937 rng(30);
    const std::string lines = plainLines(rng, 500);
    for (bool limited : {false, true}) {
        TempDir dir;
        FieldEngine engine;
        JobSetup job;
        job.settings.recordLimitOn = limited;
        job.settings.recordLimit = 10;
        const int outFd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_FALSE(startFieldEngine(engine, fieldList(job.fieldLines), job.settings, outFd,
                                      dir.file("out")));
        Pipeline pipeline;
        pipeline.shape.blockSize = 64;
        pipeline.shape.shareFromBlock = 1;
        ASSERT_TRUE(startPipeline(pipeline, job.rules, false, 4, job.settings));
        const int inFd = ::open(dir.write("in", "xyz" + lines).c_str(), O_RDONLY);
        ASSERT_EQ(::lseek(inFd, 3, SEEK_SET), 3);
        ByteSource source = openSource(inFd);
        RunCounters counters;
        EXPECT_EQ(runPipeline(pipeline, source, engine, counters, nullptr).end,
                  PipelineEnd::completed);
        const off_t at = ::lseek(inFd, 0, SEEK_CUR);
        ::close(inFd);
        EXPECT_FALSE(closeOutput(engine.output));
        if (limited) {
            // Within a block or so of the tenth record's end.
            const std::size_t tenth = 3 + [&] {
                std::size_t end = 0;
                for (int n = 0; n < 10; ++n)
                    end = lines.find("\r\n", end) + 2;
                return end;
            }();
            EXPECT_GE(static_cast<std::size_t>(at), tenth);
            EXPECT_LT(static_cast<std::size_t>(at), tenth + 64 + 45);
        } else {
            EXPECT_EQ(static_cast<std::size_t>(at), 3 + lines.size());
        }
    }
}

TEST(PipelineAgainstPlain, RunsOfLineEndsLongerThanASlotNeedNoMoreRoom) {
    // LF bytes after an empty line are skipped one by one, and so are runs
    // of empty lines with LF bytes between them: the bytes hold no sync
    // point however long such a run is, yet they hold no record either, so
    // a slot that cannot grow beyond a few blocks takes them all.  A record
    // made of LF bytes after a record is kept whole.
    for (bool translate : {false, true}) {
        const std::string lf = translate ? "\x25" : "\n";
        const std::string crlf = "\r" + lf;
        std::string input = "A" + crlf + crlf + std::string(3000, lf[0]) + "B" + crlf;
        for (int i = 0; i < 700; ++i)
            input += crlf + lf + lf;
        input += "C" + crlf + lf + lf + lf + crlf + "D" + crlf + crlf;
        for (int i = 0; i < 900; ++i)
            input += crlf;
        input += std::string(2000, lf[0]) + "\r\r" + crlf + "E";
        JobSetup job;
        job.translate = translate;
        const JobOutcome plain = plainRun(input, job);
        ASSERT_EQ(plain.counters.inputCount, 7u);
        for (PipelineSizes sizes :
             {PipelineSizes{16, 1, 1}, PipelineSizes{61, 4, 1}, PipelineSizes{200, 3, 1}}) {
            sizes.slotLimit = 1000;
            ASSERT_EQ(pipelineRun(input, job, sizes), plain) << describeSetup(job, sizes);
            auto feed = [&input](int fd) {
                for (std::size_t at = 0; at < input.size(); at += 500)
                    if (write(fd, input.data() + at,
                              std::min<std::size_t>(500, input.size() - at)) < 0)
                        break;
                ::close(fd);
            };
            ASSERT_EQ(pipelineRun(input, job, sizes, feed), plain)
                << describeSetup(job, sizes) << " from a pipe";
        }
    }
}

// A block whose last line is followed by a run of line ends that reaches
// past its end hands the next block its start: the blocks handed out after
// it, which looked for their start themselves, are dropped and read again,
// while the lanes run ahead and the writing thread writes the finished
// blocks.  Many such ends, in several rounds, on four and eight lanes.
TEST(PipelineAgainstPlain, BlocksDroppedAfterARunOfEmptyLinesAreNeverWritten) {
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> run(0, 30);
    std::string input;
    for (int i = 0; i < 3000; ++i) {
        input += "R" + std::to_string(i) + "\r\n";
        if (run(rng) > 28) input += "\r\n" + std::string(250 + run(rng) * 4, '\n');
    }
    JobSetup job;
    job.fieldLines = std::vector<std::string>(20, "c,1,0");
    const JobOutcome plain = plainRun(input, job);
    ASSERT_GE(plain.counters.inputCount, 3000u);
    for (int round = 0; round < 20; ++round)
        for (PipelineSizes sizes : {PipelineSizes{100, 4, 1}, PipelineSizes{120, 8, 1}})
            ASSERT_EQ(pipelineRun(input, job, sizes), plain)
                << "round " << round << ", " << describeSetup(job, sizes);
}

TEST(PipelineAgainstPlain, SlotThatCannotGrowEndsAfterTheRecordsBefore) {
    JobSetup job;
    const std::string input = "short\r\nsecond\r\n" + std::string(500, 'x') + "\r\nafter\r\n";
    TempDir dir;
    FieldEngine engine;
    const int outFd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_FALSE(
        startFieldEngine(engine, fieldList(job.fieldLines), job.settings, outFd, dir.file("out")));
    Pipeline pipeline;
    pipeline.shape.blockSize = 16;
    pipeline.shape.slotLimit = 100;
    ASSERT_TRUE(startPipeline(pipeline, job.rules, false, 1, job.settings));
    const int inFd = ::open(dir.write("in", input).c_str(), O_RDONLY);
    ByteSource source = openSource(inFd);
    RunCounters counters;
    PipelineResult result = runPipeline(pipeline, source, engine, counters, nullptr);
    ::close(inFd);
    EXPECT_EQ(result.end, PipelineEnd::noMemory);
    EXPECT_EQ(counters.inputCount, 2u);
    EXPECT_FALSE(closeOutput(engine.output));
    EXPECT_EQ(readFile(dir.file("out")), "short\r\nsecond\r\n");
}

// --skip-tail and --reject the plain way: every record of the input read
// first, then the records before the last `skipTail` of them taken one by
// one, each BAD or failed record's input form (the record and CR LF, or the
// fixed-length record) appended to the rejects.
JobOutcome plainHeldRun(const std::string& input, const JobSetup& job) {
    TempDir dir;
    const std::string path = dir.write("in", input);
    FieldEngine engine;
    EXPECT_FALSE(startFieldEngine(engine, fieldList(job.fieldLines), job.settings, -1, "out"));
    RecordReader reader;
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_TRUE(openReader(reader, fd, job.rules.framing, false, job.rules.recordLength, 7));
    std::vector<std::string> records;
    Record record;
    while (readRecord(reader, record) == ReadStatus::record &&
           !(record.length > 0 && record.data[0] == 0))
        records.emplace_back(reinterpret_cast<const char*>(record.data), record.length);
    ::close(fd);
    JobOutcome outcome;
    const RunSettings& s = job.settings;
    const std::size_t taken =
        records.size() -
        std::min<std::size_t>(records.size(), static_cast<std::size_t>(s.skipTail));
    bool ended = false;
    std::vector<char> out;
    for (std::size_t i = 0; i < taken && !ended; ++i) {
        if (s.recordLimitOn &&
            outcome.counters.inputCount == static_cast<uint64_t>(s.recordLimit)) {
            ended = true;
            break;
        }
        ++outcome.counters.inputCount;
        Record r;
        r.data = reinterpret_cast<const unsigned char*>(records[i].c_str());
        r.length = records[i].size();
        const std::size_t used = out.size();
        out.resize(used + assemblyRoom(engine.plan, r.length));
        OutputSpace space{out.data() + used, out.data() + out.size()};
        const uint64_t bad = outcome.counters.badCount;
        const FieldCheck check = assembleRecord(engine.scratch, r, s, outcome.counters, space);
        out.resize(static_cast<std::size_t>(space.to - out.data()));
        if (job.reject && (outcome.counters.badCount != bad || check == FieldCheck::shortRecord ||
                           check == FieldCheck::nonNumeric)) {
            outcome.rejects += records[i];
            if (job.rules.framing == Framing::crlf) outcome.rejects += "\r\n";
            ++outcome.counters.rejectedCount;
        }
        if (check != FieldCheck::ok) {
            outcome.end = PipelineEnd::recordFailed;
            outcome.check = check;
            ended = true;
        }
    }
    if (!ended) outcome.counters.skippedCount = records.size() - taken;
    outcome.output.assign(out.begin(), out.end());
    return outcome;
}

TEST(PipelineAgainstPlain, TailHeldBackAndRejectsOverManyBlocks) {
    // Short records fail the numeric field at 4: about one in fourteen.
    std::mt19937 rng(21);
    const std::string lines = plainLines(rng, 400);
    JobSetup crlf;
    crlf.fieldLines = {"C,1,5", "n,4,1"};
    crlf.reject = true;
    JobSetup fixed = crlf;
    fixed.rules.framing = Framing::fixedLength;
    fixed.rules.recordLength = 3; // every record fails but one in ten
    fixed.fieldLines = {"c,1,2", "n,3,1"};
    for (const JobSetup& framing : {crlf, fixed}) {
        JobSetup counting = framing;
        counting.fieldLines = {"c,1,0"};
        const auto total = static_cast<int64_t>(plainRun(lines, counting).counters.inputCount);
        for (int64_t tail :
             {int64_t(0), int64_t(1), int64_t(7), int64_t(100), total - 5, total + 3}) {
            for (bool countBad : {false, true}) {
                for (int64_t limit : {int64_t(-1), int64_t(137), int64_t(0)}) {
                    JobSetup job = framing;
                    job.settings.skipTail = tail;
                    job.settings.stopOnDataError = countBad ? 0 : 1;
                    job.settings.recordLimitOn = limit >= 0;
                    job.settings.recordLimit = limit;
                    const JobOutcome plain = plainHeldRun(lines, job);
                    for (const PipelineSizes& sizes :
                         {PipelineSizes{16, 1, 1}, PipelineSizes{5, 3, 1}, PipelineSizes{61, 8, 2},
                          PipelineSizes{4096, 4, 1}})
                        ASSERT_EQ(pipelineRun(lines, job, sizes), plain)
                            << describeSetup(job, sizes) << ", tail " << tail << ", -X " << countBad
                            << ", -n " << limit;
                }
            }
        }
    }
}

TEST(PipelineFromAPipe, BurstsGatheredAcrossShortReads) {
    std::mt19937 rng(3);
    const std::string lines = plainLines(rng, 2000);
    for (const JobSetup& job : framings()) {
        const JobOutcome plain = plainRun(lines, job);
        for (unsigned lanes : {1u, 4u}) {
            // Bursts of odd sizes, some with a pause after them.
            auto feed = [&lines](int fd) {
                std::size_t at = 0;
                std::size_t burst = 1;
                while (at < lines.size()) {
                    std::size_t n = std::min(burst, lines.size() - at);
                    if (write(fd, lines.data() + at, n) != static_cast<ssize_t>(n)) break;
                    at += n;
                    burst = burst * 7 % 1999 + 1;
                    if (burst % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
                ::close(fd);
            };
            ASSERT_EQ(pipelineRun(lines, job, {256, lanes, 1}, feed), plain)
                << describeSetup(job, {256, lanes, 1});
        }
    }
}

// The two parts of a burst as a writer sends them: plain, or each part a
// gzip member or zstd frame of its own (flushed whole, as a compressor that
// is fed slowly sends them).
std::vector<std::string> encodedBurst(Compression kind, const std::vector<std::string>& parts) {
    std::vector<std::string> out;
    for (const std::string& part : parts) {
        if (kind == Compression::none) {
            out.push_back(part);
        } else if (kind == Compression::gzip) {
            z_stream z{};
            EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
            std::string bytes(deflateBound(&z, part.size()) + 64, '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
            z.avail_in = static_cast<uInt>(part.size());
            z.next_out = reinterpret_cast<Bytef*>(bytes.data());
            z.avail_out = static_cast<uInt>(bytes.size());
            EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
            bytes.resize(z.total_out);
            deflateEnd(&z);
            out.push_back(bytes);
        } else {
            std::string bytes(ZSTD_compressBound(part.size()), '\0');
            bytes.resize(ZSTD_compress(bytes.data(), bytes.size(), part.data(), part.size(), 3));
            out.push_back(bytes);
        }
    }
    return out;
}

// The field engine and the output file of the pipe tests; `restart`
// empties the output and starts a pipeline afresh for the next case.
struct PipeJob {
    TempDir dir;
    JobSetup job;
    FieldEngine engine;
    std::string outPath = dir.file("out");
    int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    PipeJob() {
        EXPECT_FALSE(
            startFieldEngine(engine, fieldList(job.fieldLines), job.settings, outFd, outPath));
    }
    ~PipeJob() { ::close(outFd); }
    bool restart(Pipeline& pipeline, unsigned lanes) {
        if (ftruncate(outFd, 0) != 0 || lseek(outFd, 0, SEEK_SET) != 0) return false;
        pipeline.shape.blockSize = 1 << 16;
        return startPipeline(pipeline, job.rules, false, lanes, job.settings);
    }
};

TEST(PipelineFromAPipe, RecordsOfABurstAreTakenBeforeTheWait) {
    // The writer sends three records and waits until they are written to
    // the output: the pipeline must not hold them back for more input, nor
    // the decompressor the bytes it decoded.
    PipeJob run;
    const std::string& outPath = run.outPath;
    for (Compression kind : {Compression::none, Compression::gzip, Compression::zstd})
        for (unsigned lanes : {1u, 4u}) {
            SCOPED_TRACE(std::string(compressionName(kind)) + " " + std::to_string(lanes));
            const std::vector<std::string> burst =
                encodedBurst(kind, {"ONE\r\nTWO\r\nTHREE\r\nFOU", "R\r\n"});
            Pipeline pipeline;
            ASSERT_TRUE(run.restart(pipeline, lanes));
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            bool seen = false;
            std::thread writer([&] {
                EXPECT_EQ(write(ends[1], burst[0].data(), burst[0].size()),
                          ssize_t(burst[0].size()));
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (readFile(outPath) != "ONE\r\nTWO\r\nTHREE\r\n" &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                seen = readFile(outPath) == "ONE\r\nTWO\r\nTHREE\r\n";
                EXPECT_EQ(write(ends[1], burst[1].data(), burst[1].size()),
                          ssize_t(burst[1].size()));
                ::close(ends[1]);
            });
            ByteSource source = openSource(ends[0]);
            int error = 0;
            ASSERT_TRUE(detectCompression(source, error));
            EXPECT_EQ(source.decoder ? source.decoder->kind : Compression::none, kind);
            RunCounters counters;
            PipelineResult result = runPipeline(pipeline, source, run.engine, counters, nullptr);
            writer.join();
            ::close(ends[0]);
            EXPECT_TRUE(seen) << "the records of the burst were not written during the wait";
            EXPECT_EQ(result.end, PipelineEnd::completed);
            EXPECT_EQ(counters.inputCount, 4u);
            EXPECT_EQ(readFile(outPath), "ONE\r\nTWO\r\nTHREE\r\nFOUR\r\n");
        }
}

void markBreak(int) {
    breakSignalled = 1;
}

TEST(PipelineFromAPipe, ABreakJustBeforeTheWaitEndsTheInputAfterWhatWasRead) {
    // Ctrl-C comes as the reader, having written out the burst, is about to
    // wait for more: held back here until the wait lets it in, it must end
    // the input there rather than sleep until the writer sends again.
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = markBreak;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old);
    PipeJob run;
    const std::string& outPath = run.outPath;
    for (Compression kind : {Compression::none, Compression::gzip, Compression::zstd})
        for (unsigned lanes : {1u, 4u}) {
            SCOPED_TRACE(std::string(compressionName(kind)) + " " + std::to_string(lanes));
            const std::vector<std::string> burst =
                encodedBurst(kind, {"ONE\r\nTWO\r\nTHREE\r\nFOU", "R\r\nFIVE\r\n"});
            breakSignalled = 0;
            Pipeline pipeline;
            ASSERT_TRUE(run.restart(pipeline, lanes));
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            ASSERT_EQ(write(ends[1], burst[0].data(), burst[0].size()), ssize_t(burst[0].size()));
            ByteSource source = openSource(ends[0]);
            int error = 0;
            ASSERT_TRUE(detectCompression(source, error));
            std::atomic<bool> over{false};
            std::thread writer([&] {
                // The rest, late, should the wait not end.
                const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                while (!over && std::chrono::steady_clock::now() < due)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                EXPECT_EQ(write(ends[1], burst[1].data(), burst[1].size()),
                          ssize_t(burst[1].size()));
                ::close(ends[1]);
            });
            sigset_t held, previous;
            sigemptyset(&held);
            sigaddset(&held, SIGINT);
            pthread_sigmask(SIG_BLOCK, &held, &previous);
            raise(SIGINT);
            RunCounters counters;
            PipelineResult result = runPipeline(pipeline, source, run.engine, counters, nullptr);
            over = true;
            writer.join();
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            ::close(ends[0]);
            EXPECT_EQ(result.end, PipelineEnd::controlBreak);
            EXPECT_EQ(counters.inputCount, 3u);
            EXPECT_EQ(readFile(outPath), "ONE\r\nTWO\r\nTHREE\r\n");
        }
    breakSignalled = 0;
    sigaction(SIGINT, &old, nullptr);
}

// The display of a compressed file follows its compressed bytes: the
// records of a first member that compresses to almost nothing come before
// a small share of the file, those of the second member after it.
TEST(PipelineFromACompressedFile, PositionsFollowTheCompressedBytes) {
    std::string first, second;
    for (int i = 0; i < 20000; ++i) {
        first += "AAAA the same line every time\r\n";
        second += "B" + std::to_string(i * 7919u % 100003u) + std::to_string(i * 104729u) + "\r\n";
    }
    const std::vector<std::string> members = encodedBurst(Compression::gzip, {first, second});
    TempDir dir;
    const std::string path = dir.write("in.gz", members[0] + members[1]);
    const uint64_t fileSize = members[0].size() + members[1].size();
    ASSERT_LT(members[0].size() * 50, members[1].size());
    for (bool limited : {true, false}) {
        SCOPED_TRACE(limited ? "-n at the end of the first member" : "the whole file");
        JobSetup job;
        job.settings.showProgress = 1;
        job.settings.recordLimitOn = limited;
        job.settings.recordLimit = 20000;
        FieldEngine engine;
        const int outFd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_FALSE(startFieldEngine(engine, fieldList(job.fieldLines), job.settings, outFd,
                                      dir.file("out")));
        Pipeline pipeline;
        pipeline.shape.blockSize = 4096;
        ASSERT_TRUE(startPipeline(pipeline, job.rules, false, 1, job.settings));
        const int inFd = ::open(path.c_str(), O_RDONLY);
        ByteSource source = openSource(inFd);
        int error = 0;
        ASSERT_TRUE(detectCompression(source, error));
        ProgressState progress;
        progress.inputLength = static_cast<int64_t>(fileSize);
        RunCounters counters;
        std::string screen, errors;
        captureConsole(&screen, &errors); // the display is drawn, but not here
        PipelineResult result = runPipeline(pipeline, source, engine, counters, &progress);
        captureConsole(nullptr, nullptr);
        ::close(inFd);
        ::close(outFd);
        EXPECT_EQ(result.end, PipelineEnd::completed);
        EXPECT_EQ(counters.inputCount, limited ? 20000u : 40000u);
        if (limited) {
            EXPECT_GT(progress.position, 0u);
            // The gzip decoder decodes ahead into a buffer of its own of up
            // to 64 KiB and a little (twice its window), so the bytes it has
            // taken may run that far past the output handed out.
            EXPECT_LT(progress.position, members[0].size() + 8192 + 65536 + 4096)
                << "of " << fileSize;
        } else {
            EXPECT_EQ(progress.position, fileSize);
        }
    }
}

// A clock for the estimates: it reads as many milliseconds as the screen's
// input position, and keeps every position it was read at.
ProgressState* clockedProgress = nullptr;
std::vector<uint64_t> clockReadAt;
int64_t positionClock() {
    clockReadAt.push_back(clockedProgress->position);
    return static_cast<int64_t>(clockedProgress->position);
}

// The job with the screen drawn (into a capture) by `progress`, whose clock
// is `clock`; clockedProgress points to it for the clocks above.
JobOutcome screenRun(const std::string& input, const JobSetup& job, const PipelineSizes& sizes,
                     ProgressState& progress, MillisecondClock clock) {
    progress.clock = clock;
    clockedProgress = &progress;
    std::string screen, errors;
    captureConsole(&screen, &errors);
    drawProgressFrame(progress, static_cast<int64_t>(input.size()));
    JobOutcome outcome = pipelineRun(input, job, sizes, nullptr, &progress);
    captureConsole(nullptr, nullptr);
    return outcome;
}

// The input positions of the two estimates on the screen of an input of
// `size` bytes.
std::pair<uint64_t, uint64_t> estimatesFor(std::size_t size) {
    ProgressState frame;
    std::string screen, errors;
    captureConsole(&screen, &errors);
    drawProgressFrame(frame, static_cast<int64_t>(size));
    captureConsole(nullptr, nullptr);
    std::pair<uint64_t, uint64_t> at;
    estimatePositions(frame, at.first, at.second);
    return at;
}

// Both estimates are taken at exactly the record that first reaches each
// threshold, as one thread takes them, however the records fall into
// blocks and lanes, and the screen ends at the last record.
TEST(PipelineAgainstPlain, EstimatesTakenAtTheRecordsThatReachTheThresholds) {
    // Lines of one length, most of them (the records that the pipeline
    // takes the shortest way), a shorter one now and then.
    std::string input;
    for (int i = 0; i < 3000; ++i)
        input += std::string(i % 97 == 5 ? 7 : 20, static_cast<char>('a' + i % 26)) + "\r\n";
    // The position after each record (empty lines are none).
    std::vector<uint64_t> ends;
    for (std::size_t at = 0, start = 0; (at = input.find("\r\n", start)) != std::string::npos;
         start = at + 2)
        if (at > start) ends.push_back(at + 2);
    JobSetup job;
    job.settings.showProgress = 1;
    const auto [early, late] = estimatesFor(input.size());
    for (const PipelineSizes& sizes : shapes) {
        SCOPED_TRACE("block " + std::to_string(sizes.blockSize) + ", lanes " +
                     std::to_string(sizes.lanes));
        ProgressState progress;
        clockReadAt.clear();
        const JobOutcome outcome = screenRun(input, job, sizes, progress, positionClock);
        ASSERT_EQ(outcome.counters.inputCount, ends.size());
        for (uint64_t threshold : {early, late}) {
            const uint64_t record = *std::lower_bound(ends.begin(), ends.end(), threshold);
            const auto first = std::find_if(clockReadAt.begin(), clockReadAt.end(),
                                            [&](uint64_t at) { return at >= threshold; });
            ASSERT_NE(first, clockReadAt.end());
            EXPECT_EQ(*first, record) << "threshold " << threshold;
        }
        EXPECT_EQ(progress.earlyEstimateShown, 1);
        EXPECT_EQ(progress.lateEstimateShown, 1);
        EXPECT_EQ(progress.position, input.size());
    }
    clockedProgress = nullptr;
}

// A clock that fails from a position of the input on.
uint64_t clockFailsFrom = UINT64_MAX;
int64_t failingClock() {
    const uint64_t at = clockedProgress->position;
    return at >= clockFailsFrom ? -1 : static_cast<int64_t>(at);
}

TEST(PipelineAgainstPlain, ClockFailingInsideBlocksWrittenAhead) {
    // With the screen, finished blocks are written ahead only to a file
    // that can be cut back: the clock can fail at any of their records,
    // and the run must then end with the output, counts and ending of one
    // lane, whatever was written ahead after that record.
    std::string input;
    for (int i = 0; i < 6000; ++i)
        input += std::string(10 + i % 13, static_cast<char>('a' + i % 26)) + "\r\n";
    JobSetup job;
    job.settings.showProgress = 1;
    const auto runWithClock = [&](unsigned lanes, uint64_t failFrom) {
        ProgressState progress;
        clockFailsFrom = failFrom;
        const JobOutcome outcome = screenRun(input, job, {256, lanes, 1}, progress, failingClock);
        clockedProgress = nullptr;
        return outcome;
    };
    // The positions of the two estimates: the clock is read there inside a
    // block, at the record that first reaches each.
    const auto [early, late] = estimatesFor(input.size());
    uint64_t ahead = 0;
    for (uint64_t failFrom :
         {input.size() / 9, early, input.size() / 2, late, input.size() - 300}) {
        SCOPED_TRACE(failFrom);
        const JobOutcome one = runWithClock(1, failFrom);
        ASSERT_EQ(one.end, PipelineEnd::clockFailed);
        ASSERT_LT(one.output.size(), input.size());
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(runWithClock(6, failFrom), one);
            ahead += lastPipelineCounts.blocksWrittenAhead;
        }
    }
    EXPECT_GT(ahead, 0u) << "no blocks were written ahead";
    clockFailsFrom = UINT64_MAX;
}

} // namespace
