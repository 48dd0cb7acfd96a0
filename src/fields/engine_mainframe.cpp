// The raw types in the field engine: one step that both paths take for a
// field of type p P z Z i I j J that lies inside its record.

#include "fields/engine_reference.h"
#include "fields/json.h"

#include <cstring>

FieldStep rawField(const EnginePlan& engine, const EngineScratch& scratch, std::size_t index,
                   const Record& record, const RunSettings& settings, RunCounters& counters,
                   unsigned& selected, char*& to, FieldCheck& check) {
    const FieldPlan& plan = engine.plans[index];
    int comparison = 0;
    char* end = to;
    if (engine.json) {
        // --json: the key, then the number (planned without leading zeros).
        const std::string& key = engine.jsonKeys[index];
        std::memcpy(end, key.data(), jsonKeyLength(key));
        end += jsonKeyLength(key);
    }
    const char* const number = end;
    if (!writeRawField(plan.raw, engine.tables, record.data + plan.start, plan.op != MaskOp::none,
                       comparison, end)) {
        // Bytes that are no number of the kind fail the data check, like a
        // numeric field that is not numeric.
        return dataErrorStep(engine, scratch, index, record, settings, counters, selected, check);
    }
    if (!conditionHolds(plan.op, comparison)) selected = 0;
    // --where compares the text just written, an exact decimal; a hidden
    // field's text is left where it was written, for the next to cover.
    if (!plan.where.empty() && !whereHolds(plan, number, static_cast<std::size_t>(end - number)))
        selected = 0;
    if (!plan.output) return FieldStep::appended;
    if (settings.delimitedOutput) {
        // Numbers are not quoted, unless CSV output has chosen a delimiter
        // that their text holds ("-", ".", a digit).
        if (settings.csvOutput &&
            csvNeedsQuotes(to, static_cast<std::size_t>(end - to), settings.delimiter)) {
            std::memmove(to + 1, to, static_cast<std::size_t>(end - to));
            *to = '"';
            end += 1;
            *end++ = '"';
        }
        *end++ = settings.delimiter;
    }
    to = end;
    return FieldStep::appended;
}
