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

Outcome runJson(const std::string& type, const std::vector<std::string>& texts, bool reference) {
    CapturedConsole console;
    EngineJob job({{"c", 1, 1}, {type, 2, 9}, {"c", 11, 1}}, withOptions("jX"));
    job.engine.plan.referenceOnly = reference;
    for (const std::string& text : texts)
        job.feed("<" + text + std::string(9 - text.size(), ' ') + ">");
    Outcome outcome;
    outcome.bytes = job.finish();
    outcome.bad = job.counters.badCount;
    outcome.written = job.counters.outputCount;
    return outcome;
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

} // namespace
