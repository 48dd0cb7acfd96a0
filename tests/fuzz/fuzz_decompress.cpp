// Fuzz target: the decompressor on arbitrary bytes after a gzip or zstd
// magic.  Every run must end (with the end of the stream, or a failure with
// a reason), count no more compressed bytes than the file holds, and give
// the same ending and the same bytes whatever room each call is given (for
// a damaged stream too: exactly the bytes decoded before the damage).
//
// Input: one byte of settings, then the stream.
//   byte 0: bit 0 zstd (else gzip); bits 1-3 the room of each call in the
//           second decoding (1, 2, 3, 7, 64, 4093, 65536, 1 MiB).

#include "fuzz_support.h"
#include "pipeline/decompress.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::size_t rooms[8] = {1, 2, 3, 7, 64, 4093, 65536, std::size_t(1) << 20};

struct Outcome {
    std::string bytes;
    DecodeRead last = DecodeRead::data;
    std::string reason;
};

Outcome decode(const MemoryFile& file, Compression kind, std::size_t room) {
    FUZZ_CHECK(lseek(file.fd, 0, SEEK_SET) == 0);
    Decompressor d;
    FUZZ_CHECK(openDecompressor(d, file.fd, kind, nullptr, 0));
    std::vector<unsigned char> to(room);
    Outcome outcome;
    // A stream of n bytes decodes to a bounded output: stop a bomb early.
    while (outcome.bytes.size() < (std::size_t(64) << 20)) {
        std::size_t got = 0;
        int error = 0;
        outcome.last = decompressRead(d, to.data(), room, got, error);
        if (outcome.last != DecodeRead::data) break;
        FUZZ_CHECK(got > 0 && got <= room);
        outcome.bytes.append(reinterpret_cast<const char*>(to.data()), got);
    }
    FUZZ_CHECK(d.compressedRead <= static_cast<uint64_t>(file.size()));
    if (outcome.last == DecodeRead::corrupt) FUZZ_CHECK(!d.reason.empty());
    FUZZ_CHECK(outcome.last != DecodeRead::readFailed && outcome.last != DecodeRead::interrupted);
    outcome.reason = d.reason;
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const MemoryFile file("stream");
    const Compression kind = (data[0] & 1) ? Compression::zstd : Compression::gzip;
    file.replace(data + 1, size - 1);
    const Outcome whole = decode(file, kind, std::size_t(1) << 16);
    const Outcome pieces = decode(file, kind, rooms[(data[0] >> 1) & 7]);
    if (whole.bytes.size() < (std::size_t(64) << 20) &&
        pieces.bytes.size() < (std::size_t(64) << 20)) {
        FUZZ_CHECK(whole.last == pieces.last);
        FUZZ_CHECK(whole.bytes == pieces.bytes);
    }
    return 0;
}
