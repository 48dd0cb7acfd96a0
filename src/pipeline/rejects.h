#pragma once
// The reject file (--reject): a lane notes where each record that fails a
// data check lies in its block (before translating EBCDIC it keeps a copy
// of the block as read), and the reader appends their input forms
// (framing.h's appendInputForm) when it retires the block, for the records
// it takes.

#include "fields/engine.h"
#include "pipeline/block_memory.h"
#include "pipeline/framing.h"
#include "pipeline/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

// A record of a block that failed a data check: its bytes
// [start, start + length) of the slot, `next` the offset after its line end,
// and its number among the records the block took.
struct RejectSpan {
    uint64_t record = 0;
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t next = 0;
    bool terminated = false; // its line end is there (an unended last line has none)
};

// A slot's rejects.
struct SlotRejects {
    // The block's bytes as they were read, kept before EBCDIC translation
    // (-e/-E); [begin, limit) hold them.
    std::unique_ptr<unsigned char, FreeAligned> raw;
    std::size_t rawCapacity = 0;
    std::vector<RejectSpan> spans; // the block's failed records, in order
};

// A failed check that is a data check (a record too short for a field, or a
// field that does not read): the record goes to the reject file.
inline bool failedDataCheck(FieldCheck check) {
    return check == FieldCheck::shortRecord || check == FieldCheck::nonNumeric;
}

// Keeps the bytes [begin, limit) of `in` as they were read, before they are
// translated.  False when there is no room for them.
bool keepRawBytes(SlotRejects& rejects, const unsigned char* in, std::size_t begin,
                  std::size_t limit);

// Notes the failed record `span` of the block; false when there is no room
// for the note.
inline bool noteReject(SlotRejects& rejects, const RejectSpan& span) {
    try {
        rejects.spans.push_back(span);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The bytes of a slot that rejects are taken from: as they were read.
inline const unsigned char* bytesAsRead(const SlotRejects& rejects, bool translated,
                                        const unsigned char* in) {
    return translated && rejects.raw ? rejects.raw.get() : in;
}

// Where the input forms of a slot's rejects come from.
struct RejectSource {
    const FrameRules& rules;
    bool ebcdic;
    const unsigned char* bytes; // bytesAsRead
};

inline void appendReject(const RejectSource& from, const RejectSpan& span, std::string& out) {
    appendInputForm(from.rules, from.ebcdic, from.bytes, span.start, span.length, span.next,
                    span.terminated, out);
}

// Writes the input forms in `bytes`, of the given lengths in order, to the
// reject file, and sets `whole` to the number that reached it whole.  When
// the write fails part way, a regular file is cut back to the end of the
// last of them (a failed cut-back is the failure reported).  0 or the
// error number.
int writeRejectForms(int fd, const char* bytes, const std::vector<std::size_t>& lengths,
                     uint64_t& whole);

// Appends the input forms of `spans` up to the `upTo`-th record of their
// block to the reject file `fd`, adding those that reach it whole to
// `rejected`.  0 or the error number.
int writeRejects(int fd, const RejectSource& from, const std::vector<RejectSpan>& spans,
                 uint64_t upTo, uint64_t& rejected);

// A failed write of the reject file: a write interrupted at a break is the
// break.
PipelineResult rejectEnding(int error);
