// Fuzz target: the record reader on arbitrary files, in every framing, with
// and without translation, with block sizes that cut records anywhere.  Every
// call must give a record followed by its NUL, positions that only move
// forward and stay inside the file, an end that lasts, and, when memory is
// not held short, exactly the records and positions of the plain
// byte-at-a-time reader.
//
// Input: four bytes of settings, then the file.
//   byte 0: bit 0 fixed-length framing, bit 1 translation, bits 2-4 the block
//           size, bit 5 a limit on the read buffer, bit 6 records taken with
//           readRecord alone (as the control file is read) instead of
//           nextRecord (which takes the common records in place), bit 7
//           descriptor words (bit 0 then chooses bdw over rdw);
//   bytes 1-2: the fixed record length (1 to 65535, 0 read as 1);
//   byte 3: the buffer limit beyond one block, in steps of 3 bytes.

#include "fuzz_support.h"
#include "records/reader.h"
#include "records_testing.h"
#include "reference/next_record.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const std::size_t blockSizes[8] = {1, 2, 3, 5, 8, 61, 4096, defaultBlockSize};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const MemoryFile file("input");
    const uint8_t mode = data[0];
    ReadConfig config;
    const bool described = (mode & 0x80) != 0;
    config.framing = described    ? ((mode & 1) ? Framing::bdw : Framing::rdw)
                     : (mode & 1) ? Framing::fixedLength
                                  : Framing::crlf;
    config.translate = (mode & 2) != 0;
    config.blockSize = blockSizes[(mode >> 2) & 7];
    std::size_t z = std::size_t(data[1]) << 8 | data[2];
    config.recordLength = z == 0 ? 1 : z;
    const bool limited = (mode & 0x20) != 0;
    auto next = (mode & 0x40) ? readRecord : nextRecord;
    file.replace(data + 4, size - 4);
    const uint64_t fileSize = size - 4;

    int fd = open(file.name.c_str(), O_RDONLY);
    FUZZ_CHECK(fd >= 0);
    RecordReader reader;
    if (limited) reader.bufferLimit = config.blockSize + std::size_t(data[3]) * 3;
    if (!openReader(reader, fd, config.framing, config.translate, config.recordLength,
                    config.blockSize)) {
        // Only a buffer held below its first size may be refused.
        FUZZ_CHECK(limited);
        close(fd);
        return 0;
    }

    std::vector<Step> steps;
    Record record;
    uint64_t lastConsumed = 0;
    uint64_t recordBytes = 0;
    for (;;) {
        ReadStatus status = next(reader, record);
        FUZZ_CHECK(record.data != nullptr);
        FUZZ_CHECK(record.data[record.length] == 0);
        FUZZ_CHECK(reader.consumed >= lastConsumed && reader.consumed <= fileSize);
        lastConsumed = reader.consumed;
        if (status != ReadStatus::record) {
            FUZZ_CHECK(record.length == 0 && record.data[0] == 0);
            if (status == ReadStatus::noMemory) FUZZ_CHECK(limited);
            steps.push_back(Step{status, "", reader.consumed});
            break;
        }
        if (config.framing == Framing::fixedLength)
            FUZZ_CHECK(record.length <= config.recordLength);
        recordBytes += record.length;
        FUZZ_CHECK(recordBytes <= reader.consumed);
        steps.push_back(Step{status,
                             std::string(reinterpret_cast<const char*>(record.data), record.length),
                             reader.consumed});
    }
    // The end lasts.
    for (int again = 0; again < 2; ++again) {
        FUZZ_CHECK(next(reader, record) == ReadStatus::end);
        FUZZ_CHECK(record.length == 0 && record.data[0] == 0);
    }
    close(fd);

    std::vector<Step> reference =
        described ? describedReferenceSteps(file.name, config) : referenceSteps(file.name, config);
    if (steps.back().status == ReadStatus::noMemory) {
        // The records before the lack of memory are the reference's first ones.
        FUZZ_CHECK(steps.size() <= reference.size());
        for (std::size_t i = 0; i + 1 < steps.size(); ++i)
            FUZZ_CHECK(steps[i] == reference[i]);
    } else {
        if (steps != reference) {
            std::fprintf(stderr, "block reader: %s\nreference:    %s\n", describe(steps).c_str(),
                         describe(reference).c_str());
            FUZZ_CHECK(steps == reference);
        }
    }
    return 0;
}
