// Placeholder; being written.
#include "control/loader.h"
FieldSpecList::~FieldSpecList() {}
int loadControlFile(std::string&, ControlFile&) { return 0; }
