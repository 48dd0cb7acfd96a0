#pragma once
// The long options of copybooks: --copybook, --copybook-format,
// --copybook-record, --redefines, --copybook-binary and --sample.

#include "common/settings.h"
#include "driver/options.h"

OptionAction takeCopybook(const char* value, RunSettings& settings);
// --copybook-format=fixed|free.
OptionAction takeCopybookFormat(const char* value, RunSettings& settings);
// --copybook-record=NAME: the 01 record to lay out.
OptionAction takeCopybookRecord(const char* value, RunSettings& settings);
// --redefines=NAME[,NAME...]: the alternatives output in place of what they
// redefine.
OptionAction takeRedefines(const char* value, RunSettings& settings);
// --copybook-binary=big|little|comp5-little.
OptionAction takeCopybookBinary(const char* value, RunSettings& settings);
// --sample=N: a count of records, 1 and up.
OptionAction takeSample(const char* value, RunSettings& settings);
