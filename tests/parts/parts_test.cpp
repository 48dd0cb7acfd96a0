// Parts of a file: the option's value, the shares, and the places where a
// part's records begin.  The strong check is the reader's: for random
// files, the records that the real record reader gives over each part's
// bytes, part after part, are the records of the whole file, with the
// input ending at the same record.

#include "parts/parts.h"
#include "pipeline/framing.h"
#include "records/reader.h"
#include "reference/next_record.h"
#include "run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Parts count from 1, so 0/3 and 4/3 both fall outside the range. A sign, a space or anything
// after the second number is refused too. The last case has a count of about 10^19, which is past
// the int64_t maximum of about 9.2 * 10^18, although it would still fit an unsigned 64-bit number.
TEST(PartSpec, TakesIOfNAndRefusesEverythingElse) {
    struct Case {
        const char* text;
        bool ok;
        int64_t index, count;
    } cases[] = {
        {"1/1", true, 1, 1},       {"3/8", true, 3, 8},    {"8/8", true, 8, 8},
        {"12/100", true, 12, 100}, {"0/3", false, 0, 0},   {"4/3", false, 0, 0},
        {"1/0", false, 0, 0},      {"", false, 0, 0},      {"1", false, 0, 0},
        {"1/", false, 0, 0},       {"/3", false, 0, 0},    {"1/3x", false, 0, 0},
        {"+1/3", false, 0, 0},     {" 1/3", false, 0, 0},  {"1//3", false, 0, 0},
        {"-1/3", false, 0, 0},     {"1/3/4", false, 0, 0}, {"1/9999999999999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        // No accepted case expects a 7, so a parse that reports success without filling the fields
        // can't pass on what was left here.
        PartSpec part{7, 7};
        EXPECT_EQ(parsePartSpec(c.text, part), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(part.index, c.index) << c.text;
            EXPECT_EQ(part.count, c.count) << c.text;
        } else {
            EXPECT_EQ(part.index, 7) << c.text << ": a refused value changes nothing";
        }
    }
}

// Each share is size / count rounded down, and the last one runs to the end. 10 bytes in 3 give
// starts 0, 3 and 6 with the last share one byte longer; 2 bytes in 4 round down to 0, so the
// first three shares are empty and the last has both bytes.
TEST(Shares, EqualSharesTheLastTakingTheRest) {
    struct Case {
        uint64_t size;
        int64_t count;
        std::vector<std::pair<uint64_t, uint64_t>> shares;
    } cases[] = {
        {10, 3, {{0, 3}, {3, 6}, {6, 10}}},
        {9, 3, {{0, 3}, {3, 6}, {6, 9}}},
        {2, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 2}}},
        {0, 2, {{0, 0}, {0, 0}}},
        {7, 1, {{0, 7}}},
    };
    for (const Case& c : cases)
        for (int64_t i = 1; i <= c.count; ++i) {
            // PartSpec counts from 1 and the table from 0, hence the i - 1 in the checks below.
            ByteRange share = shareOf(c.size, PartSpec{i, c.count});
            EXPECT_EQ(share.start, c.shares[i - 1].first) << c.size << " " << i << "/" << c.count;
            EXPECT_EQ(share.end, c.shares[i - 1].second) << c.size << " " << i << "/" << c.count;
        }
    // A huge file: no overflow, and the shares still meet.
    const uint64_t huge = UINT64_C(1) << 62;
    // 2^62 leaves 1 when divided by 3, so the last share must take that extra byte to reach the
    // end.
    EXPECT_EQ(shareOf(huge, PartSpec{3, 3}).end, huge);
    EXPECT_EQ(shareOf(huge, PartSpec{2, 3}).end, shareOf(huge, PartSpec{3, 3}).start);
}

// The boundary is the offset rounded up to a multiple of the length, but never past the file's
// size. With 12 bytes by 5, offset 6 gives 10, where the short last record starts, and offset 11
// would give 15 and is held to 12.
TEST(FixedRecords, APartBeginsAtTheFirstRecordStartInItsShare) {
    struct Case {
        uint64_t offset, size, length, boundary;
    } cases[] = {
        {0, 12, 5, 0},   {1, 12, 5, 5},   {5, 12, 5, 5}, {6, 12, 5, 10}, {10, 12, 5, 10},
        {11, 12, 5, 12}, {12, 12, 5, 12}, {3, 3, 1, 3},  {2, 3, 1, 2},   {7, 100, 100, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixedRecordBoundary(c.offset, c.size, c.length), c.boundary)
            << c.offset << " in " << c.size << " by " << c.length;
}

// The boundary by its definition, over the whole file at once.
uint64_t boundaryByDefinition(const std::string& file, uint64_t offset,
                              LineEnd lineEnd = LineEnd::crlf) {
    // The first part starts at 0 whatever the bytes are, with no line end needed before it.
    if (offset == 0) return 0;
    if (lineEnd == LineEnd::lf) {
        // Starting one byte back lets an LF just before the offset count, so a share that starts
        // at a line start keeps that line: in "AB\nCD" offset 3 finds the LF at 2 and gives 3.
        for (uint64_t p = offset - 1; p < file.size(); ++p)
            if (file[p] == '\n') return p + 1;
        return file.size();
    }
    // c is the place of the CR. Starting two back accepts a CR LF that ends exactly at the offset,
    // and offset 1 is held to 0 because the unsigned subtraction would wrap. A CR at 0 or right
    // after an LF closes an empty line, which is no boundary; the c >= 1 test must come before the
    // look at file[c - 1].
    for (uint64_t c = offset >= 2 ? offset - 2 : 0; c + 1 < file.size(); ++c)
        if (c >= 1 && file[c] == '\r' && file[c + 1] == '\n' && file[c - 1] != '\n') return c + 2;
    return file.size();
}

// Keep it as a local and don't copy it: each copy would close the same descriptor. The
// destructor's body closes fd before the members, dir among them, are destroyed.
struct FileOnDisk {
    TempDir dir;
    std::string name;
    int fd = -1;
    explicit FileOnDisk(const std::string& bytes) {
        name = dir.write("in.dat", bytes);
        fd = ::open(name.c_str(), O_RDONLY);
    }
    ~FileOnDisk() { ::close(fd); }
};

TEST(LineBoundary, FirstLineEndAtOrAfterTheShareStartMinusOne) {
    // "AB CR LF CD CR LF": the LF at 3, the next line from 4.
    struct Case {
        const char* what;
        std::string file;
        uint64_t offset, boundary;
    } cases[] = {
        {"share starts at a line start", "AB\r\nCD\r\nEF\r\n", 4, 4},
        {"share starts right after the CR", "AB\r\nCD\r\nEF\r\n", 3, 4},
        {"share starts on the CR", "AB\r\nCD\r\nEF\r\n", 2, 4},
        {"share starts inside a line", "AB\r\nCD\r\nEF\r\n", 5, 8},
        {"share starts on the line's first byte after the first line", "AB\r\nCD\r\nEF\r\n", 1, 4},
        {"no line end after it", "AB\r\nCDEF", 5, 8},
        {"a CR LF after an LF is passed over", "A\n\r\nB\r\nC\r\n", 1, 7},
        {"an empty line is passed over", "A\r\n\r\n\nB\r\nC\r\n", 4, 9},
        {"a CR LF at the very start is an empty line", "\r\nA\r\nB\r\n", 1, 5},
        {"a lone CR and a lone LF are data", "A\rB\nC\r\nD\r\n", 1, 7},
        {"CR CR LF: the second CR ends the line", "\r\r\nX\r\n", 1, 3},
        {"offset at the end", "AB\r\n", 4, 4},
    };
    for (const Case& c : cases) {
        // The definition is itself held to the answers worked out by hand, because the random test
        // below takes it as the truth.
        ASSERT_EQ(boundaryByDefinition(c.file, c.offset), c.boundary) << c.what;
        // Here the whole file is one buffer. An empty result means no line end was found, which
        // corresponds to the file's size in lineBoundary.
        std::optional<uint64_t> in = lineBoundaryIn(
            reinterpret_cast<const unsigned char*>(c.file.data()), c.file.size(), 0, c.offset);
        EXPECT_EQ(in.value_or(c.file.size()), c.boundary) << c.what;
        FileOnDisk file(c.file);
        // A boundary is recognised from three bytes: the one before the CR, the CR and the LF.
        // Windows of 3, 4 and 5 make those bytes fall across window ends in different ways, while
        // the largest holds each file whole.
        for (std::size_t window : {3, 4, 5, 1 << 16})
            EXPECT_EQ(lineBoundary(file.fd, c.file.size(), c.offset, LineEnd::crlf, window),
                      c.boundary)
                << c.what << ", window " << window;
    }
}

// Random files of CR, LF, NUL, 0x1A and letters.
struct Bytes {
    uint64_t state;
    // The seed alone fixes the whole sequence, so the seed printed by a failing test is enough to
    // get the same file again.
    explicit Bytes(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    unsigned next(unsigned below) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat after short periods, so the upper 31 are used.
        // below must not be 0.
        return static_cast<unsigned>((state >> 33) % below);
    }
    std::string file(std::size_t size, bool withNul) {
        // CR and LF stand twice each, so about half the bytes are line-end characters and odd
        // pairings are common. NUL must stay last: drawing below 8 instead of 9 is what leaves it
        // out.
        static const char alphabet[] = {'\r', '\n', '\r', '\n', 'A', 'B', 'C', 0x1A, 0};
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i)
            bytes += alphabet[next(withNul ? 9 : 8)];
        return bytes;
    }
};

TEST(LineBoundary, WindowedSearchAgreesWithTheDefinitionOnRandomFiles) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        Bytes random(seed);
        const std::string bytes = random.file(1 + random.next(40), false);
        FileOnDisk file(bytes);
        // The offset equal to the size is included, since an empty last share can start there.
        for (uint64_t offset = 0; offset <= bytes.size(); ++offset)
            for (std::size_t window : {3, 7})
                for (LineEnd lineEnd : {LineEnd::crlf, LineEnd::lf})
                    ASSERT_EQ(lineBoundary(file.fd, bytes.size(), offset, lineEnd, window),
                              boundaryByDefinition(bytes, offset, lineEnd))
                        << "seed " << seed << " offset " << offset << " window " << window
                        << (lineEnd == LineEnd::lf ? " LF" : " CR LF");
    }
}

struct Taken {
    std::vector<std::string> records;
    bool endedEarly = false; // at a NUL-led record or a fixed CR LF
};

// Every record the reader gives from `range` of the file, up to the end of
// the input, as the record loop takes them.
Taken readRange(int fd, const ByteRange& range, Framing framing, std::size_t length,
                std::size_t blockSize) {
    Taken taken;
    if (framing == Framing::lf) {
        // LF lines are framed by the pipeline's framing alone: the range's
        // bytes are the whole input.
        std::string bytes(range.length(), '\0');
        // An empty range asks for 0 bytes and gets 0, so it passes this check and yields no bytes
        // to frame.
        EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(range.start)),
                  static_cast<ssize_t>(bytes.size()));
        frameBlock(FrameRules{Framing::lf, 1}, reinterpret_cast<const unsigned char*>(bytes.data()),
                   0, bytes.size(), BlockEnd::last, false, [&](const Record& record, std::size_t) {
                       // A record led by NUL ends the input and is not itself taken; returning
                       // false asks for no more records.
                       if (record.data[0] == 0) {
                           taken.endedEarly = true;
                           return false;
                       }
                       taken.records.emplace_back(reinterpret_cast<const char*>(record.data),
                                                  record.length);
                       return true;
                   });
        return taken;
    }
    RecordReader reader;
    EXPECT_TRUE(openReader(reader, fd, framing, false, length, blockSize));
    // One descriptor serves all the parts in turn, so each range has to seek to its own start. The
    // limit set next is a length, not an end: the range 6 to 10 seeks to 6 and allows 4 bytes.
    EXPECT_EQ(lseek(fd, static_cast<off_t>(range.start), SEEK_SET), off_t(range.start));
    reader.byteLimit = range.length();
    for (;;) {
        Record record;
        ReadStatus status = nextRecord(reader, record);
        if (status != ReadStatus::record) break;
        if (record.data[0] == 0) {
            taken.endedEarly = true;
            break;
        }
        taken.records.emplace_back(reinterpret_cast<const char*>(record.data), record.length);
    }
    // The loop above sees only a NUL-led record; an end that the reader itself found at a mark is
    // known from this flag.
    if (reader.endedAtMark) taken.endedEarly = true;
    return taken;
}

// The merge: parts in order up to the first that ended early.
void expectPartsMergeToTheWhole(const std::string& bytes, Framing framing, std::size_t length,
                                const std::string& what) {
    FileOnDisk file(bytes);
    const uint64_t size = bytes.size();
    // A record length of 0 goes with the line framings, where lineEnd tells how to find the
    // boundary.
    const uint64_t recordLength = framing == Framing::fixedLength ? length : 0;
    const LineEnd lineEnd = framing == Framing::lf ? LineEnd::lf : LineEnd::crlf;
    // The files made here have at most 29 bytes, so this block holds the whole input and no record
    // crosses a block end in the reference reading.
    const Taken whole = readRange(file.fd, ByteRange{0, size}, framing, length, 1 << 16);
    // Going two past the size gives more parts than bytes: 5 bytes in 7 parts make every share but
    // the last empty. An empty file is still tried in 1 and 2 parts.
    for (int64_t count = 1; count <= static_cast<int64_t>(size) + 2; ++count) {
        Taken merged;
        uint64_t lastEnd = 0;
        for (int64_t index = 1; index <= count; ++index) {
            std::optional<ByteRange> range =
                partRange(file.fd, size, PartSpec{index, count}, recordLength, lineEnd);
            // A failed ASSERT returns from this helper only, so the caller goes on with its next
            // framing or seed.
            ASSERT_TRUE(range) << what;
            // With the first start at 0 and the end checked after the loop, this shows that the
            // ranges cover the file with no gap and no overlap.
            ASSERT_EQ(range->start, lastEnd) << what << ": the parts meet, part " << index;
            lastEnd = range->end;
            // A small block, so that records cross the reader's block ends.
            Taken part = readRange(file.fd, *range, framing, length, 3);
            merged.records.insert(merged.records.end(), part.records.begin(), part.records.end());
            // The part's records are added before this test because those ahead of the mark belong
            // to the input. Later parts lie past the point where the whole file's reading stops,
            // so taking them would add records it doesn't have.
            if (part.endedEarly) {
                merged.endedEarly = true;
                break;
            }
        }
        // After an early end the loop may have left before the last part, and lastEnd then says
        // nothing about the file's size.
        if (!merged.endedEarly) {
            EXPECT_EQ(lastEnd, size) << what << ": the last part runs to the end";
        }
        ASSERT_EQ(merged.records, whole.records) << what << " in " << count << " parts";
        ASSERT_EQ(merged.endedEarly, whole.endedEarly) << what << " in " << count << " parts";
    }
}

TEST(PartsOfAFile, RecordsOfThePartsAreTheRecordsOfTheWholeFile) {
    for (uint64_t seed = 1; seed <= 120; ++seed) {
        Bytes random(seed);
        // Every fourth seed may put NULs in the file, to reach the early end at a NUL-led record.
        const bool withNul = seed % 4 == 0;
        const std::string bytes = random.file(random.next(30), withNul);
        expectPartsMergeToTheWhole(bytes, Framing::crlf, 2, "CR LF, seed " + std::to_string(seed));
        expectPartsMergeToTheWhole(bytes, Framing::lf, 2, "LF, seed " + std::to_string(seed));
        // Lengths run from 1 to 6 and need not divide the file's size, so a short last record
        // comes up as well.
        const std::size_t length = 1 + random.next(6);
        expectPartsMergeToTheWhole(bytes, Framing::fixedLength, length,
                                   "fixed " + std::to_string(length) + ", seed " +
                                       std::to_string(seed));
    }
}

} // namespace
