// The copybook's items laid out: each elementary item's size from its
// picture and usage, the groups' sizes as the sum of their items, OCCURS
// expanded into one field an occurrence, REDEFINES resolved, and every
// output field written as the field line the control file would hold.

#include "copybook/entries.h"
#include "mainframe/fieldtypes.h"
#include "sys/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// The last byte a field may reach, as for field lines.
constexpr int64_t maxRecordBytes = 2147483647;
// The most bytes the names and level paths of a layout may take.
constexpr std::size_t maxLayoutText = std::size_t(64) << 20;

// What an elementary item is, read from its picture, usage and sign.
struct Elementary {
    // Text is the starting value; readElementary sets the kind in the branch that accepts the
    // picture.
    enum class Kind { text, zoned, packed, binary } kind = Kind::text;
    // The bytes of one occurrence; OCCURS is multiplied in by the callers.
    int64_t size = 0;
    // Digit positions on both sides of V; stays 0 for text, whose length is in size alone.
    int digits = 0;
    // How many of the digits stand after V: 9(5)V99 has 7 digits and scale 2. V itself takes no
    // byte.
    int scale = 0;
    bool isSigned = false;
    bool leading = false;
    bool separate = false;
};

// The state that one readCopybook call passes through sizing, emitting and renaming. It holds
// references, so the items, options, error and layout must outlive it. sizes has to be filled for
// a record before that record is emitted.
struct Builder {
    const std::vector<CopybookItem>& items;
    const CopybookOptions& options;
    CopybookError& error;
    std::vector<int64_t> sizes;    // one occurrence's bytes, by item
    std::vector<bool> pickedNames; // options.redefines[i] was used
    Layout& layout;
    std::vector<bool> namesSome = {}; // the item or one under it is a named elementary item
    // By output field: the names of the named groups it is in, innermost first.
    std::vector<std::vector<std::string>> groupsOf = {};
    std::size_t textBytes = 0; // the names and paths held so far

    // The result is false in all cases, so a check can report and leave in one return statement.
    // The copybook's name in error is left as readCopybook set it.
    bool fail(int64_t line, std::string clause, std::string message) {
        error.line = line;
        error.clause = std::move(clause);
        error.message = std::move(message);
        return false;
    }
};

// Words are compared without regard to case, so an option typed as cust-id finds CUST-ID.
bool sameName(const std::string& a, const std::string& b) {
    return upperCased(a) == upperCased(b);
}

// The usage and the sign that apply to `index`: its own, or its nearest
// group's.
const CopybookItem* usageSource(const std::vector<CopybookItem>& items, int index) {
    // The walk starts at the item itself, so its own clause wins over a group's, and an inner
    // group's over an outer one's. It ends at a record, whose parent is -1; null then means
    // DISPLAY to the callers.
    for (int i = index; i >= 0; i = items[i].parent)
        if (items[i].usageGiven) return &items[i];
    return nullptr;
}
// The SIGN clause found may belong to a group that also holds unsigned or text items, so the
// callers apply it only to signed numbers.
const CopybookItem* signSource(const std::vector<CopybookItem>& items, int index) {
    for (int i = index; i >= 0; i = items[i].parent)
        if (items[i].signGiven) return &items[i];
    return nullptr;
}

// Reads an elementary item's picture: its symbols with repetition counts
// expanded, classified as text (X A, or edited) or a number (9 S V).
bool readElementary(Builder& b, int index, Elementary& e) {
    // Runs once from sizeItem and again from addField for each occurrence. It depends only on the
    // items, so the second reading gives the size the offsets were built from.
    const CopybookItem& item = b.items[index];
    const std::string picture = upperCased(item.picture);
    // 64 bits wide, because a single repetition count may be as large as 2147483647 and is added
    // before the total is checked.
    int64_t textual = 0, nines = 0, afterPoint = 0, edits = 0, positions = 0;
    int signs = 0, points = 0;
    bool signNotFirst = false;
    for (std::size_t at = 0; at < picture.size();) {
        char c = picture[at];
        std::size_t width = 1;
        // CR and DB are one symbol of two characters. Taking both here keeps R from being read as
        // a symbol of its own and lets a count that follows apply to the pair.
        if ((c == 'C' && at + 1 < picture.size() && picture[at + 1] == 'R') ||
            (c == 'D' && at + 1 < picture.size() && picture[at + 1] == 'B'))
            width = 2;
        std::size_t next = at + width;
        int64_t count = 1;
        // For X(10), next is 1 and the closing parenthesis is at 4, so the digits are "10" and
        // reading goes on at 5. Without a parenthesis the count stays 1, so XXX is three rounds of
        // this loop.
        if (next < picture.size() && picture[next] == '(') {
            std::size_t close = picture.find(')', next);
            std::string digits =
                close == std::string::npos ? "" : picture.substr(next + 1, close - next - 1);
            // At most ten digits reach std::stoll, which therefore cannot throw for overflow; the
            // range is checked on the number afterwards. A missing closing parenthesis arrives
            // here as an empty string.
            if (digits.empty() || digits.size() > 10 ||
                digits.find_first_not_of("0123456789") != std::string::npos)
                return b.fail(item.line, "PICTURE",
                              "the repetition in '" + item.picture + "' is not a count");
            count = std::stoll(digits);
            if (count < 1 || count > maxRecordBytes)
                return b.fail(item.line, "PICTURE",
                              "the repetition in '" + item.picture + "' is out of range");
            next = close + 1;
        }
        switch (c) {
        case 'X':
        case 'A':
            textual += count;
            positions += count;
            break;
        case '9':
            nines += count;
            // Only the nines met after a V count as decimals: 9(5)V99 ends with nines 7 and
            // afterPoint 2.
            if (points) afterPoint += count;
            positions += count;
            break;
        case 'S':
            // Only noted here, not refused: whether S is allowed at all depends on the rest of the
            // picture, which is not read yet. S adds no position, since its byte, if it has one,
            // comes from SIGN SEPARATE.
            if (at != 0 || count != 1) signNotFirst = true;
            // A count above 1 is recorded as 2, enough to fail the later test without squeezing a
            // large count into an int.
            signs += static_cast<int>(count > 1 ? 2 : 1);
            break;
        case 'V':
            points += count > 1 ? 2 : 1; // more than one is refused below
            break;
        case 'P':
            return b.fail(item.line, "PICTURE",
                          "the scaling position P in '" + item.picture + "' is not read");
        case 'Z':
        case '*':
        case '+':
        case '-':
        case ',':
        case '.':
        case 'B':
        case '0':
        case '/':
        case '$':
        case 'C': // CR
        case 'D': // DB
            // A C without R or a D without B kept width 1 and is refused.
            if (width == 1 && (c == 'C' || c == 'D'))
                return b.fail(item.line, "PICTURE",
                              std::string("'") + c + "' in '" + item.picture +
                                  "' is not a picture symbol");
            edits += count;
            // CR and DB fill two bytes for each repetition, the other editing symbols one.
            positions += count * static_cast<int64_t>(width);
            break;
        case 'N':
        case 'G':
        case 'U':
        case 'E':
            return b.fail(item.line, "PICTURE",
                          std::string("the symbol ") + c + " in '" + item.picture +
                              "' (national, DBCS or floating point) is not read");
        default:
            return b.fail(item.line, "PICTURE",
                          std::string("'") + c + "' in '" + item.picture +
                              "' is not a picture symbol");
        }
        // Checked after each symbol, so the sum is held near the limit and cannot overflow however
        // many repetitions follow.
        if (positions > maxRecordBytes)
            return b.fail(item.line, "PICTURE", "the picture is longer than the largest record");
        at = next;
    }

    const CopybookItem* usageItem = usageSource(b.items, index);
    const Usage usage = usageItem ? usageItem->usage : Usage::display;
    const std::string usageName = usageItem ? usageItem->usageText : "DISPLAY";
    // One X, A or editing symbol makes the whole item text, and its nines are then plain
    // positions: ZZ9.99 has three edits and three nines and is a text of 6 bytes. A V is let
    // through in an edited picture without X or A, and adds no byte.
    if (edits > 0 || textual > 0) {
        if (signs || (points && textual))
            return b.fail(item.line, "PICTURE",
                          "S and V belong to numeric pictures, not '" + item.picture + "'");
        // The usage may come from a group, so a PIC X item under a COMP-3 group is refused as
        // well.
        if (usage != Usage::display)
            return b.fail(item.line, "USAGE",
                          usageName + " needs a numeric picture, not '" + item.picture + "'");
        // Only the item's own SIGN clause is an error; one inherited from a group is ignored for
        // text.
        if (item.signGiven)
            return b.fail(item.line, "SIGN", "a SIGN clause needs a signed numeric picture");
        e.kind = Elementary::Kind::text;
        e.size = positions;
        return true;
    }
    if (nines == 0)
        return b.fail(item.line, "PICTURE", "the picture '" + item.picture + "' has no digits");
    if (signs > 1 || signNotFirst)
        return b.fail(item.line, "PICTURE", "S stands once, first, in '" + item.picture + "'");
    if (points > 1) return b.fail(item.line, "PICTURE", "V stands once in '" + item.picture + "'");
    // Capped so that the narrowing to int keeps its meaning. The digit limits below test nines
    // itself, so a capped value is not what gets accepted.
    e.digits = static_cast<int>(std::min<int64_t>(nines, 1000));
    e.scale = static_cast<int>(std::min<int64_t>(afterPoint, 1000));
    e.isSigned = signs == 1;

    const CopybookItem* signItem = signSource(b.items, index);
    // A group's SIGN clause may cover unsigned, packed or binary items without harm; written on
    // such an item itself, it is refused.
    if (item.signGiven && (!e.isSigned || usage != Usage::display))
        return b.fail(item.line, "SIGN", "a SIGN clause needs a signed DISPLAY number");
    switch (usage) {
    case Usage::display:
        if (nines > static_cast<int64_t>(maxRawDigits))
            return b.fail(item.line, "PICTURE", "a DISPLAY number holds at most 31 digits");
        e.kind = Elementary::Kind::zoned;
        // With no SIGN clause in reach both flags stay false: the sign is trailing and shares the
        // last digit's byte.
        if (e.isSigned && signItem) {
            e.leading = signItem->signLeading;
            e.separate = signItem->signSeparate;
        }
        // A separate sign has a byte of its own: S9(5) takes 5 bytes, or 6 with SEPARATE.
        e.size = e.digits + (e.separate ? 1 : 0);
        return true;
    case Usage::packed:
        if (nines > static_cast<int64_t>(maxRawDigits))
            return b.fail(item.line, "PICTURE", "a packed number holds at most 31 digits");
        e.kind = Elementary::Kind::packed;
        // Two digits to a byte, with the sign's half byte last: 5 digits fill 3 bytes, and 4
        // digits also take 3, with half a byte unused.
        e.size = e.digits / 2 + 1;
        return true;
    case Usage::binary:
    case Usage::comp5:
        if (nines > 18)
            return b.fail(item.line, "PICTURE", "a binary number holds at most 18 digits");
        e.kind = Elementary::Kind::binary;
        // The size goes by digit count, not value: 1 to 4 digits take 2 bytes, 5 to 9 take 4, 10
        // to 18 take 8.
        e.size = e.digits <= 4 ? 2 : e.digits <= 9 ? 4 : 8;
        return true;
    }
    return true;
}

// A REDEFINES among `siblings` must name the item before it at its level
// that redefines nothing (`base`), or an item that redefines that one.
bool redefinesBase(Builder& b, const std::vector<int>& siblings, int child, int base) {
    const CopybookItem& c = b.items[child];
    // A base of -1 means no sibling has been laid out yet, so a REDEFINES on a group's first item
    // fails.
    bool found = base >= 0 && b.items[base].named && sameName(b.items[base].name, c.redefines);
    for (int s : siblings) {
        if (s == child) break;
        // The siblings after the base and before this child are all redefinitions of that base, so
        // naming one of them is the same as naming the base. Comparing indexes relies on items
        // being numbered in copybook order.
        if (s > base && b.items[s].named && sameName(b.items[s].name, c.redefines)) found = true;
    }
    if (!found)
        return b.fail(c.line, "REDEFINES", c.redefines + " is not the item before it at its level");
    return true;
}

// The size of one occurrence of every item under `index` and of itself,
// into b.sizes; checks REDEFINES on the way.
bool sizeItem(Builder& b, int index) {
    // Works from the bottom up: children are sized first, and a group's total is built from them.
    // A caller multiplies by OCCURS itself, because b.sizes holds a single occurrence.
    const CopybookItem& item = b.items[index];
    if (item.children.empty()) {
        if (item.level == 0) return b.fail(item.line, "", "the copybook has no elementary item");
        if (item.picture.empty())
            return b.fail(item.line, "PICTURE",
                          "the elementary item " + (item.named ? item.name : "FILLER") +
                              " has no PICTURE");
        Elementary e;
        if (!readElementary(b, index, e)) return false;
        b.sizes[index] = e.size;
        return true;
    }
    if (!item.picture.empty()) return b.fail(item.line, "PICTURE", "a group item has no PICTURE");
    int64_t total = 0;
    int base = -1;
    for (int child : item.children) {
        if (!sizeItem(b, child)) return false;
        const CopybookItem& c = b.items[child];
        int64_t bytes = b.sizes[child];
        if (c.hasOccurs) {
            // The limit is divided instead of multiplying first, so the product below stays within
            // it.
            if (bytes > maxRecordBytes / c.occurs)
                return b.fail(c.line, "OCCURS", "the item is longer than the largest record");
            bytes *= c.occurs;
        }
        if (c.redefines.empty()) {
            // Only items that redefine nothing become the base and add to the group's length. With
            // A as X(8) and B redefining it as 9(6), the group grows by 8, not 14.
            base = child;
            // Written as a subtraction so that the test itself cannot overflow.
            if (total > maxRecordBytes - bytes)
                return b.fail(c.line, "",
                              "the record is longer than the largest record, "
                              "2147483647 bytes");
            total += bytes;
            continue;
        }
        if (!redefinesBase(b, item.children, child, base)) return false;
        // The base came earlier in this loop, so its size is known and its product with OCCURS has
        // passed the limit. A smaller redefinition is accepted; a larger one would run into the
        // item that follows the base.
        int64_t baseBytes = b.sizes[base] * (b.items[base].hasOccurs ? b.items[base].occurs : 1);
        if (bytes > baseBytes)
            return b.fail(c.line, "REDEFINES",
                          (c.named ? c.name : std::string("FILLER")) + " (" +
                              std::to_string(bytes) + " bytes) is larger than " + c.redefines +
                              " (" + std::to_string(baseBytes) + " bytes)");
    }
    b.sizes[index] = total;
    return true;
}

// Whether the item is one that --redefines picks (and notes that it was).
bool picked(Builder& b, int index) {
    const CopybookItem& item = b.items[index];
    if (!item.named) return false;
    bool found = false;
    // All the options are looked at, even after a match, so that a name given twice is marked as
    // used both times; readCopybook refuses an option left unmarked.
    for (std::size_t i = 0; i < b.options.redefines.size(); ++i)
        if (sameName(b.options.redefines[i], item.name)) {
            b.pickedNames[i] = true;
            found = true;
        }
    return found;
}

// Whether an alternative of the item at siblings[at] (the items that follow
// it and redefine it) is picked.
bool alternativePicked(Builder& b, const std::vector<int>& siblings, std::size_t at) {
    bool any = false;
    // The run of alternatives ends at the first sibling that redefines nothing, since that one
    // starts the next base.
    for (std::size_t i = at + 1; i < siblings.size() && !b.items[siblings[i]].redefines.empty();
         ++i)
        any = picked(b, siblings[i]) || any;
    return any;
}

std::string levelText(int level) {
    // Two digits, as copybooks write levels: 5 becomes "05", 10 stays "10".
    return (level < 10 ? "0" : "") + std::to_string(level);
}

// One output field: its layout row, its field line and its FieldSpec.
bool addField(Builder& b, int index, int64_t start, const std::string& suffix,
              const std::string& path, const std::vector<std::string>& groups) {
    const CopybookItem& item = b.items[index];
    // Tested before anything is built, so a huge OCCURS stops at the limit instead of filling
    // memory first.
    if (b.layout.fields.size() >= maxLayoutFields)
        return b.fail(item.line, "OCCURS",
                      "the layout has more than " + std::to_string(maxLayoutFields) + " fields");
    // Names as long as the copybook, times as many fields as OCCURS makes,
    // could take more memory than any layout needs.
    b.textBytes += 2 * path.size() + item.name.size() + suffix.size();
    if (b.textBytes > maxLayoutText)
        return b.fail(item.line, "OCCURS",
                      "the layout's names and levels take more than " +
                          std::to_string(maxLayoutText >> 20) + " MB");
    Elementary e;
    // Read again for its kind, digits and sign, since sizeItem kept only the size.
    if (!readElementary(b, index, e)) return false;
    const CopybookItem* usageItem = usageSource(b.items, index);
    const Usage usage = usageItem ? usageItem->usage : Usage::display;

    std::string letter;
    std::string form; // after the length and scale
    std::string usageText = usageItem ? usageItem->usageText : "DISPLAY";
    switch (e.kind) {
    case Elementary::Kind::text:
        letter = "C";
        break;
    case Elementary::Kind::zoned:
        letter = "Z";
        // A signed number whose sign shares its last byte gets no form letters, and neither does
        // an unsigned one.
        if (e.isSigned && e.separate)
            form = e.leading ? "LS" : "TS";
        else if (e.isSigned && e.leading)
            form = "L";
        if (const CopybookItem* signItem = e.isSigned ? signSource(b.items, index) : nullptr)
            usageText += std::string(" SIGN ") + (signItem->signLeading ? "LEADING" : "TRAILING") +
                         (signItem->signSeparate ? " SEPARATE" : "");
        break;
    case Elementary::Kind::packed:
        letter = "P";
        break;
    case Elementary::Kind::binary: {
        // The little option turns all binary usages around; comp5Little turns only COMP-5 and
        // leaves the others big-endian.
        const bool little = b.options.binary == BinaryOrder::little ||
                            (b.options.binary == BinaryOrder::comp5Little && usage == Usage::comp5);
        letter = little ? "J" : "I";
        // COMP-5 holds the whole range of its bytes; the other binary
        // usages only the picture's digits, which a signed reading gives.
        if (!e.isSigned && usage == Usage::comp5) form = "U";
        break;
    }
    }
    // Built as length, scale, form: S9(5)V99 with SIGN LEADING SEPARATE has 7 digits and 8 bytes
    // and gives "8.2LS". The length counts bytes, not digits.
    std::string lengthToken = std::to_string(e.size);
    if (e.scale > 0) lengthToken += "." + std::to_string(e.scale);
    lengthToken += form;

    LayoutField field;
    field.name = item.name + suffix;
    field.levelPath = path;
    field.start = start;
    field.length = e.size;
    field.picture = item.picture;
    field.usage = usageText;
    // Field lines count positions from 1 while start counts from 0: a packed 9(5)V99 at offset 10
    // becomes "P,11,4.2".
    field.fieldLine = letter + "," + std::to_string(start + 1) + "," + lengthToken;

    int scale = 0;
    std::string written; // the form letters as the field line holds them
    RawKind kind{};
    if (e.kind != Elementary::Kind::text) {
        // The clause to blame in an error: SIGN when its form letters are part of the field line,
        // otherwise the usage.
        const std::string clause = form.empty() || form == "U" ? usageText : "SIGN";
        if (!rawKindOf(letter[0], kind))
            return b.fail(item.line, clause,
                          "the field line " + field.fieldLine + " is not read by this program");
        // Besides finding faults, this call fills scale and written, which the FieldSpec needs
        // below. Text fields skip it and keep scale 0 and an empty form.
        std::string fault = checkRawField(letter[0], lengthToken, e.size, scale, written);
        if (!fault.empty()) {
            // The fault becomes part of one error message, so its line end is dropped.
            if (fault.back() == '\n') fault.pop_back();
            return b.fail(item.line, clause, "the field line " + field.fieldLine + ": " + fault);
        }
    }
    if (!appendFieldSpec(b.layout.specs, letter, start, e.size, "?", "?"))
        return b.fail(item.line, "", "not enough memory");
    // The tail is the spec just appended. Specs, layout fields and groupsOf gain one entry apiece
    // here, and qualifySharedNames depends on their running in step.
    b.layout.specs.tail->scale = scale;
    b.layout.specs.tail->form = written;
    b.layout.specs.tail->name = field.name;
    b.layout.fields.push_back(std::move(field));
    // Copied in reverse, because groups runs from the outermost inwards and changes as the walk
    // goes on.
    b.groupsOf.emplace_back(groups.rbegin(), groups.rend());
    return true;
}

// The output fields of the item at `offset`, each occurrence in turn.
bool emitItem(Builder& b, int index, int64_t offset, const std::string& suffix,
              const std::string& path, std::vector<std::string>& groups, bool output) {
    const CopybookItem& item = b.items[index];
    // A part that outputs nothing is not walked: its occurrences could be
    // as many as the record has bytes.
    if (!output || !b.namesSome[index]) return true;
    std::string here = path;
    // The level 0 record is not written in the copybook, so it adds nothing to the path.
    if (item.level > 0) {
        if (!here.empty()) here += "/";
        here += levelText(item.level) + " " + (item.named ? item.name : "FILLER");
    }
    const int64_t occurrences = item.hasOccurs ? item.occurs : 1;
    for (int64_t k = 1; k <= occurrences; ++k) {
        // Occurrences follow one another without gaps: at offset 10 with 4 bytes each, the third
        // starts at 18.
        const int64_t start = offset + (k - 1) * b.sizes[index];
        // Suffixes add up through nested OCCURS: the third occurrence of an item inside the second
        // of its group ends in "_2_3".
        const std::string name = item.hasOccurs ? suffix + "_" + std::to_string(k) : suffix;
        if (item.children.empty()) {
            // An unnamed item gives no field, but its bytes still count, because the caller moves
            // on by its size.
            if (output && item.named && !addField(b, index, start, name, here, groups))
                return false;
            continue;
        }
        // The group's name carries its occurrence, so a field qualified by it shows which one it
        // is in. It is popped after the children; a failure leaves it, as the whole reading is
        // then given up.
        if (item.named) groups.push_back(item.name + name);
        int64_t at = start;
        int64_t baseStart = start;
        bool baseOutput = output;
        for (std::size_t i = 0; i < item.children.size(); ++i) {
            const int child = item.children[i];
            const CopybookItem& c = b.items[child];
            if (c.redefines.empty()) {
                baseStart = at;
                // Picking an alternative replaces the item it redefines, so the base gives no
                // fields then.
                baseOutput = output && !alternativePicked(b, item.children, i);
                if (!emitItem(b, child, at, name, here, groups, baseOutput)) return false;
                // The offset moves on whether or not the item was output, since its bytes are in
                // the record either way.
                at += b.sizes[child] * (c.hasOccurs ? c.occurs : 1);
            } else if (!emitItem(b, child, baseStart, name, here, groups,
                                 output && picked(b, child))) {
                return false;
            }
        }
        if (item.named) groups.pop_back();
    }
    return true;
}

std::string nameOf(const CopybookItem& item) {
    return item.named ? item.name : std::string("FILLER");
}

// Names that two fields share (items of one name in two groups) are
// qualified by the names of their groups, the outer first, as far as it
// takes to tell them apart: FROM-DATE.YY and TO-DATE.YY.
void qualifySharedNames(Builder& b) {
    std::vector<LayoutField>& fields = b.layout.fields;
    // How many group names stand before each field's own name; all fields start with none.
    std::vector<std::size_t> depth(fields.size(), 0);
    std::vector<std::string> names(fields.size());
    // In each round the fields still sharing a name take one more group in front. Two fields YY
    // both count 2, go to depth 1, and the next round finds FROM-DATE.YY and TO-DATE.YY once each
    // and stops. Depth cannot pass the number of groups, so the loop ends; names alike up to the
    // outermost group stay shared.
    for (bool changed = true; changed;) {
        changed = false;
        std::unordered_map<std::string, int> count;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Rebuilt from the plain name in each round, so the last round, which changes nothing,
            // leaves names that match the final depths.
            names[i] = fields[i].name;
            for (std::size_t d = 0; d < depth[i]; ++d)
                names[i] = b.groupsOf[i][d] + "." + names[i];
            ++count[names[i]];
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (count[names[i]] > 1 && depth[i] < b.groupsOf[i].size()) {
                ++depth[i];
                changed = true;
            }
    }
    // The spec list has one node for each field in the same order, so both get the new name in one
    // walk.
    FieldSpec* spec = b.layout.specs.head.get();
    for (std::size_t i = 0; i < fields.size(); ++i, spec = spec->next.get()) {
        fields[i].name = names[i];
        spec->name = names[i];
    }
}

} // namespace

std::string copybookErrorText(const CopybookError& error) {
    std::string text = "COPYBOOK " + error.copybook;
    if (error.line > 0) text += " line " + std::to_string(error.line);
    text += ": ";
    if (!error.clause.empty()) text += error.clause + ": ";
    text += error.message;
    return text;
}

bool readCopybook(std::string_view text, const std::string& name, const CopybookOptions& options,
                  Layout& layout, CopybookError& error) {
    // Both results are reset first, so nothing of an earlier call shows through. After a failure
    // the layout may be partly filled, and only a true result makes it usable.
    error = CopybookError{};
    error.copybook = name;
    layout = Layout{};
    std::vector<CopybookToken> tokens;
    if (!tokenizeCopybook(text, options.format, tokens, error)) return false;
    std::vector<CopybookItem> items;
    std::vector<int> roots;
    if (!readEntries(tokens, items, roots, error)) return false;

    // Sizes start at 0 and no option counts as used. Items must not grow from here on, since the
    // builder refers to them and its vectors have their length.
    Builder b{items,
              options,
              error,
              std::vector<int64_t>(items.size(), 0),
              std::vector<bool>(options.redefines.size(), false),
              layout};
    if (roots.empty()) return b.fail(0, "", "the copybook has no elementary item");

    // The records: every 01 or 77 that redefines nothing, with the 01s
    // that follow it and redefine it.
    std::vector<std::vector<int>> families;
    for (int root : roots) {
        const CopybookItem& item = items[root];
        // Records are not multiplied by OCCURS anywhere below, so the clause is refused here.
        if (item.hasOccurs)
            return b.fail(item.line, "OCCURS",
                          "a level " + levelText(item.level) + " item does not occur");
        if (item.redefines.empty()) {
            families.push_back({root});
            continue;
        }
        bool found = false;
        // Only a level 01 record can be redefined by a later one; any member of the last family
        // may be named, not just its first.
        if (!families.empty() && items[families.back().front()].level == 1)
            for (int member : families.back())
                found =
                    found || (items[member].named && sameName(items[member].name, item.redefines));
        if (!found)
            return b.fail(item.line, "REDEFINES", item.redefines + " is not the record before it");
        families.back().push_back(root);
    }

    std::size_t chosen = 0;
    // Without a record name the copybook's first record is taken.
    int chosenRoot = families.front().front();
    if (!options.record.empty()) {
        bool found = false;
        std::string names;
        for (std::size_t f = 0; f < families.size() && !found; ++f)
            for (int member : families[f])
                if (items[member].named && sameName(items[member].name, options.record)) {
                    // The family gives the record's length, the member decides which definition is
                    // output. The first match in copybook order wins.
                    chosen = f;
                    chosenRoot = member;
                    found = true;
                    break;
                }
        if (!found) {
            for (const auto& family : families)
                for (int member : family)
                    if (items[member].named)
                        names += (names.empty() ? "" : ", ") + items[member].name;
            return b.fail(0, "--copybook-record",
                          "no record is named " + options.record +
                              (names.empty() ? std::string() : " (the records: " + names + ")"));
        }
    }
    const std::vector<int>& family = families[chosen];
    layout.recordName = items[chosenRoot].named ? items[chosenRoot].name : "";

    // Looks at the whole copybook, before sizing: a lone 01 without a PICTURE is reported as
    // having no elementary item, not as an item that lacks its PICTURE.
    bool anyElementary = false;
    for (const CopybookItem& item : items)
        anyElementary =
            anyElementary || (item.level > 0 && item.children.empty() && !item.picture.empty());
    if (!anyElementary) return b.fail(0, "", "the copybook has no elementary item");

    b.namesSome.assign(items.size(), false);
    // Going backwards meets children before their parents, which have lower indexes, so one pass
    // carries the mark up to the record.
    for (std::size_t i = items.size(); i-- > 0;) {
        if (items[i].children.empty() && items[i].named) b.namesSome[i] = true;
        if (b.namesSome[i] && items[i].parent >= 0) b.namesSome[items[i].parent] = true;
    }
    // Only the chosen family is sized, so a bad picture in another record is not reported. Unlike
    // a redefinition inside a record, one of a whole record may be larger, and the longest gives
    // the record length.
    for (int root : family) {
        if (!sizeItem(b, root)) return false;
        layout.recordLength = std::max(layout.recordLength, b.sizes[root]);
    }
    // The record as first defined, unless an alternative is picked: by
    // --redefines, or by naming it in --copybook-record.
    bool alternative = chosenRoot != family.front();
    for (std::size_t i = 1; i < family.size(); ++i)
        alternative = picked(b, family[i]) || alternative;
    for (std::size_t i = 0; i < family.size(); ++i) {
        const int root = family[i];
        // The first definition gives way to any alternative; the others are output when named as
        // the record or picked, and several can be output together.
        const bool output = i == 0 ? !alternative : root == chosenRoot || picked(b, root);
        std::vector<std::string> groups;
        // All members describe the same bytes, so each starts at offset 0.
        if (!emitItem(b, root, 0, "", "", groups, output)) return false;
    }
    // Can only be judged after the walk, which marks names as it meets them. A name in another
    // record, or inside a part that is not output, stays unmarked and is refused.
    for (std::size_t i = 0; i < options.redefines.size(); ++i)
        if (!b.pickedNames[i])
            return b.fail(0, "--redefines",
                          "no item named " + options.redefines[i] + " redefines another in " +
                              (layout.recordName.empty() ? std::string("the record")
                                                         : "the record " + layout.recordName));
    if (layout.fields.empty())
        return b.fail(items[chosenRoot].line, "",
                      "the record " + nameOf(items[chosenRoot]) +
                          " has no named elementary item to output");
    // Has to wait until all fields exist, because a later field can make an earlier name
    // ambiguous.
    qualifySharedNames(b);
    return true;
}

bool loadCopybook(const std::string& path, const CopybookOptions& options, Layout& layout,
                  CopybookError& error) {
    // Set here as well as in readCopybook, so that a file that cannot be opened or read is
    // reported under its path. In those two cases the layout is not touched.
    error = CopybookError{};
    error.copybook = path;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error.message = std::string("can not be read: ") + std::strerror(errno);
        return false;
    }
    std::string text;
    char block[65536];
    for (;;) {
        std::size_t got = 0;
        int readError = 0;
        const IoRead read = readSome(fd, block, sizeof block, got, readError, AtBreak::carryOn);
        if (read == IoRead::failed) {
            error.message = std::string("can not be read: ") + std::strerror(readError);
            close(fd);
            return false;
        }
        if (read == IoRead::end) break;
        // A read may fill only part of the block, so just the bytes it delivered are taken.
        text.append(block, got);
    }
    close(fd);
    return readCopybook(text, path, options, layout, error);
}
