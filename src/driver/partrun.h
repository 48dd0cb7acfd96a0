#pragma once
// The driver's side of --part=I/N: what may be combined with it, and the
// input source set to the part's bytes.

#include "common/settings.h"
#include "parts/parts.h"
#include "pipeline/source.h"

#include <optional>
#include <string>

// The options that act on the whole file and cannot be split exactly: -n
// (the first records of the file are not known to a later part) and -k
// (the first part to finish would delete the file under the others) need
// a single part.  Prints the message and gives false when refused.
bool checkPartOptions(const RunSettings& settings);

enum class PartStart { ok, refused, readError };

// Sets `source` (with its fd open on the input) to the bytes that the run
// covers, and gives them in `range`: the whole of a regular file, or the
// part's bytes with --part.  Standard input, a pipe, a FIFO or a device has
// no range (it is read to its end), and --part refuses it.  readError: the file could not
// be read or positioned; the message is printed.
PartStart startPartOfInput(const RunSettings& settings, const std::string& inputFileName,
                           bool standardInput, ByteSource& source, std::optional<ByteRange>& range);
