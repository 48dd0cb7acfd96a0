#pragma once
// The reference path's steps, inside the field engine: what the fast path
// falls back on for a field it does not take, and the output step they
// share.

#include "fields/engine.h"

#include <cstddef>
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
uint64_t failedChecksFrom(const FieldEngine& engine, std::size_t from, const Record& record);

// The record the fields of `plan` are cut from: `record` itself, or its
// image through a code page or with NUL bytes as blanks (mainframe_fields.h).
inline const Record& fieldRecord(const FieldEngine& engine, const FieldPlan& plan,
                                 const Record& record) {
    switch (sourceOf(plan.numeric, engine.mainframe.tables)) {
    case FieldSource::text:
        return engine.mainframe.text;
    case FieldSource::strings:
        return engine.mainframe.strings;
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
FieldStep referenceField(FieldEngine& engine, std::size_t index, const Record& record,
                         const RunSettings& settings, RunCounters& counters, unsigned& selected,
                         char*& to, FieldCheck& check);

// A failed data check of plans[index] that is not the numeric check (a
// field's bytes that are no number of its kind, a number JSON cannot
// write), taken as that one is: the run ends with nonNumeric in `check` when
// it stops on data errors, or else the record is dropped, the failure
// counted with those of the rest of the record.
FieldStep dataErrorStep(const FieldEngine& engine, std::size_t index, const Record& record,
                        const RunSettings& settings, RunCounters& counters, unsigned& selected,
                        FieldCheck& check);

// A field of a raw type inside its record, on either path: decoded, tested
// and written at `to`, as referenceField does for the others.
FieldStep rawField(const FieldEngine& engine, std::size_t index, const Record& record,
                   const RunSettings& settings, RunCounters& counters, unsigned& selected,
                   char*& to, FieldCheck& check);

// The record assembled from `base` up to `end` noted in the engine, for a
// record whose work ended early with `check`; gives `check`.
inline FieldCheck noteAssembled(FieldEngine& engine, char* base, char* end, unsigned selected,
                                FieldCheck check) {
    engine.recordSelected = static_cast<int16_t>(selected);
    engine.assembled = base;
    engine.assembledLength = static_cast<std::size_t>(end - base);
    return check;
}

// The end of a record assembled from `base` to `to`: the comma after the
// last field dropped when asked, the record noted in the engine, then the
// line end after it (room for two bytes is free at `to`).
inline void finishAssembly(FieldEngine& engine, const RunSettings& settings, char* base, char*& to,
                           unsigned selected) {
    if (engine.json) {
        // The object closed (its fields wrote their own UTF-8).
        if (to == base) *to++ = '{';
        *to++ = '}';
    } else {
        if (settings.delimitedOutput && settings.stripTrailingDelimiter && to > base) --to;
        if (settings.utf8Output) to = expandUtf8(base, to, engine.mainframe.tables);
    }
    noteAssembled(engine, base, to, selected, FieldCheck::ok);
    if (settings.crlfOutput) {
        if (!settings.lfOutput) *to++ = '\r';
        *to++ = '\n';
    }
}

// assembleRecord's work on the reference path: the record assembled at
// `out` (recordOutputRoom + assemblySlack bytes free), which moves past it
// when it is selected.  The --json form takes this road.
FieldCheck assembleByReference(FieldEngine& engine, const Record& record,
                               const RunSettings& settings, RunCounters& counters, char*& out);

// The same for --json, on its fast path (engine_json.cpp) where it can.
// `readable`: as for assembleRecord.
FieldCheck assembleJson(FieldEngine& engine, const Record& record, const RunSettings& settings,
                        RunCounters& counters, char*& out, std::size_t readable);
