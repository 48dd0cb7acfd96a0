#pragma once
// The long options of named output: --names, --header, --json, --schema,
// --table; and their checks against the other options and the field list.

#include "common/field_list.h"
#include "common/settings.h"
#include "driver/options.h"

// --names=A,B,C: one name a field, in output order; an empty or repeated
// name is refused.  (Their count is checked against the fields once the
// control file is loaded: applyFieldNames.)
OptionAction takeNames(const char* value, RunSettings& settings);
// --schema=postgresql|sqlite|json.
OptionAction takeSchema(const char* value, RunSettings& settings);
// --table=NAME: any name but an empty one.
OptionAction takeTable(const char* value, RunSettings& settings);

// The options of named output against the rest, once all are parsed:
// --json with delimited output, --header without it (or with --json) are
// refused, with the message on the error stream.  --json ends the records
// with LF, or as --output-lines says wherever it stands.  Gives false when
// refused.
bool checkNamedOptions(RunSettings& settings);

// --names given: its names become the fields' names.  Gives "" or the
// message (one line, with its newline) when their count is not the fields'.
std::string applyFieldNames(const RunSettings& settings, FieldSpecList& fields);
