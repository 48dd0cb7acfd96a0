#pragma once
// The control file: line 1 names the input file, line 2 the output file, and
// every further line is a field-extraction line type,start,length[,mask,data].
// Lines end with CR LF or with LF alone (a lone CR is data); a UTF-8
// byte-order mark at the start of the file is skipped.  From line 3 on, a
// line whose first non-blank character is "#" is a comment.

#include "common/field_list.h"
#include "common/settings.h"
#include "control/setup_error.h"
#include "records/reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ControlFile {
    std::string inputFileName;
    std::string outputFileName;
    FieldSpecList fields;
    int64_t outputSizeHint = 2; // the last field line's length + 3
    // Notes on accepted lines whose numbers were read up to their first
    // other character (see numberNote), each one line, for the driver.
    std::vector<std::string> notes;
    // Said at once, before any error of the load: a name whose full path
    // could not be formed (the name is then used as it is).
    std::vector<SetupError> warnings;
};

// The largest starting byte and field size a field-extraction line may give,
// and the last byte of a record a field may reach.
constexpr int64_t maxFieldPosition = 2147483647;

// How the control file is read: the bytes asked of each read, and the most
// the line buffer may grow to (a longer line is a lack of memory).
struct ControlReading {
    std::size_t blockSize = defaultBlockSize;
    std::size_t bufferLimit = SIZE_MAX;
    // With --copybook: the fields come from the copybook, and a field line
    // is an error.
    bool fieldLinesRefused = false;
};

// Loads and checks the control file named `controlFileName` (first resolved
// to its full path).  Returns no error when the whole file was read and
// accepted, otherwise what ended the load (brokenOff when Ctrl-C came while
// the open waited).
SetupError loadControlFile(std::string& controlFileName, ControlFile& control,
                           const ControlReading& reading = {});

// A field line's start or size with text after its digits ("C,6,1O" is
// read as length 1): a note for each is added to `notes`.  A raw type's
// size is checked in full by the loader and is never noted.
void addNumberNotes(std::string_view line, int64_t lineNumber, std::vector<std::string>& notes);

// Takes one field-extraction line apart (already trimmed); `lineNumber` is the
// number the error carries.  Returns no error after appending to `list` and
// setting `outputSizeHint` to the line's length + 3, or the line's fault.
SetupError parseFieldLine(std::string_view line, int64_t lineNumber, FieldSpecList& list,
                          int64_t& outputSizeHint);
