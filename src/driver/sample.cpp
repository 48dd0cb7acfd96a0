#include "driver/sample.h"

#include "console/console.h"
#include "driver/report.h"
#include "fields/engine.h"
#include "fields/engine_reference.h"
#include "pipeline/source.h"
#include "records/reader.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The most bytes of a field shown in hexadecimal.
constexpr std::size_t shownBytes = 24;

std::string hexOf(const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length && i < shownBytes; ++i) {
        if (i > 0) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    if (length > shownBytes) text += " ...";
    return text;
}

// `text` as it may go to a terminal: every byte kept, the control bytes
// (below 0x20, 0x7F, and the C1 controls 0x80-0x9F, as Latin-1 bytes or,
// with --utf8, as the UTF-8 of U+0080-U+009F) written as \xHH.
std::string visible(const std::string& text, bool utf8) {
    static const char digits[] = "0123456789ABCDEF";
    std::string shown;
    auto escape = [&shown](unsigned char byte) {
        shown += "\\x";
        shown += digits[byte >> 4];
        shown += digits[byte & 0x0F];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1Utf8 = utf8 && byte == 0xC2 && i + 1 < text.size() &&
                            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1Utf8) {
            escape(byte);
            escape(static_cast<unsigned char>(text[++i]));
        } else if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80 && byte <= 0x9F)) {
            escape(byte);
        } else {
            shown += text[i];
        }
    }
    return shown;
}

Framing framingOf(const RunSettings& settings) {
    return settings.descriptorWords == 1   ? Framing::rdw
           : settings.descriptorWords == 2 ? Framing::bdw
           : !settings.crlfInput           ? Framing::fixedLength
           : settings.lfInput              ? Framing::lf
                                           : Framing::crlf;
}

// The column widths of a sample: the names' and the hexadecimal bytes'.
struct SampleColumns {
    std::vector<std::string> names;
    std::size_t width = 4;
    std::size_t hexWidth = 0;
};

SampleColumns sampleColumns(const FieldSpecList& fields, bool utf8) {
    SampleColumns columns;
    for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get()) {
        columns.names.push_back(visible(fieldName(*spec, columns.names.size() + 1), utf8));
        columns.width = std::max(columns.width, columns.names.back().size());
        const std::size_t shown =
            spec->length == 0 ? shownBytes + 1 : static_cast<std::size_t>(spec->length);
        columns.hexWidth =
            std::max(columns.hexWidth, shown > shownBytes ? 3 * shownBytes + 3 : 3 * shown - 1);
    }
    return columns;
}

// What a sample shows for the value of field `index` of `inHand` (the
// record as the engine takes it).
std::string sampleValue(FieldEngine& engine, std::size_t index, const Record& inHand,
                        const RunSettings& settings, RunCounters& counters,
                        std::vector<char>& value) {
    value.resize(assemblyRoom(engine.plan, inHand.length));
    char* to = value.data();
    unsigned selected = 1;
    FieldCheck check = FieldCheck::ok;
    const FieldStep step = referenceField(engine.plan, engine.scratch, index, inHand, settings,
                                          counters, selected, to, check);
    std::string shown;
    if (step == FieldStep::ended || step == FieldStep::dropped)
        shown = check == FieldCheck::shortRecord  ? "(data check failed: the record is short)"
                : check == FieldCheck::nonNumeric ? "(data check failed: not a number)"
                                                  : "(not enough memory)";
    else
        shown = visible(std::string(value.data(), to), settings.utf8Output != 0);
    if (!selected && step == FieldStep::appended) shown += "   (its condition does not hold)";
    return shown;
}

// One field's line of a sample: its name, its first byte's place, up to
// shownBytes of its bytes as read, in hexadecimal, and `shown`.
std::string sampleLine(const SampleColumns& columns, std::size_t index, const FieldSpec& spec,
                       const Record& record, const std::string& shown) {
    const std::size_t start = static_cast<std::size_t>(spec.start);
    const std::size_t available = start < record.length ? record.length - start : 0;
    const std::size_t length =
        spec.length == 0 ? available : std::min(available, static_cast<std::size_t>(spec.length));
    std::string line = "  " + columns.names[index];
    line.append(columns.width - columns.names[index].size(), ' ');
    const std::string startText = std::to_string(start + 1);
    line.append(startText.size() < 6 ? 6 - startText.size() : 0, ' ');
    const std::string hex = hexOf(record.data + start, length);
    line += startText + "  " + hex;
    line.append(columns.hexWidth > hex.size() ? columns.hexWidth - hex.size() : 0, ' ');
    return line + " " + shown + "\n";
}

// The buffers a sample reuses from record to record.
struct SampleBuffers {
    std::vector<unsigned char> translated;
    std::vector<char> value;
    std::string text;
};

// The text of one sampled record, numbered `place`, into buffers.text;
// false when the engine has no memory for it.
bool sampleRecord(FieldEngine& engine, const FieldSpecList& fields, const SampleColumns& columns,
                  const RunSettings& settings, const Record& record, uint64_t place,
                  SampleBuffers& buffers) {
    std::string& text = buffers.text;
    RunCounters counters;
    text = "Record " + std::to_string(place) + ": " + std::to_string(record.length) + " bytes\n";
    // The engine takes EBCDIC records translated, as the record loop hands
    // them over; the bytes shown are the ones read.
    Record inHand = record;
    if (settings.ebcdicInput) {
        buffers.translated.assign(record.data, record.data + record.length);
        translateBytes(buffers.translated.data(), buffers.translated.size());
        inHand.data = buffers.translated.data();
    }
    if (!startMainframeRecord(engine.plan.tables, engine.scratch.mainframe, inHand)) return false;
    std::size_t index = 0;
    for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get(), ++index)
        text += sampleLine(columns, index, *spec, record,
                           sampleValue(engine, index, inHand, settings, counters, buffers.value));
    return true;
}

// The input as a run reads it (pipeline/source.h), for the record reader:
// the bytes decoded from a compressed input, the first bytes of a stream
// that were read to tell its kind.  `damaged` is set when a compressed
// stream proves damaged, whose reason the decoder holds.
struct SampleInput {
    ByteSource source;
    bool damaged = false;
};

IoRead readSampleInput(void* context, void* to, std::size_t room, std::size_t& got, int& error) {
    SampleInput& input = *static_cast<SampleInput*>(context);
    switch (readSource(input.source, static_cast<unsigned char*>(to), room, got, error)) {
    case SourceRead::data:
        return IoRead::data;
    case SourceRead::end:
        return IoRead::end;
    case SourceRead::interrupted:
        return IoRead::interrupted;
    case SourceRead::failed:
        break;
    }
    if (error == 0) {
        input.damaged = true;
        error = EIO;
    }
    return IoRead::failed;
}

// " Failed to read INPUT FILE", and why, as a run says it, after the
// records shown before.
int readFailure(const SampleInput& input, const std::string& inputName, int error) {
    std::fflush(stdout);
    return reportSetupError(
        inputReadFailure(inputName, input.damaged ? 0 : error, input.source.decoder.get()));
}

} // namespace

int showSample(const RunSettings& runSettings, const FieldSpecList& fields, int inputFd,
               const std::string& inputName) {
    // Each field is written alone, in the fixed form; a failed check is
    // shown, not counted.
    RunSettings settings = runSettings;
    settings.delimitedOutput = 0;
    settings.stopOnDataError = 1;
    settings.crlfOutput = 0;
    FieldEngine engine;
    if (int code = reportEngineError(startFieldEngine(engine, fields, settings, -1, ""), ""))
        return code;

    SampleInput input;
    input.source = openSource(inputFd);
    if (int error = 0; !detectCompression(input.source, error)) {
        input.damaged = error == 0;
        return readFailure(input, inputName, error);
    }
    RecordReader reader;
    if (!openReader(reader, inputFd, framingOf(settings), false,
                    static_cast<std::size_t>(settings.recordLength))) {
        consoleWrite("Not enough memory to allocate Input Rec\n");
        return exitNoMemory;
    }
    reader.readMore = readSampleInput;
    reader.readContext = &input;
    const SampleColumns columns = sampleColumns(fields, settings.utf8Output != 0);
    // The records --skip-head passes over are read, not shown; the others
    // are numbered by their place in the input.
    int64_t passed = 0;
    SampleBuffers buffers;
    for (int64_t n = 1; n <= settings.sampleCount;) {
        Record record;
        const ReadStatus status = readRecord(reader, record);
        if (status == ReadStatus::noMemory) {
            consoleWrite("Not enough memory to allocate Input Rec\n");
            return exitNoMemory;
        }
        if (status != ReadStatus::record) {
            if (reader.readError) return readFailure(input, inputName, reader.readError);
            break;
        }
        if (passed < settings.skipHead) {
            ++passed;
            continue;
        }
        const uint64_t place = static_cast<uint64_t>(passed) + static_cast<uint64_t>(n++);
        if (!sampleRecord(engine, fields, columns, settings, record, place, buffers))
            return exitNoMemory;
        std::fwrite(buffers.text.data(), 1, buffers.text.size(), stdout);
    }
    std::fflush(stdout);
    return 0;
}
