// The ends of a field are where the fast path's word tricks can go wrong:
// every field length from 1 to 24 at every offset from 0 to 16, with runs of
// spaces, zeros, NUL bytes, line feeds and double quotes at either end, each
// type letter, fixed, delimited and CSV, against the model written from the
// rules alone; and amounts of every mix of punctuation.

#include "../fuzz/engine_model.h"
#include "engine_testing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// One field line on an engine of its own; the records are only assembled
// (no more than fit in one output block are fed), so no file is needed.
struct FieldJob {
    FieldSpecList fields;
    RunSettings settings;
    RunCounters counters;
    FieldEngine engine;
    BufferedOutput out;
    FieldJob(const Line& line, const RunSettings& runSettings) : settings(runSettings) {
        EXPECT_EQ(appendFieldSpec(fields, line.type, line.startByte - 1, line.length, line.mask,
                                  line.data),
                  1);
        EXPECT_FALSE(startFieldEngine(engine, fields, settings, -1, "unused"));
    }
    FieldCheck feed(const std::string& bytes) {
        ExactRecord exact(bytes);
        return takeRecord(engine, out, exact.record, settings, counters);
    }
};

std::string printable(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    return shown;
}

TEST(FieldEnds, EveryLengthAndOffsetAgainstTheModel) {
    const char* types[] = {"c", "C", "U", "l", "N", "n", "F", "f"};
    const char runBytes[] = {' ', '0', '\0', '\n', '"'};
    const std::size_t runLengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 23};
    std::size_t failures = 0;
    for (const char* options : {"X", "dX", "vX"}) {
        const RunSettings settings = withOptions(options);
        for (const char* type : types) {
            for (int64_t offset = 0; offset <= 16; ++offset) {
                for (int64_t length = 1; length <= 24 && failures < 5; ++length) {
                    FieldJob job({type, offset + 1, length}, settings);
                    const FieldSpecList& fields = job.fields;
                    // Records: a run at the start or at the end (or both) of
                    // a field whose middle is "1A"; the bytes around the field
                    // are spaces or letters, and the record ends 2 or 34 bytes
                    // after it (the fast path reads up to 32 bytes from a
                    // field's start in whole words when the record has them).
                    for (char first : runBytes) {
                        for (char last : runBytes) {
                            for (std::size_t lead : runLengths) {
                                for (std::size_t trail : runLengths) {
                                    const std::size_t n = static_cast<std::size_t>(length);
                                    if (lead + trail > n + 1) continue;
                                    std::string field(n, 'A');
                                    field[0] = '1';
                                    for (std::size_t i = 0; i < lead && i < n; ++i)
                                        field[i] = first;
                                    for (std::size_t i = 0; i < trail && i < n; ++i)
                                        field[n - 1 - i] = last;
                                    const char around = (lead + trail) % 2 ? ' ' : 'x';
                                    const std::string tail =
                                        (lead + trail + n) % 2 ? "yz" : "yz" + std::string(32, 'q');
                                    const std::string record =
                                        std::string(std::size_t(offset), around) + field + tail;
                                    const RunCounters before = job.counters;
                                    const engine_model::ModelRecord m =
                                        engine_model::model(fields, record, settings);
                                    EXPECT_EQ(job.feed(record), FieldCheck::ok);
                                    const std::string got(job.engine.scratch.assembled,
                                                          job.engine.scratch.assembledLength);
                                    const bool same =
                                        job.counters.badCount - before.badCount == m.bad &&
                                        job.counters.outputCount - before.outputCount ==
                                            (m.selected ? 1u : 0u) &&
                                        (!m.selected || got == m.bytes);
                                    if (!same && ++failures <= 5)
                                        ADD_FAILURE()
                                            << options << " " << type << "," << offset + 1 << ","
                                            << length << " on [" << printable(record)
                                            << "]: engine [" << printable(got) << "], model ["
                                            << printable(m.bytes) << "]"
                                            << (m.selected ? "" : " (model: not selected)");
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

// Amounts: punctuation, zeros, NUL bytes, quotes and line feeds anywhere in
// fields of up to 17 bytes, in records long enough for the fast path to look
// at a whole field at once and in records that end right after the field.
TEST(FieldEnds, AmountsAgainstTheModel) {
    static const char bytes[] = "$$,,  00\0\"\n\r;1.-9A";
    const std::string alphabet(bytes, sizeof bytes - 1);
    std::mt19937 random(20261224);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::size_t failures = 0;
    for (const char* options : {"X", "dX", "vX", "v;X"}) {
        const RunSettings settings = withOptions(options);
        for (const char* type : {"F", "f"}) {
            for (int64_t length = 1; length <= 17; ++length) {
                const int64_t offset = static_cast<int64_t>(pick(4));
                FieldJob job({type, offset + 1, length}, settings);
                for (int round = 0; round < 300 && failures < 5; ++round) {
                    std::string record(std::size_t(offset), 'x');
                    for (int64_t i = 0; i < length; ++i)
                        record += alphabet[pick(alphabet.size())];
                    record += pick(2) ? "yz" : std::string(40, '0');
                    const RunCounters before = job.counters;
                    const engine_model::ModelRecord m =
                        engine_model::model(job.fields, record, settings);
                    EXPECT_EQ(job.feed(record), FieldCheck::ok);
                    const std::string got(job.engine.scratch.assembled,
                                          job.engine.scratch.assembledLength);
                    if ((job.counters.badCount - before.badCount != m.bad ||
                         job.counters.outputCount - before.outputCount != (m.selected ? 1u : 0u) ||
                         (m.selected && got != m.bytes)) &&
                        ++failures <= 5)
                        ADD_FAILURE() << options << " " << type << "," << offset + 1 << ","
                                      << length << " on [" << printable(record) << "]: engine ["
                                      << printable(got) << "], model [" << printable(m.bytes) << "]"
                                      << (m.selected ? "" : " (model: not selected)");
                }
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

} // namespace
