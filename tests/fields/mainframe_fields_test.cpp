// The mainframe steps of the field engine on their own: raw fields taken back
// through the built-in table, the record images of code pages and NUL bytes
// as blanks, and UTF-8 output.

#include "fields/mainframe_fields.h"

#include "../fuzz/engine_model.h"
#include "control/loader.h"
#include "engine_testing.h"

#include "common/field_list.h"
#include "mainframe_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using std::string_literals::operator""s;

namespace {

// Each byte is replaced by exactly one other, so lengths and field offsets stay the same. The
// index goes through unsigned char because plain char may be signed, and a byte such as 0xC1 would
// then index before the table.
std::string translated(const std::string& ebcdic) {
    std::string out = ebcdic;
    for (char& c : out)
        c = static_cast<char>(ebcdicTable[static_cast<unsigned char>(c)]);
    return out;
}

// Fills a field line directly instead of parsing one, and leaves its starting byte unset: the raw
// field functions below get a pointer to the field itself. The "?" defaults stand for a line
// without a condition.
FieldSpec spec(const char* type, int64_t length, int scale, const char* mask = "?",
               const char* data = "?") {
    FieldSpec s;
    s.type = type;
    s.length = length;
    s.scale = scale;
    s.mask = mask;
    s.data = data;
    return s;
}

// The writer moves `to` past what it wrote, so the distance from `text` is the length, and an
// unmoved pointer gives "". A comparison is asked for only when the caller passes somewhere to put
// it. The buffer is 64 bytes, so callers must keep to short fields.
std::string written(const RawPlan& raw, const MainframeTables& tables, const std::string& bytes,
                    bool& ok, int* comparison = nullptr) {
    char text[64];
    char* to = text;
    int compared = 99;
    ok = writeRawField(raw, tables, reinterpret_cast<const unsigned char*>(bytes.data()),
                       comparison != nullptr, compared, to);
    if (comparison) *comparison = compared;
    return std::string(text, static_cast<std::size_t>(to - text));
}

TEST(RawFieldInEngine, BytesTranslatedByTheBuiltInTableAreTakenBack) {
    RunSettings settings;
    settings.ebcdicInput = 1;
    MainframeTables tables;
    // The loop below can hold only if the built-in table is one-to-one: were two bytes translated
    // alike, toRaw could give back only one of them.
    buildMainframeTables(settings, tables);
    // Every byte value, through the built-in table and back.
    for (unsigned b = 0; b < 256; ++b)
        ASSERT_EQ(tables.toRaw[ebcdicTable[b]], b);

    // Five packed bytes hold nine digits and a sign: 000100001 with scale 2 reads 0001000.01, and
    // P drops the leading zeros. The condition has a third decimal on purpose: rounded to the
    // field's two digits, 1000.005 would become 1000.01 and compare equal instead of less.
    const RawPlan raw = planRawField(spec("P", 5, 2, ">", "1000.005"));
    bool ok = false;
    int comparison = 0;
    const std::string field = translated(fixtures::packed("100001", 0xC, 5));
    EXPECT_EQ(written(raw, tables, field, ok, &comparison), "1000.01");
    EXPECT_TRUE(ok);
    EXPECT_GT(comparison, 0);
    // The check that only decodes has to agree with writeRawField on the same bytes, here for a
    // good field and at the end of the test for a bad one.
    EXPECT_TRUE(rawFieldDecodes(raw, tables, reinterpret_cast<const unsigned char*>(field.data())));

    // Lower-case z keeps the leading zeros, hence -0042 and not -42.
    const RawPlan zoned = planRawField(spec("z", 4, 0));
    const std::string count = translated(fixtures::zoned("0042", true, true));
    EXPECT_EQ(written(zoned, tables, count, ok), "-0042");
    EXPECT_TRUE(ok);
    // In ASCII data (no -e) the bytes are taken as they are: EBCDIC zones
    // are no ASCII digits, while the ASCII overpunch form reads the same.
    MainframeTables ascii;
    // The plan `zoned` is used again unchanged: whether the data was EBCDIC is a matter of the
    // tables alone.
    buildMainframeTables(RunSettings{}, ascii);
    EXPECT_EQ(written(zoned, ascii, fixtures::zoned("0042", true, true), ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(written(zoned, ascii, fixtures::zoned("0042", true, false), ok), "-0042");
    EXPECT_TRUE(ok);

    // The nibbles are 1 2 3 A 4 and the sign C. The sign is valid, so it is the A in a digit's
    // place that must make the field fail, with nothing written.
    const std::string bad = translated("\x12\x3A\x4C");
    const RawPlan packed = planRawField(spec("p", 3, 0));
    EXPECT_EQ(written(packed, tables, bad, ok), "");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(
        rawFieldDecodes(packed, tables, reinterpret_cast<const unsigned char*>(bad.data())));
}

TEST(RawFieldInEngine, ImagesOfTheRecord) {
    RunSettings settings;
    settings.ebcdicInput = 1;
    CodePage page;
    // Flipping the top bit changes every byte, so a byte that missed the mapping shows up in the
    // result.
    for (unsigned b = 0; b < 256; ++b)
        page.toLatin1[b] = static_cast<unsigned char>(b ^ 0x80), page.character[b] = b;
    settings.codePage = &page;
    settings.nulAsSpace = 1;
    MainframeTables tables;
    buildMainframeTables(settings, tables);
    EXPECT_TRUE(tables.textMapped);
    EXPECT_TRUE(tables.stringsMapped);

    // The record as the loop hands it over: translated by the built-in table.
    const std::string ebcdic = "\xC1\x00\x40\x80"s;
    // Must outlive `record`, which only points into it. c_str() also supplies the NUL that follows
    // the record.
    const std::string bytes = translated(ebcdic);
    Record record{reinterpret_cast<const unsigned char*>(bytes.c_str()), bytes.size()};
    RecordImages images;
    Record text, strings, same;
    // Both images are read only after all three calls, so making the strings image must not
    // overwrite the text image in `images`.
    ASSERT_TRUE(sourceRecord(FieldSource::text, record, tables, images, text));
    ASSERT_TRUE(sourceRecord(FieldSource::strings, record, tables, images, strings));
    ASSERT_TRUE(sourceRecord(FieldSource::record, record, tables, images, same));
    // Plain record bytes are handed out where they stand, not as a copy.
    EXPECT_EQ(same.data, record.data);
    // Reads one byte past the length, to check that an image ends in a NUL as the record does.
    const auto asText = [](const Record& r) {
        return std::string(reinterpret_cast<const char*>(r.data), r.length + 1);
    };
    // The code page sees the EBCDIC bytes: C1^80, 00^80, 40^80, 80^80.
    EXPECT_EQ(asText(text), "\x41\x80\xC0\x00\x00"s);
    // 0x80 is the code page's NUL: a blank among the strings.
    EXPECT_EQ(asText(strings), "\x41\x80\xC0\x20\x00"s);

    // Without a code page only the strings are mapped, NUL to blank.
    settings.codePage = nullptr;
    // Rebuilding into used tables has to clear the earlier mapping, textMapped included.
    buildMainframeTables(settings, tables);
    EXPECT_FALSE(tables.textMapped);
    // Same record and same `images` as before, so the image must be made anew and not kept from
    // the first call.
    ASSERT_TRUE(sourceRecord(FieldSource::strings, record, tables, images, strings));
    std::string expected = bytes + '\0';
    // Stops short of the last byte: the NUL after the record is not part of it and stays NUL.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (expected[i] == '\0') expected[i] = ' ';
    EXPECT_EQ(asText(strings), expected);
}

TEST(RawFieldInEngine, Utf8Expansion) {
    RunSettings settings;
    MainframeTables tables;
    buildMainframeTables(settings, tables);
    // Some literals are split because a hex escape takes in every hex digit after it: \xFF
    // followed by b would be read as one number.
    const struct {
        std::string in, out;
    } cases[] = {{"", ""},
                 {"plain", "plain"},
                 {"\xE9", "\xC3\xA9"},
                 {"a\xFF"
                  "b\x80",
                  "a\xC3\xBF"
                  "b\xC2\x80"},
                 {"\xA4\xA4", "\xC2\xA4\xC2\xA4"}};
    for (const auto& c : cases) {
        char buffer[64] = {};
        std::memcpy(buffer, c.in.data(), c.in.size());
        // The text grows in place and the new end comes back, so the buffer needs spare room: the
        // four bytes a FF b 80 become six.
        char* end = expandUtf8(buffer, buffer + c.in.size(), tables);
        EXPECT_EQ(std::string(buffer, end), c.out);
    }
    uint32_t characters[256];
    for (unsigned b = 0; b < 256; ++b)
        characters[b] = b;
    // A character from 0x800 up takes three bytes: 0x20AC splits into 0010, 000010 and 101100,
    // giving E2 82 AC.
    characters[0xA4] = 0x20AC;
    tables.characters = characters;
    char buffer[16] = "x\xA4y";
    char* end = expandUtf8(buffer, buffer + 3, tables);
    EXPECT_EQ(std::string(buffer, end), "x\xE2\x82\xACy");
}

// Random field lines of the raw types (and a string among them) on random
// ASCII records with packed, zoned and binary bytes, valid and not: the
// engine, on both paths, against the model written from the rules.
TEST(RawFieldInEngine, RandomRecordsAgainstTheModel) {
    // The fixed seed makes every run draw the same lines and records, so a failure can be
    // repeated.
    std::mt19937_64 random(1616);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const char* letters = "pPzZiIjJc";
    const char* masks[] = {"=", "<", ">", "<>"};
    const char* values[] = {"0", "-0", "1000.005", "-12.5", "7", "99999", ".01", "-32768"};
    // Bytes that make good and bad numbers of every kind.
    const std::string alphabet = "0123456789{}ABIJR S\x00\x0C\x0D\x1C\x9D\xFF\x7F\x80\x12\x5C+-py"s;
    std::size_t failures = 0;
    for (int round = 0; round < 300 && failures < 5; ++round) {
        // Every set has X, so bad data is counted and takeRecord can be expected to return ok. The
        // rounds take turns at plain, delimited and CSV output.
        const RunSettings settings = withOptions(round % 3 == 0   ? "X"
                                                 : round % 3 == 1 ? "dX"
                                                                  : "vX;");
        FieldSpecList fields;
        int64_t hint = 2;
        std::string lines;
        const std::size_t count = 1 + pick(4);
        {
            CapturedConsole captured;
            for (std::size_t f = 0; f < count; ++f) {
                const char letter = letters[pick(9)];
                const int64_t start = 1 + int64_t(pick(12));
                int64_t length = 1 + int64_t(pick(letter == 'p' || letter == 'P' ? 9 : 12));
                const char lower = static_cast<char>(letter | 0x20);
                // Binary fields get a length of 1, 2, 4 or 8 bytes in place of the one drawn
                // above.
                if (lower == 'i' || lower == 'j') length = int64_t(1) << pick(4);
                std::string line = std::string(1, letter) + "," + std::to_string(start) + "," +
                                   std::to_string(length);
                if (letter != 'c' && pick(2)) line += "." + std::to_string(pick(2));
                // The forms of each kind, and some that are none (refused).
                const char* forms[] = {"", "", "L", "LS", "TS", "U"};
                if (letter != 'c' && pick(2)) line += forms[pick(6)];
                if (pick(2)) line += std::string(",") + masks[pick(4)] + "," + values[pick(8)];
                // A false result means the line was accepted. Only those lines are kept for the
                // failure message, and a round in which all were refused is skipped.
                if (!parseFieldLine(line, 3, fields, hint)) lines += line + " ";
            }
        }
        if (!fields.head) continue;
        for (bool reference : {false, true}) {
            FieldEngine engine;
            BufferedOutput out;
            ASSERT_FALSE(startFieldEngine(engine, fields, settings, -1, "unused"));
            // Set after startFieldEngine, which fills in the plan.
            engine.plan.referenceOnly = reference;
            RunCounters counters;
            for (int r = 0; r < 40 && failures < 5; ++r) {
                std::string record;
                // Records run from 4 to 23 bytes. The furthest field, start 12 and length 12, ends
                // at byte 23, so fields are met both whole and cut short.
                const std::size_t n = 4 + pick(20);
                for (std::size_t i = 0; i < n; ++i)
                    record += alphabet[pick(alphabet.size())];
                const engine_model::ModelRecord m = engine_model::model(fields, record, settings);
                // The counters run on over all 40 records, so the difference from this copy is
                // what one record added.
                const RunCounters before = counters;
                ExactRecord exact(record);
                ASSERT_EQ(takeRecord(engine, out, exact.record, settings, counters),
                          FieldCheck::ok);
                const std::string got(engine.scratch.assembled, engine.scratch.assembledLength);
                // The counts must agree for every record, but the bytes only for a selected one,
                // since nothing is output for the others.
                if (counters.badCount - before.badCount != m.bad ||
                    counters.outputCount - before.outputCount != (m.selected ? 1u : 0u) ||
                    (m.selected && got != m.bytes)) {
                    ++failures;
                    ADD_FAILURE() << lines << (reference ? "(reference) " : "") << "record "
                                  << testing::PrintToString(record) << ": engine "
                                  << testing::PrintToString(got) << " bad "
                                  << counters.badCount - before.badCount << ", model "
                                  << testing::PrintToString(m.bytes) << " bad " << m.bad
                                  << (m.selected ? "" : " (not selected)");
                }
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

} // namespace
