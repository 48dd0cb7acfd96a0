#pragma once
// The long options for mainframe data: --codepage, --nul-records, --records.

#include "common/settings.h"
#include "driver/options.h"

// --codepage=NAME: builds the code page's table (or reads a table file) at
// once; an unknown name or a bad file is refused.
OptionAction takeCodePage(const char* value, RunSettings& settings);
// --nul-records=end|data.
OptionAction takeNulRecords(const char* value, RunSettings& settings);
// --records=rdw|bdw.
OptionAction takeRecords(const char* value, RunSettings& settings);
