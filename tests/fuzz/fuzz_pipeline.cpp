// Fuzz target: the record pipeline against the plain way of taking records,
// on arbitrary files, in every framing, with and without translation, with
// blocks of a few bytes on one lane or several, from a file (the lanes then
// read their own blocks) or through a pipe, with -n, -X, --skip-head,
// --skip-tail and --reject.  The plain way reads every record with the
// record reader (LF lines by a model of their own), then takes them one by
// one through the field engine; the output, the reject file, the four counts
// and the ending must be the same bytes and numbers.
//
// Input: six bytes of settings, then the file.
//   byte 0: bits 0-2 the framing (crlf, lf, fixed, rdw, bdw), bit 3
//           translation, bit 4 through a pipe, bit 5 NUL-led records are
//           data, bit 6 -X, bit 7 a reject file;
//   byte 1: bits 0-2 the block size, bits 3-4 the lanes, bits 5-6 the block
//           from which lanes start;
//   byte 2: bits 0-3 the fixed record length less 1, bits 4-7 the layout;
//   byte 3: -n (255: none);
//   byte 4: --skip-head (bits 0-3) and --skip-tail (bits 4-7), in records;
//   byte 5: the size of the pipe's writes, less 1.

#include "common/field_list.h"
#include "common/settings.h"
#include "fields/engine.h"
#include "fuzz_support.h"
#include "pipeline/pipeline.h"
#include "pipeline/source.h"
#include "records/reader.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const std::size_t blockSizes[8] = {1, 2, 3, 5, 8, 16, 61, 4096};
const unsigned laneCounts[4] = {1, 2, 3, 8};

// Field layouts: type, start, length, condition, value.  Most of them fail
// a data check on some records (too short, not a number, not packed).
struct FieldLine {
    const char* type;
    int64_t start;
    int64_t length;
    const char* mask;
    const char* data;
};
const std::vector<FieldLine> layouts[] = {
    {{"c", 1, 0, "?", "?"}},
    {{"C", 1, 5, "?", "?"}, {"n", 4, 1, "?", "?"}},
    {{"N", 2, 3, "?", "?"}, {"c", 1, 2, ">", "B"}},
    {{"u", 3, 0, "?", "?"}, {"F", 1, 4, "?", "?"}},
    {{"p", 1, 2, "?", "?"}, {"c", 3, 0, "?", "?"}},
};
constexpr std::size_t layoutCount = sizeof layouts / sizeof layouts[0];

FieldSpecList fieldList(std::size_t layout) {
    FieldSpecList list;
    for (const FieldLine& f : layouts[layout])
        FUZZ_CHECK(appendFieldSpec(list, f.type, f.start - 1, f.length, f.mask, f.data) == 1);
    return list;
}

// A record as the plain way finds it: its bytes (translated when the input
// is) and its input form, as a reject file holds it.
struct PlainRecord {
    std::string bytes;
    std::string form;
};

enum class PlainStop { end, fault };

struct Outcome {
    PipelineEnd end = PipelineEnd::completed;
    FieldCheck check = FieldCheck::ok;
    RunCounters counters;
    std::string output;
    std::string rejects;
    uint64_t faultOffset = 0;
};

std::string descriptor(std::size_t length) {
    return std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), 0, 0};
}

// LF lines: split at every LF, a CR before it dropped, empty lines skipped,
// the last unterminated line without a final 0x1A and then a final CR; the
// form keeps the line's own end, or gets an LF.
std::vector<PlainRecord> lfRecords(std::string input, bool translate) {
    if (translate) translateBytes(reinterpret_cast<unsigned char*>(input.data()), input.size());
    std::vector<PlainRecord> records;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t lf = input.find('\n', at);
        std::string line = input.substr(at, lf == std::string::npos ? lf : lf - at);
        std::string end = "\n";
        if (lf == std::string::npos && !line.empty() && line.back() == '\x1A') line.pop_back();
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            if (lf != std::string::npos) end = "\r\n";
        }
        if (!line.empty()) records.push_back({line, line + end});
        if (lf == std::string::npos) break;
        at = lf + 1;
    }
    return records;
}

// Every record of the input the plain way, up to the end of the input (a
// NUL-led record, unless such records are data), or an impossible
// descriptor (`stop` fault, its offset in `faultOffset`).
std::vector<PlainRecord> plainRecords(const std::string& input, const std::string& path,
                                      const FrameRules& rules, bool translate, bool nulData,
                                      PlainStop& stop, uint64_t& faultOffset) {
    stop = PlainStop::end;
    std::vector<PlainRecord> records;
    if (rules.framing == Framing::lf) {
        records = lfRecords(input, translate);
    } else {
        RecordReader reader;
        const int fd = open(path.c_str(), O_RDONLY);
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(openReader(reader, fd, rules.framing, translate, rules.recordLength, 7));
        Record record;
        for (;;) {
            const uint64_t before = reader.consumed;
            const ReadStatus status = readRecord(reader, record);
            FUZZ_CHECK(status != ReadStatus::noMemory);
            if (status == ReadStatus::badDescriptor) {
                stop = PlainStop::fault;
                faultOffset = reader.fault.offset;
                break;
            }
            if (status == ReadStatus::end) break;
            PlainRecord r;
            r.bytes.assign(reinterpret_cast<const char*>(record.data), record.length);
            // The record's bytes as read: the last ones consumed (with its
            // descriptor word), ahead of a line end.
            const std::size_t described = record.length + descriptorBytes;
            switch (rules.framing) {
            case Framing::fixedLength:
                r.form = input.substr(before, record.length);
                break;
            case Framing::rdw:
                r.form = input.substr(reader.consumed - described, described);
                break;
            case Framing::bdw:
                r.form = descriptor(described + descriptorBytes) +
                         input.substr(reader.consumed - described, described);
                break;
            default:
                r.form = r.bytes + "\r\n"; // crlf: compared untranslated only
                break;
            }
            records.push_back(r);
        }
        close(fd);
    }
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!nulData && !records[i].bytes.empty() && records[i].bytes[0] == '\0') {
            records.resize(i);
            stop = PlainStop::end;
            break;
        }
    return records;
}

Outcome plainRun(const std::vector<PlainRecord>& records, PlainStop stop, uint64_t faultOffset,
                 std::size_t layout, const RunSettings& s, bool reject) {
    Outcome outcome;
    FieldEngine engine;
    FUZZ_CHECK(!startFieldEngine(engine, fieldList(layout), s, -1, "out"));
    const std::size_t head = std::min<std::size_t>(records.size(), s.skipHead);
    const std::size_t body = records.size() - head;
    const std::size_t taken = body - std::min<std::size_t>(body, s.skipTail);
    outcome.counters.skippedCount = head;
    std::vector<char> out;
    bool ended = false;
    for (std::size_t i = head; i < head + taken; ++i) {
        if (s.recordLimitOn && outcome.counters.inputCount == uint64_t(s.recordLimit)) {
            ended = true;
            break;
        }
        ++outcome.counters.inputCount;
        Record r;
        r.data = reinterpret_cast<const unsigned char*>(records[i].bytes.c_str());
        r.length = records[i].bytes.size();
        const std::size_t used = out.size();
        out.resize(used + assemblyRoom(engine.plan, r.length));
        OutputSpace space{out.data() + used, out.data() + out.size()};
        const uint64_t bad = outcome.counters.badCount;
        const FieldCheck check = assembleRecord(engine.scratch, r, s, outcome.counters, space);
        out.resize(static_cast<std::size_t>(space.to - out.data()));
        if (reject && (outcome.counters.badCount != bad || check == FieldCheck::shortRecord ||
                       check == FieldCheck::nonNumeric)) {
            outcome.rejects += records[i].form;
            ++outcome.counters.rejectedCount;
        }
        if (check != FieldCheck::ok) {
            outcome.end = PipelineEnd::recordFailed;
            outcome.check = check;
            ended = true;
            break;
        }
    }
    if (!ended) {
        // The tail is passed over; an impossible descriptor after it ends
        // the run, unless (without a tail) the -n limit was reached right
        // before it, which leaves it unread.
        outcome.counters.skippedCount += body - taken;
        const bool limitReached =
            s.recordLimitOn && outcome.counters.inputCount == uint64_t(s.recordLimit);
        if (stop == PlainStop::fault && !(s.skipTail == 0 && limitReached)) {
            outcome.end = PipelineEnd::badFraming;
            outcome.faultOffset = faultOffset;
        }
    }
    outcome.output.assign(out.begin(), out.end());
    return outcome;
}

std::string readAll(int fd) {
    std::string bytes;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        FUZZ_CHECK(n >= 0);
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    static const MemoryFile file("input");
    static const int outFd = memfd_create("output", 0);
    static const int rejectFd = memfd_create("rejects", 0);
    FUZZ_CHECK(outFd >= 0 && rejectFd >= 0);
    std::signal(SIGPIPE, SIG_IGN);

    static const Framing framings[5] = {Framing::crlf, Framing::lf, Framing::fixedLength,
                                        Framing::rdw, Framing::bdw};
    FrameRules rules;
    rules.framing = framings[(data[0] & 7) % 5];
    rules.recordLength = std::size_t(data[2] & 15) + 1;
    const bool translate = (data[0] & 8) != 0;
    const bool throughPipe = (data[0] & 16) != 0;
    const bool nulData = (data[0] & 32) != 0;
    const bool lines = rules.framing == Framing::crlf || rules.framing == Framing::lf;
    // Translated lines are not rebuilt by the model's forms.
    const bool reject = (data[0] & 128) != 0 && !(translate && lines);
    RunSettings settings;
    settings.stopOnDataError = (data[0] & 64) ? 0 : 1;
    settings.nulRecords = nulData ? 1 : 0;
    settings.recordLimitOn = data[3] != 255;
    settings.recordLimit = data[3];
    settings.skipHead = data[4] & 15;
    settings.skipTail = data[4] >> 4;
    const std::size_t layout = (data[2] >> 4) % layoutCount;
    const std::size_t pipeWrite = std::size_t(data[5]) + 1;
    const std::string input(reinterpret_cast<const char*>(data) + 6, size - 6);
    file.replace(data + 6, size - 6);

    PlainStop stop = PlainStop::end;
    uint64_t faultOffset = 0;
    const std::vector<PlainRecord> records =
        plainRecords(input, file.name, rules, translate, nulData, stop, faultOffset);
    const Outcome plain = plainRun(records, stop, faultOffset, layout, settings, reject);

    FUZZ_CHECK(ftruncate(outFd, 0) == 0 && lseek(outFd, 0, SEEK_SET) == 0);
    FUZZ_CHECK(ftruncate(rejectFd, 0) == 0 && lseek(rejectFd, 0, SEEK_SET) == 0);
    FieldEngine engine;
    FUZZ_CHECK(!startFieldEngine(engine, fieldList(layout), settings, outFd, "out"));
    Pipeline pipeline;
    pipeline.shape.blockSize = blockSizes[data[1] & 7];
    pipeline.shape.shareFromBlock = ((data[1] >> 5) & 3) + 1;
    FUZZ_CHECK(startPipeline(pipeline, rules, translate, laneCounts[(data[1] >> 3) & 3], settings));
    if (reject) pipeline.rejectFd = rejectFd;
    int inFd = -1;
    std::thread writer;
    if (throughPipe) {
        int ends[2];
        FUZZ_CHECK(pipe(ends) == 0);
        inFd = ends[0];
        writer = std::thread([&input, pipeWrite, end = ends[1]] {
            for (std::size_t at = 0; at < input.size(); at += pipeWrite)
                if (write(end, input.data() + at, std::min(pipeWrite, input.size() - at)) < 0)
                    break;
            close(end);
        });
    } else {
        inFd = open(file.name.c_str(), O_RDONLY);
        FUZZ_CHECK(inFd >= 0);
    }
    ByteSource source = openSource(inFd);
    Outcome piped;
    const PipelineResult result = runPipeline(pipeline, source, engine, piped.counters, nullptr);
    close(inFd);
    if (writer.joinable()) writer.join();
    FUZZ_CHECK(!engine.output.failed);
    piped.end = result.end;
    piped.check = result.check;
    piped.faultOffset = result.end == PipelineEnd::badFraming ? result.fault.offset : 0;
    piped.output = readAll(outFd);
    if (reject) piped.rejects = readAll(rejectFd);

    if (piped.end != plain.end || piped.check != plain.check ||
        piped.faultOffset != plain.faultOffset ||
        piped.counters.inputCount != plain.counters.inputCount ||
        piped.counters.outputCount != plain.counters.outputCount ||
        piped.counters.badCount != plain.counters.badCount ||
        piped.counters.skippedCount != plain.counters.skippedCount ||
        piped.counters.rejectedCount != plain.counters.rejectedCount) {
        std::fprintf(
            stderr,
            "pipeline: end %d check %d counts %llu/%llu/%llu skipped %llu rejected %llu "
            "fault %llu\nplain:    end %d check %d counts %llu/%llu/%llu skipped %llu "
            "rejected %llu fault %llu\n",
            int(piped.end), int(piped.check), (unsigned long long)piped.counters.inputCount,
            (unsigned long long)piped.counters.outputCount,
            (unsigned long long)piped.counters.badCount,
            (unsigned long long)piped.counters.skippedCount,
            (unsigned long long)piped.counters.rejectedCount, (unsigned long long)piped.faultOffset,
            int(plain.end), int(plain.check), (unsigned long long)plain.counters.inputCount,
            (unsigned long long)plain.counters.outputCount,
            (unsigned long long)plain.counters.badCount,
            (unsigned long long)plain.counters.skippedCount,
            (unsigned long long)plain.counters.rejectedCount,
            (unsigned long long)plain.faultOffset);
        FUZZ_CHECK(false);
    }
    for (const auto& [name, a, b] : {std::tuple{"output", &piped.output, &plain.output},
                                     std::tuple{"rejects", &piped.rejects, &plain.rejects}}) {
        if (*a == *b) continue;
        std::size_t at = 0;
        while (at < a->size() && at < b->size() && (*a)[at] == (*b)[at])
            ++at;
        std::fprintf(stderr, "%s: %zu bytes against %zu, first difference at %zu\n", name,
                     a->size(), b->size(), at);
        FUZZ_CHECK(false);
    }
    return 0;
}
