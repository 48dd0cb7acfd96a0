// The benchmark data must be what the benchmark jobs assume: the same bytes
// for the same seed, records framed as asked, EBCDIC that the program reads
// back as the ASCII records, and fields that hold the documented shapes.

#include "gen.h"

#include "records/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

std::string generate(const DataOptions& options) {
    FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(writeData(fileno(file), options), "");
    std::string bytes;
    // writeData uses the descriptor and fread the stream, but both share one file position. The
    // write leaves it at the end, so without the rewind the loop would read nothing.
    std::rewind(file);
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, n);
    std::fclose(file);
    return bytes;
}

DataOptions options(uint64_t records, int length, DataFraming framing, uint64_t seed = 1) {
    DataOptions o;
    o.records = records;
    o.length = length;
    o.framing = framing;
    o.seed = seed;
    return o;
}

TEST(BenchData, SameSeedSameBytesOtherSeedOtherBytes) {
    auto a = generate(options(500, 100, DataFraming::crlf, 7));
    EXPECT_EQ(a, generate(options(500, 100, DataFraming::crlf, 7)));
    EXPECT_NE(a, generate(options(500, 100, DataFraming::crlf, 8)));
}

TEST(BenchData, FramingAndEbcdicRoundTrip) {
    // 50 bytes leaves fields out, 100 holds the layout and no more, and 1000 adds remarks.
    for (int length : {50, 100, 1000}) {
        SCOPED_TRACE(length);
        const uint64_t records = 300;
        std::string crlf = generate(options(records, length, DataFraming::crlf));
        std::string fixed = generate(options(records, length, DataFraming::fixedAscii));
        std::string ebcdic = generate(options(records, length, DataFraming::fixedEbcdic));
        ASSERT_EQ(crlf.size(), records * std::size_t(length + 2));
        ASSERT_EQ(fixed.size(), records * std::size_t(length));
        ASSERT_EQ(ebcdic.size(), fixed.size());
        std::string lines;
        for (uint64_t r = 0; r < records; ++r) {
            std::string record = crlf.substr(r * std::size_t(length + 2), std::size_t(length));
            // A CR or LF inside a record would split it for a line reader, so the pair may stand
            // at the record's end only.
            ASSERT_EQ(record.find_first_of("\r\n"), std::string::npos);
            ASSERT_EQ(crlf.substr(r * std::size_t(length + 2) + std::size_t(length), 2), "\r\n");
            lines += record;
        }
        EXPECT_EQ(lines, fixed) << "the framings must carry the same records";
        std::string translated;
        for (char c : ebcdic)
            translated += char(ebcdicToAscii(static_cast<unsigned char>(c)));
        EXPECT_EQ(translated, fixed);
        // Catches a translation table that maps each byte to itself, which would pass the round
        // trip above.
        EXPECT_NE(ebcdic, fixed);
    }
}

TEST(BenchData, FieldsHoldTheirShapes) {
    const int length = 1000;
    const uint64_t records = 20000;
    std::string data = generate(options(records, length, DataFraming::fixedAscii));
    // The patterns cover the first five fields. The offsets used below are the layout's starts
    // less one (money starts at 33, hence substr(32, 12)) and must change with the layout.
    const std::regex name("( ?[A-Z&]+( [A-Z&]+)*) *");
    const std::regex amount("[0-9]{6}");
    const std::regex code(" ?[A-Za-z]{2,4} *");
    const std::regex quantity(" *(-?[0-9]+)");
    const std::regex money(" *\\$[0-9]{1,3}(,[0-9]{3})*\\.[0-9]{2}");
    const std::regex tail("([A-Z]+( [A-Z]+)*)? *");
    uint64_t kept = 0, leadingBlank = 0, smallMoney = 0;
    for (uint64_t r = 0; r < records; ++r) {
        std::string rec = data.substr(r * length, length);
        std::string f1 = rec.substr(0, 16), f2 = rec.substr(16, 6), f3 = rec.substr(22, 4),
                    f4 = rec.substr(26, 6), f5 = rec.substr(32, 12);
        ASSERT_TRUE(std::regex_match(f1, name)) << f1;
        ASSERT_TRUE(std::regex_match(f2, amount)) << f2;
        ASSERT_TRUE(std::regex_match(f3, code)) << f3;
        ASSERT_TRUE(std::regex_match(f4, quantity)) << f4;
        ASSERT_TRUE(std::regex_match(f5, money)) << f5;
        ASSERT_EQ(rec.substr(96, 4), "    ");
        ASSERT_TRUE(std::regex_match(rec.substr(100), tail)) << rec.substr(100, 80);
        // stoi reads base 10, so leading zeros do no harm: "000123" is 123.
        kept += std::stoi(f2) > 500000;
        leadingBlank += f1[0] == ' ';
        // Sums of a dollar or more do not start with a zero, so "$0." marks exactly those below
        // one dollar.
        smallMoney += f5.find("$0.") != std::string::npos;
    }
    // The condition of the jobs keeps about half of the records, and the
    // cleaning has work to do: leading blanks and sums below one dollar occur.
    EXPECT_NEAR(double(kept) / records, 0.5, 0.02);
    // The limits sit well below the expected counts. One name in 16 starts with a blank, about
    // 1250 of 20000 against a limit of 666; at least a quarter of the sums are under a dollar,
    // some 5000 against 1000. The seed is fixed, so the counts do not vary between runs.
    EXPECT_GT(leadingBlank, records / 30);
    EXPECT_GT(smallMoney, records / 20);
}

TEST(BenchData, ShortRecordsKeepOnlyWholeFields) {
    std::string data = generate(options(200, 50, DataFraming::fixedAscii));
    for (std::size_t r = 0; r < 200; ++r) {
        std::string rec = data.substr(r * 50, 50);
        ASSERT_EQ(rec.substr(16, 6).find_first_not_of("0123456789"), std::string::npos);
        // Money ends at byte 44 and date would need byte 52, so bytes 45 to 50 stay blank.
        ASSERT_EQ(rec.substr(44), std::string(6, ' ')) << "a field that does not fit is left out";
    }
}

TEST(BenchControl, FiveFieldJobAndErrors) {
    std::string error;
    EXPECT_EQ(controlFile("in.dat", "out.dat", 5, 100, error),
              "in.dat\r\nout.dat\r\nC,1,16\r\nN,17,6,>,500000\r\nU,23,4\r\nn,27,6\r\nF,33,12\r\n");
    EXPECT_EQ(error, "");
    // A job of one field cuts the amount, not the first field of the record.
    EXPECT_EQ(controlFile("i", "o", 1, 50, error), "i\r\no\r\nN,17,6,>,500000\r\n");
    std::string twenty = controlFile("i", "o", 20, 100, error);
    EXPECT_EQ(error, "");
    // Two file names and 20 field lines make 22 line ends.
    EXPECT_EQ(std::count(twenty.begin(), twenty.end(), '\n'), 22);

    // Counts 0 and 21 lie just outside the range. Five fields need 44 bytes, for money, and twenty
    // need 96, for check, so 43 and 95 are each one byte short.
    struct Bad {
        int fields, length;
    } bad[] = {{0, 100}, {21, 100}, {5, 43}, {20, 95}};
    for (const Bad& b : bad) {
        EXPECT_EQ(controlFile("i", "o", b.fields, b.length, error), "");
        EXPECT_NE(error, "") << b.fields << " fields, " << b.length << " bytes";
    }
}

} // namespace
