#pragma once
// The usage screen, the five help pages and the two field-type pages.  Each
// writes its fixed text, waits for a key after every page and returns; the
// driver then ends the process.

// Each returns false when Ctrl-C interrupted a key wait.
bool showUsageScreen();
bool showHelpPages();
bool showFieldTypePages();
