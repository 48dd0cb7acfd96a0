// Preparing the field engine: the field plans, and the decimal readings and
// byte comparisons of the selection conditions.

#include "fields/engine.h"
#include "fields/engine_reference.h"
#include "fields/json.h"

#include "common/chars.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// The digits of a decimal reading, found in place: the one reader of
// decimal texts in the engine (the fast path's eight-digit reading is
// checked against it).
struct DigitSpan {
    bool negative = false;
    const char* digits = nullptr; // first significant digit
    std::size_t count = 0;        // 0 for zero
};

// The span points into `text` and is good only while that text stays in place. Blanks, one sign
// and leading zeros are passed over in that order, and reading stops at the first byte that is no
// digit: "-0042,5" gives a negative "42".
DigitSpan scanDecimal(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length && isWhiteSpace(static_cast<unsigned char>(text[i])))
        ++i;
    DigitSpan span;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        span.negative = text[i] == '-';
        ++i;
    }
    while (i < length && text[i] == '0')
        ++i;
    std::size_t first = i;
    while (i < length && isDigit(static_cast<unsigned char>(text[i])))
        ++i;
    span.digits = text + first;
    span.count = i - first;
    if (span.count == 0) span.negative = false; // -0 is 0
    return span;
}

// Nothing is converted to an integer, so the count of digits has no limit. Both spans must be free
// of leading zeros: then more digits mean a greater magnitude, and equal counts compare byte by
// byte. -12 against -7 has magnitude 1, which the sign turns into -1.
int compareSpans(const DigitSpan& a, const DigitSpan& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int magnitude;
    if (a.count != b.count)
        magnitude = a.count < b.count ? -1 : 1;
    else
        magnitude = a.count == 0 ? 0 : std::memcmp(a.digits, b.digits, a.count);
    return a.negative ? -magnitude : magnitude;
}

DigitSpan spanOf(const DecimalValue& value) {
    DigitSpan span;
    span.negative = value.negative;
    span.digits = value.digits.data();
    span.count = value.digits.size();
    return span;
}

// Any other text, "?" and the empty mask included, gives none, for which conditionHolds is true
// whatever the comparison.
MaskOp maskOp(const std::string& mask) {
    if (mask == "<") return MaskOp::less;
    if (mask == ">") return MaskOp::greater;
    if (mask == "<>") return MaskOp::notEqual;
    if (mask == "=") return MaskOp::equal;
    return MaskOp::none;
}

// The field text and the output record are first given room for this much;
// a longer field or record grows them when a record first needs it.
constexpr std::size_t initialRoom = std::size_t(1) << 16;

// The longest records that the fast path copies to give them room to read
// (EngineScratch::stage).
constexpr std::size_t stagedRecords = 256;

} // namespace

DecimalValue readDecimal(const char* text, std::size_t length) {
    DigitSpan span = scanDecimal(text, length);
    DecimalValue value;
    value.negative = span.negative;
    value.digits.assign(span.digits, span.count);
    return value;
}

int compareDecimal(const DecimalValue& a, const DecimalValue& b) {
    return compareSpans(spanOf(a), spanOf(b));
}

// Needs a numeric plan with a condition, since planField fills `dataValue` for no other.
int compareWithData(const char* text, std::size_t length, const FieldPlan& plan) {
    return compareSpans(scanDecimal(text, length), spanOf(plan.dataValue));
}

// The field's length decides how much is compared: a two-byte field "AB" equals data "ABC", and a
// field of "AB" and a NUL equals data "AB".
int compareBytes(const char* text, std::size_t length, const std::string& data) {
    std::size_t common = std::min(length, data.size());
    if (common > 0) {
        // memcmp takes bytes as unsigned, so 0x80 and above sort after ASCII whatever the sign of
        // char.
        int c = std::memcmp(text, data.data(), common);
        if (c != 0) return c;
    }
    // Past its end `data` holds NUL bytes: any other byte is greater.
    for (std::size_t i = common; i < length; ++i)
        if (text[i] != '\0') return 1;
    return 0;
}

FieldPlan planField(const FieldSpec& spec) {
    FieldPlan plan;
    const char letter = spec.type.empty() ? 'c' : spec.type[0];
    const char lower = static_cast<char>(letter | 0x20);
    plan.numeric = lower == 'n' || lower == 'f';
    plan.amount = lower == 'f';
    plan.trimOutput = letter == 'C' || letter == 'U' || letter == 'L';
    plan.stripZeros = letter == 'N' || letter == 'F';
    plan.caseChange = lower == 'u' ? 'u' : lower == 'l' ? 'l' : 0;
    // The loader refuses negative positions and lengths; keep the engine
    // safe whatever it is given.
    plan.start = std::max<int64_t>(spec.start, 0);
    plan.length = std::max<int64_t>(spec.length, 0);
    plan.op = maskOp(spec.mask);
    plan.raw = planRawField(spec);
    plan.output = !spec.hidden;
    for (const FieldCondition& condition : spec.where) {
        FieldPlan::Where where;
        where.op = condition.op;
        if (plan.numeric || plan.raw.isRaw)
            parseExactDecimal(condition.value, where.number); // checked by the selection
        else
            where.text = condition.value;
        plan.where.push_back(std::move(where));
    }
    if (plan.raw.isRaw)
        plan.kind = rawFastKind(plan.raw);
    else if (plan.numeric)
        plan.kind = plan.amount ? (plan.stripZeros ? FastKind::amountStripped : FastKind::amount)
                                : (plan.stripZeros ? FastKind::stripped : FastKind::number);
    else if (plan.caseChange == 'u')
        plan.kind = plan.trimOutput ? FastKind::upperTrimmed : FastKind::upper;
    else if (plan.caseChange == 'l')
        plan.kind = plan.trimOutput ? FastKind::lowerTrimmed : FastKind::lower;
    else
        plan.kind = plan.trimOutput ? FastKind::trimmed : FastKind::string;
    // Raw fields the fast path does not decode (FastKind::raw) go to the
    // reference path, and keep their records off the straight way.
    plan.byReference = plan.kind == FastKind::raw || !plan.output || !plan.where.empty();
    plan.roomyCase = roomyCaseOf(plan.kind, plan.length >= 1 && plan.length <= 16);
    if (plan.op != MaskOp::none) {
        plan.data = spec.data;
        if (plan.numeric) {
            plan.dataValue = readDecimal(plan.data.data(), plan.data.size());
            const std::string& digits = plan.dataValue.digits;
            for (std::size_t d = 1; d <= 8; ++d) {
                // Below 0 the key stays 0, however many digits the value
                // has: every text of digits is greater.
                uint64_t key = 0;
                if (!plan.dataValue.negative) {
                    if (digits.size() > d)
                        key = ~uint64_t(0);
                    else
                        for (char digit : std::string(d - digits.size(), '0') + digits)
                            key = key << 8 | static_cast<unsigned char>(digit);
                }
                plan.digitKeys[d] = key;
            }
        }
        if (plan.raw.isRaw) planRawCondition(plan);
        plan.holds = static_cast<uint8_t>((conditionHolds(plan.op, -1) ? 1 : 0) |
                                          (conditionHolds(plan.op, 0) ? 2 : 0) |
                                          (conditionHolds(plan.op, 1) ? 4 : 0));
    }
    return plan;
}

namespace {

// The output form's part of the plan, decided once for every record.
void planOutputForm(EnginePlan& engine, const RunSettings& settings) {
    engine.json = settings.jsonOutput != 0;
    engine.bytesPerByte = engine.json                                      ? jsonBytesPerByte
                          : settings.delimitedOutput && settings.csvOutput ? 2
                                                                           : 1;
    // --json writes the UTF-8 of each text byte itself, within its room.
    engine.outputScale = settings.utf8Output && !engine.json ? 3 : 1;
    engine.dropLastDelimiter = settings.delimitedOutput && settings.stripTrailingDelimiter;
    engine.lineEndLength = !settings.crlfOutput ? 0 : settings.lfOutput ? 1 : 2;
    engine.lineEnd[0] = settings.lfOutput ? '\n' : '\r';
    engine.lineEnd[1] = '\n';
    buildMainframeTables(settings, engine.tables);
    buildRawFastTables(engine.tables, engine.rawTables);
    engine.images = engine.tables.textMapped || engine.tables.stringsMapped;
}

// The field plans and the rooms and bounds they give.  Throws bad_alloc.
void planFields(EnginePlan& engine, const FieldSpecList& fields, const RunSettings& settings) {
    engine.plans.clear();
    engine.jsonKeys.clear();
    engine.keyRoom = 0;
    std::size_t outputRoom = 0;
    std::size_t toEndFields = 0;
    std::size_t rawOutputRoom = 0;
    std::size_t straightFrom = 0;
    std::size_t roomyFrom = 0;
    for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get()) {
        engine.plans.push_back(planField(*spec));
        if (engine.json) {
            // A JSON number has no leading zeros.
            engine.plans.back().raw.keepZeros = false;
            engine.jsonKeys.push_back(jsonKey(fieldName(*spec, engine.plans.size()),
                                              engine.plans.size(), settings.utf8Output != 0));
            engine.keyRoom += engine.jsonKeys.back().size();
            engine.jsonKeys.back().append(jsonKeyPadding, '\0');
        }
        const FieldPlan& plan = engine.plans.back();
        const std::size_t start = static_cast<std::size_t>(plan.start);
        const std::size_t length = static_cast<std::size_t>(plan.length);
        // isShortField: a field is short when it ends past the record.
        // The --json fast path decodes no raw field (engine_json.cpp).
        straightFrom = plan.byReference || (engine.json && plan.raw.isRaw)
                           ? SIZE_MAX
                           : std::max(straightFrom, start + length);
        roomyFrom = std::max(roomyFrom, start + 31);
        if (plan.raw.isRaw) {
            // A number's text, with its sign and point, can be longer than its bytes.
            outputRoom +=
                std::max(fieldOutputRoom(length, engine.bytesPerByte), rawFieldBound(plan.raw));
            rawOutputRoom += rawFieldBound(plan.raw);
            continue;
        }
        outputRoom += fieldOutputRoom(length, engine.bytesPerByte);
        if (length == 0) ++toEndFields;
    }
    if (engine.json) engine.keyRoom += 2; // "}", or "{}" without fields
    engine.fixedOutputBound = outputRoom;
    engine.toEndFields = toEndFields;
    engine.rawOutputRoom = rawOutputRoom;
    engine.straightFrom = straightFrom;
    // The fast path may read up to 32 bytes from a field's start, and
    // the byte after the record is readable.
    engine.roomyFrom = straightFrom == SIZE_MAX ? SIZE_MAX : std::max(roomyFrom, straightFrom);
    engine.roomyReach = straightFrom == SIZE_MAX ? SIZE_MAX : roomyFrom + 1;
    // Copying a record of up to stagedRecords bytes costs less than the
    // tests it saves.
    engine.stageSize = engine.roomyFrom <= stagedRecords ? engine.roomyFrom + 16 : 0;
}

// The longest field of the plan, in bytes.
std::size_t longestField(const EnginePlan& engine) {
    std::size_t longest = 0;
    for (const FieldPlan& plan : engine.plans)
        longest = std::max(longest, static_cast<std::size_t>(plan.length));
    return longest;
}

} // namespace

bool startScratch(const EnginePlan& engine, EngineScratch& scratch, std::size_t fieldRoom) {
    try {
        const std::size_t field =
            std::clamp<std::size_t>(longestField(engine) + 1, 64, initialRoom + 1);
        scratch.fieldText.bytes.assign(std::max(field, fieldRoom), '\0');
        scratch.fieldText.text = scratch.fieldText.bytes.data();
        scratch.fieldText.fieldLength = 0;
        scratch.stage.assign(engine.stageSize, '\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    scratch.plan = &engine;
    scratch.recordSelected = 1;
    scratch.roomLength = SIZE_MAX;
    scratch.room = 0;
    return true;
}

EngineError startFieldEngine(FieldEngine& engine, const FieldSpecList& fields,
                             const RunSettings& settings, int outputFd,
                             const std::string& outputFileName) {
    const EngineError noMemory{EngineFault::noMemory, ENOMEM};
    planOutputForm(engine.plan, settings);
    try {
        planFields(engine.plan, fields, settings);
        engine.output.name = outputFileName;
    } catch (const std::bad_alloc&) {
        return noMemory;
    }
    if (!startScratch(engine.plan, engine.scratch)) return noMemory;
    engine.output.fd = outputFd;
    engine.output.failed = false;
    engine.output.error = {};
    return {};
}
