#pragma once
// Inside the copybook reader: the copybook's text as tokens, and its entries
// as a tree of items.  source.cpp makes the tokens, entries.cpp the items,
// layout.cpp the layout.

#include "copybook/copybook.h"

#include <cstdint>
#include <string>
#include <vector>

// A word (as written and upper-cased), a literal (quotes included, never
// looked into) or the period that ends an entry.
struct CopybookToken {
    enum class Kind { word, literal, period };
    Kind kind = Kind::word;
    std::string text;  // as written
    std::string upper; // words: upper-cased; literals: as written
    int64_t line = 0;
};

/// The copybook's text, in `format`, as tokens: sequence numbers, comment
/// lines and `*>` comments gone, tabs expanded to every eighth column,
/// continuation lines joined.  False with `error` filled for a text that
/// cannot be taken apart (an unclosed literal, a bad indicator column).
bool tokenizeCopybook(std::string_view text, CopybookFormat format,
                      std::vector<CopybookToken>& tokens, CopybookError& error);

enum class Usage { display, binary, comp5, packed };

// One data description entry (levels 01-49 and 77; 88 entries are read and
// dropped, 66 refused).
struct CopybookItem {
    int level = 0; // 0 for the record that holds items under no 01
    std::string name;
    bool named = false; // false for FILLER and for an entry without a name
    int64_t line = 0;
    std::string picture; // as written; "" when none
    bool usageGiven = false;
    Usage usage = Usage::display;
    std::string usageText; // as written, e.g. "COMP-3"
    bool signGiven = false;
    bool signLeading = false;
    bool signSeparate = false;
    bool hasOccurs = false;
    int64_t occurs = 1; // the most occurrences (OCCURS m TO n: n)
    std::string redefines;
    int parent = -1;
    std::vector<int> children;
};

/// The entries of `tokens` as items, each child listed in its parent's
/// `children` in copybook order; `roots` are the records: every 01 and 77
/// item, and an item of level 0 holding the items before the first 01.
bool readEntries(const std::vector<CopybookToken>& tokens, std::vector<CopybookItem>& items,
                 std::vector<int>& roots, CopybookError& error);

/// The upper-cased form of a COBOL word.
std::string upperCased(std::string_view text);
