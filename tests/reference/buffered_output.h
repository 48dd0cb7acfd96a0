#pragma once
// The engine's output written one record at a time through a large buffer,
// in big blocks, as the tests and the engine's benchmark write it (with
// takeRecord): the program's pipeline assembles the records straight into
// its blocks and writes those.

#include "fields/engine.h"

#include <cstddef>
#include <vector>

// The buffer's size: one block of output.
constexpr std::size_t outputBlockSize = std::size_t(1) << 20;

// The records waiting to be written to an OutputFile, and the reference
// path's output record, assembled apart before it is put here.
struct BufferedOutput {
    std::vector<char> buffer = std::vector<char>(outputBlockSize);
    std::size_t used = 0; // bytes of whole records waiting to be written
    std::vector<char> record;
};

// Puts one whole record into the buffer, writing out the buffer first when
// the record does not fit (and a record longer than the buffer straight to
// the file).  Gives writeFailed for a failed write (the buffer is then
// dropped and the file marked failed), failedBefore once one has failed.
EngineError writeOutputRecord(BufferedOutput& out, OutputFile& file, const char* bytes,
                              std::size_t length);
// Writes out what the buffer holds; fails as writeOutputRecord does.
EngineError flushOutput(BufferedOutput& out, OutputFile& file);
// Writes out the buffer and closes the file, checking both: the first
// failure is the one given.
EngineError flushAndClose(BufferedOutput& out, OutputFile& file);
