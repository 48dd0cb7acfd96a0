#pragma once
// A COBOL copybook read as a record layout: the same field list the control
// file's field lines give, so that a copybook is only another way to write
// them.  Every elementary item becomes one field of the program's types:
//
//   PIC X, A, edited pictures       -> C (text, trimmed)
//   PIC [S]9 DISPLAY                -> Z (zoned), with the picture's scale
//                                      and the sign form of SIGN clauses
//   PIC [S]9 COMP-3/PACKED-DECIMAL  -> P (packed)
//   PIC [S]9 COMP, COMP-4, BINARY,  -> I (binary, big-endian) or J
//            COMP-5                    (little-endian), U when unsigned
//
// Nothing here prints: a refusal comes back as a CopybookError that names
// the copybook, the line and the clause.

#include "common/field_list.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How the copybook's lines are laid out: fixed (columns 1-6 a sequence
// number, column 7 the indicator, text in 8-72) or free.
enum class CopybookFormat { fixed, free };

// How binary items are stored: all big-endian (as on the mainframe), all
// little-endian, or COMP-5 little-endian and the others big-endian.
enum class BinaryOrder { big, little, comp5Little };

struct CopybookOptions {
    CopybookFormat format = CopybookFormat::fixed;
    std::string record;                 // the 01 record to lay out; "" the first
    std::vector<std::string> redefines; // the REDEFINES alternatives to output
    BinaryOrder binary = BinaryOrder::big;
};

// What went wrong: the line is that of the entry (for a missing period, the
// entry left open), 0 when the fault is the copybook's as a whole.
struct CopybookError {
    std::string copybook; // the name the copybook was given by
    int64_t line = 0;
    std::string clause; // e.g. "OCCURS", "PICTURE"; "" when none fits
    std::string message;
};

// The one line that reports `error` (without the newline):
//   COPYBOOK cust.cpy line 12: SYNC: ...
std::string copybookErrorText(const CopybookError& error);

// One output field of the layout, as --layout shows it.
struct LayoutField {
    std::string name;      // NAME, NAME_1 ... for OCCURS
    std::string levelPath; // "01 CUST-REC/05 ADDRESS/10 CITY"
    int64_t start = 0;     // offset of the first byte, from 0
    int64_t length = 0;
    std::string picture;   // as written ("" when none)
    std::string usage;     // the usage and sign clauses that apply, as written
    std::string fieldLine; // the control-file field line of the same field
    bool hidden = false;   // read for --where only, not output
};

struct Layout {
    std::string recordName; // the 01 laid out ("" for items under no 01)
    int64_t recordLength = 0;
    std::vector<LayoutField> fields;
    FieldSpecList specs; // the same fields as the control file's loader gives them
};

// The most fields a layout may expand to (OCCURS multiplies them).
constexpr std::size_t maxLayoutFields = 100000;

/// Reads the copybook text `text` (named `name` in errors).  Returns true
/// and fills `layout`, or false and fills `error`.
bool readCopybook(std::string_view text, const std::string& name, const CopybookOptions& options,
                  Layout& layout, CopybookError& error);

/// Reads the copybook file `path` and lays it out as readCopybook does; a
/// file that cannot be read is an error of clause "" with the system's text.
bool loadCopybook(const std::string& path, const CopybookOptions& options, Layout& layout,
                  CopybookError& error);

/// The field line that `spec` is read from, as the program reads it:
/// type,start,length[.scale][,condition,value] (C,6,1O reads as C,6,1).
std::string fieldLineOf(const FieldSpec& spec);

/// The rows --layout shows for a control file's field list: each field
/// named by its name or F1, F2 ... by its position, without levels.
std::vector<LayoutField> layoutRowsOf(const FieldSpecList& specs);

/// The text of --layout: a heading with `title` and the record length, one
/// row a field (a hidden one marked as read for --where only), the options
/// that frame the records and select the fields (`framing`), then the field
/// lines that run the same job.
std::string layoutText(const std::string& title, int64_t recordLength,
                       const std::vector<LayoutField>& rows, const std::string& framing);
