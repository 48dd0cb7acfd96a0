#pragma once
// A pipeline run on a small input, and the same job run the plain way: the
// record reader's readRecord, the head of the record loop and the field
// engine, one record after the other.

#include "common/field_list.h"
#include "fields/engine.h"
#include "pipeline/pipeline.h"
#include "records/reader.h"
#include "run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct JobOutcome {
    PipelineEnd end = PipelineEnd::completed;
    FieldCheck check = FieldCheck::ok;
    RunCounters counters;
    std::string output;
    std::string rejects; // the reject file, when the job has one
    FramingFault fault;  // PipelineEnd::badFraming
    bool operator==(const JobOutcome& other) const {
        return end == other.end && check == other.check && fault.kind == other.fault.kind &&
               rejects == other.rejects && counters.skippedCount == other.counters.skippedCount &&
               counters.rejectedCount == other.counters.rejectedCount &&
               fault.block == other.fault.block && fault.offset == other.fault.offset &&
               fault.length == other.fault.length &&
               counters.inputCount == other.counters.inputCount &&
               counters.outputCount == other.counters.outputCount &&
               counters.badCount == other.counters.badCount && output == other.output;
    }
};

inline std::ostream& operator<<(std::ostream& out, const JobOutcome& o) {
    return out << "end " << int(o.end) << " check " << int(o.check) << " counts "
               << o.counters.inputCount << "/" << o.counters.outputCount << "/"
               << o.counters.badCount << " skipped " << o.counters.skippedCount << " rejected "
               << o.counters.rejectedCount << " output " << o.output.size() << " bytes, "
               << o.rejects.size() << " rejected bytes, fault " << int(o.fault.kind)
               << (o.fault.block ? " block" : "") << " at " << o.fault.offset << " length "
               << o.fault.length;
}

struct JobSetup {
    FrameRules rules;
    bool translate = false;
    RunSettings settings;
    std::vector<std::string> fieldLines = {"c,1,0"}; // type,start,length[,mask,data]
    bool reject = false;                             // a reject file (--reject)
};

inline FieldSpecList fieldList(const std::vector<std::string>& lines) {
    FieldSpecList list;
    for (const std::string& line : lines) {
        std::vector<std::string> parts;
        std::size_t at = 0;
        for (;;) {
            std::size_t comma = line.find(',', at);
            parts.push_back(line.substr(at, comma == std::string::npos ? comma : comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        while (parts.size() < 5)
            parts.push_back("?");
        EXPECT_EQ(appendFieldSpec(list, parts[0], std::stoll(parts[1]) - 1, std::stoll(parts[2]),
                                  parts[3], parts[4]),
                  1);
    }
    return list;
}

// The records of LF lines, by their rules written out plainly: the input
// translated first when it is EBCDIC, then split at every LF; a CR before
// the LF dropped, empty lines skipped; the last unterminated line without a
// final 0x1A and then a final CR.
inline std::vector<std::string> lfLines(std::string input, bool translate) {
    if (translate) translateBytes(reinterpret_cast<unsigned char*>(input.data()), input.size());
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < input.size()) {
        std::size_t lf = input.find('\n', at);
        std::string line = input.substr(at, lf == std::string::npos ? lf : lf - at);
        if (lf == std::string::npos && !line.empty() && line.back() == '\x1A') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        if (lf == std::string::npos) break;
        at = lf + 1;
    }
    return lines;
}

// The plain way, as one thread took the records before the pipeline.
inline JobOutcome plainRun(const std::string& input, const JobSetup& job) {
    TempDir dir;
    const std::string path = dir.write("in", input);
    JobOutcome outcome;
    FieldEngine engine;
    EXPECT_FALSE(startFieldEngine(engine, fieldList(job.fieldLines), job.settings, -1, "out"));
    RecordReader reader;
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_TRUE(
        openReader(reader, fd, job.rules.framing, job.translate, job.rules.recordLength, 7));
    std::vector<char> out;
    Record record;
    // LF lines come from the model above, each with a NUL after it.
    const std::vector<std::string> lines = job.rules.framing == Framing::lf
                                               ? lfLines(input, job.translate)
                                               : std::vector<std::string>{};
    std::size_t nextLine = 0;
    std::string held;
    for (;;) {
        ReadStatus status = ReadStatus::end;
        if (job.rules.framing != Framing::lf) {
            status = readRecord(reader, record);
        } else if (nextLine < lines.size()) {
            held = lines[nextLine++];
            record.data = reinterpret_cast<const unsigned char*>(held.c_str());
            record.length = held.size();
            status = ReadStatus::record;
        }
        if (status == ReadStatus::noMemory) {
            outcome.end = PipelineEnd::noMemory;
            break;
        }
        const bool limitReached =
            job.settings.recordLimitOn &&
            outcome.counters.inputCount == static_cast<uint64_t>(job.settings.recordLimit);
        if (status == ReadStatus::badDescriptor && !limitReached) {
            outcome.end = PipelineEnd::badFraming;
            outcome.fault = reader.fault;
            break;
        }
        if (status == ReadStatus::end || status == ReadStatus::badDescriptor ||
            (record.length > 0 && record.data[0] == 0 && job.settings.nulRecords != 1))
            break;
        if (job.settings.recordLimitOn &&
            outcome.counters.inputCount == static_cast<uint64_t>(job.settings.recordLimit))
            break;
        ++outcome.counters.inputCount;
        const std::size_t used = out.size();
        out.resize(used + assemblyRoom(engine.plan, record.length));
        OutputSpace space{out.data() + used, out.data() + out.size()};
        FieldCheck check =
            assembleRecord(engine.scratch, record, job.settings, outcome.counters, space);
        out.resize(static_cast<std::size_t>(space.to - out.data()));
        if (check != FieldCheck::ok) {
            outcome.end = PipelineEnd::recordFailed;
            outcome.check = check;
            break;
        }
    }
    ::close(fd);
    outcome.output.assign(out.begin(), out.end());
    return outcome;
}

struct PipelineSizes {
    std::size_t blockSize = 16;
    unsigned lanes = 1;
    uint64_t shareFromBlock = 1;
    // A file input is read from this offset, for this many bytes at most
    // (a byte range of it, as --part reads one).
    std::size_t rangeStart = 0;
    uint64_t rangeLength = UINT64_MAX;
    std::size_t slotLimit = SIZE_MAX;
    // Writes to regular files past this many bytes fail (EFBIG) during the
    // run: the output and reject files cannot grow beyond it.
    rlim_t fileSizeCap = RLIM_INFINITY;
    std::size_t bytesInFlight = PipelineShape{}.bytesInFlight;
};

// Writes to regular files past `bytes` fail (EFBIG) while it is held.
struct FileSizeCap {
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
    explicit FileSizeCap(rlim_t bytes) {
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit cap = old;
        cap.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
    }
    ~FileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
};

// What the pipeline of the last run below counted of its own work.
struct PipelineCounts {
    uint64_t blocksWrittenAhead = 0;
    uint64_t blockBuffersMade = 0;
    std::size_t slots = 0;
};
inline PipelineCounts lastPipelineCounts;

// The pipeline's way, on a file or (with `pipe`) through a pipe written by
// `feed`, which is given the write end and must close it.
template <class Feed = std::nullptr_t>
JobOutcome pipelineRun(const std::string& input, const JobSetup& job, PipelineSizes sizes,
                       Feed feed = nullptr, ProgressState* progress = nullptr) {
    TempDir dir;
    JobOutcome outcome;
    FieldEngine engine;
    const std::string outPath = dir.file("out");
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_FALSE(startFieldEngine(engine, fieldList(job.fieldLines), job.settings, outFd, outPath));
    Pipeline pipeline;
    pipeline.shape.blockSize = sizes.blockSize;
    pipeline.shape.shareFromBlock = sizes.shareFromBlock;
    pipeline.shape.slotLimit = sizes.slotLimit;
    pipeline.shape.bytesInFlight = sizes.bytesInFlight;
    EXPECT_TRUE(startPipeline(pipeline, job.rules, job.translate, sizes.lanes, job.settings));
    const std::string rejectPath = dir.file("rejects");
    if (job.reject)
        pipeline.rejectFd = ::open(rejectPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int inFd = -1;
    std::thread writer;
    if constexpr (std::is_same_v<Feed, std::nullptr_t>) {
        inFd = ::open(dir.write("in", input).c_str(), O_RDONLY);
    } else {
        std::signal(SIGPIPE, SIG_IGN); // a pipeline that stops early shows in the outcome
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        inFd = ends[0];
        writer = std::thread(feed, ends[1]);
    }
    ByteSource source = openSource(inFd);
    if (sizes.rangeStart > 0) {
        EXPECT_EQ(::lseek(inFd, static_cast<off_t>(sizes.rangeStart), SEEK_SET),
                  static_cast<off_t>(sizes.rangeStart));
    }
    source.limit = sizes.rangeLength;
    PipelineResult result;
    {
        FileSizeCap cap(sizes.fileSizeCap);
        result = runPipeline(pipeline, source, engine, outcome.counters, progress);
    }
    lastPipelineCounts = {pipeline.blocksWrittenAhead, pipeline.blockBuffersMade.load(),
                          pipeline.slot.size()};
    ::close(inFd); // a writer still at work gets EPIPE
    if (writer.joinable()) writer.join();
    outcome.end = result.end;
    outcome.check = result.check;
    outcome.fault = result.fault;
    EXPECT_FALSE(closeOutput(engine.output));
    outcome.output = readFile(outPath);
    if (job.reject) {
        ::close(pipeline.rejectFd);
        outcome.rejects = readFile(rejectPath);
    }
    return outcome;
}
