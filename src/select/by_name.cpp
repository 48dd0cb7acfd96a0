/*
 * Reads the option texts that name fields, finds those names in the field list, and rebuilds the
 * list to match. parseWhere and parseFieldNames only split text; whether a name exists is settled
 * in selectByName, which looks each one up with findField. selectByName works in two stages: it
 * checks every name and value while the list stays as it was, then takes the list apart and links
 * it again. sharedNameProblem is a separate check that only reads the list and reports a name
 * borne by several fields where the run depends on it.
 */
#include "select/by_name.h"

#include "mainframe/codepage.h"
#include "mainframe/decimal.h"
#include "mainframe/fieldtypes.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the caller's text and is valid only as long as that text is. Text of
// blanks alone gives an empty view.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only ASCII capitals change; other bytes pass through whatever the locale.
char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The letters to add, drop or change to make `a` into `b`, case ignored.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the distance table is enough. Before each turn of the outer loop, row[j] is the
    // distance from the first i - 1 letters of `a` to the first j of `b`; at the start that is j
    // letters to add.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // `above` is saved before row[j] is overwritten, because it is the diagonal of the
            // next column. From "ab" to "b" the row goes from 0 1 to 1 1 and then 2 1, so the
            // distance is 1.
            const std::size_t above = row[j];
            const std::size_t change = diagonal + (lowered(a[i - 1]) != lowered(b[j - 1]));
            row[j] = std::min({above + 1, row[j - 1] + 1, change});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string nearestText(std::string_view name, const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& near : nearestNames(name, names))
        text += (text.empty() ? "" : ", ") + near;
    return text.empty() ? "the field list is empty" : "the nearest: " + text;
}

// Shared by findField and sharedNameProblem, so that a shared name is reported in the same words
// by both.
std::string sharedNameMessage(const std::string& name, const std::string& where) {
    return "korvanex: more than one field is named '" + name + "' (" + where +
           "); --names gives the fields names of their own\n";
}

// The position of the one field named `name`, or the message that says why
// there is none.
bool findField(const std::vector<std::string>& names, const std::string& name,
               const std::string& where, std::size_t& index, std::string& message) {
    // The match is exact, while the nearest names ignore case: "amount" does not find AMOUNT, but
    // the message then offers AMOUNT first, at distance 0.
    const auto first = std::find(names.begin(), names.end(), name);
    if (first == names.end()) {
        message = "korvanex: no field named '" + name + "' in " + where + "; " +
                  nearestText(name, names) + "\n";
        return false;
    }
    // A second field of that name makes the choice ambiguous, so it is refused rather than settled
    // in favour of the first.
    if (std::find(first + 1, names.end(), name) != names.end()) {
        message = sharedNameMessage(name, where);
        return false;
    }
    index = static_cast<std::size_t>(first - names.begin());
    return true;
}

// The next character of UTF-8 `text` from `at`, `at` moved past it; false
// for bytes that are no well-formed UTF-8.
bool nextCharacter(std::string_view text, std::size_t& at, uint32_t& character) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length. 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could
    // only begin an overlong form, and 0xF5 and above would pass 0x10FFFF, so these give 0.
    const std::size_t size = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
    if (size == 0 || at + size > text.size()) return false;
    // The shift leaves the lead byte's own payload bits: mask 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is 0xE9.
    character = size == 1 ? lead : lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return false;
        character = character << 6 | (next & 0x3F);
    }
    // Indexed by size: a character below the smallest that needs so many bytes is an overlong
    // form. E0 80 80 decodes to 0, below 0x800, and is refused. Surrogates and values past
    // 0x10FFFF are refused with it.
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (character < smallest[size] || character > 0x10FFFF ||
        (character >= 0xD800 && character < 0xE000))
        return false;
    // `at` moves only on success, so after a failure it still marks the start of the bad
    // character.
    at += size;
    return true;
}

// A --where value written in UTF-8 (--utf8) as the bytes a text field holds
// once read: each character the byte that stands for it, the code page's
// (`characters`, null for Latin-1, where each byte is its own character).
// Gives "" or what refuses it.
std::string fieldBytesOf(const std::string& value, const uint32_t* characters, std::string& bytes) {
    bytes.clear();
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t from = at;
        uint32_t character = 0;
        if (!nextCharacter(value, at, character)) return "it is not UTF-8 text";
        std::size_t byte = 0;
        // The table maps bytes to characters, so it is searched backwards; if two bytes stood for
        // one character, the lower byte would be taken. With no table, byte and character are
        // equal, and a character above 255 finds none.
        while (byte < 256 && (characters ? characters[byte] : byte) != character)
            ++byte;
        if (byte == 256)
            return "'" + value.substr(from, at - from) + "' is no character of " +
                   (characters ? "the code page" : "Latin-1") + ", which the field holds";
        bytes += static_cast<char>(byte);
    }
    return "";
}

} // namespace

bool parseWhere(std::string_view text, WhereOption& where) {
    where.written.assign(text);
    text = trimBlanks(text);
    std::size_t at = 0;
    // The name also ends at an operator, so "AMT>=5" needs no blanks: the name is AMT and the rest
    // is ">=5".
    while (at < text.size() && !isBlank(text[at]) && text[at] != '=' && text[at] != '<' &&
           text[at] != '>')
        ++at;
    // Empty text, or text that begins with an operator, has no name. `where` may already be partly
    // filled when this returns false, so its content counts only after true.
    if (at == 0) return false;
    where.name.assign(text.substr(0, at));
    std::string_view rest = trimBlanks(text.substr(at));
    static constexpr struct {
        std::string_view text;
        CompareOp op;
    } operators[] = {
        // The two-character ones first: "<" begins "<=" and "<>".
        {"<=", CompareOp::lessEqual}, {">=", CompareOp::greaterEqual}, {"<>", CompareOp::notEqual},
        {"<", CompareOp::less},       {">", CompareOp::greater},       {"=", CompareOp::equal},
    };
    for (const auto& o : operators)
        if (rest.starts_with(o.text)) {
            // "==", "=>", "=<", "><" ... are mistyped operators, not an
            // operator and a value that begins with "=", "<" or ">" (that
            // value is written after a blank).
            const std::string_view after = rest.substr(o.text.size());
            // "A ==5" is refused because "=" is followed at once by "=". In "A = =5" a blank
            // follows the operator, so the value is "=5".
            if (!after.empty() && (after[0] == '=' || after[0] == '<' || after[0] == '>'))
                return false;
            where.condition.op = o.op;
            where.condition.value.assign(trimBlanks(rest.substr(o.text.size())));
            return true;
        }
    return false;
}

bool parseFieldNames(std::string_view text, std::vector<std::string>& names) {
    names.clear();
    for (;;) {
        // With no comma left, substr takes all the remaining text as the last name. A comma at the
        // end leaves empty text for the next turn, so "A," is refused just like "A,,B". Blanks are
        // not trimmed and stay part of the name.
        const std::size_t comma = text.find(',');
        const std::string_view name = text.substr(0, comma);
        if (name.empty()) return false;
        names.emplace_back(name);
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

std::vector<std::string> nearestNames(std::string_view name,
                                      const std::vector<std::string>& names) {
    std::vector<std::pair<std::size_t, std::size_t>> ranked; // distance, position
    for (std::size_t i = 0; i < names.size(); ++i)
        ranked.emplace_back(editDistance(name, names[i]), i);
    // Pairs compare by distance first and position second, which is what keeps ties in list order.
    std::stable_sort(ranked.begin(), ranked.end());
    std::vector<std::string> nearest;
    // A name already taken is skipped without using up one of the three places, so fields that
    // share a name are offered once.
    for (std::size_t i = 0; i < ranked.size() && nearest.size() < 3; ++i)
        if (std::find(nearest.begin(), nearest.end(), names[ranked[i].second]) == nearest.end())
            nearest.push_back(names[ranked[i].second]);
    return nearest;
}

bool isNumberType(char letter) {
    RawKind kind;
    const char lower = static_cast<char>(letter | 0x20);
    // `kind` is filled only because rawKindOf asks for it; here just its yes or no counts.
    return lower == 'n' || lower == 'f' || rawKindOf(letter, kind);
}

std::string sharedNameProblem(const FieldSpecList& fields, const RunSettings& settings) {
    if (!settings.names.empty()) return "";
    std::vector<std::string> names;
    for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get())
        names.push_back(fieldName(*spec, names.size() + 1));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Passes over a name unless this is its first occurrence and another follows, so each
        // shared name is judged once, in list order.
        if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), name) !=
                names.begin() + static_cast<std::ptrdiff_t>(i) ||
            std::find(names.begin() + static_cast<std::ptrdiff_t>(i) + 1, names.end(), name) ==
                names.end())
            continue; // named once, or met before
        std::string where;
        if (settings.fieldsGiven &&
            std::find(settings.fieldNames.begin(), settings.fieldNames.end(), name) !=
                settings.fieldNames.end())
            where = "--fields";
        // The first condition that uses the name is quoted, and only when --fields has not already
        // claimed it.
        for (const WhereOption& option : settings.whereOptions)
            if (where.empty() && option.name == name) where = "--where '" + option.written + "'";
        if (where.empty() && !settings.fieldsGiven)
            where = settings.jsonOutput        ? "--json"
                    : settings.headerLine      ? "--header"
                    : !settings.schema.empty() ? "--schema"
                                               : "";
        // A shared name that no option depends on is no problem; the loop goes on to the next one.
        if (!where.empty()) return sharedNameMessage(name, where);
    }
    return "";
}

std::string selectByName(FieldSpecList& fields, const RunSettings& settings) {
    if (!settings.fieldsGiven && settings.whereOptions.empty()) return "";
    std::vector<FieldSpec*> specs;
    std::vector<std::string> names;
    for (FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get()) {
        specs.push_back(spec);
        // specs already holds this field, so its size is the field's position counted from 1.
        names.push_back(fieldName(*spec, specs.size()));
    }

    // The fields output, in their order: the ones --fields names, or all.
    std::vector<std::size_t> kept;
    std::string message;
    if (settings.fieldsGiven) {
        for (const std::string& name : settings.fieldNames) {
            std::size_t index = 0;
            if (!findField(names, name, "--fields", index, message)) return message;
            // Besides being a likely slip, a repeat could not be served: each field is a single
            // object that relink moves into the new list once.
            if (std::find(kept.begin(), kept.end(), index) != kept.end())
                return "korvanex: field '" + name + "' is named twice in --fields\n";
            kept.push_back(index);
        }
    } else {
        for (std::size_t i = 0; i < specs.size(); ++i)
            kept.push_back(i);
    }

    // The conditions, and the fields they need that are not output.
    std::vector<std::vector<FieldCondition>> conditions(specs.size());
    std::vector<std::size_t> hidden;
    for (const WhereOption& where : settings.whereOptions) {
        std::size_t index = 0;
        if (!findField(names, where.name, "--where '" + where.written + "'", index, message))
            return message;
        const FieldSpec& spec = *specs[index];
        // The parsed number is only a test of the value and is then dropped; the condition keeps
        // the text. A field with an empty type counts as text and skips the test.
        ExactDecimal number;
        if (!spec.type.empty() && isNumberType(spec.type[0]) &&
            !parseExactDecimal(where.condition.value, number))
            return "korvanex: invalid value '" + where.written + "' for --where: " + where.name +
                   " is a number, so the value must be a decimal number such as -12.50\n";
        FieldCondition condition = where.condition;
        if (settings.utf8Output && (spec.type.empty() || !isNumberType(spec.type[0]))) {
            // The output shows the text in UTF-8, and so it is written here.
            const uint32_t* characters =
                settings.ebcdicInput && settings.codePage ? settings.codePage->character : nullptr;
            // fieldBytesOf clears its output before it reads, so the source has to be the option's
            // own value and not the copy in `condition`.
            if (std::string problem =
                    fieldBytesOf(where.condition.value, characters, condition.value);
                !problem.empty())
                return "korvanex: invalid value '" + where.written +
                       "' for --where: with --utf8 the value is the text as the output shows it, "
                       "and " +
                       problem + "\n";
        }
        conditions[index].push_back(std::move(condition));
        // A field needed by several conditions is hidden once, and one that is output is not
        // hidden at all. The two lists therefore share no index.
        if (std::find(kept.begin(), kept.end(), index) == kept.end() &&
            std::find(hidden.begin(), hidden.end(), index) == hidden.end())
            hidden.push_back(index);
    }

    // Nothing is refused: the list is rebuilt from its own fields, the ones
    // output first, then the hidden ones; the rest are dropped.
    std::vector<std::unique_ptr<FieldSpec>> owned;
    // `next` is taken out before the field is moved, which leaves each owned field with an empty
    // next and keeps its original index.
    for (std::unique_ptr<FieldSpec> spec = std::move(fields.head); spec;) {
        std::unique_ptr<FieldSpec> next = std::move(spec->next);
        owned.push_back(std::move(spec));
        spec = std::move(next);
    }
    fields.tail = nullptr;
    std::unique_ptr<FieldSpec>* link = &fields.head;
    auto relink = [&](std::size_t index, bool isHidden) {
        std::unique_ptr<FieldSpec>& spec = owned[index];
        // The name comes from the old position. With --fields=F3,F1 on unnamed fields, the third
        // field moves to first place and would otherwise be called F1.
        if (settings.fieldsGiven) spec->name = names[index];
        spec->hidden = isHidden;
        for (FieldCondition& condition : conditions[index])
            spec->where.push_back(std::move(condition));
        // The tail is taken before the move below, which leaves `spec` empty.
        fields.tail = spec.get();
        *link = std::move(spec);
        // The next pointer of the field just linked is empty, so the list is properly ended after
        // each step.
        link = &(*link)->next;
    };
    for (std::size_t index : kept)
        relink(index, false);
    // Hidden fields must come after those output: the walks that write names and schemas stop at
    // the first hidden one. Fields in neither list are destroyed with `owned` on return.
    for (std::size_t index : hidden)
        relink(index, true);
    return "";
}
