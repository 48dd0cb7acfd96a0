// The copybook's data description entries, taken apart clause by clause
// into a tree of items.  Clauses that do not change where the bytes are
// (VALUE, JUSTIFIED, BLANK WHEN ZERO, INDEXED BY, ASCENDING/DESCENDING KEY,
// GLOBAL, EXTERNAL) are read and dropped; those that would and are not
// built (SYNC, RENAMES, COPY, REPLACING, COMP-1, COMP-2) are refused by name.

#include "copybook/entries.h"

#include <algorithm>
#include <array>

namespace {

using Kind = CopybookToken::Kind;

// Words that begin a clause (or are one), so that they are never taken for
// an item's name and end the values of a VALUE clause.
constexpr std::array clauseWords = {"PIC",
                                    "PICTURE",
                                    "USAGE",
                                    "DISPLAY",
                                    "COMP",
                                    "COMPUTATIONAL",
                                    "COMP-1",
                                    "COMP-2",
                                    "COMP-3",
                                    "COMP-4",
                                    "COMP-5",
                                    "COMPUTATIONAL-1",
                                    "COMPUTATIONAL-2",
                                    "COMPUTATIONAL-3",
                                    "COMPUTATIONAL-4",
                                    "COMPUTATIONAL-5",
                                    "BINARY",
                                    "PACKED-DECIMAL",
                                    "SIGN",
                                    "LEADING",
                                    "TRAILING",
                                    "OCCURS",
                                    "REDEFINES",
                                    "VALUE",
                                    "VALUES",
                                    "JUSTIFIED",
                                    "JUST",
                                    "BLANK",
                                    "INDEXED",
                                    "ASCENDING",
                                    "DESCENDING",
                                    "SYNC",
                                    "SYNCHRONIZED",
                                    "GLOBAL",
                                    "EXTERNAL",
                                    "RENAMES",
                                    "COPY",
                                    "REPLACING",
                                    "INDEX",
                                    "POINTER",
                                    "NATIONAL",
                                    "DISPLAY-1",
                                    "COMP-6",
                                    "COMPUTATIONAL-6",
                                    "COMP-X",
                                    "FLOAT-SHORT",
                                    "FLOAT-LONG",
                                    "PROCEDURE-POINTER",
                                    "FUNCTION-POINTER",
                                    "OBJECT"};

// The comparison is exact and the table is in capitals, so callers pass a token's `upper` form,
// not its `text`.
bool isClauseWord(const std::string& upper) {
    return std::find(clauseWords.begin(), clauseWords.end(), upper) != clauseWords.end();
}

// Usage words other than the ones read: refused by name.
constexpr std::array otherUsages = {
    "INDEX",      "POINTER",           "NATIONAL",         "DISPLAY-1",
    "COMP-6",     "COMPUTATIONAL-6",   "COMP-X",           "FLOAT-SHORT",
    "FLOAT-LONG", "PROCEDURE-POINTER", "FUNCTION-POINTER", "OBJECT"};

// The limit of 18 digits keeps std::stoll within int64_t, whose largest value has 19 digits. An
// empty or longer word is not a number here, so the callers can convert without a range check of
// their own.
bool isDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The usage a word names, or false.
bool usageOf(const std::string& upper, Usage& usage) {
    // `usage` is written only when a word matches; on false it keeps what the caller put there.
    // COMP-1, COMP-2 and the words of otherUsages end in false, and readUsage then picks the
    // message for them.
    if (upper == "DISPLAY")
        usage = Usage::display;
    else if (upper == "COMP" || upper == "COMPUTATIONAL" || upper == "COMP-4" ||
             upper == "COMPUTATIONAL-4" || upper == "BINARY")
        usage = Usage::binary;
    else if (upper == "COMP-5" || upper == "COMPUTATIONAL-5")
        usage = Usage::comp5;
    else if (upper == "COMP-3" || upper == "COMPUTATIONAL-3" || upper == "PACKED-DECIMAL")
        usage = Usage::packed;
    else
        return false;
    return true;
}

// A cursor over the token list, shared by the clause readers below. It holds references, so the
// tokens and the error must outlive it. Each reader starts with its keyword already consumed and
// leaves `at` on the first token it did not use.
struct EntryReader {
    const std::vector<CopybookToken>& tokens;
    std::size_t at = 0;
    CopybookError& error;
    // The line of the current entry's level number. readEntries sets it before the clauses are
    // read, because a missing period is reported there and not where the tokens ran out.
    int64_t entryLine = 0;

    bool atEnd() const { return at >= tokens.size(); }
    // The pointer goes into the token vector, which is const here, so it stays valid after `at`
    // moves on; the readers rely on that when they step past a token and still use it.
    const CopybookToken* peek() const { return atEnd() ? nullptr : &tokens[at]; }
    bool peekWord(const char* upper) const {
        return !atEnd() && tokens[at].kind == Kind::word && tokens[at].upper == upper;
    }
    // Moves on only when the word matches. Callers ignore the result for optional words such as
    // IS, ON and TIMES, and test it where the word decides what follows.
    bool take(const char* upper) {
        if (!peekWord(upper)) return false;
        ++at;
        return true;
    }
    // Returns false in every case, so that a reader can report and give up in one statement. The
    // error's `copybook` is left as it is.
    bool fail(int64_t line, std::string clause, std::string message) {
        error.line = line;
        error.clause = std::move(clause);
        error.message = std::move(message);
        return false;
    }
    // The next token is a word that is no clause word: a name.
    bool peekName() const {
        const CopybookToken* t = peek();
        // Numbers are excluded so that a list of names ends at the next level number: in "INDEXED
        // BY I 05 B" the list stops before 05, and readClauses then reports the missing period.
        return t && t->kind == Kind::word && !isClauseWord(t->upper) && !isDigits(t->upper);
    }
    bool missingPeriod() { return fail(entryLine, "period", "the entry is not ended by a period"); }
};

// Reads one count and steps past it. A bad token is reported at its own line, or at the entry's
// line when no token is left. Zero is accepted here, since it is a valid least number in "0 TO 5";
// readOccurs checks the final count.
bool readCount(EntryReader& r, const char* clause, int64_t& count) {
    const CopybookToken* t = r.peek();
    if (!t || t->kind != Kind::word || !isDigits(t->upper))
        return r.fail(t ? t->line : r.entryLine, clause,
                      "a whole number of occurrences is missing");
    count = std::stoll(t->upper);
    ++r.at;
    return true;
}

// OCCURS [m TO] n [TIMES] [DEPENDING [ON] name], laid out at n.
bool readOccurs(EntryReader& r, CopybookItem& item) {
    // The token before the cursor is the OCCURS word itself, so this must come before anything
    // more is consumed.
    const int64_t line = r.tokens[r.at - 1].line;
    if (item.hasOccurs) return r.fail(line, "OCCURS", "the item has two OCCURS clauses");
    int64_t count = 0;
    if (!readCount(r, "OCCURS", count)) return false;
    if (r.take("TO")) {
        int64_t most = 0;
        if (!readCount(r, "OCCURS", most)) return false;
        if (most < count)
            return r.fail(line, "OCCURS", "the most occurrences are fewer than the least");
        // The larger number replaces the smaller one: "OCCURS 0 TO 5 TIMES DEPENDING ON N" gives
        // 5. The test for less than one has to follow this step, or a least count of 0 would be
        // refused; a plain "OCCURS 0" still is.
        count = most;
    }
    if (count < 1) return r.fail(line, "OCCURS", "an item occurs at least once");
    r.take("TIMES");
    if (r.take("DEPENDING")) {
        r.take("ON");
        if (!r.peekName()) return r.fail(line, "OCCURS", "DEPENDING ON names no item");
        ++r.at; // laid out at its largest size
    }
    // Set only once the whole clause has been accepted; the flag is also what makes a second
    // OCCURS in the same entry an error.
    item.hasOccurs = true;
    item.occurs = count;
    return true;
}

// The names of KEY IS and INDEXED BY, read and dropped.
bool skipNames(EntryReader& r, const char* clause) {
    const int64_t line = r.tokens[r.at - 1].line;
    if (!r.peekName()) return r.fail(line, clause, "no name follows");
    // Takes names until a clause word, a number, a literal or the period. This is why clauseWords
    // must hold every word that may follow the list: one left out would be swallowed as another
    // name.
    while (r.peekName())
        ++r.at;
    return true;
}

// The value of VALUE [IS]: one literal, figurative constant or number
// (ALL before it, X'..' and the like as a word and its literal).
bool skipValue(EntryReader& r, const CopybookToken& word) {
    r.take("IS");
    r.take("ALL");
    const CopybookToken* t = r.peek();
    // Only a period or the end of the tokens counts as no value; whatever else comes next is taken
    // as the value, so "VALUE 5" does not leave a 5 behind for readClauses to see as a level
    // number.
    if (!t || t->kind == Kind::period) return r.fail(word.line, "VALUE", "the value is missing");
    ++r.at;
    const CopybookToken* next = r.peek();
    // A prefixed literal arrives as two tokens: for X'00' the word X, then the literal. Both must
    // be consumed, or the literal would be refused as standing where a clause belongs. The length
    // and letter tests keep a longer word, such as ZERO, from taking a literal after it.
    if (t->kind == Kind::word && next && next->kind == Kind::literal && t->upper.size() <= 2 &&
        t->upper.find_first_not_of("XNZBHGU") == std::string::npos)
        ++r.at;
    return true;
}

// Called for SIGN as well as for a bare LEADING or TRAILING, with `first` the word already
// consumed.
bool readSign(EntryReader& r, CopybookItem& item, const CopybookToken& first) {
    const int64_t line = first.line;
    if (first.upper == "SIGN") r.take("IS");
    std::string text = "SIGN";
    // When `first` is itself LEADING, the || stops there and no further token is taken; after
    // SIGN, the position word is taken from the tokens. The same holds for TRAILING below.
    if (first.upper == "LEADING" || r.take("LEADING")) {
        item.signLeading = true;
        text += " LEADING";
    } else if (first.upper == "TRAILING" || r.take("TRAILING")) {
        item.signLeading = false;
        text += " TRAILING";
    } else {
        return r.fail(line, "SIGN", "LEADING or TRAILING is missing");
    }
    if (r.take("SEPARATE")) {
        r.take("CHARACTER");
        item.signSeparate = true;
        text += " SEPARATE";
    }
    item.signGiven = true;
    return true;
}

// Called with USAGE or with the usage word itself. `t` ends up on the word that names the usage,
// so "USAGE IS COMP-3" and a bare "COMP-3" go through the same checks and store the same values.
bool readUsage(EntryReader& r, CopybookItem& item, const CopybookToken& word) {
    const int64_t line = word.line;
    const CopybookToken* t = &word;
    if (word.upper == "USAGE") {
        r.take("IS");
        t = r.peek();
        if (!t || t->kind != Kind::word) return r.fail(line, "USAGE", "the usage is missing");
        ++r.at;
    }
    // Tested ahead of usageOf, which does not know these words and would leave them to be reported
    // as an unknown usage.
    if (t->upper == "COMP-1" || t->upper == "COMPUTATIONAL-1" || t->upper == "COMP-2" ||
        t->upper == "COMPUTATIONAL-2")
        return r.fail(t->line, t->upper,
                      "floating-point items are not read (no field type holds them)");
    if (item.usageGiven) return r.fail(line, "USAGE", "the item has two USAGE clauses");
    Usage usage{};
    // Two different refusals: "USAGE POINTER" is a known usage that is not read, while a word in
    // neither table is reported as unknown.
    if (!usageOf(t->upper, usage)) {
        if (std::find(otherUsages.begin(), otherUsages.end(), t->upper) != otherUsages.end())
            return r.fail(t->line, "USAGE", "USAGE " + t->text + " is not read");
        return r.fail(t->line, "USAGE", "unknown usage '" + t->text + "'");
    }
    item.usageGiven = true;
    item.usage = usage;
    item.usageText = t->text;
    return true;
}

// The clauses of one entry, up to its period.
bool readClauses(EntryReader& r, CopybookItem& item) {
    // Clauses may come in any order. The loop succeeds only at the period, which it consumes;
    // running out of tokens or meeting a level number means that the entry was left open.
    for (;;) {
        const CopybookToken* t = r.peek();
        if (!t) return r.missingPeriod();
        if (t->kind == Kind::period) {
            ++r.at;
            return true;
        }
        if (t->kind == Kind::literal)
            return r.fail(t->line, "", "a literal " + t->text + " stands where a clause belongs");
        const CopybookToken& word = *t;
        ++r.at;
        const std::string& w = word.upper;
        // The numbers that belong to a clause, as in "PIC 9", "OCCURS 3" or "VALUE 5", are
        // consumed by that clause's branch. One met here must therefore start another entry: in
        // "05 A PIC X 05 B PIC X." the second 05 is reported as a missing period at the line of A.
        if (isDigits(w)) {
            r.at--; // the next entry's level number: this one was left open
            return r.missingPeriod();
        }
        if (w == "PIC" || w == "PICTURE") {
            r.take("IS");
            const CopybookToken* p = r.peek();
            if (!p || p->kind != Kind::word)
                return r.fail(word.line, "PICTURE", "the picture string is missing");
            if (!item.picture.empty())
                return r.fail(word.line, "PICTURE", "the item has two PICTURE clauses");
            // The picture is kept as written and not checked here. A picture that is not empty
            // also marks the item as elementary when readEntries places the items after it.
            item.picture = p->text;
            // `named` serves only this test; readUsage works the usage out again. The COMP prefix
            // sends words such as COMP-1 and COMP-6 there too, so that they get a message about
            // the usage instead of "unknown clause".
            ++r.at;
        } else if (Usage named{}; w == "USAGE" || usageOf(w, named) || w.starts_with("COMP")) {
            if (!readUsage(r, item, word)) return false;
        } else if (w == "SIGN" || w == "LEADING" || w == "TRAILING") {
            if (!readSign(r, item, word)) return false;
        } else if (w == "OCCURS") {
            if (!readOccurs(r, item)) return false;
        } else if (w == "REDEFINES") {
            if (!r.peekName()) return r.fail(word.line, "REDEFINES", "no item is named");
            if (item.level == 77)
                return r.fail(word.line, "REDEFINES", "a 77 item redefines nothing");
            // Only the name is stored; whether such an item exists is not looked up here.
            item.redefines = r.tokens[r.at++].text;
        } else if (w == "VALUE") {
            if (!skipValue(r, word)) return false;
        } else if (w == "JUSTIFIED" || w == "JUST") {
            r.take("RIGHT");
        } else if (w == "BLANK") {
            r.take("WHEN");
            if (!r.take("ZERO") && !r.take("ZEROS") && !r.take("ZEROES"))
                return r.fail(word.line, "BLANK WHEN ZERO", "ZERO is missing");
        } else if (w == "INDEXED") {
            r.take("BY");
            if (!skipNames(r, "INDEXED BY")) return false;
        } else if (w == "ASCENDING" || w == "DESCENDING") {
            r.take("KEY");
            r.take("IS");
            if (!skipNames(r, "KEY")) return false;
        } else if (w == "GLOBAL" || w == "EXTERNAL") {
            // The storage's scope: no byte moves.
        } else if (w == "SYNC" || w == "SYNCHRONIZED") {
            return r.fail(word.line, "SYNC",
                          "SYNCHRONIZED items are aligned with slack bytes, which are not laid "
                          "out; remove the clause or add the slack bytes as FILLER");
        } else if (w == "RENAMES") {
            return r.fail(word.line, "RENAMES", "level 66 RENAMES entries are not read");
        } else if (w == "COPY" || w == "REPLACING") {
            return r.fail(word.line, w,
                          w == "COPY" ? "copybooks within the copybook are not read; expand them"
                                      : "REPLACING is not read; replace the text first");
        } else {
            return r.fail(word.line, "", "unknown clause '" + word.text + "'");
        }
    }
}

} // namespace

// Builds the tree as one flat list in the order of the entries, with parents, children and roots
// given as indexes into `items`. Indexes stay valid when the vector grows, which pointers would
// not. Both lists are appended to, and after a false return they hold whatever was read before the
// fault.
bool readEntries(const std::vector<CopybookToken>& tokens, std::vector<CopybookItem>& items,
                 std::vector<int>& roots, CopybookError& error) {
    EntryReader r{tokens, 0, error};
    std::vector<int> open; // the items that the next entry may belong to, outermost first
    while (!r.atEnd()) {
        const CopybookToken& first = tokens[r.at++];
        if (first.kind == Kind::period) continue; // an empty entry
        if (first.kind == Kind::word && (first.upper == "EJECT" || first.upper == "SKIP1" ||
                                         first.upper == "SKIP2" || first.upper == "SKIP3"))
            continue; // listing directives
        if (first.kind == Kind::word && (first.upper == "COPY" || first.upper == "REPLACING"))
            return r.fail(first.line, first.upper,
                          first.upper == "COPY"
                              ? "copybooks within the copybook are not read; expand them"
                              : "REPLACING is not read; replace the text first");
        // At most two digits are allowed, so "5" and "05" are the same level, "005" is refused,
        // and std::stoi below cannot overflow.
        if (first.kind != Kind::word || !isDigits(first.upper) || first.upper.size() > 2)
            return r.fail(first.line, "", "a level number is expected, not '" + first.text + "'");
        const int level = std::stoi(first.upper);
        r.entryLine = first.line;
        if (level == 66)
            return r.fail(first.line, "RENAMES", "level 66 RENAMES entries are not read");
        // Skipping to the period means that value lists and ranges need no parsing. Nothing is
        // added to `items` or `open`, so the entry after it is placed as if the condition name
        // were not there.
        if (level == 88) {
            // A condition name: its values are read and dropped.
            while (!r.atEnd() && tokens[r.at].kind != Kind::period)
                ++r.at;
            if (r.atEnd()) return r.missingPeriod();
            ++r.at;
            continue;
        }
        // Level 00 is refused too, which leaves level 0 free to mark the holder record made below.
        if (level < 1 || (level > 49 && level != 77))
            return r.fail(first.line, "",
                          "level " + first.text + " is not one of 01-49, 66, 77, 88");

        CopybookItem item;
        item.level = level;
        item.line = first.line;
        // An item called FILLER and one without a name end up alike, with `named` not set here.
        if (r.peekWord("FILLER")) {
            ++r.at;
        } else if (r.peekName()) {
            item.name = tokens[r.at++].text;
            item.named = true;
        }
        if (!readClauses(r, item)) return false;

        if (level == 1 || level == 77) {
            open.clear();
            // The item is appended further down, so the present size is the index it will get.
            roots.push_back(static_cast<int>(items.size()));
        } else {
            // Closes the items that cannot contain this one. With 01, 05 and 10 open, a new 05
            // closes the 10 and the old 05 and leaves the 01 as its parent. After a 77 item, a 05
            // closes that as well and leaves nothing open, so it goes to a holder.
            while (!open.empty() && items[open.back()].level >= level)
                open.pop_back();
            if (open.empty() || items[open.back()].level == 77) {
                // Items under no 01: one record holds them.
                if (roots.empty() || items[roots.back()].level != 0) {
                    CopybookItem holder;
                    holder.line = item.line;
                    roots.push_back(static_cast<int>(items.size()));
                    // The holder must be in `items` before the reference to the parent is taken
                    // and before the item's own index is worked out, since this push may move the
                    // elements and shifts the next index by one.
                    items.push_back(std::move(holder));
                }
                open.assign(1, roots.back());
            }
            const CopybookItem& parent = items[open.back()];
            // Items directly in one group must share a level. After 01, 05, 10, a 07 closes the 10
            // and falls under the 05, whose last child has level 10, so it is refused. Comparing
            // with the last child is enough, as each earlier one passed the same test.
            if (!parent.children.empty() && items[parent.children.back()].level != level)
                return r.fail(first.line, "",
                              "level " + first.text + " does not match the level " +
                                  std::to_string(items[parent.children.back()].level) +
                                  " of the item before it in its group");
            if (parent.level == 77 || !parent.picture.empty())
                return r.fail(first.line, "",
                              "the item is under an elementary item (" +
                                  (parent.named ? parent.name : std::string("FILLER")) + ")");
            // `parent` refers into `items` and must not be used after the push below, which may
            // move the elements; the index stored here remains good.
            item.parent = open.back();
        }
        const int index = static_cast<int>(items.size());
        items.push_back(std::move(item));
        // Linked only now that the item is in place, so the parent's children are in the order of
        // the entries. A root has no parent to be added to.
        if (items[index].parent >= 0) items[items[index].parent].children.push_back(index);
        // Elementary items are opened too. That is how a deeper level right after one, such as a
        // 10 after "05 A PIC X.", finds it as its parent and is refused above.
        open.push_back(index);
    }
    return true;
}
