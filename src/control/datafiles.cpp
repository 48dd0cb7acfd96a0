// Placeholder; being written.
#include "control/datafiles.h"
int setupDataFiles(std::string&, std::string&, DataFiles&) { return 0; }
