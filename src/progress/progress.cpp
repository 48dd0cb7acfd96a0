// Placeholder; being written.
#include "progress/progress.h"
int64_t processMilliseconds() { return 0; }
void drawProgressFrame(ProgressState&, int64_t) {}
int updateProgress(ProgressState&, uint64_t, const RunCounters&, const RunSettings&) { return 0; }
int showRunEnd(ProgressState&, const RunCounters&, const RunSettings&, unsigned char) { return 0; }
