// The field engine alone, without reading, framing or writing: one block's
// worth of records (about 512 KiB of CR LF lines, in cache, as a lane holds
// one) assembled again and again, on the fast path (assembleRecord, as the
// lanes call it, with the bytes after each record that a lane's block lets
// it read) and on the plain reference (takeRecord with every record
// sent through the reference path into the engine's output block, which is
// emptied after each pass instead of being written).  Three jobs: the five
// fields of the main benchmark, the 30-field wide job and the three fields
// of the 10-byte records.  Each benchmark reports per_record, the time a
// record takes; before the first pass the two paths are checked to give the
// same bytes.
//
//   kxenginebench [Google Benchmark options]
//   e.g. --benchmark_repetitions=5 --benchmark_format=csv

#include "common/field_list.h"
#include "common/settings.h"
#include "console/console.h"
#include "control/loader.h"
#include "fields/engine.h"
#include "gen.h"
#include "reference/take_record.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t blockBytes = std::size_t(512) << 10;

struct Job {
    std::vector<std::string> fieldLines; // field-extraction lines, as in a control file
    std::string block;                   // CR LF lines, then laneRoom NUL bytes
    std::vector<Record> records;         // into `block`; each is followed by its CR
};

// The bytes a lane may read after each record of its block (as many as
// the pipeline allocates after a block).
constexpr std::size_t laneRoom = 64;

// The records of `block`, one per CR LF line, once laneRoom bytes are put
// after its lines.
std::vector<Record> frame(std::string& block) {
    const std::size_t lines = block.size();
    block.append(laneRoom, '\0');
    std::vector<Record> records;
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    std::size_t at = 0;
    while (at < lines) {
        const std::size_t end = block.find("\r\n", at);
        records.push_back(Record{bytes + at, end - at});
        at = end + 2;
    }
    return records;
}

// Records of the benchmark's layout, 100 bytes each, and the field lines of
// a job of `count` fields cut from them (then `again` of those lines once
// more, as the wide job does).
Job layoutJob(int count, int again) {
    Job job{{}, {}, {}};
    std::string error;
    const std::string control = controlFile("in", "out", count, 100, error);
    if (!error.empty()) {
        std::fprintf(stderr, "kxenginebench: %s\n", error.c_str());
        std::exit(2);
    }
    std::size_t at = 0;
    for (int line = 0; at < control.size(); ++line) {
        const std::size_t end = control.find("\r\n", at);
        if (line >= 2) job.fieldLines.push_back(control.substr(at, end - at));
        at = end + 2;
    }
    for (int i = 0; i < again; ++i)
        job.fieldLines.push_back(job.fieldLines[static_cast<std::size_t>(i)]);
    Rng rng(1);
    unsigned char record[100];
    while (job.block.size() + 102 <= blockBytes) {
        makeRecord(rng, 100, record);
        job.block.append(reinterpret_cast<const char*>(record), 100);
        job.block += "\r\n";
    }
    job.records = frame(job.block);
    return job;
}

// The 10-byte records: a letter, a seven-digit number, a two-letter code.
Job shortJob() {
    Job job{{"c,1,1", "N,2,7,>,5000000", "U,9,2"}, {}, {}};
    // The numbers are spread over the whole range, so that about half the
    // records of the block are written, as in the whole file.
    char line[16];
    for (unsigned i = 0; job.block.size() + 12 <= blockBytes; ++i) {
        std::snprintf(line, sizeof line, "R%07u%s\r\n", (i * 7919u) % 10000000u,
                      i % 3 ? "NY" : "tx");
        job.block += line;
    }
    job.records = frame(job.block);
    return job;
}

struct Engine {
    FieldSpecList fields;
    RunSettings settings;
    FieldEngine engine;
    BufferedOutput out;
    int fd = -1;
};

// The engine for `job`, -d output, writing (if ever) to /dev/null.
bool startEngine(const Job& job, Engine& e) {
    e.settings.delimitedOutput = 1;
    int64_t hint = 0;
    for (std::size_t i = 0; i < job.fieldLines.size(); ++i)
        if (parseFieldLine(job.fieldLines[i], static_cast<int64_t>(i) + 3, e.fields, hint))
            return false;
    e.fd = open("/dev/null", O_WRONLY);
    return e.fd >= 0 && !startFieldEngine(e.engine, e.fields, e.settings, e.fd, "/dev/null");
}

// One pass of the fast path over the block; gives the bytes written.
std::size_t fastPass(Engine& e, const Job& job, std::vector<char>& out, RunCounters& counters) {
    OutputSpace space{out.data(), out.data() + out.size()};
    for (const Record& record : job.records)
        if (assembleRecord(e.engine.scratch, record, e.settings, counters, space, laneRoom) !=
            FieldCheck::ok)
            return SIZE_MAX;
    return static_cast<std::size_t>(space.to - out.data());
}

// One pass of the reference path over the block, into the engine's output
// block; gives the bytes it holds, then empties it.
std::size_t referencePass(Engine& e, const Job& job, RunCounters& counters) {
    for (const Record& record : job.records)
        if (takeRecord(e.engine, e.out, record, e.settings, counters) != FieldCheck::ok)
            return SIZE_MAX;
    const std::size_t used = e.out.used;
    e.out.used = 0;
    return used;
}

void reportPerRecord(benchmark::State& state, const Job& job) {
    const auto records = static_cast<int64_t>(job.records.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * records);
    // Seconds per record: the time over iterations times records.
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(records),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void runEngine(benchmark::State& state, const Job* job, bool reference) {
    Engine e;
    if (!startEngine(*job, e)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::size_t room = 0;
    for (const Record& record : job->records)
        room += recordOutputRoom(e.engine.plan, record.length);
    std::vector<char> out(room + assemblySlack);
    // The two paths must agree before either is timed.  (The reference's
    // output must also fit in the output block, which it never writes then:
    // a block written out midway would leave fewer bytes in it.)
    RunCounters counters;
    const std::size_t fastBytes = fastPass(e, *job, out, counters);
    e.engine.plan.referenceOnly = true;
    const std::size_t referenceBytes = referencePass(e, *job, counters);
    if (fastBytes == SIZE_MAX || referenceBytes == SIZE_MAX || fastBytes != referenceBytes ||
        std::memcmp(out.data(), e.out.buffer.data(), fastBytes) != 0) {
        state.SkipWithError("the fast path and the reference disagree");
        close(e.fd);
        return;
    }
    e.engine.plan.referenceOnly = reference;
    for (auto _ : state) {
        const std::size_t bytes =
            reference ? referencePass(e, *job, counters) : fastPass(e, *job, out, counters);
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
    }
    reportPerRecord(state, *job);
    close(e.fd);
}

} // namespace

int main(int argc, char** argv) {
    static const Job jobs[] = {layoutJob(5, 0), layoutJob(20, 10), shortJob()};
    static const char* const tags[] = {"five", "wide30", "short3"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string tag = tags[i];
        benchmark::RegisterBenchmark(("fast/" + tag).c_str(), runEngine, &jobs[i], false);
        benchmark::RegisterBenchmark(("reference/" + tag).c_str(), runEngine, &jobs[i], true);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
