#pragma once
// Shared helpers of the record reader tests: fixture files, reading every
// record of an input, and a plain byte-at-a-time reader to compare with.

#include "records/reader.h"
#include "reference/next_record.h"
#include "run.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;

// The translation table as the program documents it, written out once more
// here so that the program's own table is checked against it.
// clang-format off
inline const unsigned char documentedEbcdic[256] = {
    0x00, 0x01, 0x02, 0x03, 0x9C, 0x09, 0x86, 0x7F, 0x97, 0x8D, 0x8E, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x9D, 0x85, 0x08, 0x87, 0x18, 0x19, 0x92, 0x8F, 0x1C, 0x1D, 0x1E, 0x1F,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x0A, 0x17, 0x1B, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x05, 0x06, 0x07,
    0x90, 0x91, 0x16, 0x93, 0x94, 0x95, 0x96, 0x04, 0x98, 0x99, 0x9A, 0x9B, 0x14, 0x15, 0x9E, 0x1A,
    0x20, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0x5B, 0x2E, 0x3C, 0x28, 0x2B, 0x21,
    0x26, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0x5D, 0x24, 0x2A, 0x29, 0x3B, 0x5E,
    0x2D, 0x2F, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0x7C, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,
    0xC3, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
    0xCA, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,
    0xD1, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
    0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED,
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3,
    0x5C, 0x9F, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};
// clang-format on

// One call of readRecord, as observed.
struct Step {
    ReadStatus status = ReadStatus::end;
    std::string bytes;     // the record's `length` bytes
    uint64_t consumed = 0; // the reader's position after the call
    bool operator==(const Step&) const = default;
};

inline std::string describe(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& step : steps) {
        text += step.status == ReadStatus::record          ? "record["
                : step.status == ReadStatus::end           ? "end["
                : step.status == ReadStatus::badDescriptor ? "bad["
                                                           : "nomem[";
        for (unsigned char c : step.bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", c);
            text += hex;
        }
        text += "]@" + std::to_string(step.consumed) + " ";
    }
    return text;
}

struct ReadConfig {
    Framing framing = Framing::crlf;
    bool translate = false;
    std::size_t recordLength = 2;
    std::size_t blockSize = defaultBlockSize;
};

// Reads every record of `fd` up to and including the first end, then calls
// once more to see that the end lasts.  Records are read as the record loop
// reads them: nextRecord, which leaves all but plain lines to readRecord.
// Every record must be followed by a NUL; `nulMissing` counts those that are
// not.
inline std::vector<Step> readSteps(int fd, const ReadConfig& config, int* nulMissing = nullptr) {
    RecordReader reader;
    std::vector<Step> steps;
    if (!openReader(reader, fd, config.framing, config.translate, config.recordLength,
                    config.blockSize))
        return steps;
    Record record;
    for (;;) {
        ReadStatus status = nextRecord(reader, record);
        Step step;
        step.status = status;
        step.bytes.assign(reinterpret_cast<const char*>(record.data), record.length);
        step.consumed = reader.consumed;
        if (record.data[record.length] != 0 && nulMissing) ++*nulMissing;
        steps.push_back(step);
        if (status != ReadStatus::record) break;
    }
    ReadStatus again = nextRecord(reader, record);
    if (again != ReadStatus::end || record.length != 0 || record.data[0] != 0)
        steps.push_back(Step{again, "after end", reader.consumed});
    return steps;
}

inline std::vector<Step> readFileSteps(const std::string& path, const ReadConfig& config,
                                       int* nulMissing = nullptr) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    std::vector<Step> steps = readSteps(fd, config, nulMissing);
    ::close(fd);
    return steps;
}

// The reader the program's framing rules describe, one byte at a time from a
// buffered stream, with the capacity of its record buffer growing by half of
// itself: a line ends at a CR LF; a CR LF with nothing before it is skipped,
// and the "CR seen" note it leaves makes a following LF be skipped too; at
// the end of the file an unterminated line keeps its bytes but one final
// 0x1A and then one final CR; a fixed-length record of CR LF alone ends the
// input.  Its steps are what the block reader must give, byte for byte.
inline std::vector<Step> referenceSteps(const std::string& path, const ReadConfig& config) {
    std::vector<Step> steps;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return steps;
    bool crlf = config.framing == Framing::crlf;
    std::size_t capacity = crlf ? 2 : config.recordLength;
    std::vector<unsigned char> buffer(capacity + 1);
    bool ended = false;
    for (;;) {
        Step step;
        step.status = ReadStatus::end;
        if (!ended) {
            std::size_t count = 0;
            bool crSeen = false;
            bool complete = false;
            for (;;) {
                int c = std::fgetc(file);
                if (c == EOF) break;
                unsigned char byte = static_cast<unsigned char>(c);
                if (config.translate) byte = documentedEbcdic[byte];
                if (count == capacity) {
                    capacity += capacity / 2;
                    buffer.resize(capacity + 1);
                }
                if (crlf) {
                    if (byte == CR) {
                        buffer[count++] = byte;
                        crSeen = true;
                    } else if (byte == LF && crSeen) {
                        if (count >= 2) {
                            complete = true;
                            break;
                        }
                        count = 0;
                    } else {
                        buffer[count++] = byte;
                        crSeen = false;
                    }
                } else {
                    buffer[count++] = byte;
                    if (count == capacity) {
                        complete = true;
                        break;
                    }
                }
            }
            std::size_t length = count;
            if (crlf && complete) {
                length = count - 1;
            } else if (crlf) {
                ended = true;
                if (length > 0 && buffer[length - 1] == 0x1A) --length;
                if (length > 0 && buffer[length - 1] == CR) --length;
            } else if (count == 2 && buffer[0] == CR && buffer[1] == LF) {
                length = 0;
            }
            if (length == 0) ended = true;
            if (!ended || length > 0) {
                step.status = ReadStatus::record;
                step.bytes.assign(reinterpret_cast<const char*>(buffer.data()), length);
            }
        }
        step.consumed = static_cast<uint64_t>(std::ftell(file));
        steps.push_back(step);
        if (step.status != ReadStatus::record) break;
    }
    std::fclose(file);
    return steps;
}

// The records of descriptor words (rdw, bdw), from the whole file: each
// descriptor's length read from its two bytes, a descriptor that cannot be
// one giving ReadStatus::badDescriptor at its own offset; a bdw block must
// lie whole in the file and its records whole in it.
inline std::vector<Step> describedReferenceSteps(const std::string& path,
                                                 const ReadConfig& config) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(file)) != EOF;)
            bytes += static_cast<char>(c);
        std::fclose(file);
    }
    const std::size_t size = bytes.size();
    const bool blocked = config.framing == Framing::bdw;
    std::vector<Step> steps;
    auto length = [&](std::size_t at) {
        return std::size_t(static_cast<unsigned char>(bytes[at])) * 256 +
               static_cast<unsigned char>(bytes[at + 1]);
    };
    auto possible = [&](std::size_t at, std::size_t room) {
        return room >= 4 && bytes[at + 2] == 0 && bytes[at + 3] == 0 && length(at) >= 4 &&
               length(at) <= room;
    };
    std::size_t pos = 0;
    std::size_t blockLeft = 0;
    for (;;) {
        if ((!blocked || blockLeft == 0) && pos == size) {
            steps.push_back(Step{ReadStatus::end, "", pos});
            return steps;
        }
        if (blocked && blockLeft == 0) {
            if (!possible(pos, size - pos)) break;
            blockLeft = length(pos) - 4;
            pos += 4;
            continue;
        }
        if (!possible(pos, blocked ? blockLeft : size - pos)) break;
        std::string data = bytes.substr(pos + 4, length(pos) - 4);
        if (config.translate)
            for (char& c : data)
                c = static_cast<char>(documentedEbcdic[static_cast<unsigned char>(c)]);
        if (blocked) blockLeft -= length(pos);
        pos += length(pos);
        steps.push_back(Step{ReadStatus::record, data, pos});
    }
    steps.push_back(Step{ReadStatus::badDescriptor, "", pos});
    return steps;
}

inline std::vector<std::string> recordsOf(const std::vector<Step>& steps) {
    std::vector<std::string> records;
    for (const Step& step : steps)
        if (step.status == ReadStatus::record) records.push_back(step.bytes);
    return records;
}
