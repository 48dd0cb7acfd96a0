// Placeholder; being written.
#include "records/reader.h"
const unsigned char ebcdicTable[256] = {};
bool openReader(RecordReader&, int, Framing, bool, std::size_t) { return true; }
ReadStatus readRecord(RecordReader&, Record&) { return ReadStatus::end; }
LoopHead nextInputRecord(RecordReader&, const RunSettings&, RunCounters&, Record&) { return LoopHead::end; }
