#pragma once
// One field-extraction line of the control file, parsed, and the list of them
// in control-file order.  The loader builds the list; the field engine reads it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A condition on a field's decoded value (--where), beside the field line's
// own: the record is kept when the value compares with `value` as `op` says.
enum class CompareOp : uint8_t { equal, notEqual, less, greater, lessEqual, greaterEqual };
struct FieldCondition {
    CompareOp op = CompareOp::equal;
    std::string value; // as written, without the blanks around it
};

struct FieldSpec {
    std::unique_ptr<FieldSpec> next;   // the following FieldSpec; null at the tail
    std::string type;                  // the type letter: c C f F n N u U l L p P z Z i I j J
    int64_t start = 0;                 // offset of the field's first byte, from 0
    int64_t length = 0;                // bytes; 0 = to the end of the record
    std::string mask;                  // "<", ">", "<>", "=", or "?" for none
    std::string data;                  // the selection value as written, or "?"
    int scale = 0;                     // p z i j: digits after the implied point
    std::string form;                  // z i j: the letters after length and scale (L LS TS U)
    std::string name;                  // the field's name in named output; "" = F<position>
    std::vector<FieldCondition> where; // --where conditions, all of which must hold
    bool hidden = false;               // decoded and checked for `where`, not output
    int64_t lineNumber = 0;            // its line of the control file, for messages (0: none)
    std::string line;                  // that line, trimmed
};

// The FieldSpecs in control-file order.  Build it with appendFieldSpec, which
// keeps `tail` so that a control file of many lines loads in linear time.
struct FieldSpecList {
    std::unique_ptr<FieldSpec> head;
    FieldSpec* tail = nullptr; // the last FieldSpec, or null while the list is empty
    FieldSpecList() = default;
    FieldSpecList(FieldSpecList&& other) noexcept;
    FieldSpecList& operator=(FieldSpecList&& other) noexcept;
    ~FieldSpecList(); // unlinks iteratively, so a long list cannot exhaust the stack
};

// Appends one FieldSpec at the tail; the texts are copied.  Returns 1, or 0
// when memory ran out (the list is then unchanged).
int appendFieldSpec(FieldSpecList& list, const std::string& type, int64_t start, int64_t length,
                    const std::string& mask, const std::string& data);

// The name of the field at `position` (from 1, in output order) in named
// output: its own name, or "F" and the position when it has none.  The one
// rule for a field's name, wherever the program shows or looks one up
// (--fields and --where too).
std::string fieldName(const FieldSpec& spec, std::size_t position);
