// Placeholder; being written.
#include "driver/screens.h"
bool showUsageScreen() { return true; }
bool showHelpPages() { return true; }
bool showFieldTypePages() { return true; }
