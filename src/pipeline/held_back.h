#pragma once
// The tail (--skip-tail=N): whether a record is one of the last N is known
// only once N records follow it.  A lane frames every record of its block,
// leaving a mark for each of the last N + 1 (RecordMark: the output and
// counts up to there), and once one would end the run (past -n, or failed)
// it frames no more than N after it.  The reader takes, of the records
// held back and the block's, all but the last N; the last N are copied
// into the run's HeldBack, out of the slot that will be filled again, and
// at the end of the input they are the tail.  The screen is then drawn at
// the end of each block retired.

#include "fields/engine.h"
#include "pipeline/result.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <string>
#include <vector>

struct Run;
struct PipelineSlot;

// Where a block stood after one of its records: the block's output bytes
// and counts up to and with it, and how it was taken.
struct RecordMark {
    std::size_t output = 0;
    uint64_t bad = 0;
    uint64_t written = 0;
    FieldCheck check = FieldCheck::ok; // not ok: the record failed and would end the run
    bool run = true; // false: framed only, past the -n limit or after a failed record
};

// A slot's marks: every record framed after the head counts (`framed`,
// those past the -n limit and after a failed record too), and the marks of
// the last ones (a ring: record j at marks[(j - 1) % ring]) tell what each
// of them gave.
struct TailMarks {
    uint64_t framed = 0;
    std::vector<RecordMark> marks;
    bool lost = false; // no room for a mark or the raw bytes: the block ends the run
};

// A lane's place in the ring while it runs a block.
struct TailRing {
    uint64_t tail = 0; // records held back at the end; 0: no tail is held
    uint64_t ring = 1; // tail + 1 marks
    // The number of the first record that would end the run, once framed
    // (0: none yet); the records after it are framed only, until enough of
    // them show that it is not in the tail.
    uint64_t settledAt = 0;
    uint64_t at = 0; // where the next mark goes: (framed - 1) % ring, kept without a division
};

inline TailRing startRing(uint64_t tail) {
    return TailRing{tail, tail + 1, 0, 0};
}

// Leaves the mark of the next record framed; false when there is no room
// for it.
inline bool leaveMark(TailMarks& marks, TailRing& ring, const RecordMark& m) {
    ++marks.framed;
    if (ring.at == ring.ring) ring.at = 0;
    try {
        if (ring.at < marks.marks.size())
            marks.marks[ring.at] = m;
        else
            marks.marks.push_back(m);
        ++ring.at;
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (ring.settledAt == 0 && (!m.run || m.check != FieldCheck::ok)) ring.settledAt = marks.framed;
    return true;
}

// Whether the records framed since the first that would end the run are
// still fewer than the tail: then the next record is framed too.
inline bool framesOn(const TailMarks& marks, const TailRing& ring) {
    return marks.framed - ring.settledAt < ring.tail;
}

// A record held back, its output and input forms copied out of its slot.
struct HeldRecord {
    std::size_t output = 0; // its output bytes, in HeldBack::output
    std::size_t reject = 0; // its input form's bytes in HeldBack::rejects (0: none)
    uint64_t bad = 0;
    uint64_t written = 0;
    FieldCheck check = FieldCheck::ok;
    bool run = true;
};

// The last records framed, held back until as many records have followed
// them as the tail holds (then they are taken, in order) or the input ends
// (then they are the tail).
struct HeldBack {
    std::deque<HeldRecord> records;
    // The first held record whose check failed: the one that ends the run
    // once it is known not to be in the tail.
    FailedRecord failed;
    std::string output; // the held records' output, from outputFront on
    std::size_t outputFront = 0;
    std::string rejects; // their input forms, from rejectsFront on
    std::size_t rejectsFront = 0;
};

// Retires a block under --skip-tail.  Of the records held back and the
// block's, all but the last `tail` are taken in order: each adds its counts,
// its output and its input form to the reject file, and the first that
// would end the run (past the -n limit, or failed) ends it there.  The last
// `tail` records are held back in their turn; when the input ends they are
// the tail, passed over.  Sets `stop` when the run ends here.
PipelineResult retireHeldBack(Run& run, PipelineSlot& slot, bool& stop);

// The records held back when the input ended: the tail, passed over.
void dropTail(Run& run);
