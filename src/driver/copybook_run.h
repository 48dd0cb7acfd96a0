#pragma once
// A run whose field list comes from a copybook: reading it, the framing it
// implies, and what --layout prints.

#include "common/settings.h"
#include "copybook/copybook.h"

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

// The options that, beside the field lines of `selected` (the field list as
// --fields and --where left it), make a run of those lines do what they did
// to `before` (the list as read, the names as --names gave them):
// --fields=F1,...,Fk when fields only --where reads follow the output ones,
// each --where with its field's position name in the new lines, and
// --nul-records where the new lines' field types would decide otherwise
// about a record that starts with NUL.  Shell-quoted where needed; "" when
// nothing is needed.
std::string selectionOptions(const RunSettings& settings,
                             const std::vector<const FieldSpec*>& before,
                             const FieldSpecList& selected, bool rawBefore);
