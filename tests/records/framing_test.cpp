// Framing of records: the documented cases of both framings, and the EBCDIC
// translation table.

#include "records_testing.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct FramingCase {
    const char* name;
    std::string input;
    Framing framing;
    std::size_t recordLength;
    bool translate;
    std::vector<std::string> records;
};

std::string operator""_b(const char* text, std::size_t length) {
    return std::string(text, length);
}

const FramingCase framingCases[] = {
    // CR LF framing.
    {"line", "ABC\r\n"_b, Framing::crlf, 2, false, {"ABC"}},
    {"empty lines skipped", "\r\n\r\nABC\r\n"_b, Framing::crlf, 2, false, {"ABC"}},
    {"lone CR is data", "AB\rCD\r\n"_b, Framing::crlf, 2, false, {"AB\rCD"}},
    {"lone LF is data", "AB\nCD\r\n"_b, Framing::crlf, 2, false, {"AB\nCD"}},
    {"LF-only lines are one record", "ABC\nDEF\n"_b, Framing::crlf, 2, false, {"ABC\nDEF\n"}},
    {"unterminated last line kept whole", "ABC"_b, Framing::crlf, 2, false, {"ABC"}},
    {"unterminated control line kept whole",
     "a\r\nb\r\nc,1,10"_b,
     Framing::crlf,
     2,
     false,
     {"a", "b", "c,1,10"}},
    {"single-byte last line", "ABC\r\nX"_b, Framing::crlf, 2, false, {"ABC", "X"}},
    {"single LF file", "\n"_b, Framing::crlf, 2, false, {"\n"}},
    {"final 1A is no record", "ABC\r\n\x1A"_b, Framing::crlf, 2, false, {"ABC"}},
    {"final 1A after a line", "ABC\x1A"_b, Framing::crlf, 2, false, {"ABC"}},
    {"only one final 1A dropped", "ABC\x1A\x1A"_b, Framing::crlf, 2, false, {"ABC\x1A"}},
    {"final CR dropped", "ABC\r"_b, Framing::crlf, 2, false, {"ABC"}},
    {"final CR then 1A dropped", "ABC\r\x1A"_b, Framing::crlf, 2, false, {"ABC"}},
    {"1A before final CR is data", "ABC\x1A\r"_b, Framing::crlf, 2, false, {"ABC\x1A"}},
    {"file of one CR", "\r"_b, Framing::crlf, 2, false, {}},
    {"1A inside the file is data",
     "A\x1A"
     "B\r\n"_b,
     Framing::crlf,
     2,
     false,
     {"A\x1A"
      "B"}},
    {"record of one CR", "\r\r\n"_b, Framing::crlf, 2, false, {"\r"}},
    {"LF after skipped line skipped", "\r\n\nX\r\n"_b, Framing::crlf, 2, false, {"X"}},
    {"new call starts with no CR seen", "X\r\n\nY\r\n"_b, Framing::crlf, 2, false, {"X", "\nY"}},
    {"CR LF and LF runs skipped", "\r\n\n\n\r\n\nX\r\n\r\n"_b, Framing::crlf, 2, false, {"X"}},
    {"NUL is data for the reader", "\0Q\r\nR\r\n"_b, Framing::crlf, 2, false, {"\0Q"_b, "R"}},
    {"empty file", ""_b, Framing::crlf, 2, false, {}},
    // Fixed-length framing.
    {"z=5, 12 bytes", "AAAAABBBBBCC"_b, Framing::fixedLength, 5, false, {"AAAAA", "BBBBB", "CC"}},
    {"z=5 record ending CR LF is data",
     "ABC\r\nDEF\r\nGH"_b,
     Framing::fixedLength,
     5,
     false,
     {"ABC\r\n", "DEF\r\n", "GH"}},
    {"z=4, closing CR LF ends", "AAAABBBB\r\n"_b, Framing::fixedLength, 4, false, {"AAAA", "BBBB"}},
    {"z=2, CR LF record ends the input", "AB\r\nCD"_b, Framing::fixedLength, 2, false, {"AB"}},
    {"z=1, CR and LF are records", "A\r\n"_b, Framing::fixedLength, 1, false, {"A", "\r", "\n"}},
    {"z=3, CR LF 1A is data", "ABC\r\n\x1A"_b, Framing::fixedLength, 3, false, {"ABC", "\r\n\x1A"}},
    {"z=3 EBCDIC",
     "\xC1\xC2\xC3\x40\xF1\xF2\x00\xC1\xC1"_b,
     Framing::fixedLength,
     3,
     true,
     {"ABC", " 12", "\0AA"_b}},
    {"z=2 EBCDIC line end ends",
     "\xC1\xC2\x0D\x25\xC3\xC4"_b,
     Framing::fixedLength,
     2,
     true,
     {"AB"}},
    {"z=3 EBCDIC 0D25 inside a record", "\xC1\x0D\x25"_b, Framing::fixedLength, 3, true, {"A\r\n"}},
};

class FramingTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FramingTable, RecordsAsDocumented) {
    TempDir dir;
    for (const FramingCase& c : framingCases) {
        std::string path = dir.write("input", c.input);
        ReadConfig config{c.framing, c.translate, c.recordLength, GetParam()};
        int nulMissing = 0;
        std::vector<Step> steps = readFileSteps(path, config, &nulMissing);
        ASSERT_FALSE(steps.empty()) << c.name;
        EXPECT_EQ(recordsOf(steps), c.records) << c.name << ": " << describe(steps);
        EXPECT_EQ(steps.back().status, ReadStatus::end) << c.name << ": " << describe(steps);
        EXPECT_EQ(nulMissing, 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, FramingTable, ::testing::Values(1, 3, defaultBlockSize));

// A file of 80-byte records, each followed by CR LF, read as 82-byte records:
// every record is data, line end included.
TEST(FixedLength, RecordsEndingInCrLfAreAllRead) {
    TempDir dir;
    std::string input;
    for (char c : std::string("XYZ"))
        input += std::string(80, c) + "\r\n";
    std::vector<Step> steps =
        readFileSteps(dir.write("input", input), {Framing::fixedLength, false, 82});
    ASSERT_EQ(recordsOf(steps).size(), 3u) << describe(steps);
    EXPECT_EQ(recordsOf(steps)[2], std::string(80, 'Z') + "\r\n");
    EXPECT_EQ(steps.back().consumed, input.size());
}

TEST(Ebcdic, TableMatchesTheDocumentedTable) {
    for (int byte = 0; byte < 256; ++byte) {
        EXPECT_EQ(ebcdicToAscii(static_cast<unsigned char>(byte)), documentedEbcdic[byte])
            << "EBCDIC byte " << byte;
    }
}

TEST(Ebcdic, EveryByteValueOccursOnce) {
    std::set<unsigned char> seen;
    for (int byte = 0; byte < 256; ++byte)
        seen.insert(ebcdicToAscii(static_cast<unsigned char>(byte)));
    EXPECT_EQ(seen.size(), 256u);
}

TEST(Ebcdic, LettersDigitsAndPunctuation) {
    const std::pair<unsigned char, char> samples[] = {
        {0x40, ' '}, {0xF0, '0'}, {0xF9, '9'}, {0xC1, 'A'}, {0xC9, 'I'}, {0xD1, 'J'}, {0xD9, 'R'},
        {0xE2, 'S'}, {0xE9, 'Z'}, {0x81, 'a'}, {0x89, 'i'}, {0x91, 'j'}, {0x99, 'r'}, {0xA2, 's'},
        {0xA9, 'z'}, {0x4A, '['}, {0x4F, '!'}, {0x5A, ']'}, {0x5F, '^'}, {0x6A, '|'}, {0xA1, '~'},
    };
    for (auto [ebcdic, ascii] : samples)
        EXPECT_EQ(ebcdicToAscii(ebcdic), static_cast<unsigned char>(ascii)) << int(ebcdic);
}

} // namespace
