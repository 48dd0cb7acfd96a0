// The fast path and the reference path must give the same output bytes,
// counts and exit codes on any input, and so must records without the NUL
// after them (fixed-length records shared among threads), whatever byte
// follows, and records with room after them that the engine may read (the
// pipeline's blocks).

#include "engine_testing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Outcome {
    std::string bytes;
    RunCounters counters;
    // Per record: the exit code, whether it was selected, and the output
    // record as assembled (also when it is not written).
    std::vector<int> codes;
    std::vector<int> selected;
    std::vector<std::string> assembled;
};

Outcome runJob(const std::vector<Line>& lines, const RunSettings& settings,
               const std::vector<std::string>& records, bool referenceOnly, char after = 0,
               std::size_t room = 1) {
    CapturedConsole console; // the data-error screens
    EngineJob job(lines, settings);
    job.engine.plan.referenceOnly = referenceOnly;
    Outcome outcome;
    for (const std::string& record : records) {
        outcome.codes.push_back(job.feed(record, after, room));
        outcome.selected.push_back(job.engine.scratch.recordSelected);
        outcome.assembled.emplace_back(job.engine.scratch.assembled,
                                       job.engine.scratch.assembledLength);
    }
    outcome.bytes = job.finish();
    outcome.counters = job.counters;
    return outcome;
}

// The same job on both paths, with another byte after each record, and
// with as many of it after each record as the pipeline's blocks leave.
void expectPathsAgree(const std::vector<Line>& lines, const RunSettings& settings,
                      const std::vector<std::string>& records, char after) {
    Outcome plain = runJob(lines, settings, records, false);
    for (const Outcome& other :
         {runJob(lines, settings, records, true), runJob(lines, settings, records, false, after),
          runJob(lines, settings, records, false, after, 64)}) {
        EXPECT_EQ(plain.bytes, other.bytes);
        EXPECT_EQ(plain.codes, other.codes);
        EXPECT_EQ(plain.selected, other.selected);
        EXPECT_EQ(plain.assembled, other.assembled);
        EXPECT_EQ(plain.counters.outputCount, other.counters.outputCount);
        EXPECT_EQ(plain.counters.badCount, other.counters.badCount);
    }
}

// Random jobs: fields of every type and condition, records weighted towards
// what cleaning looks at: spaces, zeros, NUL bytes, line feeds and amount
// punctuation.
struct RandomJobs {
    std::mt19937 random{20240611};
    int pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    static constexpr char bytes[] = "     0000\0\0\0\n\n$,  00\0\n123.-+aZ\r\t\x80\xE9\"\";";
    std::string alphabet{bytes, sizeof bytes - 1};
    char anyByte() {
        return alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
    }
    Line line(int64_t startByte, int64_t length) {
        static const char* types[] = {"c", "C", "u", "U", "l", "L", "n", "N", "f", "F"};
        static const char* masks[] = {"?", "=", "<", ">", "<>"};
        Line line{types[pick(10)], startByte, length};
        line.mask = masks[pick(5)];
        if (line.mask != "?") {
            line.data.clear();
            for (int i = pick(6); i > 0; --i)
                line.data += anyByte();
        }
        return line;
    }
    std::string record(int length) {
        std::string record;
        for (int i = length; i > 0; --i)
            record += anyByte();
        return record;
    }
    RunSettings settings() {
        static const char* options[] = {"",   "d",  "da",  "dA",  "X",  "dX", "daX",
                                        "AX", "vX", "v;L", "d;a", "jX", "j",  "jA"};
        return withOptions(options[pick(static_cast<int>(std::size(options)))]);
    }
};

TEST(FieldPaths, FastAndReferencePathsAgree) {
    RandomJobs r;
    for (int job = 0; job < 3000; ++job) {
        std::vector<Line> lines;
        for (int f = r.pick(4); f > 0; --f) {
            // Mostly short fields, some long enough to be handled in words.
            lines.push_back(r.line(1 + r.pick(8), r.pick(4) == 0 ? 8 + r.pick(12) : r.pick(7)));
        }
        std::vector<std::string> records;
        for (int n = 1 + r.pick(6); n > 0; --n)
            records.push_back(r.record(r.pick(4) == 0 ? r.pick(32) : r.pick(12)));
        const RunSettings settings = r.settings();
        SCOPED_TRACE("job " + std::to_string(job));
        expectPathsAgree(lines, settings, records, r.anyByte());
    }
}

// Longer records with fields near their end, where the fast path has fewer
// than 32 bytes to read from a field's start and takes a copy of the record
// (or, for longer records, tests each read).
TEST(FieldPaths, FieldsNearTheEndOfLongerRecords) {
    RandomJobs r;
    for (int job = 0; job < 1500; ++job) {
        const int length = 40 + r.pick(100);
        std::vector<Line> lines;
        for (int f = 1 + r.pick(4); f > 0; --f) {
            const int start = r.pick(3) == 0 ? r.pick(length) : length - 1 - r.pick(40);
            lines.push_back(r.line(1 + start, 1 + r.pick(std::min(18, length - start))));
        }
        std::vector<std::string> records;
        for (int n = 1 + r.pick(6); n > 0; --n)
            records.push_back(r.record(r.pick(5) == 0 ? length - r.pick(20) : length + r.pick(8)));
        const RunSettings settings = r.settings();
        SCOPED_TRACE("job " + std::to_string(job));
        expectPathsAgree(lines, settings, records, r.anyByte());
    }
}

// Raw fields among text fields, in ASCII and EBCDIC records: the fast path
// decodes packed fields of up to 8 bytes, zoned of up to 16 and binary of
// 1, 2 or 4 itself, the rest goes to the reference path, and both must
// agree on every byte, count and check.  The bytes are weighted towards
// valid digits and signs of each kind, with some that are not; the records
// run from shorter than their fields to long enough to be read without
// tests (64 bytes of room after them, in the second run of each job).
TEST(FieldPaths, RawFieldsAgreeOnBothPaths) {
    std::mt19937 random(291);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Packed digits and signs, zoned digits and signs in both codes,
    // binary's extremes, and bytes of no number.
    static constexpr char bytes[] = "\x00\x01\x12\x99\x90\x09\x0C\x0D\x1C\x9D\x0F\x0B"
                                    "\xF0\xF1\xF9\xC3\xD7\xD0\xC0\x7F\x80\xFF\xFA"
                                    "0123456789{}AIJR pq-.,";
    const std::string alphabet(bytes, sizeof bytes - 1);
    // Values that short fields often equal or come next to, and others.
    const char* values[] = {
        "0",    "-0",    "5",    "-5",    "0.5",      "-0.5",  "-0.45",
        "0.55", "-5000", "12.5", "-0.01", "99999999", "1.005", "123456789012345678"};
    const char* masks[] = {"?", "=", "<", ">", "<>"};
    const char* options[] = {"", "d", "dX", "X", "vX", "v", "da"};
    for (int job = 0; job < 1500; ++job) {
        std::vector<Line> lines;
        int reach = 1;
        for (int f = 1 + pick(4); f > 0; --f) {
            const char* letters = "pPzZiIcN";
            const char letter = letters[pick(8)];
            const int64_t start = 1 + pick(24);
            int64_t length = 1 + pick(letter == 'p' || letter == 'P' ? 9 : 17);
            if (letter == 'i' || letter == 'I') length = int64_t(1) << pick(4);
            if (letter == 'c' || letter == 'N') length = 1 + pick(10);
            Line line{std::string(1, letter), start, length};
            if (letter != 'c' && letter != 'N') {
                // A scale up to the field's digits (planned as no more).
                line.scale = pick(3) == 0 ? 0 : pick(static_cast<int>(length) + 2);
                line.mask = masks[pick(5)];
                if (line.mask != "?") line.data = values[pick(14)];
            }
            reach = std::max(reach, static_cast<int>(start + length));
            lines.push_back(line);
        }
        RunSettings settings = withOptions(options[pick(7)]);
        settings.ebcdicInput = pick(2);
        // Text fields then read an image of the record; raw ones never do.
        settings.nulAsSpace = pick(4) == 0;
        // In CSV, a delimiter a number's text holds quotes it.
        if (settings.csvOutput && pick(3) == 0) settings.delimiter = "-.7"[pick(3)];
        std::vector<std::string> records;
        for (int n = 1 + pick(6); n > 0; --n) {
            const int length = pick(4) == 0 ? pick(reach + 2) : reach + pick(60);
            std::string input;
            for (int i = 0; i < length; ++i)
                input +=
                    alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
            // Most raw fields hold a number of their kind, some with one
            // byte spoiled.
            for (const Line& line : lines) {
                const char kind = static_cast<char>(line.type[0] | 0x20);
                const auto at = static_cast<std::size_t>(line.startByte - 1);
                const auto size = static_cast<std::size_t>(line.length);
                if (kind == 'c' || kind == 'n' || at + size > input.size() || pick(4) == 0)
                    continue;
                for (std::size_t i = 0; i < size; ++i) {
                    const bool last = i + 1 == size;
                    unsigned char b = static_cast<unsigned char>(random());
                    if (kind == 'p')
                        b = static_cast<unsigned char>(
                            pick(10) << 4 | (last ? "\xC\xD\xF\xA\xB\xE"[pick(6)] : pick(10)));
                    else if (kind == 'z' && settings.ebcdicInput)
                        b = static_cast<unsigned char>((last ? "\xC\xD\xF"[pick(3)] : 0xF) << 4 |
                                                       pick(10));
                    else if (kind == 'z')
                        b = static_cast<unsigned char>(last ? "0123456789{}AIJR"[pick(16)]
                                                            : '0' + pick(10));
                    input[at + i] = static_cast<char>(b);
                }
                if (pick(5) == 0)
                    input[at + static_cast<std::size_t>(pick(static_cast<int>(size)))] = '\xFA';
            }
            // The record as the loop hands an EBCDIC one over.
            if (settings.ebcdicInput)
                for (char& c : input)
                    c = static_cast<char>(ebcdicTable[static_cast<unsigned char>(c)]);
            records.push_back(input);
        }
        SCOPED_TRACE("job " + std::to_string(job));
        expectPathsAgree(lines, settings, records, static_cast<char>(pick(256)));
    }
}

} // namespace
