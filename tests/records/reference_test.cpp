// The block reader against the byte-at-a-time reference reader, on random
// inputs rich in the bytes that framing cares about, across block boundaries,
// from files and from pipes.

#include "records_testing.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

// A random input: mostly CR, LF, NUL, 0x1A and their EBCDIC forms (0D, 25,
// 3F), with letters between them.  `density` is the share of those bytes.
std::string randomInput(std::mt19937& rng, std::size_t length, double density) {
    // Listing CR and LF twice weights the even draw towards them, so CR LF pairs turn up more
    // often.
    static const unsigned char special[] = {CR, LF, 0x00, 0x1A, 0x0D, 0x25, 0x3F, CR, LF};
    std::uniform_real_distribution<double> coin(0, 1);
    std::uniform_int_distribution<int> pick(0, sizeof special - 1);
    std::uniform_int_distribution<int> letter('A', 'D');
    std::string bytes(length, '\0');
    for (char& b : bytes)
        b = static_cast<char>(coin(rng) < density ? special[pick(rng)] : letter(rng));
    return bytes;
}

// At 1 every byte is a block of its own, so a CR and its LF never share one; 4096 holds the
// longest input compared here, 3000 bytes, in a single block.
const std::size_t blockSizes[] = {1, 2, 3, 4, 7, 16, 61, 4096};

// Every framing, with and without translation, at every block size.
void compareAllConfigs(const std::string& path, const std::string& what) {
    for (bool translate : {false, true}) {
        for (std::size_t block : blockSizes) {
            ReadConfig config{Framing::crlf, translate, 2, block};
            int nulMissing = 0;
            std::vector<Step> fast = readFileSteps(path, config, &nulMissing);
            std::vector<Step> reference = referenceSteps(path, config);
            // A failed ASSERT leaves only this function, so the calling test still goes on with
            // its next round.
            ASSERT_EQ(fast, reference)
                << what << " CR LF, translate " << translate << ", block " << block
                << "\n fast: " << describe(fast) << "\n reference: " << describe(reference);
            ASSERT_EQ(nulMissing, 0) << what;
            // Lengths and block sizes are mixed so that records straddle boundaries: with z 5 and
            // block 7, the second record takes bytes 5 to 9 and crosses at 7.
            for (std::size_t z : {1, 2, 3, 5, 8}) {
                ReadConfig fixed{Framing::fixedLength, translate, z, block};
                fast = readFileSteps(path, fixed, &nulMissing);
                reference = referenceSteps(path, fixed);
                ASSERT_EQ(fast, reference)
                    << what << " z=" << z << ", translate " << translate << ", block " << block
                    << "\n fast: " << describe(fast) << "\n reference: " << describe(reference);
                ASSERT_EQ(nulMissing, 0) << what;
            }
        }
    }
}

TEST(ReferenceComparison, ShortRandomInputs) {
    TempDir dir;
    // The fixed seed repeats the same rounds on every run, so a reported round number leads back
    // to its input. A drawn length of 0 gives an empty file.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    for (int round = 0; round < 600; ++round) {
        std::string input = randomInput(rng, length(rng), 0.6);
        compareAllConfigs(dir.write("input", input), "round " + std::to_string(round));
    }
}

TEST(ReferenceComparison, LongLinesAcrossManyBlocks) {
    TempDir dir;
    std::mt19937 rng(77);
    std::uniform_int_distribution<std::size_t> length(100, 3000);
    for (int round = 0; round < 40; ++round) {
        // At 3000 bytes, odd rounds hold about 30 special bytes and even rounds about 300, so odd
        // rounds have runs of letters around 100 bytes long, more than the 61-byte block.
        std::string input = randomInput(rng, length(rng), round % 2 ? 0.01 : 0.1);
        compareAllConfigs(dir.write("input", input), "round " + std::to_string(round));
    }
}

// Writes `bytes` into a pipe in small pieces, as a slow producer would.
void feedPipe(int fd, std::string bytes, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> piece(1, 50);
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t n = std::min(piece(rng), bytes.size() - at);
        ssize_t written = ::write(fd, bytes.data() + at, n);
        if (written <= 0) break;
        // Advance by what the pipe took, which may be less than n. An error ends the loop early,
        // and the close after it still gives the reader its end of input.
        at += static_cast<std::size_t>(written);
        if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fd);
}

TEST(ReferenceComparison, PipeInputReadsLikeAFile) {
    TempDir dir;
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        std::string input = randomInput(rng, 2000, round % 2 ? 0.05 : 0.5);
        std::string path = dir.write("input", input);
        // The 2000 bytes leave a short last record in both fixed layouts: 285 records of 7 and 5
        // bytes over, 666 records of 3 and 2 bytes over.
        for (ReadConfig config : {ReadConfig{Framing::crlf, false, 2, 64},
                                  ReadConfig{Framing::fixedLength, false, 7, 64},
                                  ReadConfig{Framing::fixedLength, true, 3, defaultBlockSize}}) {
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            // The thread works on its own copy of the input and closes fds[1] when done; while
            // that end stayed open, the reader would wait for more instead of seeing the end.
            std::thread writer(feedPipe, fds[1], input, static_cast<unsigned>(round));
            std::vector<Step> fast = readSteps(fds[0], config);
            // Joining before the read end is closed keeps the writer from writing to a pipe
            // without a reader, which would raise SIGPIPE.
            writer.join();
            ::close(fds[0]);
            std::vector<Step> reference = referenceSteps(path, config);
            ASSERT_EQ(fast, reference) << "round " << round << "\n fast: " << describe(fast)
                                       << "\n reference: " << describe(reference);
        }
    }
}

} // namespace
