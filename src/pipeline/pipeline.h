#pragma once
// The record pipeline: how the records of the input travel from the input
// file to the output file, on one thread or on several lanes.
//
// The road of a block.  The calling thread (the reader) reads the input in
// large blocks, each into a slot of its own at an address aligned to a page.
// It finds the block's last sync point (framing.h) by looking back from its
// end, which touches only the bytes of the last line or so, and hands the
// block out up to there; the bytes after it (the start of the line that
// crosses the block's end) are copied in front of the next block's read
// area, so that every block handed out holds whole records only.  A lane (a
// thread of its own, or the reader while it would otherwise wait) translates
// EBCDIC in place, frames the block's records and assembles their output
// with an engine of its own into the slot's output buffer.  The reader then
// retires the blocks in input order: it shows the progress of their records,
// writes their output (one write(2) from the slot, no copy; one writev(2)
// for several finished blocks that wait, see writeAhead), adds their
// counts and stops at the first block whose records end the run.  A line
// longer than a block grows its slot until the line ends.
//
// A regular file read by offset (readsByOffset; not with descriptor words,
// whose framing cannot start inside a block) takes another road: the reader
// reads nothing and only hands out the offsets [from, to) of each block; the
// lane that runs it reads the block itself with pread(2) (readOwnBlock),
// from a little before `from` to past `to`, and frames the records from the
// first sync point at or after `from` up to the first at or after `to`
// (firstSyncPoint, a function of the input's bytes alone, so that the lanes
// on either side of an end agree on it).  The reading then runs on every
// lane at once, and the reader's own work is the retiring and writing.
//
// `lanes` threads run blocks (the reader among them until the lanes start,
// and always with one lane); once lane threads run, the reader runs none
// itself, so that it retires and writes each block as soon as it is done.
//
// Who owns which bytes when:
// - A slot being filled belongs to the reader alone; a slot handed out to be
//   read by its lane belongs to that lane, the buffer and the framing fields
//   with it, until the lane marks it done.
// - Once handed out, the bytes of the block up to its sync point belong to
//   the lane that runs it, which may write them (EBCDIC translation) and read
//   the byte after them; the bytes after the sync point are only read, by the
//   reader (to copy them into the next slot) and by that lane (as the byte
//   after its last record), until the slot is retired.
// - The output buffer of a slot belongs to its lane until the lane marks it
//   done (under the pipeline's mutex), then to the reader.
// - A record handed to the field engine stays valid until its slot is
//   retired; nothing outside the pipeline holds one.
// - A slot is filled again only after it was retired, and the next block's
//   carried bytes are copied out of it before that.
//
// So the run's output, counts, messages and exit code are those of one
// thread taking the records one by one, whatever the number of lanes: a
// record that ends the run ends it after the records before it are written,
// and nothing after it is.  The screen too is drawn only at record
// boundaries that one thread passes through: at the first record, at the
// records that first reach the two estimate positions (each block keeps a
// snapshot of its counts there) and at the end of each block retired.
// Before a read that would wait (a pipe or FIFO with no data yet), every
// block in hand is retired and the screen drawn.
//
// The reject file (--reject): a lane notes where each record that fails a
// data check lies in its block (before translating EBCDIC it keeps a copy
// of the block as read), and the reader appends their input forms
// (framing.h's appendInputForm) when it retires the block, for the records
// it takes.
//
// The tail (--skip-tail=N): whether a record is one of the last N is known
// only once N records follow it.  A lane frames every record of its block,
// leaving a mark for each of the last N + 1 (RecordMark: the output and
// counts up to there), and once one would end the run (past -n, or failed)
// it frames no more than N after it.  The reader takes, of the records
// held back and the block's, all but the last N; the last N are copied
// into the Run's HeldBack, out of the slot that will be filled again, and
// at the end of the input they are the tail.  The screen is then drawn at
// the end of each block retired.
//
// Endings come back as a value; the driver prints their messages and picks
// the exit code.

#include "common/settings.h"
#include "fields/engine.h"
#include "pipeline/framing.h"
#include "pipeline/source.h"
#include "progress/progress.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

// The pipeline's sizes; tests make them small so that small inputs reach
// every boundary.
struct PipelineShape {
    std::size_t blockSize = std::size_t(1) << 19; // bytes asked of each read
    // Lanes start once a run has handed out this many blocks: a smaller
    // input would not gain from them.
    uint64_t shareFromBlock = 3;
    // A slot never grows beyond this many bytes; a longer line ends the run
    // with PipelineEnd::noMemory.
    std::size_t slotLimit = SIZE_MAX;
    // A file whose lanes read their own blocks has at most as many blocks in
    // flight (handed out, not yet retired) as their input and output bytes
    // fit in this many, by the largest block retired so far, and at least
    // one a lane and the spare ones: a job whose output is larger than its
    // input holds fewer blocks at once than one whose output is small.
    std::size_t bytesInFlight = std::size_t(20) << 20;
};

enum class PipelineEnd {
    completed,    // the end of the input, -n, a record starting with NUL
    recordFailed, // a record's data check or memory: `check`
    readFailed,   // `error`
    writeFailed,  // `error`; the output ends after the last whole record written
    noMemory,     // a line longer than any slot can grow to
    controlBreak, // a break became pending (Ctrl-C, or a signal that ends the run)
    clockFailed,  // the progress display could not read the clock
    badFraming,   // an impossible descriptor word (--records): `fault`
    rejectFailed, // a write of the reject file failed: `error`
};

// Where the input stopped, for a run that completed.
enum class InputStop {
    end,   // the end of the input
    limit, // a record came after the -n limit
    mark,  // a record starting with NUL, or a fixed-length record of CR LF alone
};

// The record that failed a data check and ended the run: the input offset
// of its first byte (of its record descriptor word, with --records) and its
// bytes as the field engine took them.
struct FailedRecord {
    bool known = false;
    uint64_t offset = 0;
    std::string bytes;
};

struct PipelineResult {
    PipelineEnd end = PipelineEnd::completed;
    InputStop stop = InputStop::end;
    FieldCheck check = FieldCheck::ok;
    int error = 0;
    FramingFault fault;
    FailedRecord failed; // recordFailed with a data check: the record
    // stop == mark at a record that starts with NUL: its input offset, and
    // the offset after it and its line end.
    std::optional<uint64_t> nulOffset;
    uint64_t nulNext = 0;
};

struct FreeAligned {
    void operator()(void* bytes) const { std::free(bytes); }
};

// Counts and place at one record of a block, for the screen.
struct BlockSnapshot {
    uint64_t records = 0;   // records of the block up to and with this one
    RunCounters counts;     // BAD and output counts of the block up to there
    uint64_t position = 0;  // the input offset after the record's line end
    std::size_t output = 0; // output bytes of the block up to there
};

enum class SlotStage { free, ready, running, done };

// A record of a block that failed a data check (--reject): its bytes
// [start, start + length) of the slot, `next` the offset after its line end,
// and its number among the records the block took.
struct RejectSpan {
    uint64_t record = 0;
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t next = 0;
    bool terminated = false; // its line end is there (an unended last line has none)
};

// Where a block stood after one of its records (--skip-tail): the block's
// output bytes and counts up to and with it, and how it was taken.
struct RecordMark {
    std::size_t output = 0;
    uint64_t bad = 0;
    uint64_t written = 0;
    FieldCheck check = FieldCheck::ok; // not ok: the record failed and would end the run
    bool run = true; // false: framed only, past the -n limit or after a failed record
};

struct alignas(128) PipelineSlot {
    // The input block: bytes [begin, end) of `in`, of which [begin, limit)
    // are framed; `offset` is the input offset of `begin`.
    std::unique_ptr<unsigned char, FreeAligned> in;
    std::size_t capacity = 0; // bytes of `in`, not counting the spare ones after it
    std::size_t readEnd = 0;  // reads fill the block up to here
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t limit = 0;
    std::size_t scanned = 0;    // no sync point has a line end before this
    std::size_t framedHeld = 0; // bytes held at the last framedSyncPoint
    uint64_t offset = 0;
    BlockEnd blockEnd = BlockEnd::more;
    bool crSeen = false;     // the framing state at `begin`
    bool nextCrSeen = false; // the framing state at `limit`
    bool translated = false;
    // The block's bytes as they were read, kept before EBCDIC translation
    // for the reject file (--reject with -e/-E); [begin, limit) hold them.
    std::unique_ptr<unsigned char, FreeAligned> raw;
    std::size_t rawCapacity = 0;
    uint64_t recordCap = UINT64_MAX; // records to take at most
    uint64_t skipCap = 0;            // records to pass over first (--skip-head)
    // A decompressed source: the positions shown run over the compressed
    // bytes read, [rawBegin, rawEnd] for this block, in proportion.
    bool scaled = false;
    uint64_t rawBegin = 0;
    uint64_t rawEnd = 0;
    uint64_t sequence = 0;
    // A block that its lane reads itself (`ownRead`, a file read by offset)
    // stands for the input offsets [from, to): its records are those from
    // the first sync point at or after `from` up to the first one at or
    // after `to`.  The lane sets `inputEnded` when the input ended inside
    // the block, with what ended it (completed: its end).
    bool ownRead = false;
    uint64_t from = 0;
    uint64_t to = 0;
    // The block starts right at `from`, in the state `startCrSeen` (the
    // input's start, or the end of a chained block).
    bool startKnown = false;
    bool startCrSeen = false;
    // The block ended at a framed point after `to` (a long run of CR and LF
    // bytes holds no sync point): the next block starts there, in the state
    // `chainCrSeen`, and not at a sync point of its own.
    bool chained = false;
    bool chainCrSeen = false;
    bool inputEnded = false;
    PipelineEnd inputEnding = PipelineEnd::completed;
    int inputError = 0;

    // What the lane found.
    std::unique_ptr<char, FreeAligned> out;
    std::size_t outCapacity = 0;
    std::size_t outLength = 0;
    uint64_t records = 0; // records taken (a failed one included)
    uint64_t skipped = 0; // records passed over before them
    RunCounters counts;   // their BAD and output counts
    FieldCheck check = FieldCheck::ok;
    FailedRecord failed;               // the block's first record whose data check failed
    std::optional<uint64_t> nulOffset; // stop == mark at a NUL-led record: where it lies
    uint64_t nulNext = 0;              // and where the record after it begins
    FramingFault fault;                // an impossible descriptor ended the block's records
    InputStop stop = InputStop::end;   // limit or mark: the input stopped inside the block
    uint64_t endPosition = 0;
    BlockSnapshot snapshot[3];
    unsigned snapshots = 0;
    std::vector<RejectSpan> rejects; // --reject: the block's failed records, in order
    // --skip-tail: every record framed after the head counts (`framed`,
    // those past the -n limit and after a failed record too), and the
    // marks of the last ones (a ring: record j at marks[(j - 1) % ring])
    // tell what each of them gave.
    uint64_t framed = 0;
    std::vector<RecordMark> marks;
    bool marksLost = false; // no room for a mark or the raw bytes: the block ends the run

    // Written ahead of its retirement, together with the finished blocks
    // after it (see writeAhead): what that write met in this block's output,
    // 0 or the error after `aheadReached` of its bytes.  The calling
    // thread's alone.
    bool writtenAhead = false;
    int aheadError = 0;
    std::size_t aheadReached = 0;

    SlotStage stage = SlotStage::free; // under the pipeline's mutex
    // The lane whose block buffers (`in` and `out`) the slot holds while its
    // block is read and run by that lane, and until it is retired; null for
    // buffers that belong to the slot.  Under the pipeline's mutex.
    struct PipelineLane* lentBy = nullptr;
};

// A block's input and output buffers, kept by a lane between its blocks.
struct BlockBuffers {
    std::unique_ptr<unsigned char, FreeAligned> in;
    std::size_t capacity = 0;
    std::unique_ptr<char, FreeAligned> out;
    std::size_t outCapacity = 0;
};

struct Pipeline;

// A lane: the scratch it writes as it runs blocks through the run's engine
// plan (which it only reads), kept off the other lanes' cache lines.
struct alignas(128) PipelineLane {
    EngineScratch scratch;
    Pipeline* pipeline = nullptr;
    pthread_t thread{};
    // The buffers of blocks this lane read and ran, back from retirement:
    // its next block of a file is read into memory that its own processor
    // wrote last, not into a slot that another lane's processor holds in
    // its cache.  Under the pipeline's mutex; room for every slot's set is
    // reserved at the start, so that giving one back never allocates.
    std::vector<BlockBuffers> spare;
};

// A pipeline and its lanes.  Its lanes' threads wait on it for the next
// block until it is destroyed (or stopLanes is called).
struct Pipeline {
    Pipeline() = default;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline();

    PipelineShape shape;
    // Set by startPipeline:
    FrameRules rules;
    bool translate = false;
    // The lane threads that run the blocks once they start (the calling
    // thread then runs none); with 1 none starts, and the calling thread
    // runs every block.
    unsigned lanes = 1;
    RunSettings settings;
    const FieldEngine* model = nullptr;    // runPipeline's engine, whose plan every lane reads
    const ByteSource* ownSource = nullptr; // set while lanes read their own blocks
    int rejectFd = -1;                     // --reject: the reject file, or -1 (set by the caller)
    uint64_t tail = 0;                     // --skip-tail: records held back at the end
    uint64_t estimateAt[2] = {UINT64_MAX, UINT64_MAX};

    std::vector<PipelineSlot> slot;
    std::vector<std::unique_ptr<PipelineLane>> lane;
    bool lanesTried = false;

    std::mutex mutex;
    std::condition_variable readyChanged; // a block was handed out
    std::condition_variable doneChanged;  // a lane finished a block
    uint64_t handedOut = 0;               // blocks handed out so far
    uint64_t nextToRun = 0;               // the next block a lane takes
    unsigned running = 0;                 // blocks being run
    bool quit = false;                    // the lanes' threads are to end

    // Blocks whose output went out in one write with others' (writeAhead):
    // the calling thread's, read by tests and benchmarks.
    uint64_t blocksWrittenAhead = 0;
    // Input buffers made for slots that had none, by lanes reading their own
    // blocks (lendBuffers passes the sets round, so at most one a slot).
    mutable std::atomic<uint64_t> blockBuffersMade{0};
    // The memory bound (settings.memoryBound): output buffers grow past
    // their first room by at most outputGrowthLimit bytes in all (a half
    // of the bound), and a slot holds at most shape.slotLimit bytes (a
    // quarter: grown by doubling, it takes up to twice that).  Past them a
    // run ends as on a failed allocation.
    uint64_t outputGrowthLimit = UINT64_MAX;
    mutable std::atomic<uint64_t> outputGrown{0};
};

// Ends the lanes' threads; the pipeline runs on the calling thread alone
// after it.
void stopLanes(Pipeline& pipeline);

// Prepares the pipeline for a run: `lanes` (at least 1) threads run the
// blocks, 1 meaning the calling thread alone; the lanes' threads start only
// when the input turns out big enough; `settings` are copied, as they stand for the whole run.
// False when the slots cannot be allocated.
bool startPipeline(Pipeline& pipeline, const FrameRules& rules, bool translate, unsigned lanes,
                   const RunSettings& settings);

// Runs every record of `source` through `engine` (the calling thread's,
// started: the lanes read its plan, each with a scratch of its own) into
// engine.output's file,
// with the counts in `counters` and the progress shown on `progress` when it
// is not null.  Gives what ended the run.
PipelineResult runPipeline(Pipeline& pipeline, ByteSource& source, FieldEngine& engine,
                           RunCounters& counters, ProgressState* progress);
