#pragma once
// Texts the program prints at every run, as whole-run tests expect them.

#include <string>

inline const std::string banner =
    "KORVANEX 5.0 - Field extraction utility by the KORVANEX project \n"
    "DATE LAST REVISED: Mar 21 1994 \n";
inline const std::string pleaseWait = "PLEASE WAIT........\n\n";
inline const std::string contactNotice =
    "\nQuestions or suggestions regarding KORVANEX should be directed\n"
    "to the author\n"
    "The KORVANEX project\n"
    "Reports and questions: see the README that comes with the program\n"
    "Manual page: man korvanex\n\n"
    "No telephone support\n\n";
inline const std::string breakMessage = "Control-Break pressed.  Program aborting ...\n";

// The data-error screens as they come out when standard output is not a
// terminal: the cleared screen, written out as plain lines.
inline const std::string shortRecordScreen =
    "\n\nINPUT DATA ERROR (Record is to short) - Program is ABORTING  !!!!!.\n\n\n";
inline const std::string nonNumericScreen =
    "\n\nINPUT DATA ERROR (Non-numerical digit in numerical field)\n\n\n"
    "         Program is ABORTING  !!!!!.\n\n\n";

// The stealth-mode summary of a run that took less than a second.
inline std::string summary(int in, int out, int bad) {
    return "# of Input record(s)         --->  " + std::to_string(in) + "\n" +
           "# of output record(s)        --->  " + std::to_string(out) + "\n" +
           "# of BAD record(s)           --->  " + std::to_string(bad) + "\n" +
           "Elapsed Time                 --->  0 Minute(s) and 0 Second(s)\n";
}
