// The decompressor against the libraries' own compressors: whole streams,
// several members or frames, every cut, damaged bytes, and input that comes
// through a pipe a few bytes at a time.

#include "pipeline/decompress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace {

std::string gzipOf(const std::string& data, int level = 6) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib ones.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound is asked for after the set-up, since it depends on the stream's settings. With
    // that much room a single deflate call with Z_FINISH must reach the end of the stream.
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    // zlib declares its input pointer without const but does not write through it, so the cast is
    // harmless.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// With the content checksum, as the zstd command writes it by default, or
// without it (--no-check).
std::string zstdOf(const std::string& data, bool checksum = true) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    std::string out(ZSTD_compressBound(data.size()), '\0');
    std::size_t n = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    ZSTD_freeCCtx(c);
    return out;
}

// Each call gives a complete stream of its own, so joining two results makes a file of two members
// or frames.
std::string compress(Compression kind, const std::string& data) {
    return kind == Compression::gzip ? gzipOf(data) : zstdOf(data);
}

// Lines of text with runs that compress, and random bytes that do not.
std::string sampleData(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data;
    // About one round in three adds 40 random bytes, the others a text line. The last piece may
    // run past the size and is cut off afterwards. The same seed gives the same data.
    while (data.size() < size) {
        if (random() % 3 == 0) {
            for (int i = 0; i < 40; ++i)
                data += static_cast<char>(random());
        } else {
            data += "0001ACME CORPORATION      NY " + std::to_string(random() % 100000) + "\r\n";
        }
    }
    data.resize(size);
    return data;
}

struct TempFile {
    std::string path;
    explicit TempFile(const std::string& bytes) {
        // This has to be a writable array, because mkstemp puts the real name in place of the X
        // characters.
        char name[] = "/tmp/kx_decompress_XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        path = name;
    }
    ~TempFile() { unlink(path.c_str()); }
};

struct Decoded {
    std::string bytes;
    DecodeRead last = DecodeRead::data;
    std::string reason;
    uint64_t compressedRead = 0;
};

// Sniffs fd as the program does, then decodes it all, `room` bytes at most
// per call.
Decoded decodeAll(int fd, std::size_t room) {
    // The status starts as data, a value that the loop below cannot end on.
    Decoded result;
    unsigned char head[sniffLength];
    std::size_t got = 0;
    bool handOn = false;
    int error = 0;
    EXPECT_TRUE(sniffInput(fd, head, got, handOn, error));
    Compression kind = compressionOf(head, got);
    EXPECT_NE(kind, Compression::none);
    Decompressor d;
    // When the sniffer has used up the bytes, as with a pipe, they are given to the decompressor
    // first. For a regular file the offset has not moved and they will be read again, so none are
    // handed over; otherwise they would be decoded twice.
    EXPECT_TRUE(openDecompressor(d, fd, kind, head, handOn ? got : 0));
    std::vector<unsigned char> to(room);
    for (;;) {
        std::size_t n = 0;
        result.last = decompressRead(d, to.data(), room, n, error);
        // Bytes are taken from calls that return data and from no others. Output that comes before
        // a failure must therefore be given out in a call of its own, and the failure reported by
        // the next one.
        if (result.last != DecodeRead::data) break;
        // A call that reports data must bring at least one byte; an empty one could keep this loop
        // turning without progress.
        EXPECT_GT(n, 0u);
        result.bytes.append(reinterpret_cast<char*>(to.data()), n);
    }
    result.reason = d.reason;
    result.compressedRead = d.compressedRead;
    return result;
}

Decoded decodeFile(const std::string& compressed, std::size_t room) {
    TempFile file(compressed);
    int fd = open(file.path.c_str(), O_RDONLY);
    Decoded result = decodeAll(fd, room);
    close(fd);
    return result;
}

// Through a pipe, written `chunk` bytes at a time.
Decoded decodePipe(const std::string& compressed, std::size_t room, std::size_t chunk) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    // The writer needs its own thread because a pipe holds a limited amount: a large stream would
    // block the write until someone reads, and a single thread would wait for itself.
    std::thread writer([&] {
        for (std::size_t at = 0; at < compressed.size(); at += chunk) {
            std::size_t n = std::min(chunk, compressed.size() - at);
            EXPECT_EQ(write(ends[1], compressed.data() + at, n), static_cast<ssize_t>(n));
        }
        // Closing the write end is what tells the reader that the input is over.
        close(ends[1]);
    });
    Decoded result = decodeAll(ends[0], room);
    // The thread uses the descriptors and the string by reference, so it must finish before this
    // function returns and before the read end is closed under its writes.
    writer.join();
    close(ends[0]);
    return result;
}

const Compression kinds[] = {Compression::gzip, Compression::zstd};

TEST(Decompress, KindsByTheirFirstBytes) {
    struct Case {
        std::string head;
        Compression kind;
    } cases[] = {
        {"\x1f\x8b\x08\x00", Compression::gzip},
        {"\x1f\x8b", Compression::gzip},
        {"\x28\xb5\x2f\xfd", Compression::zstd},
        {"\x28\xb5\x2f", Compression::none},     // too short for the zstd magic
        {"\x50\x2a\x4d\x18", Compression::zstd}, // skippable frames, 50..5F
        {"\x5f\x2a\x4d\x18", Compression::zstd},
        {"\x60\x2a\x4d\x18", Compression::none},
        {"\x4f\x2a\x4d\x18", Compression::none},
        {"\x22\xb5\x2f\xfd", Compression::zstd}, // older frame formats: refused as zstd
        {"\x21\xb5\x2f\xfd", Compression::none},
        {"\x1f", Compression::none},
        {"\x8b\x1f\x08\x00", Compression::none},
        {"0001", Compression::none},
        {"", Compression::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            compressionOf(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size()),
            c.kind)
            << c.head.size() << " bytes";
}

TEST(Decompress, WholeStreamsFromFilesAndPipes) {
    const std::string data = sampleData(300000, 1);
    for (Compression kind : kinds) {
        const std::string compressed = compress(kind, data);
        // One size takes all 300000 bytes in a single buffer, one fits no round number, and one
        // asks for a single byte at a time, so the decoder must keep output it has not yet handed
        // out.
        for (std::size_t room : {std::size_t(1) << 20, std::size_t(4093), std::size_t(1)}) {
            Decoded fromFile = decodeFile(compressed, room);
            EXPECT_EQ(fromFile.last, DecodeRead::end) << compressionName(kind) << " " << room;
            EXPECT_TRUE(fromFile.bytes == data) << compressionName(kind) << " room " << room;
            // The count covers the whole stream, including the trailer that follows the last data
            // byte.
            EXPECT_EQ(fromFile.compressedRead, compressed.size());
        }
        for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(65536)}) {
            // One write per byte is slow, so that case uses the first 5000 bytes only. The
            // conditional yields a temporary string, which the reference keeps alive to the end of
            // the round.
            const std::string& input =
                chunk == 1 ? compress(kind, data.substr(0, 5000)) : compressed;
            Decoded fromPipe = decodePipe(input, 8192, chunk);
            EXPECT_EQ(fromPipe.last, DecodeRead::end) << compressionName(kind) << " " << chunk;
            EXPECT_TRUE(fromPipe.bytes == (chunk == 1 ? data.substr(0, 5000) : data))
                << compressionName(kind) << " chunk " << chunk;
            EXPECT_EQ(fromPipe.compressedRead, input.size());
        }
    }
}

TEST(Decompress, MembersAndFramesOneAfterTheOther) {
    // An empty member between two others, and a last one of a few bytes.
    const std::vector<std::string> parts = {sampleData(70000, 2), "", sampleData(9, 3),
                                            sampleData(40000, 4)};
    for (Compression kind : kinds) {
        std::string compressed;
        std::string whole;
        for (const std::string& part : parts) {
            compressed += compress(kind, part);
            whole += part;
        }
        // With 7 bytes of room, calls end in the middle of members. The empty member brings no
        // output, yet it must neither look like the end nor come back as a data call of 0 bytes.
        for (std::size_t room : {std::size_t(1) << 16, std::size_t(7)}) {
            Decoded result = decodeFile(compressed, room);
            EXPECT_EQ(result.last, DecodeRead::end) << compressionName(kind);
            EXPECT_TRUE(result.bytes == whole) << compressionName(kind) << " room " << room;
        }
        Decoded fromPipe = decodePipe(compressed, 1000, 777);
        EXPECT_TRUE(fromPipe.bytes == whole) << compressionName(kind);
    }
}

// A stream whose decoded bytes end just where a call's room is full: the
// call after it decodes nothing and takes nothing, and that step must leave
// the stream ended where its frame ended.  zstd without the content
// checksum has no held-back bytes to take in that step.
TEST(Decompress, StreamsEndingWhereTheRoomIsFull) {
    constexpr std::size_t room = std::size_t(1) << 19;
    for (std::size_t size : {room, 2 * room, std::size_t(4093)}) {
        const std::string data = sampleData(size, 9);
        const std::string twice = data + data;
        const struct {
            const char* what;
            std::string compressed;
            const std::string& decoded;
        } cases[] = {
            {"gzip", gzipOf(data), data},
            {"zstd", zstdOf(data), data},
            {"zstd without checksum", zstdOf(data, false), data},
            {"two zstd frames without checksum", zstdOf(data, false) + zstdOf(data, false), twice}};
        for (const auto& c : cases)
            for (std::size_t r : {room, size}) {
                Decoded result = decodeFile(c.compressed, r);
                EXPECT_EQ(result.last, DecodeRead::end)
                    << c.what << ", " << size << " bytes, room " << r << ": " << result.reason;
                EXPECT_TRUE(result.bytes == c.decoded)
                    << c.what << ", " << size << " bytes, room " << r;
            }
    }
}

// Every cut of a stream is a failure, never a quiet end, and what was
// handed out before it is the start of the data.
TEST(Decompress, CutStreamsFailAfterTheirStart) {
    const std::string data = sampleData(3000, 5);
    for (Compression kind : kinds) {
        const std::string compressed = compress(kind, data) + compress(kind, "second member");
        // The length of the first member alone marks the one cut that is no damage.
        const std::size_t first = compress(kind, data).size();
        // Shorter cuts are left out because decodeAll needs enough bytes to recognise the kind.
        // The bound is below the full size, so something is missing in each round.
        for (std::size_t cut = sniffLength; cut < compressed.size(); ++cut) {
            if (cut == first) continue; // between the two members: a whole stream
            Decoded result = decodeFile(compressed.substr(0, cut), 512);
            ASSERT_EQ(result.last, DecodeRead::corrupt) << compressionName(kind) << " cut " << cut;
            EXPECT_FALSE(result.reason.empty());
            // How much comes out before the failure depends on the cut, so the comparison is with
            // as many bytes of the data as were given.
            EXPECT_EQ(result.bytes, (data + "second member").substr(0, result.bytes.size()));
        }
        Decoded whole = decodeFile(compressed.substr(0, first), 512);
        EXPECT_EQ(whole.last, DecodeRead::end);
        EXPECT_TRUE(whole.bytes == data);
    }
}

TEST(Decompress, DamagedBytesAreReportedWithTheLibrarysReason) {
    const std::string data = sampleData(200000, 6);
    for (Compression kind : kinds) {
        const std::string good = compress(kind, data);
        std::mt19937 random(7);
        for (int trial = 0; trial < 20; ++trial) {
            std::string bad = good;
            // Past the headers, before the end: the data or its check.
            std::size_t at = 20 + random() % (bad.size() - 24);
            // The mask is 1 to 255 and not 0, so the byte is sure to change.
            bad[at] = static_cast<char>(bad[at] ^ (1 + random() % 255));
            Decoded result = decodeFile(bad, 65536);
            ASSERT_EQ(result.last, DecodeRead::corrupt) << compressionName(kind) << " byte " << at;
            EXPECT_FALSE(result.reason.empty());
        }
        // Trailing bytes that start no member are damage too.
        Decoded trailing = decodeFile(good + "junk", 65536);
        EXPECT_EQ(trailing.last, DecodeRead::corrupt) << compressionName(kind);
        EXPECT_TRUE(trailing.bytes == data);
    }
    // A damaged check at the end: every byte decoded is handed out first,
    // then the library's own words.
    std::string badCheck = gzipOf(data);
    // A gzip trailer is four bytes of CRC and four of length, so 8 from the end is the first CRC
    // byte.
    badCheck[badCheck.size() - 8] ^= 1; // the CRC in the trailer
    std::string badSum = zstdOf(data);
    badSum[badSum.size() - 1] ^= 1; // the content checksum
    const struct {
        std::string bytes;
        const char* reason;
    } checks[] = {{badCheck, "incorrect data check"},
                  {badSum, "Restored data doesn't match checksum"}};
    // The larger room holds all 200000 bytes, so the last data and the failed check can meet in
    // one call. The data must still come first.
    for (const auto& c : checks)
        for (std::size_t room : {std::size_t(1) << 20, std::size_t(5000)}) {
            Decoded result = decodeFile(c.bytes, room);
            EXPECT_EQ(result.last, DecodeRead::corrupt);
            EXPECT_EQ(result.reason, c.reason);
            EXPECT_TRUE(result.bytes == data) << c.reason << " room " << room;
        }
}

// A gzip stream of `data` cut in two where its first `at` bytes are
// flushed: the first part decodes to exactly those bytes and needs nothing
// of the second.
std::pair<std::string, std::string> gzipFlushedAt(const std::string& data, std::size_t at) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(at);
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    const std::size_t cut = z.total_out;
    z.avail_in = static_cast<uInt>(data.size() - at);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return {out.substr(0, cut), out.substr(cut)};
}

// The writer of a pipe pauses just where the decoded bytes fill the room
// (the program's read of 512 KiB): the call after the one that filled it
// finds every compressed byte taken and nothing decoded in hand, which is
// no progress yet, not damage; it waits for the rest.
TEST(Decompress, APauseWhereTheDecodedBytesFillTheRoom) {
    constexpr std::size_t room = std::size_t(1) << 19;
    std::string data;
    for (int i = 0; data.size() < 3 * room + 1000; ++i)
        data += "0001ACME CORPORATION      NY " + std::to_string(i * 7919 % 100000) + "\r\n";
    const auto [first, rest] = gzipFlushedAt(data, room);
    ASSERT_LT(first.size(), std::size_t(65536)) << "the first part must fit in the pipe";
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    unsigned char head[sniffLength];
    std::size_t got = 0;
    bool handOn = false;
    int error = 0;
    ASSERT_TRUE(sniffInput(ends[0], head, got, handOn, error));
    Decompressor d;
    ASSERT_TRUE(openDecompressor(d, ends[0], Compression::gzip, head, got));
    std::vector<unsigned char> to(room);
    std::string decoded;
    DecodeRead last = DecodeRead::data;
    // The rest comes once the first part is decoded, or after a while should
    // the decoder wait for it first.
    std::atomic<bool> firstDecoded{false};
    std::thread writer([&] {
        const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!firstDecoded && std::chrono::steady_clock::now() < due)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A decoder that gave up closed its end: the write then fails.
        (void)!write(ends[1], rest.data(), rest.size());
        close(ends[1]);
    });
    for (;;) {
        std::size_t n = 0;
        last = decompressRead(d, to.data(), room, n, error);
        if (last != DecodeRead::data) break;
        decoded.append(reinterpret_cast<char*>(to.data()), n);
        if (decoded.size() >= room) firstDecoded = true;
    }
    firstDecoded = true;
    close(ends[0]);
    writer.join();
    EXPECT_EQ(last, DecodeRead::end) << d.reason << " after " << decoded.size() << " bytes";
    EXPECT_TRUE(decoded == data) << decoded.size() << " of " << data.size() << " bytes";
}

TEST(Decompress, SniffingKeepsEveryByte) {
    // A regular file is looked at without moving its offset.
    TempFile file("\x1f\x8b rest of the file");
    int fd = open(file.path.c_str(), O_RDONLY);
    // Starting at 1 instead of 0 shows that the sniffer looks from the current offset: its first
    // byte is 8B, and the offset is still 1 afterwards.
    ASSERT_EQ(lseek(fd, 1, SEEK_SET), 1);
    unsigned char head[sniffLength];
    std::size_t got = 0;
    // It starts as true, so the false expected below has to come from sniffInput.
    bool handOn = true;
    int error = 0;
    ASSERT_TRUE(sniffInput(fd, head, got, handOn, error));
    EXPECT_FALSE(handOn);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), got), "\x8b re");
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1);
    close(fd);

    // A pipe that gives one byte, then the rest later, and one that ends early.
    for (std::string sent : {std::string("\x28\xb5\x2f\xfd more"), std::string("AB")}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::thread writer([&] {
            // Single bytes with a pause between them let a read return less than was asked for.
            // The sniffer has to read on until its buffer is full or the pipe ends.
            for (char c : sent) {
                EXPECT_EQ(write(ends[1], &c, 1), 1);
                usleep(1000);
            }
            close(ends[1]);
        });
        ASSERT_TRUE(sniffInput(ends[0], head, got, handOn, error));
        writer.join();
        EXPECT_TRUE(handOn);
        // For AB the pipe closes after two bytes: the call still succeeds, with got = 2. From the
        // longer text it takes no more than sniffLength bytes.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(head), got),
                  sent.substr(0, std::min(sent.size(), sniffLength)));
        close(ends[0]);
    }
}

// A zstd skippable frame: its magic (50..5F 2A 4D 18), its length, and
// bytes that are not decoded.
std::string skippable(unsigned nibble, const std::string& contents) {
    std::string frame = {static_cast<char>(0x50 + nibble), '\x2a', '\x4d', '\x18'};
    for (int i = 0; i < 4; ++i)
        frame += static_cast<char>(contents.size() >> (8 * i) & 0xFF);
    return frame + contents;
}

TEST(Decompress, SkippableFramesFirstBetweenAndLastAreDropped) {
    const std::string a = sampleData(70000, 11), b = sampleData(300, 12);
    const struct {
        std::string stream;
        std::string data;
    } cases[] = {
        {skippable(0, std::string(12, '\0')) + zstdOf(a), a},
        {zstdOf(a) + skippable(15, "") + zstdOf(b) + skippable(4, sampleData(200000, 13)), a + b},
        {skippable(1, "xyz") + skippable(2, ""), ""},
    };
    for (const auto& c : cases) {
        for (std::size_t room : {std::size_t(1) << 16, std::size_t(7)}) {
            Decoded result = decodeFile(c.stream, room);
            EXPECT_EQ(result.last, DecodeRead::end) << room << " " << result.reason;
            EXPECT_TRUE(result.bytes == c.data) << "room " << room;
        }
        Decoded fromPipe = decodePipe(c.stream, 4093, 5);
        EXPECT_EQ(fromPipe.last, DecodeRead::end) << fromPipe.reason;
        EXPECT_TRUE(fromPipe.bytes == c.data);
        // A skippable frame cut short is a stream cut short.
        Decoded cut = decodeFile(c.stream.substr(0, c.stream.size() - 1), 65536);
        EXPECT_EQ(cut.last, DecodeRead::corrupt);
    }
}

// Whatever the room and however the bytes come in, a damaged stream gives
// exactly the bytes decoded before the damage, and then the damage.
TEST(Decompress, ADamagedStreamGivesTheSameBytesWhateverTheRoomAndTheReads) {
    // A frame of "AB\r\nCD\r\n" (its size in its header), then bytes that
    // start no frame (the magic of an older format) and line ends.
    const std::string noFrame =
        std::string("\x28\xb5\x2f\xfd\x24\x08\x41\x00\x00\x41\x42\x0d\x0a\x43\x44\x0d\x0a\xba\xf6"
                    "\xa4\xdb\x26\xb5\x2f\xfd\x00\x41\x42\xf6",
                    29) +
        std::string(22, '\n');
    // A frame whose header gives 258 bytes and whose one block holds none,
    // then a whole frame.
    const std::string shortFrame("\x28\xb5\x2f\xfd\x40\x00\x02\x01\x01\x00\x00\x28\xb5\x2f\xfd\x00"
                                 "\x01\x0b\x00\x00\x00",
                                 21);
    const std::string data = sampleData(400000, 14);
    struct Damaged {
        Compression kind;
        std::string stream;
        std::string before; // the bytes before the damage, where known
        bool known;
    };
    std::vector<Damaged> streams = {
        {Compression::zstd, noFrame, "AB\r\nCD\r\n", true},
        {Compression::zstd, shortFrame, "", true},
        {Compression::zstd, zstdOf(data) + noFrame, data + "AB\r\nCD\r\n", true},
        {Compression::gzip, gzipOf(data) + "\x1f\x8b junk", data, true},
    };
    std::mt19937 random(15);
    for (Compression kind : kinds)
        for (int trial = 0; trial < 6; ++trial) {
            std::string bad = compress(kind, data);
            const std::size_t at = 20 + random() % (bad.size() - 24);
            bad[at] = static_cast<char>(bad[at] ^ (1 + random() % 255));
            streams.push_back({kind, bad, "", false});
        }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const Damaged& c = streams[i];
        const std::string& stream = c.stream;
        SCOPED_TRACE(std::string(compressionName(c.kind)) + " stream " + std::to_string(i));
        const Decoded first = decodeFile(stream, 65536);
        ASSERT_EQ(first.last, DecodeRead::corrupt);
        // (A damaged byte inside a block may decode to other bytes before
        // the check finds it: only their sameness is known then.)
        if (c.known) {
            EXPECT_TRUE(first.bytes == c.before) << first.bytes.size() << " bytes";
        }
        for (std::size_t room : {std::size_t(1), std::size_t(7), std::size_t(1) << 20}) {
            const Decoded other = decodeFile(stream, room);
            EXPECT_EQ(other.last, DecodeRead::corrupt) << "room " << room;
            EXPECT_TRUE(other.bytes == first.bytes) << "room " << room;
        }
        for (std::size_t chunk : {std::size_t(1), std::size_t(4096)}) {
            if (chunk == 1 && stream.size() > 100000) continue;
            const Decoded other = decodePipe(stream, 65536, chunk);
            EXPECT_EQ(other.last, DecodeRead::corrupt) << "chunk " << chunk;
            EXPECT_TRUE(other.bytes == first.bytes) << "chunk " << chunk;
        }
    }
}

} // namespace
