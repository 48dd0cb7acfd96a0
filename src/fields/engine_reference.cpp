// The reference path of the field engine: cut, check, clean, append, as
// plainly as the rules can be written.  Every field is copied into the field
// buffer with NUL bytes for what lies past the record, cleaned there by the
// text utilities, and appended byte by byte.  The fast path must give
// exactly what this gives; the tests hold the two against each other.

#include "fields/engine_reference.h"

#include "fields/json.h"
#include "fields/text.h"

#include <algorithm>
#include <cstring>
#include <new>

bool roomFor(std::vector<char>& bytes, std::size_t needed) {
    if (needed <= bytes.size()) return true;
    const std::size_t room = bytes.size();
    try {
        bytes.resize(std::max(needed, room + room / 2));
    } catch (const std::bad_alloc&) {
        try {
            bytes.resize(needed);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

namespace {

// A failed data check: the run ends with it, or it is counted and the record
// dropped.  Gives true when the run ends.
bool dataError(bool stopOnDataError, EngineScratch& scratch, RunCounters& counters) {
    if (stopOnDataError) return true;
    ++counters.badCount;
    scratch.recordSelected = 0;
    return false;
}

} // namespace

FieldCheck applyFieldSpec(EngineScratch& scratch, const FieldPlan& plan, const Record& record,
                          const RunSettings& settings, RunCounters& counters) {
    FieldText& field = scratch.fieldText;
    const bool stop = settings.stopOnDataError != 0;

    if (isShortField(plan, record.length) && dataError(stop, scratch, counters))
        return FieldCheck::shortRecord;

    // Cut out: the record's bytes, NUL bytes for what lies past its end.
    const int64_t recordLength = static_cast<int64_t>(record.length);
    const std::size_t rest =
        static_cast<std::size_t>(recordLength > plan.start ? recordLength - plan.start : 0);
    const std::size_t length = plan.length ? static_cast<std::size_t>(plan.length) : rest;
    if (!roomFor(field.bytes, length + 1)) return FieldCheck::noMemory;
    char* text = field.bytes.data();
    const std::size_t copied = std::min(rest, length);
    if (copied > 0) std::memcpy(text, record.data + plan.start, copied);
    std::memset(text + copied, 0, length - copied + 1);
    field.text = text;
    field.fieldLength = length;

    // Numeric check.
    if (plan.numeric) {
        if (plan.amount) stripAmountPunctuation(text, field.fieldLength);
        trimSpaces(text, field.fieldLength);
        if (!isNumericText(text) && dataError(stop, scratch, counters))
            return FieldCheck::nonNumeric;
    }

    // Selection condition.
    if (plan.op != MaskOp::none) {
        const int comparison = plan.numeric ? compareWithData(text, field.fieldLength, plan)
                                            : compareBytes(text, field.fieldLength, plan.data);
        if (!conditionHolds(plan.op, comparison)) scratch.recordSelected = 0;
    }
    return FieldCheck::ok;
}

uint64_t failedChecksFrom(const EnginePlan& engine, const EngineScratch& scratch, std::size_t from,
                          const Record& whole) {
    const std::vector<FieldPlan>& plans = engine.plans;
    const std::size_t recordLength = whole.length;
    uint64_t failed = 0;
    for (std::size_t i = from; i < plans.size(); ++i) {
        const FieldPlan& plan = plans[i];
        if (isShortField(plan, recordLength)) {
            ++failed;
            if (plan.raw.isRaw) continue; // a short raw field is not decoded
        }
        if (plan.raw.isRaw) {
            failed += !rawFieldDecodes(plan.raw, engine.tables, whole.data + plan.start);
            continue;
        }
        if (!plan.numeric) continue;
        const Record& record = fieldRecord(engine, scratch, plan, whole);
        // The field's bytes that lie in the record; NUL bytes follow them.
        const std::size_t start = static_cast<std::size_t>(plan.start);
        const std::size_t rest = start < recordLength ? recordLength - start : 0;
        const std::size_t inRecord =
            plan.length ? std::min(static_cast<std::size_t>(plan.length), rest) : rest;
        const char* text =
            reinterpret_cast<const char*>(record.data) + std::min(start, recordLength);
        auto byteAt = [&](std::size_t at) { return at < inRecord ? text[at] : '\0'; };
        std::size_t first = 0;
        if (plan.amount) {
            // Every "$", "," and space goes (from a text that does not start
            // with NUL); trimming then finds no space in front.
            if (byteAt(0) != '\0')
                while (first < inRecord && isAmountPunctuation(text[first]))
                    ++first;
        } else {
            // Trimming drops a leading space when a byte other than NUL
            // follows it.
            while (byteAt(first) == ' ' && byteAt(first + 1) != '\0')
                ++first;
        }
        if (!isNumericStart(byteAt(first))) ++failed;
    }
    return failed;
}

std::size_t firstFailedField(const EnginePlan& engine, EngineScratch& scratch,
                             const Record& record) {
    const std::size_t count = engine.plans.size();
    if (!startMainframeRecord(engine.tables, scratch.mainframe, record)) return count;
    // The checks that fail from a field on, less those from the next one
    // on, are the field's own.  (Once, at the end of a run: the time it
    // takes does not matter.)
    for (std::size_t i = 0; i < count; ++i)
        if (failedChecksFrom(engine, scratch, i, record) >
            failedChecksFrom(engine, scratch, i + 1, record))
            return i;
    return count;
}

bool csvNeedsQuotes(const char* text, std::size_t length, char delimiter) {
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

bool whereHolds(const FieldPlan& plan, const char* text, std::size_t length) {
    const bool number = plan.numeric || plan.raw.isRaw;
    ExactDecimal value;
    std::string_view written(text, length);
    if (number)
        value = leadingDecimal(written);
    else
        while (!written.empty() && written.back() == ' ')
            written.remove_suffix(1);
    for (const FieldPlan::Where& where : plan.where) {
        const int c = number ? compareExact(value, where.number) : written.compare(where.text);
        bool holds = false;
        switch (where.op) {
        case CompareOp::equal:
            holds = c == 0;
            break;
        case CompareOp::notEqual:
            holds = c != 0;
            break;
        case CompareOp::less:
            holds = c < 0;
            break;
        case CompareOp::greater:
            holds = c > 0;
            break;
        case CompareOp::lessEqual:
            holds = c <= 0;
            break;
        case CompareOp::greaterEqual:
            holds = c >= 0;
            break;
        }
        if (!holds) return false;
    }
    return true;
}

char* cleanAndAppend(FieldText& field, const FieldPlan& plan, const RunSettings& settings,
                     char* to) {
    return appendCleaned(field, cleanField(field, plan), plan, settings, to);
}

std::size_t cleanField(FieldText& field, const FieldPlan& plan) {
    char* text = field.bytes.data();
    std::size_t length = field.fieldLength;
    if (plan.trimOutput) trimSpaces(text, length);
    if (plan.caseChange == 'u') {
        for (std::size_t i = 0; i < length; ++i)
            if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    } else if (plan.caseChange == 'l') {
        for (std::size_t i = 0; i < length; ++i)
            if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    }
    if (plan.stripZeros) stripLeadingZeros(text, length);
    return length;
}

namespace {

// The field in hand, cleaned to `length` bytes, as the value of its key in
// --json, at `to`: a string, "" when it is all blanks, or a number (null
// when its text is none).
char* appendJsonField(const EnginePlan& engine, FieldText& field, std::size_t index,
                      std::size_t length, const RunSettings& settings, char* to) {
    const FieldPlan& plan = engine.plans[index];
    const char* text = field.bytes.data();
    const std::string& key = engine.jsonKeys[index];
    std::memcpy(to, key.data(), jsonKeyLength(key));
    to += jsonKeyLength(key);
    if (plan.numeric) {
        to = putJsonNumber(text, length, to);
    } else {
        std::size_t kept = length;
        while (kept > 0 && text[kept - 1] == ' ')
            --kept;
        to = putJsonString(text, kept == 0 ? 0 : length,
                           settings.utf8Output ? &engine.tables : nullptr, to);
    }
    field.bytes[0] = '\0';
    field.fieldLength = 0;
    return to;
}

} // namespace

char* appendCleaned(FieldText& field, std::size_t length, const FieldPlan& plan,
                    const RunSettings& settings, char* to) {
    char* text = field.bytes.data();
    const bool delimited = settings.delimitedOutput != 0;
    const bool csv = delimited && settings.csvOutput;
    const bool quoted =
        delimited && (!plan.numeric || (csv && csvNeedsQuotes(text, length, settings.delimiter)));
    if (quoted) *to++ = '"';
    for (std::size_t i = 0; i < length; ++i) {
        // In CSV a double quote inside a quoted field is written twice.
        if (csv && text[i] == '"') *to++ = '"';
        *to++ = text[i];
    }
    if (quoted) *to++ = '"';
    if (delimited) *to++ = settings.delimiter;

    // The field buffer is emptied.
    text[0] = '\0';
    field.fieldLength = 0;
    return to;
}

FieldStep referenceField(const EnginePlan& engine, EngineScratch& scratch, std::size_t index,
                         const Record& record, const RunSettings& settings, RunCounters& counters,
                         unsigned& selected, char*& to, FieldCheck& check) {
    const FieldPlan& plan = engine.plans[index];
    if (isShortField(plan, record.length)) {
        if (settings.stopOnDataError) {
            check = FieldCheck::shortRecord;
            return FieldStep::ended;
        }
        counters.badCount += failedChecksFrom(engine, scratch, index, record);
        selected = 0;
        return FieldStep::dropped;
    }
    if (plan.raw.isRaw)
        return rawField(engine, scratch, index, record, settings, counters, selected, to, check);
    scratch.recordSelected = static_cast<int16_t>(selected);
    const uint64_t bad = counters.badCount;
    check = applyFieldSpec(scratch, plan, fieldRecord(engine, scratch, plan, record), settings,
                           counters);
    if (check != FieldCheck::ok) return FieldStep::ended;
    if (counters.badCount != bad) {
        counters.badCount += failedChecksFrom(engine, scratch, index + 1, record);
        selected = 0;
        return FieldStep::dropped;
    }
    selected = static_cast<unsigned>(scratch.recordSelected);
    FieldText& field = scratch.fieldText;
    const std::size_t length = cleanField(field, plan);
    // A number that --where tests must be one: a text of n N f F that is
    // none fails the data check, as it does in --json.
    bool number = true;
    if (!plan.where.empty()) {
        ExactDecimal value;
        number = plan.raw.isRaw || !plan.numeric ||
                 parseExactDecimal(std::string_view(field.bytes.data(), length), value);
        if (number && !whereHolds(plan, field.bytes.data(), length)) selected = 0;
    }
    if (!number) {
        field.bytes[0] = '\0';
        field.fieldLength = 0;
    } else if (!plan.output) {
        // A hidden field is not written; its buffer is emptied all the same.
        field.bytes[0] = '\0';
        field.fieldLength = 0;
        return FieldStep::appended;
    }
    if (number && !engine.json) {
        to = appendCleaned(field, length, plan, settings, to);
        return FieldStep::appended;
    }
    char* const end =
        number ? appendJsonField(engine, field, index, length, settings, to) : nullptr;
    if (end) {
        to = end;
        return FieldStep::appended;
    }
    // A number that JSON cannot write fails the data check, as a numeric
    // field that is not numeric does.
    return dataErrorStep(engine, scratch, index, record, settings, counters, selected, check);
}

FieldStep dataErrorStep(const EnginePlan& engine, const EngineScratch& scratch, std::size_t index,
                        const Record& record, const RunSettings& settings, RunCounters& counters,
                        unsigned& selected, FieldCheck& check) {
    if (settings.stopOnDataError) {
        check = FieldCheck::nonNumeric;
        return FieldStep::ended;
    }
    counters.badCount += 1 + failedChecksFrom(engine, scratch, index + 1, record);
    selected = 0;
    return FieldStep::dropped;
}

namespace {

// Every field of the record at `base` on the reference path, then its end,
// with `to` at the end of what was written; gives ok, or the check that
// ended the run (noted in the scratch).
FieldCheck assembleFields(const EnginePlan& engine, EngineScratch& scratch, const Record& record,
                          const RunSettings& settings, RunCounters& counters, char* base, char*& to,
                          unsigned& selected) {
    if (!startMainframeRecord(engine.tables, scratch.mainframe, record))
        return noteAssembled(scratch, base, to, selected, FieldCheck::noMemory);
    for (std::size_t i = 0; i < engine.plans.size(); ++i) {
        FieldCheck check = FieldCheck::ok;
        const FieldStep step =
            referenceField(engine, scratch, i, record, settings, counters, selected, to, check);
        if (step == FieldStep::ended) return noteAssembled(scratch, base, to, selected, check);
        if (step == FieldStep::dropped) break;
    }
    finishAssembly(engine, scratch, base, to, selected);
    return FieldCheck::ok;
}

} // namespace

FieldCheck assembleByReference(const EnginePlan& engine, EngineScratch& scratch,
                               const Record& record, const RunSettings& settings,
                               RunCounters& counters, char*& out) {
    char* to = out;
    unsigned selected = 1;
    const FieldCheck check =
        assembleFields(engine, scratch, record, settings, counters, out, to, selected);
    if (check != FieldCheck::ok || !selected) return check;
    out = to;
    ++counters.outputCount;
    return FieldCheck::ok;
}
