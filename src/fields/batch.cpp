// Sharing the records of a batch among threads, and putting their output
// back together in the order of the records.

#include "fields/batch.h"

#include "driver/screens.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>

namespace {

constexpr unsigned maxLanes = 64;
constexpr unsigned defaultMaxLanes = 8;
constexpr std::size_t laneStackBytes = std::size_t(1) << 20;

// The record at `at` of a share, taken again as it was handed out.  Moves
// `at` to the record after it.
inline Record shareRecord(const RecordBatch& batch, const BatchShare& share,
                          const unsigned char*& at) {
    Record record;
    record.data = at;
    if (share.single) {
        record.length = share.length;
    } else if (batch.framing == Framing::crlf) {
        // The line end nextBufferedRecord found: the first LF after the
        // line's first byte; its CR is already the NUL after the line.
        const auto* lf =
            static_cast<const unsigned char*>(std::memchr(at + 1, 0x0A, share.end - at - 1));
        record.length = static_cast<std::size_t>(lf - 1 - at);
        at = lf + 1;
    } else {
        record.length = batch.recordLength;
        at += batch.recordLength;
    }
    return record;
}

// Assembles the records of a share into its part of the output block,
// stopping at a record that ends the run.
void runShare(const RecordBatch& batch, BatchSlot& slot, BatchShare& share, FieldEngine& engine) {
    char* const start = slot.output.data() + share.outputAt;
    char* to = start;
    RunCounters counters;
    std::size_t done = 0;
    const unsigned char* at = share.begin;
    for (; done < share.records; ++done) {
        const Record record = shareRecord(batch, share, at);
        // (The first record is translated when the batch is handed out.)
        if (batch.translate && done > 0) translateRecord(record);
        FieldCheck check = assembleRecord(engine, record, batch.settings, counters, to);
        if (check != FieldCheck::ok) {
            share.check = check;
            break;
        }
    }
    share.done = done;
    share.counters = counters;
    share.outputLength = static_cast<std::size_t>(to - start);
}

// Takes shares of the running batch until none is left.
void runShares(RecordBatch& batch, BatchSlot& slot, FieldEngine& engine) {
    for (;;) {
        const std::size_t index = batch.nextShare.fetch_add(1, std::memory_order_relaxed);
        if (index >= slot.shares.size()) return;
        runShare(batch, slot, slot.shares[index], engine);
    }
}

// The thread of a lane: works on every batch handed out.
void* laneThread(void* argument) {
    BatchLane& self = *static_cast<BatchLane*>(argument);
    RecordBatch* batch = self.batch;
    uint64_t seen = 0;
    for (;;) {
        BatchSlot* slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(batch->mutex);
            batch->started.wait(lock, [&] { return batch->generation != seen; });
            seen = batch->generation;
            slot = batch->running;
        }
        runShares(*batch, *slot, self.engine);
        std::lock_guard<std::mutex> lock(batch->mutex);
        if (--batch->working == 0) batch->finished.notify_one();
    }
}

// An engine with the run's plans and a field buffer of its own.
void copyPlans(FieldEngine& to, const FieldEngine& from) {
    to.plans = from.plans;
    to.fixedOutputBound = from.fixedOutputBound;
    to.toEndFields = from.toEndFields;
    to.doubledQuotes = from.doubledQuotes;
    // The field buffer is written for every amount; a few KiB keep those of
    // different lanes off each other's cache lines.
    to.fieldText.bytes.assign(std::max<std::size_t>(from.fieldText.bytes.size(), 4096), '\0');
    to.output.name = from.output.name;
    to.output.fd = -1;
}

// Makes the lanes and starts their threads.  Gives false, with the batch
// left to the calling thread alone, when either cannot be had.
bool startLanes(RecordBatch& batch, const FieldEngine& engine) {
    try {
        batch.lane.resize(batch.lanes);
        for (BatchLane& lane : batch.lane)
            copyPlans(lane.engine, engine);
    } catch (const std::bad_alloc&) {
        batch.lane.clear();
        return false;
    }
    // The threads start with every asynchronous signal blocked.
    sigset_t blocked;
    sigset_t previous;
    sigfillset(&blocked);
    for (int kept : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
        sigdelset(&blocked, kept);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    // A lane needs little stack; a small one keeps the address space that
    // the threads take small too (it counts against ulimit -v).
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        pthread_attr_setstacksize(&attributes, laneStackBytes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        for (unsigned index = 1; started && index < batch.lanes; ++index) {
            BatchLane& lane = batch.lane[index];
            lane.batch = &batch;
            pthread_t thread;
            started = pthread_create(&thread, &attributes, laneThread, &lane) == 0;
        }
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Threads that did start before a failure wait for a batch that never
    // comes.
    return started;
}

void emptySlot(BatchSlot& slot) {
    slot.shares.clear();
    slot.records = 0;
    slot.outputRoom = 0;
}

// The slot's records, one by one, through the calling thread's engine.
int runHere(RecordBatch& batch, BatchSlot& slot, FieldEngine& engine, RunCounters& counters,
            unsigned char savedTextAttribute) {
    uint64_t number = slot.firstNumber;
    for (const BatchShare& share : slot.shares) {
        const unsigned char* at = share.begin;
        for (std::size_t i = 0; i < share.records; ++i, ++number) {
            const Record record = shareRecord(batch, share, at);
            if (batch.translate) translateRecord(record);
            if (int code =
                    processRecord(engine, record, batch.settings, counters, savedTextAttribute)) {
                counters.inputCount = number;
                return code;
            }
        }
    }
    return 0;
}

// Places the shares' parts in the slot's output block.  False when the
// block cannot grow.
bool placeShares(BatchSlot& slot) {
    std::size_t at = 0;
    for (BatchShare& share : slot.shares) {
        share.outputAt = at;
        at += share.outputRoom + assemblySlack;
    }
    if (slot.output.size() < at) {
        try {
            slot.output.resize(at);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

// Appends the shares' output in order, up to a record that ends the run.
int putTogether(BatchSlot& slot, FieldEngine& engine, RunCounters& counters,
                unsigned char savedTextAttribute) {
    uint64_t number = slot.firstNumber;
    for (const BatchShare& share : slot.shares) {
        counters.badCount += share.counters.badCount;
        counters.outputCount += share.counters.outputCount;
        if (share.outputLength > 0) {
            if (int code = writeOutputRecord(engine.output, slot.output.data() + share.outputAt,
                                             share.outputLength, false))
                return code;
        }
        if (share.check != FieldCheck::ok) {
            counters.inputCount = number + share.done;
            return reportRecordFailure(share.check, savedTextAttribute);
        }
        number += share.records;
    }
    return 0;
}

} // namespace

unsigned batchLanes() {
    if (const char* setting = std::getenv("KORVANEX_THREADS")) {
        char* end = nullptr;
        long lanes = std::strtol(setting, &end, 10);
        if (end != setting && *end == '\0' && lanes >= 1 && lanes <= long(maxLanes))
            return static_cast<unsigned>(lanes);
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return static_cast<unsigned>(std::clamp(CPU_COUNT(&cpus), 1, int(defaultMaxLanes)));
}

bool startBatch(RecordBatch& batch, unsigned lanes, const RecordReader& reader,
                const RunSettings& settings) {
    batch.lanes = std::max(lanes, 1u);
    batch.framing = reader.framing;
    batch.recordLength = reader.recordLength;
    batch.translate = reader.translate && reader.framing == Framing::fixedLength;
    batch.settings = settings;
    try {
        for (BatchSlot& slot : batch.slot) {
            emptySlot(slot);
            slot.shares.reserve(batchRecords / shareRecords + 1);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int finishBatch(RecordBatch& batch, FieldEngine& engine, RunCounters& counters,
                unsigned char savedTextAttribute) {
    BatchSlot* slot = batch.running;
    if (!slot) return 0;
    runShares(batch, *slot, batch.lane[0].engine);
    {
        std::unique_lock<std::mutex> lock(batch.mutex);
        batch.finished.wait(lock, [&] { return batch.working == 0; });
        batch.running = nullptr;
    }
    int code = putTogether(*slot, engine, counters, savedTextAttribute);
    emptySlot(*slot);
    return code;
}

int handOutBatch(RecordBatch& batch, FieldEngine& engine, RunCounters& counters,
                 unsigned char savedTextAttribute) {
    if (int code = finishBatch(batch, engine, counters, savedTextAttribute)) return code;
    BatchSlot& slot = batch.slot[batch.gathering];
    if (slot.records == 0) return 0;
    bool shared = batch.lanes >= 2 && slot.records >= sharedBatchRecords;
    if (shared && !batch.lanesTried) {
        batch.lanesTried = true;
        if (!startLanes(batch, engine)) batch.lanes = 1;
    }
    shared = shared && batch.lanes >= 2 && placeShares(slot);
    if (!shared) {
        int code = runHere(batch, slot, engine, counters, savedTextAttribute);
        emptySlot(slot);
        return code;
    }
    if (batch.translate) {
        // The first record of every share is translated here, before the
        // lanes start: the lane of the share before it reads its first byte
        // (the byte after that share's last record), which its own lane
        // would otherwise be writing at the same time.
        for (const BatchShare& share : slot.shares) {
            const unsigned char* at = share.begin;
            translateRecord(shareRecord(batch, share, at));
        }
    }
    batch.nextShare.store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(batch.mutex);
        batch.running = &slot;
        ++batch.generation;
        batch.working = batch.lanes - 1;
    }
    batch.started.notify_all();
    batch.gathering ^= 1;
    return 0;
}

int finishAllBatches(RecordBatch& batch, FieldEngine& engine, RunCounters& counters,
                     unsigned char savedTextAttribute) {
    if (int code = handOutBatch(batch, engine, counters, savedTextAttribute)) return code;
    return finishBatch(batch, engine, counters, savedTextAttribute);
}
