#pragma once
// A run whose field list comes from a copybook: reading it, the framing it
// implies, and what --layout prints.

#include "common/settings.h"
#include "copybook/copybook.h"

#include <cstdint>
#include <string>
#include <vector>

// Reads the copybook that --copybook names, as the copybook options say.
// Prints the refusal (one line on the error stream) and returns false.
bool readRunCopybook(const RunSettings& settings, Layout& layout);

// The framing a copybook gives and the checks of --ebcdic: with a copybook
// and none of -b -B -e -E --records --input-lines, fixed-length records of
// its length; --ebcdic makes the input EBCDIC, and is refused where there is
// no record length.  `copybookLength` is 0 without a copybook.  Prints the
// refusal and returns false.
bool frameRecords(RunSettings& settings, int64_t copybookLength);

// The options that frame the records as `settings` do, for --layout:
// "-E172", "--records=rdw -E1", "--input-lines=lf"; "" for CR LF lines.
std::string framingOptions(const RunSettings& settings);

// The field list as read, before --fields and --where: each field's name
// (as --names gave it, or F1, F2, ...) and its address.  The selection
// relinks the fields it keeps and frees the others, so an address is only
// compared, never followed.
struct FieldsAsRead {
    std::vector<std::string> names;
    std::vector<std::uintptr_t> addresses;
};
FieldsAsRead fieldsAsRead(const FieldSpecList& fields);

// The index in `before` of the field at `spec`, which the selection kept.
std::size_t indexAsRead(const FieldsAsRead& before, const FieldSpec* spec);

// The options that, beside the field lines of `selected` (the field list as
// --fields and --where left it), make a run of those lines do what they did
// to the list as read (`before`; `rawBefore`: it held raw types):
// --fields=F1,...,Fk when fields only --where reads follow the output ones,
// each --where with its field's position name in the new lines, and
// --nul-records where the new lines' field types would decide otherwise
// about a record that starts with NUL.  Shell-quoted where needed; "" when
// nothing is needed.
std::string selectionOptions(const RunSettings& settings, const FieldsAsRead& before,
                             const FieldSpecList& selected, bool rawBefore);
