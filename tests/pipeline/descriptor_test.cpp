// Records with descriptor words (rdw, bdw) through the pipeline against the
// record reader: random records of random lengths (some longer than a
// block), with NUL, CR and LF bytes in their data, in blocks of a few bytes
// on one lane and on several; then the same inputs with one descriptor made
// impossible or the input cut short, where both must stop at the same
// descriptor with the same fault, after the same records.

#include "mainframe_fixtures.h"
#include "pipeline_testing.h"

#include <chrono>
#include <random>
#include <thread>

namespace {

struct Described {
    std::string bytes;
    std::vector<std::string> records;  // the data of each record, in order
    std::vector<std::size_t> recordAt; // the offset of each record descriptor
    std::vector<std::size_t> blockAt;  // bdw: the offset of each block descriptor
};

std::string randomData(std::mt19937& rng, std::size_t length) {
    static const unsigned char bytes[] = {0x00, 0x0D, 0x0A, 0x25, 0x40, 0xC1, 0xF1, 'a', 'Z'};
    std::uniform_int_distribution<int> pick(0, sizeof bytes - 1);
    std::string data(length, '\0');
    for (char& b : data)
        b = static_cast<char>(bytes[pick(rng)]);
    return data;
}

Described randomDescribed(std::mt19937& rng, int count, bool blocked) {
    Described d;
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> perBlock(0, 5);
    std::uniform_int_distribution<int> rare(0, 19);
    std::string block;
    std::vector<std::size_t> inBlock; // record offsets inside the block being made
    int left = perBlock(rng);
    auto closeBlock = [&] {
        d.blockAt.push_back(d.bytes.size());
        for (std::size_t at : inBlock)
            d.recordAt.push_back(d.bytes.size() + 4 + at);
        d.bytes += fixtures::bdw(block);
        block.clear();
        inBlock.clear();
        left = perBlock(rng);
    };
    for (int i = 0; i < count; ++i) {
        // Now and then a record longer than the largest block tried.
        const std::size_t n = rare(rng) == 0 ? 70 + length(rng) : length(rng);
        const std::string data = randomData(rng, n);
        d.records.push_back(data);
        if (!blocked) {
            d.recordAt.push_back(d.bytes.size());
            d.bytes += fixtures::rdw(data);
            continue;
        }
        inBlock.push_back(block.size());
        block += fixtures::rdw(data);
        if (--left <= 0) closeBlock(); // blocks of 0 records happen too
    }
    if (blocked && (!block.empty() || rare(rng) < 3)) closeBlock();
    return d;
}

const PipelineSizes shapes[] = {{1, 1, 1},  {3, 1, 1},  {16, 1, 1},  {5, 3, 1},
                                {16, 8, 1}, {61, 8, 2}, {4096, 4, 1}};

JobSetup describedJob(Framing framing, bool translate, int16_t nulRecords) {
    JobSetup job;
    job.rules.framing = framing;
    job.translate = translate;
    job.settings.nulRecords = nulRecords;
    return job;
}

void expectSameAsPlain(const std::string& input, const JobSetup& job, const std::string& what) {
    const JobOutcome plain = plainRun(input, job);
    for (const PipelineSizes& sizes : shapes) {
        const JobOutcome piped = pipelineRun(input, job, sizes);
        ASSERT_EQ(piped, plain) << what << (job.rules.framing == Framing::bdw ? ", bdw" : ", rdw")
                                << (job.translate ? " EBCDIC" : "") << ", NUL records "
                                << job.settings.nulRecords << ", block " << sizes.blockSize
                                << ", lanes " << sizes.lanes;
    }
}

TEST(DescriptorFraming, RandomRecordsAsTheReaderTakesThem) {
    std::mt19937 rng(16);
    for (Framing framing : {Framing::rdw, Framing::bdw}) {
        for (int round = 0; round < 6; ++round) {
            const Described d = randomDescribed(rng, 5 + round * 9, framing == Framing::bdw);
            // The reader gives the records the generator put in, each
            // whole field written with its line end.
            std::string expected;
            for (const std::string& data : d.records)
                expected += data + "\r\n";
            const JobOutcome plain = plainRun(d.bytes, describedJob(framing, false, 1));
            ASSERT_EQ(plain.end, PipelineEnd::completed);
            ASSERT_EQ(plain.counters.inputCount, d.records.size());
            ASSERT_EQ(plain.output, expected);
            for (bool translate : {false, true})
                for (int16_t nulRecords : {int16_t(1), int16_t(0)})
                    expectSameAsPlain(d.bytes, describedJob(framing, translate, nulRecords),
                                      "round " + std::to_string(round));
        }
    }
}

TEST(DescriptorFraming, ImpossibleDescriptorsStopBothAtTheSameRecord) {
    std::mt19937 rng(61);
    for (Framing framing : {Framing::rdw, Framing::bdw}) {
        const bool blocked = framing == Framing::bdw;
        for (int round = 0; round < 25; ++round) {
            Described d = randomDescribed(rng, 12, blocked);
            std::string input = d.bytes;
            const std::vector<std::size_t>& words =
                blocked && round % 2 == 0 ? d.blockAt : d.recordAt;
            if (words.empty()) continue;
            const std::size_t at =
                words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng)];
            std::string what;
            switch (round % 5) {
            case 0:
                input[at + 2 + round % 2] = '\x01';
                what = "reserved bytes";
                break;
            case 1:
                input[at] = 0;
                input[at + 1] = static_cast<char>(round % 4);
                what = "a length below 4";
                break;
            case 2:
                input[at] = static_cast<char>(0x7F);
                what = "a length beyond the input";
                break;
            case 3:
                input[at + 1] = static_cast<char>(static_cast<unsigned char>(input[at + 1]) + 3);
                what = "a length 3 too long";
                break;
            default:
                input.resize(at + 1 + round % 3);
                what = "the input cut short";
                break;
            }
            const JobOutcome plain = plainRun(input, describedJob(framing, false, 1));
            if (round % 5 != 3) {
                ASSERT_EQ(plain.end, PipelineEnd::badFraming) << what;
            }
            for (bool translate : {false, true})
                expectSameAsPlain(input, describedJob(framing, translate, 1), what);
        }
    }
}

TEST(DescriptorFraming, EndingsInsideTheRecords) {
    // A data error, -X and -n among records of descriptor words.
    std::mt19937 rng(7);
    Described d = randomDescribed(rng, 200, false);
    JobSetup job = describedJob(Framing::rdw, false, 1);
    job.fieldLines = {"n,1,1", "c,2,3"};
    expectSameAsPlain(d.bytes, job, "a data error");
    job.settings.stopOnDataError = 0;
    expectSameAsPlain(d.bytes, job, "data errors counted");
    job.settings.recordLimitOn = 1;
    job.settings.recordLimit = 77;
    expectSameAsPlain(d.bytes, job, "-n 77");
    ASSERT_EQ(plainRun(d.bytes, job).counters.inputCount, 77u);
    // An impossible descriptor after the limit's last record is not read
    // as part of the input; one before it ends the run.
    std::string broken = d.bytes;
    broken[d.recordAt[120] + 3] = '\x01';
    job.settings.stopOnDataError = 0;
    for (int64_t limit : {119, 120, 121}) {
        job.settings.recordLimit = limit;
        const JobOutcome plain = plainRun(broken, job);
        ASSERT_EQ(plain.end, limit <= 120 ? PipelineEnd::completed : PipelineEnd::badFraming);
        ASSERT_EQ(plain.counters.inputCount, std::min<uint64_t>(limit, 120));
        expectSameAsPlain(broken, job, "-n " + std::to_string(limit) + " about a fault");
    }
}

TEST(DescriptorFraming, FromAPipeInBursts) {
    // Walks at every gap of the stream, where a block is handed out short;
    // the second input turns impossible part way.
    std::mt19937 rng(9);
    for (Framing framing : {Framing::rdw, Framing::bdw}) {
        const Described d = randomDescribed(rng, 400, framing == Framing::bdw);
        std::string broken = d.bytes;
        broken[d.recordAt[300] + 2] = '\x40';
        for (const std::string& input : {d.bytes, broken}) {
            const JobSetup job = describedJob(framing, true, 1);
            const JobOutcome plain = plainRun(input, job);
            ASSERT_EQ(plain.end,
                      input == broken ? PipelineEnd::badFraming : PipelineEnd::completed);
            for (unsigned lanes : {1u, 4u}) {
                auto feed = [&input](int fd) {
                    std::size_t at = 0;
                    std::size_t burst = 1;
                    while (at < input.size()) {
                        const std::size_t n = std::min(burst, input.size() - at);
                        if (write(fd, input.data() + at, n) != static_cast<ssize_t>(n)) break;
                        at += n;
                        burst = burst * 7 % 601 + 1;
                        if (burst % 5 == 0)
                            std::this_thread::sleep_for(std::chrono::microseconds(300));
                    }
                    ::close(fd);
                };
                ASSERT_EQ(pipelineRun(input, job, {256, lanes, 1}, feed), plain)
                    << (framing == Framing::bdw ? "bdw" : "rdw") << ", lanes " << lanes;
            }
        }
    }
}

} // namespace
