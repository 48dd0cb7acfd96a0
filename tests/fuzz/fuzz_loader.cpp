// Fuzz target: arbitrary bytes as a control file.  Whatever the bytes, the
// loader gives back 0 or an exit code with its message, and a list it
// accepts holds only fields the record loop can work with.
//
// Input: one byte that chooses how the file is read (the bytes asked of each
// read, and whether the line buffer is held to a small limit, so that the
// lack-of-memory path is taken too), then the control file.

#include "common/settings.h"
#include "control/loader.h"
#include "driver/report.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const std::size_t blockSizes[8] = {1, 2, 3, 7, 16, 64, 4096, defaultBlockSize};

bool isTypeLetter(const std::string& type) {
    return type.size() == 1 && std::string("cCfFnNuUlLpPzZiIjJ").find(type[0]) != std::string::npos;
}

// The raw types: a form of their kind, a size it can have, and no more
// decimal places than digits.
bool isRawField(const FieldSpec& spec) {
    const char lower = static_cast<char>(spec.type[0] | 0x20);
    if (lower != 'p' && lower != 'z' && lower != 'i' && lower != 'j')
        return spec.scale == 0 && spec.form.empty();
    const std::string& form = spec.form;
    const bool separate = form == "LS" || form == "TS";
    if (lower == 'p' && !form.empty()) return false;
    if (lower == 'z' && !form.empty() && form != "L" && !separate) return false;
    if ((lower == 'i' || lower == 'j') && !form.empty() && form != "U") return false;
    const int64_t n = spec.length;
    const int64_t digits = lower == 'p'   ? (n >= 1 && n <= 16 ? 2 * n - 1 : 0)
                           : separate     ? (n >= 2 && n <= 32 ? n - 1 : 0)
                           : lower == 'z' ? (n >= 1 && n <= 31 ? n : 0)
                           : n == 1       ? 3
                           : n == 2       ? 5
                           : n == 4       ? 10
                           : n == 8       ? (form == "U" ? 20 : 19)
                                          : 0;
    return digits > 0 && spec.scale >= 0 && spec.scale <= digits;
}

bool isMask(const std::string& mask) {
    return mask == "<" || mask == ">" || mask == "<>" || mask == "=";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const MemoryFile file("control");
    const uint8_t mode = data[0];
    file.replace(data + 1, size - 1);

    ControlReading reading;
    reading.blockSize = blockSizes[mode & 7];
    if (mode & 0x08) reading.bufferLimit = reading.blockSize + std::size_t(mode >> 4) * 5;

    CapturedConsole console;
    std::string name = file.name;
    ControlFile control;
    int code = reportSetupError(loadControlFile(name, control, reading));
    FUZZ_CHECK(code == 0 || code == exitError || code == exitNoMemory);
    if (code != 0) {
        FUZZ_CHECK(!console.out.empty()); // every refusal says why
        return 0;
    }

    // What the field engine relies on.
    FUZZ_CHECK(control.outputSizeHint >= 2);
    const FieldSpec* last = nullptr;
    for (const FieldSpec* spec = control.fields.head.get(); spec; spec = spec->next.get()) {
        FUZZ_CHECK(isTypeLetter(spec->type));
        FUZZ_CHECK(isRawField(*spec));
        FUZZ_CHECK(spec->start >= 0 && spec->length >= 0);
        FUZZ_CHECK(spec->start + spec->length <= maxFieldPosition);
        FUZZ_CHECK(isMask(spec->mask) || (spec->mask == "?" && spec->data == "?"));
        last = spec;
    }
    FUZZ_CHECK(control.fields.tail == last);
    if (last) FUZZ_CHECK(control.outputSizeHint == last->length + 3);
    return 0;
}
