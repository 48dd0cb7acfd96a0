// Compressed input: gzip and zstd files and standard input decoded as they
// are read, gzip files of several members, streams cut short or damaged,
// and --part refusing them.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string job = "C,1,6\r\n";

// Lines that compress to several blocks of either format: a counter and
// scrambled digits.
std::string dataLines(int count, unsigned seed) {
    std::string data;
    unsigned x = seed;
    for (int i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        char line[64];
        std::snprintf(line, sizeof line, "R%05d %u ACME %u\r\n", i % 100000, x, x >> 7);
        data += line;
    }
    return data;
}

// What the job writes for `data`: the first six bytes of each line.
std::string jobOutput(const std::string& data) {
    std::string out;
    for (std::size_t at = 0; at < data.size();) {
        std::size_t end = data.find("\r\n", at);
        out += data.substr(at, 6) + "\r\n";
        at = end + 2;
    }
    return out;
}

std::string summaryLines(int in, int out) {
    return "# of Input record(s)         --->  " + std::to_string(in) + "\n" +
           "# of output record(s)        --->  " + std::to_string(out) + "\n" +
           "# of BAD record(s)           --->  0\n";
}

struct Format {
    const char* name;
    const char* command; // compresses standard input to standard output
    const char* suffix;
};
const Format formats[] = {{"gzip", "gzip -6 -c", ".gz"}, {"zstd", "zstd -3 -q -c", ".zst"}};

std::string compressed(const TempDir& dir, const Format& format, const std::string& data) {
    const std::string plain = dir.write("plain.tmp", data);
    return commandOutput(std::string(format.command) + " < " + shellQuoted(plain));
}

RunResult runJob(const TempDir& dir, const std::string& inputArg, const std::string& stdinBytes,
                 std::vector<std::string> extra = {}) {
    dir.write("job.ctl", "unused.dat\r\nout.dat\r\n" + job);
    RunOptions options;
    options.cwd = dir.path;
    options.input = stdinBytes;
    std::vector<std::string> args = {"-s", "--input=" + inputArg};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("job.ctl");
    return runKorvanex(args, options);
}

TEST(CompressedInput, FilesAndStandardInputDecodeAsThePlainFile) {
    const std::string data = dataLines(30000, 1);
    const std::string expected = jobOutput(data);
    for (const Format& format : formats) {
        for (bool fromStdin : {false, true}) {
            SCOPED_TRACE(std::string(format.name) + (fromStdin ? " on standard input" : " file"));
            TempDir dir;
            const std::string bytes = compressed(dir, format, data);
            ASSERT_LT(bytes.size(), data.size() / 2);
            const std::string name = std::string("in.dat") + format.suffix;
            dir.write(name, bytes);
            RunResult r = runJob(dir, fromStdin ? "-" : name, fromStdin ? bytes : "");
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(r.out, banner + pleaseWait + summaryLines(30000, 30000) +
                                 r.out.substr(r.out.find("Elapsed Time")));
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(readFile(dir.file("out.dat")) == expected);
        }
    }
}

TEST(CompressedInput, GzipMembersAndZstdFramesOneAfterTheOther) {
    const std::string first = dataLines(5000, 2);
    const std::string second = dataLines(7, 3);
    const std::string third = dataLines(3000, 4);
    for (const Format& format : formats) {
        TempDir dir;
        const std::string bytes = compressed(dir, format, first) + compressed(dir, format, second) +
                                  compressed(dir, format, third);
        for (bool fromStdin : {false, true}) {
            SCOPED_TRACE(std::string(format.name) + (fromStdin ? " on standard input" : " file"));
            dir.write("in.z", bytes);
            RunResult r = runJob(dir, fromStdin ? "-" : "in.z", fromStdin ? bytes : "");
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_TRUE(readFile(dir.file("out.dat")) == jobOutput(first + second + third));
        }
    }
}

// A stream cut short: the records decoded before the cut are written, the
// line it cut is not, and the run fails as a read failure.
TEST(CompressedInput, ACutStreamFailsAfterWritingTheRecordsBeforeTheCut) {
    const std::string data = dataLines(60000, 5);
    const std::string full = jobOutput(data);
    for (const Format& format : formats) {
        TempDir dir;
        const std::string bytes = compressed(dir, format, data);
        const std::string cut = bytes.substr(0, bytes.size() * 2 / 3);
        dir.write("cut.z", cut);
        for (bool fromStdin : {false, true}) {
            SCOPED_TRACE(std::string(format.name) + (fromStdin ? " on standard input" : " file"));
            RunResult r = runJob(dir, fromStdin ? "-" : "cut.z", fromStdin ? cut : "");
            EXPECT_EQ(r.exitCode, 2);
            const std::string name = fromStdin ? "standard input" : dir.file("cut.z");
            EXPECT_EQ(r.out, banner + pleaseWait + " Failed to read INPUT FILE " + name + "\n" +
                                 contactNotice);
            EXPECT_EQ(r.err, std::string("Unable to read file : ") + format.name +
                                 " data: the compressed data ends in the middle of a stream\n");
            const std::string out = readFile(dir.file("out.dat"));
            EXPECT_GT(out.size(), full.size() / 3);
            EXPECT_LT(out.size(), full.size());
            EXPECT_EQ(out.size() % 8, 0u); // whole records only
            EXPECT_TRUE(full.compare(0, out.size(), out) == 0) << "not the start of the output";
        }
    }
}

// A damaged stream: the library's reason after the file's name, exit 2, and
// the records decoded before the damage was found written.  The damage here
// is in the check of the data at the stream's end, which every record comes
// before.
TEST(CompressedInput, ADamagedStreamFailsWithTheLibrarysReason) {
    const std::string data = dataLines(20000, 6);
    const struct {
        const Format& format;
        std::size_t fromEnd; // the byte damaged, counted from the end
        const char* reason;
    } cases[] = {
        {formats[0], 8, "incorrect data check"},                 // the CRC of the trailer
        {formats[1], 1, "Restored data doesn't match checksum"}, // the content checksum
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string bytes = compressed(dir, c.format, data);
        bytes[bytes.size() - c.fromEnd] ^= 0x40;
        dir.write("bad.z", bytes);
        for (bool fromStdin : {false, true}) {
            SCOPED_TRACE(std::string(c.format.name) + (fromStdin ? " on standard input" : " file"));
            RunResult r = runJob(dir, fromStdin ? "-" : "bad.z", fromStdin ? bytes : "");
            EXPECT_EQ(r.exitCode, 2);
            const std::string name = fromStdin ? "standard input" : dir.file("bad.z");
            EXPECT_EQ(r.out, banner + pleaseWait + " Failed to read INPUT FILE " + name + "\n" +
                                 contactNotice);
            EXPECT_EQ(r.err, std::string("Unable to read file : ") + c.format.name +
                                 " data: " + c.reason + "\n");
            EXPECT_TRUE(readFile(dir.file("out.dat")) == jobOutput(data));
        }
    }
}

// Plain standard input whose first bytes were looked at and handed on:
// shorter than the magic, and starting like a gzip stream but not one.
TEST(CompressedInput, PlainInputLooksLikeNothingAndLosesNothing) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"ABCDEF", "ABCDEF\r\n"},
        {std::string("\x1f") + "ABCDEFG\r\nXYZXYZ\r\n",
         std::string("\x1f") + "ABCDE\r\nXYZXYZ\r\n"},
        {std::string("\x28\xb5\x2f") + "ABC\r\n", std::string("\x28\xb5\x2f") + "ABC\r\n"},
        {"\r\n\r\nABCDEF\r\n", "ABCDEF\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        RunResult r = runJob(dir, "-", c.in);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(readFile(dir.file("out.dat")), c.out);
    }
}

// --sample reads the input as the run does: the records of a compressed
// file or standard input are shown as those of the plain file, plain
// standard input loses none of the first bytes looked at, and a stream cut
// short before the records asked for fails as the run fails.
TEST(CompressedInput, SampleShowsTheDecodedRecords) {
    const std::string data = dataLines(20000, 10);
    TempDir dir;
    dir.write("plain.dat", data);
    auto sample = [&dir](const std::string& input, const std::string& stdinBytes,
                         const std::string& count) {
        return runJob(dir, input, stdinBytes, {"--quiet", "--sample=" + count});
    };
    const RunResult plain = sample("plain.dat", "", "3");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(plain.out.substr(0, plain.out.find('\n')),
              "Record 1: " + std::to_string(data.find("\r\n")) + " bytes");
    EXPECT_EQ(sample("-", data, "3").out, plain.out) << "plain standard input";
    for (const Format& format : formats) {
        const std::string bytes = compressed(dir, format, data);
        const std::string name = std::string("in.dat") + format.suffix;
        dir.write(name, bytes);
        for (bool fromStdin : {false, true}) {
            SCOPED_TRACE(std::string(format.name) + (fromStdin ? " on standard input" : " file"));
            RunResult r = sample(fromStdin ? "-" : name, fromStdin ? bytes : "", "3");
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, plain.out);
            EXPECT_EQ(r.err, "");
            const std::string cut = bytes.substr(0, bytes.size() / 2);
            dir.write("cut.z", cut);
            r = sample(fromStdin ? "-" : "cut.z", fromStdin ? cut : "", "20000");
            EXPECT_EQ(r.exitCode, 2);
            const std::string shown = fromStdin ? "standard input" : dir.file("cut.z");
            EXPECT_EQ(r.out.substr(r.out.find(" Failed")),
                      " Failed to read INPUT FILE " + shown + "\n");
            EXPECT_EQ(r.out.compare(0, plain.out.size(), plain.out), 0);
            EXPECT_EQ(r.err, std::string("Unable to read file : ") + format.name +
                                 " data: the compressed data ends in the middle of a stream\n");
        }
    }
    EXPECT_FALSE(fileExists(dir.file("out.dat")));
}

TEST(CompressedInput, PartsOfACompressedFileAreRefused) {
    for (const Format& format : formats) {
        TempDir dir;
        dir.write("in.z", compressed(dir, format, dataLines(100, 7)));
        RunResult r = runJob(dir, "in.z", "", {"--part=1/2"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "korvanex: --part needs an uncompressed input file; INPUT FILE " +
                             dir.file("in.z") + " is " + format.name + "-compressed\n");
        EXPECT_FALSE(fileExists(dir.file("out.dat")) && !readFile(dir.file("out.dat")).empty());
        // One part of one is the whole run.
        r = runJob(dir, "in.z", "", {"--part=1/1"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(readFile(dir.file("out.dat")) == jobOutput(dataLines(100, 7)));
    }
}

} // namespace

namespace {

// A zstd skippable frame (magic 50..5F 2A 4D 18, its length, its bytes), as
// writers of several threads put at the start of a file.
std::string skippable(unsigned nibble, const std::string& contents) {
    std::string frame = {static_cast<char>(0x50 + nibble), '\x2a', '\x4d', '\x18'};
    for (int i = 0; i < 4; ++i)
        frame += static_cast<char>(contents.size() >> (8 * i) & 0xFF);
    return frame + contents;
}

// Skippable frames first, between frames and last are decoded past, from a
// file and from standard input, and -k then deletes the file that was read.
TEST(CompressedInput, SkippableFramesAnywhereAreDecodedPast) {
    const std::string first = dataLines(3000, 8), second = dataLines(40, 9);
    TempDir dir;
    const std::string bytes = skippable(0, std::string(12, '\0')) +
                              compressed(dir, formats[1], first) + skippable(15, "") +
                              compressed(dir, formats[1], second) + skippable(7, "tail");
    for (bool fromStdin : {false, true}) {
        SCOPED_TRACE(fromStdin ? "standard input" : "file");
        dir.write("in.zst", bytes);
        RunResult r = runJob(dir, fromStdin ? "-" : "in.zst", fromStdin ? bytes : "", {"-k"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(readFile(dir.file("out.dat")) == jobOutput(first + second));
        EXPECT_EQ(fileExists(dir.file("in.zst")), fromStdin);
    }
}

// A stream that looks compressed and is not what it seems is never a plain
// run: damage after a whole frame (in a small file, where it is all read at
// once, and through a pipe), a frame shorter than its header says, and the
// magic of a frame format older than the one read.  The records before the
// damage are written, exit 2, and -k keeps the input.
TEST(CompressedInput, ADamagedZstdStreamFailsWhateverItsSizeAndSource) {
    const std::string noFrame =
        std::string("\x26\xb5\x2f\xfd\x00\x41\x42\xf6", 8) + std::string(22, '\n');
    const std::string shortFrame("\x28\xb5\x2f\xfd\x40\x00\x02\x01\x01\x00\x00\x28\xb5\x2f\xfd\x00"
                                 "\x01\x0b\x00\x00\x00",
                                 21);
    for (int records : {100, 5000, 60000}) {
        TempDir dir;
        const std::string data = dataLines(records, 10);
        // As the zstd command writes a file: the content size in the header.
        dir.write("plain.dat", data);
        commandOutput("cd " + shellQuoted(dir.path) + " && zstd -q plain.dat -o whole.zst");
        const std::string whole = readFile(dir.file("whole.zst"));
        const struct {
            std::string bytes;
            std::string before;
            const char* reason;
        } cases[] = {
            {whole + noFrame, jobOutput(data), "the data holds bytes that start no zstd frame"},
            {shortFrame, "", "the frame decodes to another size than its header gives"},
            {std::string("\x26\xb5\x2f\xfd", 4) + whole.substr(4), "",
             "the data holds bytes that start no zstd frame"},
        };
        for (const auto& c : cases) {
            for (bool fromStdin : {false, true}) {
                SCOPED_TRACE(std::to_string(records) + " records, " + c.reason +
                             (fromStdin ? ", standard input" : ", file"));
                dir.write("bad.zst", c.bytes);
                RunResult r =
                    runJob(dir, fromStdin ? "-" : "bad.zst", fromStdin ? c.bytes : "", {"-k"});
                EXPECT_EQ(r.exitCode, 2) << r.out;
                EXPECT_EQ(r.err,
                          std::string("Unable to read file : zstd data: ") + c.reason + "\n");
                EXPECT_TRUE(readFile(dir.file("out.dat")) == c.before);
                EXPECT_TRUE(fileExists(dir.file("bad.zst")));
            }
        }
    }
}

} // namespace
