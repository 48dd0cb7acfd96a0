// The --json form's fast path against its reference path, on the texts
// where their rules differ most: numbers in and out of JSON's own form,
// blanks, NUL and LF bytes, escapes and case changes.

#include "engine_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Outcome {
    std::string bytes;
    uint64_t bad = 0;
    uint64_t written = 0;
};

// The job's output and counts, once it is finished.
Outcome finished(EngineJob& job) {
    Outcome outcome;
    outcome.bytes = job.finish();
    outcome.bad = job.counters.badCount;
    outcome.written = job.counters.outputCount;
    return outcome;
}

Outcome runJson(const std::string& type, const std::vector<std::string>& texts, bool reference) {
    CapturedConsole console;
    EngineJob job({{"c", 1, 1}, {type, 2, 9}, {"c", 11, 1}}, withOptions("jX"));
    job.engine.plan.referenceOnly = reference;
    for (const std::string& text : texts)
        job.feed("<" + text + std::string(9 - text.size(), ' ') + ">");
    return finished(job);
}

TEST(JsonPaths, FastAndReferenceAgreeOnEveryAwkwardText) {
    const std::vector<std::string> texts = {
        "12345678",
        "1.2.3",
        "12.",
        ".5",
        "-.5",
        "-0",
        "-0.00",
        "0",
        "0.95",
        "00.5",
        "007",
        "-007",
        "+12",
        "1-2",
        "12AB",
        "-",
        ".",
        "",
        "   1",
        "1   ",
        "$1,234.50",
        "$",
        ",",
        "1 2",
        "1e5",
        "-1234567",
        "9.99999",
        std::string("1\0"
                    "2",
                    3),
        "1\n",
        " \n",
        "\n1",
        "a\"b\\c",
        "\t\r",
        "abcDEF",
        "  x  ",
        "\xe9\xff",
        std::string(9, ' '),
        std::string("x\0", 2),
        "x \n",
    };
    for (const char* type : {"n", "N", "f", "F", "c", "C", "u", "U", "l", "L"}) {
        const Outcome fast = runJson(type, texts, false);
        const Outcome reference = runJson(type, texts, true);
        EXPECT_EQ(fast.bytes, reference.bytes) << type;
        EXPECT_EQ(fast.bad, reference.bad) << type;
        EXPECT_EQ(fast.written, reference.written) << type;
    }
}

// Numbers for the sweep below, each of at most `length` bytes: digits of
// every count with and without a sign, a point at every place, leading
// zeros, zeros alone and negative zeros, amounts with their punctuation,
// and texts that are no number.
std::vector<std::string> numberTexts(std::size_t length) {
    std::vector<std::string> texts = {
        "0",     "7",      "-0",   "-0.00", "0.",      "0.0",      ".5",     "-.5",      "5.",
        "-5.",   "007",    "-007", "00.50", "-00.0",   "123",      "-123",   "12.34",    "+5",
        "1.2.3", "-",      ".",    "--1",   "1-",      "$1,234.5", "-$1,2",  "$-5",      "$0.95",
        "$,",    "1 2",    "1e5",  "0-",    "$00,0.0", ",-,0",     "$.",     "-$0",      "- 5",
        "5 ",    " -0.10", "9\t",  "\xe9",  "",        "$ 1 ,",    "0,0,1.", "$-,0,5.0", "-0,0.,5",
    };
    for (std::size_t n = 1; n <= 16; ++n) {
        const std::string nines(n, '9');
        texts.push_back(nines);
        texts.push_back("-" + nines);
        texts.push_back(std::string(n, '0'));
        texts.push_back("0" + std::string(n, '1'));
        texts.push_back("-00" + std::string(n, '2'));
        for (std::size_t point = 0; point <= n; ++point) {
            texts.push_back(nines.substr(0, point) + "." + nines.substr(point));
            texts.push_back("-0" + std::string(point, '0') + "." + std::string(n - point, '3'));
        }
    }
    std::erase_if(texts, [length](const std::string& text) { return text.size() > length; });
    return texts;
}

// Texts with an escape at every place in them, and plain ones, of at most
// `length` bytes.
std::vector<std::string> escapeTexts(std::size_t length) {
    std::vector<std::string> texts = {"Ab", "x", "aBc dEf", std::string(length, 'z'), "", "q r"};
    for (char escaped : {'"', '\\', '\t', '\n', '\0', '\x1f', '\x7f', '\x80', '\xe9', '\xff'})
        for (std::size_t at = 0; at < length; ++at) {
            std::string text(length, 'm');
            text[at] = escaped;
            texts.push_back(text);
            if (at > 0) texts.push_back(text.substr(0, at + 1));
        }
    std::erase_if(texts, [length](const std::string& text) { return text.size() > length; });
    return texts;
}

Outcome runPlaced(const std::vector<Line>& lines, const std::vector<std::string>& names,
                  const std::vector<std::string>& records, bool reference, std::size_t room,
                  char after) {
    CapturedConsole console;
    EngineJob job(lines, withOptions("jX"));
    // The fields named, and the engine started again to take the names.
    std::size_t n = 0;
    for (FieldSpec* spec = job.fields.head.get(); spec; spec = spec->next.get())
        spec->name = names.at(n++);
    EXPECT_FALSE(startFieldEngine(job.engine, job.fields, job.settings, job.engine.output.fd,
                                  job.outputPath));
    job.engine.plan.referenceOnly = reference;
    for (const std::string& record : records)
        job.feed(record, after, room);
    return finished(job);
}

// Fields of every length from 1 to 20 (short fields are taken on bit masks
// of their bytes when the record has room after it, longer ones word by
// word), keys of every length, and each text placed at both ends of its
// field: the fast path, with and without room after the record, against
// the reference path.
TEST(JsonPaths, FieldsOfEveryLengthAgreeOnEveryPath) {
    for (const char* type : {"n", "N", "f", "F", "c", "C", "u", "U", "l", "L"}) {
        const bool numeric = std::string("nNfF").find(type[0]) != std::string::npos;
        for (int64_t length = 1; length <= 20; ++length) {
            const auto size = static_cast<std::size_t>(length);
            std::vector<Line> lines = {{"c", 1, 1}, {type, 2, length}, {"C", 2 + length, 2}};
            const std::vector<std::string> names = {std::string(size, 'k'),
                                                    std::string(21 - size, 'v'), "e"};
            // Every other length, a condition on the field: a number's
            // against a value below 0 or one that splits the numbers.
            if (length % 2 == 0) {
                lines[1].mask = numeric ? ">" : "<";
                lines[1].data = !numeric ? "m" : length % 4 == 0 ? "-12" : "50";
            }
            std::vector<std::string> records;
            for (const std::string& text : numeric ? numberTexts(size) : escapeTexts(size)) {
                const std::string pad(size - text.size(), ' ');
                records.push_back("<" + text + pad + "> ");
                records.push_back("<" + pad + text + ">\"");
            }
            SCOPED_TRACE(std::string(type) + " of " + std::to_string(length));
            const Outcome reference = runPlaced(lines, names, records, true, 1, 0);
            for (const std::size_t room : {std::size_t(1), std::size_t(64)}) {
                const Outcome fast = runPlaced(lines, names, records, false, room, ' ');
                EXPECT_EQ(fast.bytes, reference.bytes) << room;
                EXPECT_EQ(fast.bad, reference.bad) << room;
                EXPECT_EQ(fast.written, reference.written) << room;
            }
        }
    }
}

} // namespace
