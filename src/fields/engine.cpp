// Placeholder; being written.
#include "fields/engine.h"
int startFieldEngine(FieldEngine&, const FieldSpecList&, int, const std::string&) { return 0; }
int processRecord(FieldEngine&, const Record&, const RunSettings&, RunCounters&, unsigned char) { return 0; }
int flushOutput(OutputFile&) { return 0; }
int closeOutput(OutputFile&) { return 0; }
