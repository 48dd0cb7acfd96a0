#pragma once
// --sample=N: the first N records shown field by field, so that a field off
// by a byte is seen at once; no output file is written.

#include "common/field_list.h"
#include "common/settings.h"

#include <string>

// Reads the first settings.sampleCount records of the input after the
// settings.skipHead it passes over (numbered by their place; open on
// `inputFd`, named `inputName`) and writes, for each, every field of
// `fields`: its name, its first byte, its bytes in hexadecimal and the value
// the run would write, or the data check that failed.  Gives 0, or the exit
// code after printing what went wrong.  The input is read as a run reads
// it: a gzip or zstd stream is decompressed.
int showSample(const RunSettings& settings, const FieldSpecList& fields, int inputFd,
               const std::string& inputName);
