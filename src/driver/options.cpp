// Placeholder; being written.
#include "driver/options.h"
OptionAction parseOptions(OptionScanner&, int, char* const[], RunSettings&) { return OptionAction::run; }
bool obtainControlFileName(const OptionScanner&, int, char* const[], std::string&) { return true; }
