/*
 * Puts the program's fixed text on the console and turns a failed record check into a message and
 * an exit code. The texts are constant arrays of lines; each screen function sends one or more of
 * them through writeLines and then stops in keyWait, whose false result ends the screen early and
 * is handed to the caller. The failure half works without key waits: reportRecordFailure picks the
 * message and the code, and leaves the two data checks to showDataErrorScreen. That screen changes
 * the console's text attribute and puts back the value its caller saved.
 */
#include "driver/screens.h"

#include "common/banner.h"
#include "console/console.h"
#include "sys/signals.h"

#include <string_view>

namespace {

// The option list shared by the usage screen and the first help page.
constexpr std::string_view optionLines[] = {
    "Example usage: KORVANEX [options] <Control File Name>.\n",
    "-ez To tell the utility that the input file is EBCDIC and the record\n",
    "    length is z bytes long, Also make the output file ASCII without CRLF.\n",
    "-Ez To tell the utility that the input file is EBCDIC and the record\n",
    "    length is z bytes long, Also make the output file ASCII with CRLF.\n",
    "-bz To tell the utility that the input file is not CRLF and the record\n",
    "    length is z bytes long, also make the output file without CRLF.\n",
    "-Bz To tell the utility that the input file is not CRLF and the record\n",
    "    length is z bytes long, also make the output file CRLF.\n",
    "-A  To tell the utility that the input file is CRLF but dont make the\n",
    "    output CRLF.\n",
    "-d  To make the output file delimited.\n",
    "-a  To add a delimiter at the end of each record.(You must pick delimited also)\n",
    "-s  For Fast & Stealth Mode on.\n",
    "-nz To tell the utility to only extract z number of records\n",
    "-X  Turns off exiting on input data error.\n",
};

// The usage screen closes with the lines for -k and -t as well.
constexpr std::string_view usageTail[] = {
    "-k  To Delete input file on exit.\n", "-t  To Beep on exit.\n",
    "-?  To see the KORVANEX HELP.\n",     "-F  To see field types.\n",
    "Press any key to continue:\n",
};

// The first help page leaves out -k and -t and ends with an empty line.
constexpr std::string_view helpPage1Tail[] = {
    "-?  To see the KORVANEX HELP.\n",
    "-F  To see field types.\n",
    "Press any key to continue:\n\n",
};

// The help pages that follow, each ending with its key prompt.
constexpr std::string_view helpPage2[] = {
    "  The KORVANEX program must be provided with control information \n",
    "to govern its execution. This information is read from a control file.\n",
    "The control file is a standard PC text file that can be created \n",
    "with any ASCII text editor. \n",
    "  To run KORVANEX type at the prompt: KORVANEX [options] <Control file name>.\n",
    "Press any key to continue:\n\n",
};

// The first three field lines of this sample (c,2,4 then n,10,1 then C,5,3) are the ones helpPage4
// explains one by one, so a change to one of them has to be carried over to that page.
constexpr std::string_view helpPage3[] = {
    "THE CONTROL FILE\n",
    "The first line of the control file identifies the input file name.\n",
    "The second line of the control file identifies the output file name.\n",
    "Subsequent lines of the file provide field extraction control information.\n",
    "Each field exaction control line contains the type of field ,starting byte \n",
    "position of the field, length of the field and a mask if needed.\n",
    "The following sample control file illustrates how control\n",
    "information is provided to the KORVANEX program. \n",
    "Contents of a sample KORVANEX control file, KORVANEX.CTL:\n",
    "C:DATASTC.TXT \n",
    "C:DATAonly100.TXT \n",
    "c,2,4,<>,Vorn\n",
    "n,10,1,=,1\n",
    "C,5,3 \n",
    "N,24,0,<,10000 \n",
    "Press any key to continue:\n\n",
};

// The comparison in a control line names the records to keep, not those to drop. With <>,Vorn a
// record whose field holds Vorn is discarded; with =,1 a record whose field holds 2 is discarded.
constexpr std::string_view helpPage4[] = {
    "The input file name is C:DATASTC.TXT. \n",
    "The output file name is C:DATALESS100.TXT.\n",
    "The first field extract control record (c,2,4,<>,Vorn) indicates that\n",
    "the data to be extract is a string field(characters to be surrounded by\n",
    "quotes) will be extracted from byte position 2 and The logical length \n",
    "of the field is 4 characters. The selection data indicate that the input\n",
    "record will be discarded if the field value is equal to Vorn.  \n",
    "The second field extract control record (n,10,1,=,1) indicates that the\n",
    "data to be extract is a numeric field and it will be extracted from \n",
    "byte position 10 and the logical length of the field is 1 character.\n",
    "The selection data indicate that the input record will be discarded \n",
    "if the field value is not equal to 1. \n",
    "The field extract control record (C,5,3) indicates that the data to be\n",
    "extract is a string. The leading and trailing spaces will be removed because\n",
    "you used a Upper case 'C' character. The field will be extracted from\n",
    "byte position 5 and the logical length of the field is 3 characters long.\n",
    "Press any key to continue:\n\n",
};

constexpr std::string_view helpPage5[] = {
    "The field extract control record (N,24,7,<,10000) indicates that the data to\n",
    "be extract is a numeric field and it will removed leading zeros because\n",
    "you used a upper case 'N' character. The field will be extracted from \n",
    "byte position 24 and the 0 in the length field tells the program that this\n",
    "field goes to the end of the record. So you dont have to know the logical\n",
    "length of the field.\n",
    "If the field is not less then 10,000 the input record will be discarded. \n",
    "Press any key to continue:\n\n",
};

// The field-type pages.
constexpr std::string_view fieldTypePage1[] = {
    "KORVANEX Output field type codes\n",
    "The following are valid codes for designating output field types:\n",
    "STRING FIELDS \n",
    "1) c (Lower case)   String field. (Surrounded by quotes).\n",
    "2) C (Upper case)   String field. (Surrounded by quotes, Leading and \n",
    "                    trailing spaces will be removed). \n",
    "3) u (Lower case)   String field. This will convert the string to \n",
    "                    all uppercase. (Surrounded by quotes).\n",
    "4) U (Upper case)   String field. This will convert the string to\n",
    "                    all uppercase. (Surrounded by quotes, Leading and \n",
    "                    trailing spaces will be removed).\n",
    "5) l (Lower case)   String field. This will convert the string to \n",
    "                    all lowercase. (Surrounded by quotes). \n",
    "6) L (Upper case)   String field. This will convert the string to \n",
    "                    all lowercase. (Surrounded by quotes, Leading and \n",
    "                    trailing spaces will be removed).\n",
    "Press any key to continue:\n\n",
};

// The one line that starts with two tabs lines up with its neighbours only where tab stops are
// eight columns apart: the tabs reach column 16 and four spaces make 20, the indent the other
// continuation lines spell out in spaces.
constexpr std::string_view fieldTypePage2[] = {
    "NUMERIC FIELDS\n",
    "1) n (Lower case)   Numeric field (Leading and trailing spaces will\n",
    "                    be removed). \n",
    "2) N (Upper case)   Numeric field (Leading and trailing spaces will \n",
    "                    removed. also Leading zeros will be removed).\n",
    "3) f (Lower case)   Numeric field (Leading and trailing spaces will\n",
    "                    be removed. Also Dollar signs & Comma's will be\n",
    "                    removed).\n",
    "4) F (Upper case)   Numeric field (Leading and trailing spaces will \n",
    "\t\t    be removed. Also Leading zeros , Dollar signs and\n",
    "                    comma's will be removed).\n",
    "Press any key to continue:\n\n",
};
// Taking the array by reference lets the compiler deduce its length, so lines can be added to a
// page or taken out without a count to keep in step. No newline is added here: every string
// carries its own, and the last one of a page may carry two.
template <std::size_t count> void writeLines(const std::string_view (&lines)[count]) {
    for (std::string_view line : lines)
        consoleWrite(line);
}

// One key, whose value is not used.  False when Ctrl-C came (before or during
// the wait); at the end of input the screens simply go on.
bool keyWait() {
    // Looked at before reading, so that a Ctrl-C pressed while the page was being written ends the
    // screens at once instead of waiting for one more key.
    if (breakPending()) return false;
    // A negative result alone does not tell an interrupted wait from the end of input; the second
    // look at breakPending does. With input already at its end and no Ctrl-C, the result is true
    // and the next page follows without a pause.
    if (readKey() < 0 && breakPending()) return false;
    return true;
}

} // namespace

// Unlike the help and field-type pages, this screen does not clear the console first, so whatever
// was written before it is left in place.
bool showUsageScreen() {
    consoleWrite("\n");
    consoleWrite(bannerText);
    writeLines(optionLines);
    writeLines(usageTail);
    return keyWait();
}

// Five pages with a key wait after each. The prompt is the last line of each page's array, so the
// wait must come after writeLines. Ctrl-C at one of the first four waits skips the pages still to
// come; the result of the fifth wait is the function's own. Only the first page clears the screen,
// and the later ones are written on below it.
bool showHelpPages() {
    clearScreen();
    consoleWrite("\n");
    consoleWrite(bannerText);
    writeLines(optionLines);
    writeLines(helpPage1Tail);
    if (!keyWait()) return false;
    writeLines(helpPage2);
    if (!keyWait()) return false;
    writeLines(helpPage3);
    if (!keyWait()) return false;
    writeLines(helpPage4);
    if (!keyWait()) return false;
    writeLines(helpPage5);
    return keyWait();
}

// Works like showHelpPages with two pages: a Ctrl-C at the first wait leaves out the numeric
// types.
bool showFieldTypePages() {
    clearScreen();
    consoleWrite("\n");
    consoleWrite(bannerText);
    writeLines(fieldTypePage1);
    if (!keyWait()) return false;
    writeLines(fieldTypePage2);
    return keyWait();
}

// Tells only shortRecord apart; any other value gets the text about a non-numerical digit. The
// caller must therefore have dealt with ok, the memory checks and the write failures before, as
// reportRecordFailure does.
void showDataErrorScreen(FieldCheck check, unsigned char savedTextAttribute) {
    clearScreen();
    consoleWrite("\n\n");
    // The colour set here stays in force for what is written next, hence the restore at the end of
    // the function. A return added in between would have to restore it too.
    setForeground(attributeYellowBlink);
    if (check == FieldCheck::shortRecord) {
        writeDirect("INPUT DATA ERROR (Record is to short) - Program is ABORTING  !!!!!.\n\n\n");
    } else {
        writeDirect("INPUT DATA ERROR (Non-numerical digit in numerical field)\n\n");
        writeDirect("                                Program is ABORTING  !!!!!.\n\n\n");
    }
    // The saved value comes from the caller because the foreground has already been changed by
    // now.
    setAttribute(savedTextAttribute);
}

// A result other than 0 ends the run: putTogether in batch.cpp returns it straight on. It gets
// here only after appending the output of the records before the failed one, so the message
// follows that output.
int reportRecordFailure(FieldCheck check, unsigned char savedTextAttribute) {
    // There is no default case, which lets a compiler warn when a new FieldCheck value is not
    // listed. A value that slipped through would leave the switch and be shown as a data error.
    switch (check) {
    case FieldCheck::ok:
        return 0;
    case FieldCheck::noMemory:
        consoleWrite("Not enough memory to allocate Field Text\n");
        return exitNoMemory;
    case FieldCheck::noOutputMemory:
        consoleWrite("Not enough memory to allocate Output Rec\n");
        return exitNoMemory;
    // Both give the error code without printing anything here.
    case FieldCheck::writeFailed:
    case FieldCheck::noRoom: // never ends a run: the caller makes room
        return exitError;
    // These two leave the switch rather than return, because they share the screen and the exit
    // code below it.
    case FieldCheck::shortRecord:
    case FieldCheck::nonNumeric:
        break;
    }
    showDataErrorScreen(check, savedTextAttribute);
    return exitError;
}
