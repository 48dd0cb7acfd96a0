// Fuzz target: arbitrary text as a copybook.  Whatever the text, the reader
// gives a layout or a refusal with its message, never a crash or a hang; a
// layout it gives holds only fields inside its record, each the same in the
// field list as in the rows --layout prints.
//
// Input: one byte that chooses how the copybook is read (its format, the
// byte order of binary items, and whether an alternative or a record is
// asked for by name), then the copybook.

#include "copybook/copybook.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    CopybookOptions options;
    options.format = (mode & 1) ? CopybookFormat::free : CopybookFormat::fixed;
    options.binary = static_cast<BinaryOrder>(((mode >> 1) & 3) % 3);
    if (mode & 8) options.redefines = {"B"};
    if (mode & 16) options.record = "R";

    Layout layout;
    CopybookError error;
    if (!readCopybook(text, "fuzz.cpy", options, layout, error)) {
        // Every refusal is one line with its message.
        FUZZ_CHECK(!error.message.empty());
        FUZZ_CHECK(error.copybook == "fuzz.cpy");
        FUZZ_CHECK(error.line >= 0);
        const std::string line = copybookErrorText(error);
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(layout.recordLength >= 1 && layout.recordLength <= 2147483647);
    FUZZ_CHECK(!layout.fields.empty() && layout.fields.size() <= maxLayoutFields);
    const FieldSpec* spec = layout.specs.head.get();
    for (const LayoutField& field : layout.fields) {
        FUZZ_CHECK(spec != nullptr);
        FUZZ_CHECK(field.length >= 1 && field.start >= 0);
        FUZZ_CHECK(field.start + field.length <= layout.recordLength);
        FUZZ_CHECK(spec->start == field.start && spec->length == field.length);
        FUZZ_CHECK(spec->name == field.name && !field.name.empty());
        FUZZ_CHECK(fieldLineOf(*spec) == field.fieldLine);
        spec = spec->next.get();
    }
    FUZZ_CHECK(spec == nullptr);
    return 0;
}
