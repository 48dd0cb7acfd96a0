// Code-page tables against the system's iconv command, byte by byte, and the
// ways a code-page name or table file is refused.

#include "mainframe/codepage.h"

#include "run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The characters iconv gives for the bytes 0 to 255 of `page`, as UCS-4.
std::vector<uint32_t> iconvCharacters(const TempDir& dir, const std::string& page) {
    // Each byte value stands once and in order, so the character at index b of the result belongs
    // to byte b.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string in = dir.write("bytes", all);
    const std::string out = dir.file("ucs4");
    // UCS-4BE has a fixed width of four bytes, high byte first, so 256 translated bytes make a
    // file of 1024.
    commandOutput("iconv -f " + page + " -t UCS-4BE < " + shellQuoted(in) + " > " +
                  shellQuoted(out));
    const std::string ucs = readFile(out);
    std::vector<uint32_t> characters;
    // An incomplete group at the end is dropped rather than read past the string; the caller then
    // sees too few characters.
    for (std::size_t i = 0; i + 4 <= ucs.size(); i += 4) {
        // The cast to unsigned char comes before the widening: where char is signed, 0xAC would
        // otherwise fill the upper bits with ones.
        auto byte = [&](std::size_t k) { return uint32_t(static_cast<unsigned char>(ucs[i + k])); };
        // The bytes 00 00 20 AC, for example, give 0x20AC.
        characters.push_back(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3));
    }
    return characters;
}

TEST(CodePage, EveryByteAsIconvTranslatesIt) {
    TempDir dir;
    for (const char* number : {"037", "273", "285", "500", "1047", "1140", "1142", "1148"}) {
        const std::string iconvName = std::string("IBM") + number;
        const std::vector<uint32_t> expected = iconvCharacters(dir, iconvName);
        // This has to stop the test, because the loop below indexes expected up to 255 and a
        // failed conversion leaves it shorter.
        ASSERT_EQ(expected.size(), 256u) << iconvName;
        CodePage page;
        std::string error;
        ASSERT_TRUE(loadCodePage(number, page, error)) << number << ": " << error;
        unsigned char inverse[256];
        EXPECT_TRUE(invertTable(page.toLatin1, inverse)) << number << " is not one-to-one";
        int outside = 0;
        for (unsigned b = 0; b < 256; ++b) {
            // Every byte stands for iconv's character: as the ISO-8859-1 byte
            // itself, or, outside ISO-8859-1, through the character table.
            EXPECT_EQ(page.character[page.toLatin1[b]], expected[b]) << number << " byte " << b;
            // Characters below 256 have their own number as their ISO-8859-1 byte. The euro sign,
            // 0x20AC, is not among them and counts as outside.
            if (expected[b] < 256)
                EXPECT_EQ(page.toLatin1[b], expected[b]) << number << " byte " << b;
            else
                ++outside;
        }
        EXPECT_LE(outside, 1) << number;
    }
}

TEST(CodePage, NamesIconvKnowsInTheirUsualSpellings) {
    CodePage byNumber;
    std::string error;
    ASSERT_TRUE(loadCodePage("37", byNumber, error)) << error;
    for (const char* name : {"037", "IBM037", "ibm037", "CP037"}) {
        CodePage page;
        ASSERT_TRUE(loadCodePage(name, page, error)) << name << ": " << error;
        // The length is given explicitly because a table may hold a zero byte, at which a C string
        // comparison would stop.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(page.toLatin1), 256),
                  std::string(reinterpret_cast<char*>(byNumber.toLatin1), 256))
            << name;
    }
    // Two fixed points of the table: without them, all spellings could agree on the same wrong
    // page.
    EXPECT_EQ(byNumber.toLatin1[0xC1], 'A');
    EXPECT_EQ(byNumber.toLatin1[0x5B], '$');
}

TEST(CodePage, UnknownOrUnfitNamesAreRefused) {
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"999", "unknown code page IBM999"},
        {"NO-SUCH-PAGE", "unknown code page NO-SUCH-PAGE"},
        {"UTF-8", "UTF-8 is not a single-byte EBCDIC code page"},
        {"ISO-8859-1", "ISO-8859-1 is not a single-byte EBCDIC code page"},
        {"", "no code page named"},
    };
    for (const auto& c : cases) {
        CodePage page;
        // A new string for each case, so a message left from the one before cannot satisfy the
        // comparison.
        std::string error;
        EXPECT_FALSE(loadCodePage(c.name, page, error)) << c.name;
        EXPECT_EQ(error, c.message);
    }
}

TEST(CodePage, TableFiles) {
    TempDir dir;
    std::string table;
    // The reversed order (byte 0 gives 255, byte 255 gives 0) differs from the identity at every
    // position, so a file that was not applied shows up.
    for (int b = 0; b < 256; ++b)
        table += static_cast<char>(255 - b);
    const std::string good = dir.write("good.tbl", table);
    CodePage page;
    std::string error;
    ASSERT_TRUE(loadCodePage(good, page, error)) << error;
    for (unsigned b = 0; b < 256; ++b)
        ASSERT_EQ(page.toLatin1[b], 255 - b);

    // Empty, one byte short, one byte over and exactly double: the last two begin with 256 usable
    // bytes, so the loader must notice what follows them.
    for (std::size_t size : {0u, 255u, 257u, 512u}) {
        const std::string path = dir.write("bad.tbl", std::string(size, 'x'));
        EXPECT_FALSE(loadCodePage(path, page, error)) << size;
        EXPECT_EQ(error, "code page table " + path + " is not 256 bytes long");
    }
    EXPECT_FALSE(loadCodePage(dir.file("missing.tbl"), page, error));
    EXPECT_EQ(error, "cannot open code page table " + dir.file("missing.tbl") +
                         ": No such file or directory");
}

TEST(Utf8, EveryLength) {
    // One to four bytes of UTF-8. 0xE9 is binary 11 101001: the upper two bits go into C3, the
    // lower six into A9.
    const struct {
        uint32_t character;
        std::string bytes;
    } cases[] = {{0x41, "A"},
                 {0xE9, "\xC3\xA9"},
                 {0xFF, "\xC3\xBF"},
                 {0x20AC, "\xE2\x82\xAC"},
                 {0x1F600, "\xF0\x9F\x98\x80"}};
    for (const auto& c : cases) {
        // Four bytes hold the longest form, with no room for a NUL; the result of putUtf8 marks
        // where the string ends.
        char out[4];
        EXPECT_EQ(std::string(out, putUtf8(c.character, out)), c.bytes) << c.character;
    }
}

} // namespace
