#pragma once
// Running the field engine on several threads.
//
// The record loop gathers the records that lie in the reader's buffer into a
// batch, as runs of consecutive records called shares.  handOutBatch gives
// the shares to the lanes, one thread each, which take the records of a
// share again from the buffer and assemble them with an engine of their own
// into the share's part of the batch's output block.  finishBatch then
// appends the parts to the output file in the order of the records and adds
// the shares' counts to the run's, so the output file, the counts and the
// ending of the run are exactly those of one thread taking the records one
// by one: a record that ends the run (a data error, no memory) ends it after
// the records before it are written, and nothing after it is.
//
// The lanes' threads are started the first time a batch is big enough to
// share, and then wait for the next batch; the calling thread gathers the
// next batch meanwhile, and takes shares itself when it has to wait for the
// running batch.  The lanes' threads block the asynchronous signals, so
// Ctrl-C and the like always reach the thread that reads the input and
// draws the screen.  A batch whose lanes have started must live until the
// process ends: their threads wait on it for the next batch.

#include "common/settings.h"
#include "fields/engine.h"
#include "records/reader.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Consecutive records of a batch, all as nextBufferedRecord handed them
// out (CR LF lines whose CR is the NUL after them, or whole fixed-length
// records); or one record as readRecord handed it out (`single`), whose
// length is kept.
struct BatchShare {
    const unsigned char* begin = nullptr; // the first byte of the first record
    const unsigned char* end = nullptr;   // the byte after the last record's line end
    std::size_t records = 0;
    bool single = false;
    std::size_t length = 0;     // the length of a single record
    std::size_t outputRoom = 0; // the records' recordOutputRoom, summed
    std::size_t outputAt = 0;   // where its part of the output block starts
    // What the lane that ran it found:
    std::size_t outputLength = 0;
    RunCounters counters;              // BAD and output counts
    std::size_t done = 0;              // records assembled
    FieldCheck check = FieldCheck::ok; // what stopped it early
};

// A batch being gathered or run.  The thread that gathers one writes its
// counts for every record, so each slot has cache lines of its own.
struct alignas(128) BatchSlot {
    std::vector<BatchShare> shares; // in input order
    std::size_t records = 0;        // records in all its shares
    uint64_t firstNumber = 0;       // the input record number of the first
    uint64_t readerMoves = 0;       // the reader's `moves` when its records were read
    std::size_t outputRoom = 0;     // their recordOutputRoom, summed
    std::vector<char> output;       // the output block the shares are assembled in
};

// A lane's engine: the run's plans and a field buffer of its own.  Lanes are
// kept apart in memory: each writes its engine for every record, and a cache
// line shared with the next lane would pass between their processors.
struct RecordBatch;
struct alignas(128) BatchLane {
    FieldEngine engine;
    RecordBatch* batch = nullptr; // for the lane's thread
};

// While one batch is run by the lanes, the next is gathered.  The records
// of the running batch must stay in place until it is finished: the reader
// keeps them aside (keepRecordsAside) through the one readRecord call that
// may come before that.
struct RecordBatch {
    unsigned lanes = 1; // lanes that run a batch, counting the calling thread
    Framing framing = Framing::crlf;
    std::size_t recordLength = 0; // fixed-length framing: bytes per record
    bool translate = false;       // records are translated from EBCDIC as they are run
    // A copy of the run's settings, which the lanes read for every record,
    // away from the counts that the gathering thread writes.
    alignas(128) RunSettings settings;

    BatchSlot slot[2];
    unsigned gathering = 0;       // the slot being gathered
    BatchSlot* running = nullptr; // the slot being run, if any
    std::vector<BatchLane> lane;  // made at the first batch run
    bool lanesTried = false;

    // Handing a batch to the threads of lanes 1 and up (started detached)
    // and waiting for them.
    std::mutex mutex;
    std::condition_variable started;
    std::condition_variable finished;
    uint64_t generation = 0; // counts the batches handed out
    unsigned working = 0;    // threads still at work on the running batch
    // Taken by every lane for every share: on a cache line of its own.
    alignas(128) std::atomic<std::size_t> nextShare{0};
};

// Records a batch holds at most, records a share holds at most, and the
// output room of a batch's records at most.
constexpr std::size_t batchRecords = 65536;
constexpr std::size_t shareRecords = 1024;
constexpr std::size_t batchOutputRoom = std::size_t(8) << 20;
// A batch of fewer records than this is run by the calling thread at once:
// sharing it would cost more than it saves.
constexpr std::size_t sharedBatchRecords = 1024;

// The number of lanes for this run: the environment variable
// KORVANEX_THREADS when it holds a number from 1 to 64, otherwise the
// number of processors the process may run on, at most 8.
unsigned batchLanes();

// Prepares empty batches for `lanes` lanes (at least 1) for the records of
// `reader` in a run with `settings` (which do not change during the run).
// Fixed-length EBCDIC records are to be handed out untranslated
// (translateLater): the lanes translate them.  False when the room for
// the shares cannot be allocated.
bool startBatch(RecordBatch& batch, unsigned lanes, const RecordReader& reader,
                const RunSettings& settings);

// Adds the record numbered `number` to the gathered batch, when it fits: one
// that nextBufferedRecord gave (`single` false: it joins the last share when
// that is a run), or any other (`single` true).  `readerMoves` is the
// reader's count of moves: all records of a batch lie in one buffer.  False
// when the record does not fit; the batch is then to be handed out first,
// and a record that does not fit even an empty batch goes to processRecord
// on its own (after finishBatch).
inline bool gatherRecord(RecordBatch& batch, const FieldEngine& engine, const Record& record,
                         uint64_t number, uint64_t readerMoves, bool single) {
    BatchSlot& slot = batch.slot[batch.gathering];
    const std::size_t room = recordOutputRoom(engine, record.length);
    if (slot.records >= batchRecords || slot.outputRoom + room > batchOutputRoom) return false;
    if (slot.records == 0) {
        slot.firstNumber = number;
        slot.readerMoves = readerMoves;
    }
    if (single || slot.shares.empty() || slot.shares.back().single ||
        slot.shares.back().records == shareRecords) {
        slot.shares.emplace_back();
        slot.shares.back().begin = record.data;
        slot.shares.back().single = single;
        slot.shares.back().length = record.length;
    }
    BatchShare& share = slot.shares.back();
    ++share.records;
    share.outputRoom += room;
    share.end = record.data + record.length + (batch.framing == Framing::crlf ? 2 : 0);
    ++slot.records;
    slot.outputRoom += room;
    return true;
}

// Whether a batch is being run whose records the reader's next move into
// its other buffer would write over; it must be finished first.
inline bool runningBatchInOtherBuffer(const RecordBatch& batch, uint64_t readerMoves) {
    return batch.running && batch.running->readerMoves != readerMoves;
}
inline std::size_t gatheredRecords(const RecordBatch& batch) {
    return batch.slot[batch.gathering].records;
}

// Finishes the running batch, if any: takes part in running it, waits for
// the lanes, then appends its output to engine.output and adds its BAD and
// output counts to `counters`.  A record that ends the run leaves
// counters.inputCount at its own number, and its data-error screen or
// message shown.  Returns 0, or the exit code.
int finishBatch(RecordBatch& batch, FieldEngine& engine, RunCounters& counters,
                unsigned char savedTextAttribute);

// finishBatch, then hands the gathered batch to the lanes (or, when it is
// small, runs it at once) and starts gathering the next.  Returns 0, or the
// exit code.
int handOutBatch(RecordBatch& batch, FieldEngine& engine, RunCounters& counters,
                 unsigned char savedTextAttribute);

// handOutBatch, then finishBatch: every record gathered so far is written.
// Returns 0, or the exit code.
int finishAllBatches(RecordBatch& batch, FieldEngine& engine, RunCounters& counters,
                     unsigned char savedTextAttribute);
