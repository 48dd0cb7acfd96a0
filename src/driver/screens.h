#pragma once
// The usage screen, the five help pages and the two field-type pages.  Each
// writes its fixed text, waits for a key after every page and returns; the
// driver then ends the process.  Below them, the data-error screens of the
// record loop.

#include "fields/engine.h"

// Each returns false when Ctrl-C interrupted a key wait.
bool showUsageScreen();
bool showHelpPages();
bool showFieldTypePages();

// Shows the data-error screen of a record too short for a field
// (shortRecord) or of a numeric field that is not numeric (nonNumeric).
void showDataErrorScreen(FieldCheck check, unsigned char savedTextAttribute);
// Shows the message or the data-error screen of a check that ended the
// run, and gives its exit code (0 for ok).  A failed write is said by
// reportEngineError (report.h), with the output file's error.
int reportRecordFailure(FieldCheck check, unsigned char savedTextAttribute);
