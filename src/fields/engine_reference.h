#pragma once
// The reference path's steps, inside the field engine: what the fast path
// falls back on for a field it does not take, and the output step they
// share.

#include "fields/engine.h"

#include <cstddef>
#include <cstring>
#include <vector>

inline bool conditionHolds(MaskOp op, int comparison) {
    switch (op) {
    case MaskOp::less:
        return comparison < 0;
    case MaskOp::greater:
        return comparison > 0;
    case MaskOp::notEqual:
        return comparison != 0;
    case MaskOp::equal:
        return comparison == 0;
    case MaskOp::none:
        break;
    }
    return true;
}

// Gives a buffer room for `needed` bytes, growing it by at least half.
// False when the memory cannot be had (the buffer is then unchanged).
bool roomFor(std::vector<char>& bytes, std::size_t needed);

// Whether the field of `plan` reaches past the end of a record of
// `recordLength` bytes (a data error).  A to-the-end field (length 0) is
// short only when it starts past the end.
inline bool isShortField(const FieldPlan& plan, std::size_t recordLength) {
    return plan.start + plan.length > static_cast<int64_t>(recordLength);
}

// The failed data checks of the fields plans[from] onwards in `record`,
// counted without cutting them out: once a check of a record has failed
// (with stopOnDataError 0) the record is never written, so the rest of it is
// not assembled, only checked.  Gives the same counts as cutting out and
// checking each field would: the numeric test looks at the first byte left
// after cleaning, which lies in the record or is the first NUL past it.
uint64_t failedChecksFrom(const EnginePlan& engine, const EngineScratch& scratch, std::size_t from,
                          const Record& record);

// The record the fields of `plan` are cut from: `record` itself, or its
// image through a code page or with NUL bytes as blanks (mainframe_fields.h).
inline const Record& fieldRecord(const EnginePlan& engine, const EngineScratch& scratch,
                                 const FieldPlan& plan, const Record& record) {
    switch (sourceOf(plan.numeric, engine.tables)) {
    case FieldSource::text:
        return scratch.mainframe.text;
    case FieldSource::strings:
        return scratch.mainframe.strings;
    case FieldSource::record:
        break;
    }
    return record;
}

// CSV output (--csv): a numeric field is quoted when its text holds the
// delimiter, a double quote, CR or LF.  (String fields are always quoted.)
bool csvNeedsQuotes(const char* text, std::size_t length, char delimiter);

// Cleans the field in hand (cut out and checked by applyFieldSpec) by its
// type letter and writes it at `to` in fixed or delimited form, where room
// for fieldOutputRoom bytes is free.  Gives the end of what it wrote.
char* cleanAndAppend(FieldText& field, const FieldPlan& plan, const RunSettings& settings,
                     char* to);

// The two steps of cleanAndAppend: cleanField cleans the field in hand in
// place and gives its length; appendCleaned writes those bytes at `to` and
// empties the field buffer.
std::size_t cleanField(FieldText& field, const FieldPlan& plan);
char* appendCleaned(FieldText& field, std::size_t length, const FieldPlan& plan,
                    const RunSettings& settings, char* to);

// Whether the --where conditions of `plan` hold for the field's text as
// written (`length` bytes at `text`): numbers compare as exact decimals,
// texts without their trailing blanks, byte by byte.
bool whereHolds(const FieldPlan& plan, const char* text, std::size_t length);

// One field of a record being assembled at `to`, on the reference path:
// plans[index] cut out, checked, tested, cleaned and appended (appended), or
// a failed data check that drops the record, after which the rest of it is
// only checked (dropped), or a check that ends the run, left in `check`
// (ended).  `selected` is the record's selection so far.
enum class FieldStep { appended, dropped, ended };
FieldStep referenceField(const EnginePlan& engine, EngineScratch& scratch, std::size_t index,
                         const Record& record, const RunSettings& settings, RunCounters& counters,
                         unsigned& selected, char*& to, FieldCheck& check);

// A failed data check of plans[index] that is not the numeric check (a
// field's bytes that are no number of its kind, a number JSON cannot
// write), taken as that one is: the run ends with nonNumeric in `check` when
// it stops on data errors, or else the record is dropped, the failure
// counted with those of the rest of the record.
FieldStep dataErrorStep(const EnginePlan& engine, const EngineScratch& scratch, std::size_t index,
                        const Record& record, const RunSettings& settings, RunCounters& counters,
                        unsigned& selected, FieldCheck& check);

// A field of a raw type inside its record, on either path: decoded, tested
// and written at `to`, as referenceField does for the others.
FieldStep rawField(const EnginePlan& engine, const EngineScratch& scratch, std::size_t index,
                   const Record& record, const RunSettings& settings, RunCounters& counters,
                   unsigned& selected, char*& to, FieldCheck& check);

// The record assembled from `base` up to `end` noted in the scratch, for a
// record whose work ended early with `check`; gives `check`.
inline FieldCheck noteAssembled(EngineScratch& scratch, char* base, char* end, unsigned selected,
                                FieldCheck check) {
    scratch.recordSelected = static_cast<int16_t>(selected);
    scratch.assembled = base;
    scratch.assembledLength = static_cast<std::size_t>(end - base);
    return check;
}

// The end of every record on every path, at `to` (room for two bytes is
// free there): the record from `base` noted in the scratch, then the line
// end, both of its bytes stored whatever its length (EnginePlan::lineEnd)
// and lineEndLength of them counted, so that it takes no branch.
[[gnu::always_inline]] inline void endRecord(const EnginePlan& engine, EngineScratch& scratch,
                                             char* base, char*& to, unsigned selected) {
    noteAssembled(scratch, base, to, selected, FieldCheck::ok);
    std::memcpy(to, engine.lineEnd, 2);
    to += engine.lineEndLength;
}

// The end of a record in the fixed or delimited form, assembled from `base`
// to `to`: the comma after the last field dropped when asked (by
// subtracting the test's 0 or 1), --utf8 applied, then endRecord.
[[gnu::always_inline]] inline void finishPlain(const EnginePlan& engine, EngineScratch& scratch,
                                               char* base, char*& to, unsigned selected) {
    to -= static_cast<std::size_t>(engine.dropLastDelimiter & (to > base));
    if (engine.outputScale != 1) to = expandUtf8(base, to, engine.tables);
    endRecord(engine, scratch, base, to, selected);
}

// The end of a record in the --json form: its object closed (its fields
// wrote their own UTF-8), then endRecord.
[[gnu::always_inline]] inline void finishJson(const EnginePlan& engine, EngineScratch& scratch,
                                              char* base, char*& to, unsigned selected) {
    if (to == base) *to++ = '{';
    *to++ = '}';
    endRecord(engine, scratch, base, to, selected);
}

// The end of a record in any form.
inline void finishAssembly(const EnginePlan& engine, EngineScratch& scratch, char* base, char*& to,
                           unsigned selected) {
    if (engine.json)
        finishJson(engine, scratch, base, to, selected);
    else
        finishPlain(engine, scratch, base, to, selected);
}

// assembleRecord's work on the reference path: the record assembled at
// `out` (assemblyRoom bytes free), which moves past it when it is selected.
// The --json form takes this road.
FieldCheck assembleByReference(const EnginePlan& engine, EngineScratch& scratch,
                               const Record& record, const RunSettings& settings,
                               RunCounters& counters, char*& out);

// The same for --json, on its fast path (engine_json.cpp) where it can.
// The plan is the scratch's; `readable`: as for assembleRecord.
FieldCheck assembleJson(EngineScratch& scratch, const Record& record, const RunSettings& settings,
                        RunCounters& counters, char*& out, std::size_t readable);
