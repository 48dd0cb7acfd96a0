// Fuzz target: arbitrary bytes as a control file.  Whatever the bytes, the
// loader gives back 0 or an exit code with its message, and a list it
// accepts holds only fields the record loop can work with.
//
// Input: one byte that chooses how the file is read (the bytes asked of each
// read, and whether the line buffer is held to a small limit, so that the
// lack-of-memory path is taken too), then the control file.

#include "control/loader.h"
#include "common/settings.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const std::size_t blockSizes[8] = {1, 2, 3, 7, 16, 64, 4096, defaultBlockSize};

bool isTypeLetter(const std::string& type) {
    return type.size() == 1 && std::string("cCfFnNuUlL").find(type[0]) != std::string::npos;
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
    int code = loadControlFile(name, control, reading);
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
        FUZZ_CHECK(spec->start >= 0 && spec->length >= 0);
        FUZZ_CHECK(spec->start + spec->length <= maxFieldPosition);
        FUZZ_CHECK(isMask(spec->mask) || (spec->mask == "?" && spec->data == "?"));
        last = spec;
    }
    FUZZ_CHECK(control.fields.tail == last);
    if (last) FUZZ_CHECK(control.outputSizeHint == last->length + 3);
    return 0;
}
