// --part=I/N seen from outside: for random jobs, the merge of the parts (the
// outputs of parts 1..K in order, K the first part whose summary does not
// say "completed", or N; the counts added up; the ending and exit code of
// part K) is the whole run's output, counts, ending and exit code, for every
// N from 1 to more than the records.  And the inputs a part cannot split.

#include "run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

using std::string_literals::operator""s;

namespace {

struct Outcome {
    std::string output;
    uint64_t input = 0, written = 0, bad = 0;
    std::string ending = "completed";
    int exitCode = 0;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "ending " << o.ending << ", exit " << o.exitCode << ", counts " << o.input << "/"
               << o.written << "/" << o.bad << ", output " << nlohmann::json(o.output).dump();
}

struct PartsJob {
    TempDir dir;
    std::string control;
    std::vector<std::string> options;
    std::string threads = "1";
    PartsJob(const std::string& input, const std::string& fields, std::vector<std::string> opts)
        : options(std::move(opts)) {
        dir.write("in.dat", input);
        control = dir.write("job.ctl", dir.file("in.dat") + "\r\nunused.out\r\n" + fields);
    }

    // One run, whole (part "") or one part.
    Outcome run(const std::string& part) const {
        std::vector<std::string> args = options;
        args.insert(args.end(),
                    {"-s", "--output=" + dir.file("out.dat"), "--summary=" + dir.file("run.json")});
        if (!part.empty()) args.push_back("--part=" + part);
        args.push_back(control);
        args.insert(args.begin(), {"/usr/bin/env", "KORVANEX_THREADS=" + threads, korvanexPath()});
        RunResult r = runProgram(args);
        nlohmann::json s = nlohmann::json::parse(readFile(dir.file("run.json")));
        Outcome o;
        o.output = readFile(dir.file("out.dat"));
        o.input = s["input"];
        o.written = s["output"];
        o.bad = s["bad"];
        o.ending = s["ending"];
        o.exitCode = s["exit_code"];
        EXPECT_EQ(o.exitCode, r.exitCode) << "the summary gives the exit code";
        return o;
    }

    Outcome merged(int64_t count) const {
        Outcome m;
        for (int64_t index = 1; index <= count; ++index) {
            Outcome part = run(std::to_string(index) + "/" + std::to_string(count));
            m.output += part.output;
            m.input += part.input;
            m.written += part.written;
            m.bad += part.bad;
            m.ending = part.ending;
            m.exitCode = part.exitCode;
            if (part.ending != "completed") break;
        }
        return m;
    }

    // The merge of every N from 1 to `most` parts against the whole run.
    void expectMergesEqualTheWhole(int64_t most, const std::string& what) const {
        const Outcome whole = run("");
        ASSERT_NE(whole.ending, "usage-error") << what;
        for (int64_t count = 1; count <= most; ++count)
            ASSERT_EQ(merged(count), whole) << what << ", " << count << " parts";
    }
};

struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 7) {}
    unsigned next(unsigned below) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((state >> 33) % below);
    }
    template <typename T, std::size_t n> const T& pick(const T (&items)[n]) {
        return items[next(n)];
    }
};

const std::vector<std::string> outputForms[] = {{},
                                                {"-d"},
                                                {"-d", "-a"},
                                                {"-A"},
                                                {"-d", "-A"},
                                                {"--csv"},
                                                {"--delimiter=;", "-a"},
                                                {"--output-lines=lf"},
                                                {"-d", "--output-lines=none"}};

// CR LF lines: ordinary records with an occasional data error, empty line,
// lone CR or LF, a NUL-led record, and odd last lines.
std::string randomLines(Random& random, int lines, bool errors, bool nulLed) {
    std::string file;
    for (int i = 0; i < lines; ++i) {
        std::string line = std::to_string(1000 + random.next(9000)) +
                           random.pick({"ACME  ", "beta  ", "  Gam ", "DELTA "}) +
                           random.pick({"$1,250.50", "   17.00 ", "  $0.99  ", "1000     "});
        // Data errors and the NUL-led record come after the first lines, so
        // that they fall in a middle part.
        switch (random.next(errors && i >= 2 ? 12 : 9)) {
        case 0:
            line.clear(); // an empty line, skipped
            break;
        case 1:
            line.insert(7, "\r");
            break;
        case 2:
            line.insert(9, "\n");
            break;
        case 3:
            line = "\n" + line;
            break;
        case 8:
            line[1] = 'x'; // not numeric
            break;
        case 9:
            line = "12"; // too short
            break;
        }
        if (nulLed && i == lines / 2 + 1) line = "\0"s + line;
        file += line + "\r\n";
    }
    switch (random.next(5)) {
    case 0:
        file += "7777LAST"; // no line end
        break;
    case 1:
        file += "\x1A";
        break;
    case 2:
        file += "\r\n\r\n\n";
        break;
    case 3:
        file += "8888END\r";
        break;
    }
    return file;
}

const char* lineFields[] = {
    "N,1,4\r\nC,5,6\r\nF,11,9\r\n",      "n,1,4,>,5000\r\nu,5,6\r\n",    "c,1,0\r\n",
    "C,5,6,=,ACME  \r\nf,11,9,>,10\r\n", "N,2,3\r\nL,5,6,<>,beta  \r\n",
};

TEST(PartsMerge, CrLfAndLfLines) {
    for (uint64_t seed = 1; seed <= 14; ++seed) {
        Random random(seed);
        const bool errors = seed % 2 == 0, nulLed = seed % 3 == 0;
        const int lines = 3 + static_cast<int>(random.next(7));
        std::vector<std::string> options = random.pick(outputForms);
        if (random.next(2)) options.push_back("-X");
        if (seed % 5 == 0) options.push_back("--nul-records=data");
        const std::string file = randomLines(random, lines, errors, nulLed);
        const char* fields = random.pick(lineFields);
        // The same bytes as CR LF lines and as LF lines.
        PartsJob job(file, fields, options);
        job.expectMergesEqualTheWhole(lines + 3, "lines, seed " + std::to_string(seed));
        options.push_back("--input-lines=lf");
        PartsJob lfJob(file, fields, options);
        lfJob.expectMergesEqualTheWhole(lines + 3, "LF lines, seed " + std::to_string(seed));
    }
}

// Fixed-length records of random bytes, ASCII or EBCDIC, of a length that
// need not divide the file's.
TEST(PartsMerge, FixedLengthRecords) {
    const std::string ascii = "0123456789 ABCxyz$,.\r\n";
    const std::string ebcdic = "\xF0\xF1\xF2\xF5\xF9\x40\xC1\xC2\x81\x5B\x6B\x4B\x0D\x25";
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        Random random(seed);
        const bool translate = seed % 2 == 0;
        const std::string& alphabet = translate ? ebcdic : ascii;
        const unsigned length = 2 + random.next(6);
        const unsigned records = 3 + random.next(6);
        std::string file;
        const std::size_t size = length * records - random.next(length);
        for (std::size_t i = 0; i < size; ++i)
            file += alphabet[random.next(static_cast<unsigned>(alphabet.size()))];
        if (seed % 3 == 0) file[length * (1 + random.next(records - 1))] = '\0'; // NUL-led
        if (seed % 5 == 0) {
            // A record of CR LF alone (in the translated bytes) ends the input.
            file = file.substr(0, length * 2) + std::string(length - 2, 'Z') + "\r" +
                   (translate ? "\x25" : "\n") + file.substr(length * 2);
            file.resize(size);
        }
        std::vector<std::string> options = random.pick(outputForms);
        const char* letter = translate ? random.pick({"-e", "-E"}) : random.pick({"-b", "-B"});
        options.insert(options.begin(), {letter, std::to_string(length)});
        if (random.next(2)) options.push_back("-X");
        const char* fields = random.pick(
            {"c,1,2\r\n", "N,1,2\r\nc,2,0\r\n", "C,2,2\r\nn,1,1\r\n", "F,1,2,>,3\r\nu,2,1\r\n"});
        PartsJob job(file, fields, options);
        job.expectMergesEqualTheWhole(records + 2, "fixed " + std::to_string(length) + ", seed " +
                                                       std::to_string(seed));
    }
}

// Shares that end at the awkward places: the file's middle, where the
// second of two parts begins, falls at each of them.
TEST(PartsMerge, ShareEndsAtAwkwardPlaces) {
    struct Case {
        const char* what;
        std::string before, after; // the middle lies between them
    } cases[] = {
        {"inside a CR LF", "1111AAAA\r", "\n2222BBBB\r\n"},
        {"right after a CR LF", "1111AAAA\r\n", "2222BBBB\r\n"},
        {"right before a CR LF", "1111AAAA", "\r\n2222BBBB"},
        {"after a lone CR", "1111AA\r", "AA\r\n2222BB"},
        {"before a lone LF", "1111AAA", "\nA\r\n2222BB"},
        {"after an empty line", "1111AA\r\n\r\n", "\n\n22BB\r\n"},
        {"inside a run of empty lines", "1111A\r\n\r\n\r", "\n\r\n3333\r\n"},
        {"at a NUL-led line", "1111AAAA\r\n", "\0"s + "22\r\n3333\r\n"},
        {"at a data error", "1111AAAA\r\n", "x222BBBB\r\n3333\r\n"},
    };
    for (Case& c : cases) {
        // Digits before the first line or after the last make the halves
        // equal, so that the middle lies where the case says.
        if (c.after.size() > c.before.size())
            c.before.insert(0, c.after.size() - c.before.size(), '9');
        c.after.append(c.before.size() - c.after.size(), '9');
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"-X"}}) {
            PartsJob job(c.before + c.after, "N,1,4\r\nc,5,0\r\n", options);
            job.expectMergesEqualTheWhole(6, c.what);
        }
    }
    // Fixed-length records across the middle, and a short last record.
    for (const char* file : {"AAABBBCCCDDDE", "AAABBBCCCDDD", "AAABB", "AB"}) {
        PartsJob job(file, "c,1,0\r\n", {"-B", "3"});
        job.expectMergesEqualTheWhole(8, std::string("fixed ") + file);
    }
}

// Enough records for the threads to share them, with the ending in a
// middle part.
TEST(PartsMerge, ManyRecordsOnManyThreads) {
    for (const std::string& odd : {"ABCDEF BAD\r\n"s, "\0NUL\r\n"s}) {
        std::string file;
        for (int i = 0; i < 30000; ++i) {
            file += std::to_string(100000 + i) + (i % 3 ? " ACME\r\n" : " Beta Corp\r\n");
            if (i == 17000) file += odd;
        }
        PartsJob job(file, "N,1,6,>,100100\r\nU,8,0\r\n", {"-d"});
        job.threads = "8";
        const Outcome whole = job.run("");
        EXPECT_NE(whole.ending, "completed");
        for (int64_t count : {2, 3, 7})
            EXPECT_EQ(job.merged(count), whole) << count << " parts";
    }
}

TEST(PartsMerge, APartReadsOnlyItsRecords) {
    // Four lines of six bytes; 2 parts: shares [0,12) and [12,24).
    PartsJob job("AAAA\r\nBBBB\r\nCCCC\r\nDDDD\r\n", "c,1,0\r\n", {});
    EXPECT_EQ(job.run("1/2").output, "AAAA\r\nBBBB\r\n");
    EXPECT_EQ(job.run("2/2").output, "CCCC\r\nDDDD\r\n");
    // More parts than lines: some are empty.
    EXPECT_EQ(job.run("1/30").output, "");
    EXPECT_EQ(job.run("30/30").output, "AAAA\r\nBBBB\r\nCCCC\r\nDDDD\r\n");
    // LF lines begin after any LF.
    PartsJob lf("AAAA\nBBBB\nCCCC\nDDDD\n", "c,1,0\r\n", {"--input-lines=lf"});
    EXPECT_EQ(lf.run("1/2").output, "AAAA\r\nBBBB\r\n");
    EXPECT_EQ(lf.run("2/2").output, "CCCC\r\nDDDD\r\n");
}

RunOptions stdinHolding(const std::string& bytes) {
    RunOptions options;
    options.input = bytes;
    return options;
}

TEST(PartsRefused, InputsAndOptionsThatCannotBeSplit) {
    TempDir dir;
    dir.write("in.dat", "AAAA\r\n");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string ctl =
        dir.write("job.ctl", dir.file("in.dat") + "\r\n" + dir.file("out.dat") + "\r\nc,1,1\r\n");
    const std::string fifoCtl =
        dir.write("fifo.ctl", dir.file("fifo") + "\r\n" + dir.file("out.dat") + "\r\nc,1,1\r\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string err;
        RunOptions run;
    } cases[] = {
        {"-n",
         {"-s", "-n", "1", "--part=1/2", ctl},
         "korvanex: -n can not be used with --part of more than one part\n",
         {}},
        {"-k",
         {"-s", "--part=2/2", "-k", ctl},
         "korvanex: -k can not be used with --part of more than one part\n",
         {}},
        {"a bad value",
         {"-s", "--part=3/2", ctl},
         "korvanex: invalid value '3/2' for --part: I/N with 1 <= I <= N, for example 2/8\n",
         {}},
        {"standard input",
         {"-s", "--part=1/2", "--input=-", ctl},
         "korvanex: --part can not be used with standard input as the input\n",
         stdinHolding("AAAA\r\n")},
        {"a FIFO",
         {"-s", "--part=1/2", fifoCtl},
         "korvanex: --part needs a regular input file; INPUT FILE " + dir.file("fifo") +
             " is not one\n",
         {}},
    };
    for (Case& c : cases) {
        if (std::string(c.what) == "a FIFO") {
            // A writer, so that opening the FIFO does not wait.
            c.args.insert(c.args.begin(), {"/bin/sh", "-c", "exec 3<>\"$0\"; exec \"$@\"",
                                           dir.file("fifo"), korvanexPath()});
        } else {
            c.args.insert(c.args.begin(), korvanexPath());
        }
        RunResult r = runProgram(c.args, c.run);
        EXPECT_EQ(r.exitCode, 2) << c.what << "\n" << r.out;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(readFile(dir.file("in.dat")), "AAAA\r\n") << c.what;
    }
    // One part of one is a whole run, -n and -k included.
    RunResult r = runKorvanex({"-s", "-n", "1", "-k", "--part=1/1", ctl});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fileExists(dir.file("in.dat")));
}

} // namespace
