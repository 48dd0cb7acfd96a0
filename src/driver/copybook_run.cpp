/*
 * Connects a copybook to a run and writes the run back as command-line options. readRunCopybook
 * turns the settings into loader options, and frameRecords then settles record length and EBCDIC
 * input in those same settings. framingOptions reads the settled values, so it belongs after
 * frameRecords. For the field list, fieldsAsRead must take its snapshot before the selection
 * relinks the list, because selectionOptions matches kept fields to it by address.
 */
#include "driver/copybook_run.h"

#include "console/console.h"
#include "mainframe/fieldtypes.h"

#include <algorithm>
#include <string_view>

bool readRunCopybook(const RunSettings& settings, Layout& layout) {
    CopybookOptions options;
    options.format = settings.copybookFree ? CopybookFormat::free : CopybookFormat::fixed;
    options.record = settings.copybookRecord;
    options.redefines = settings.copybookRedefines;
    // The codes are those takeCopybookBinary stores: 1 little, 2 comp5-little, and otherwise big.
    options.binary = settings.copybookBinary == 1   ? BinaryOrder::little
                     : settings.copybookBinary == 2 ? BinaryOrder::comp5Little
                                                    : BinaryOrder::big;
    CopybookError error;
    if (loadCopybook(settings.copybookFile, options, layout, error)) return true;
    errorWrite("korvanex: " + copybookErrorText(error) + "\n");
    return false;
}

bool frameRecords(RunSettings& settings, int64_t copybookLength) {
    // Read before the assignment below clears crlfInput. A second call would therefore take the
    // copybook's length for one given by a letter option.
    const bool lengthGiven = settings.crlfInput == 0; // -b -B -e -E
    if (copybookLength > 0 && !lengthGiven && !settings.descriptorWords &&
        !settings.inputLinesGiven) {
        settings.crlfInput = 0;
        settings.recordLength = copybookLength;
    }
    if (!settings.ebcdicGiven) return true;
    // If crlfInput is still set here, neither a letter option nor a copybook has supplied a
    // length. Descriptor words pass because each record then carries its own.
    if (settings.crlfInput && !settings.descriptorWords) {
        errorWrite(settings.inputLinesGiven
                       ? "korvanex: --ebcdic reads records of a length, not lines "
                         "(--input-lines)\n"
                       : "korvanex: --ebcdic has no record length: give --copybook or "
                         "--records, or the length with -b, -B, -e or -E\n");
        return false;
    }
    settings.ebcdicInput = 1;
    return true;
}

std::string framingOptions(const RunSettings& settings) {
    std::string text;
    auto add = [&text](const std::string& option) {
        if (!text.empty()) text += ' ';
        text += option;
    };
    // The order of the parts matters when the text is parsed again: -B and -E clear lfOutput, so
    // --output-lines=lf has to come after them. Fixed 80-byte input with LF output gives "-B80
    // --output-lines=lf".
    bool lineEndSaid = false; // -b -B -e -E say the line end as well
    if (settings.descriptorWords)
        add(settings.descriptorWords == 1 ? "--records=rdw" : "--records=bdw");
    if (settings.descriptorWords && settings.ebcdicInput) {
        // With descriptor words the length goes unused, but the letter still requires one of at
        // least 1, so 1 is written.
        add(settings.crlfOutput ? "-E1" : "-e1");
        lineEndSaid = true;
    } else if (!settings.descriptorWords && !settings.crlfInput) {
        const char letter = settings.ebcdicInput ? (settings.crlfOutput ? 'E' : 'e')
                                                 : (settings.crlfOutput ? 'B' : 'b');
        add(std::string("-") + letter + std::to_string(settings.recordLength));
        lineEndSaid = true;
    } else if (!settings.descriptorWords && settings.lfInput) {
        add("--input-lines=lf");
    }
    if (settings.crlfOutput && settings.lfOutput)
        add("--output-lines=lf");
    else if (!settings.crlfOutput && !lineEndSaid)
        add("--output-lines=none");
    return text;
}

namespace {

// `word` as one word of a POSIX shell's command line.
std::string shellWord(const std::string& word) {
    // An empty word is not plain: unquoted, it would vanish from the command line.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_=.,/:+%@").find(c) != std::string_view::npos;
    });
    if (plain) return word;
    std::string quoted = "'";
    // A single quote can not stand inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

FieldsAsRead fieldsAsRead(const FieldSpecList& fields) {
    FieldsAsRead before;
    for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get()) {
        // The size before the push, plus 1, is the field's position counted from 1. Both vectors
        // grow together, so one index serves for name and address.
        before.names.push_back(fieldName(*spec, before.names.size() + 1));
        before.addresses.push_back(reinterpret_cast<std::uintptr_t>(spec));
    }
    return before;
}

// Gives the size of the list when the address is not in it, so a caller must pass a kept field
// before using the result as an index.
std::size_t indexAsRead(const FieldsAsRead& before, const FieldSpec* spec) {
    return static_cast<std::size_t>(std::find(before.addresses.begin(), before.addresses.end(),
                                              reinterpret_cast<std::uintptr_t>(spec)) -
                                    before.addresses.begin());
}

std::string selectionOptions(const RunSettings& settings, const FieldsAsRead& before,
                             const FieldSpecList& selected, bool rawBefore) {
    std::vector<std::uintptr_t> after;
    std::size_t output = 0;
    for (const FieldSpec* spec = selected.head.get(); spec; spec = spec->next.get()) {
        after.push_back(reinterpret_cast<std::uintptr_t>(spec));
        if (!spec->hidden) ++output;
    }
    std::vector<std::string> options;
    // Hidden fields must stand after the output ones for F1 to Fk to name the right fields. Two
    // output fields and one hidden give --fields=F1,F2.
    if (output < after.size()) {
        std::string fields = "--fields=";
        for (std::size_t i = 1; i <= output; ++i)
            fields += (i > 1 ? ",F" : "F") + std::to_string(i);
        options.push_back(fields);
    }
    // Each --where names a field of the list as read; in the new lines the
    // same field goes by its position there.
    for (const WhereOption& where : settings.whereOptions) {
        const std::size_t index = static_cast<std::size_t>(
            std::find(before.names.begin(), before.names.end(), where.name) - before.names.begin());
        if (index == before.names.size()) continue; // refused before this is asked
        // Found by address, as the selection may have reordered the fields. If AMOUNT was third as
        // read but is now first, "AMOUNT > 100" becomes "F1 > 100".
        const std::size_t position =
            static_cast<std::size_t>(
                std::find(after.begin(), after.end(), before.addresses[index]) - after.begin()) +
            1;
        std::string text = where.written;
        // The first occurrence is the field name, which leads the condition; the same text later
        // in the value stays as it is.
        const std::size_t at = text.find(where.name);
        text.replace(at, where.name.size(), "F" + std::to_string(position));
        options.push_back("--where=" + shellWord(text));
    }
    // A negative setting means the option was not given, so the field types as read decide. If
    // --fields dropped the only raw field, the old default is data and that of the new lines is
    // end, so --nul-records=data is written.
    const int nulRecords =
        settings.nulRecords >= 0 ? settings.nulRecords : (rawBefore || settings.descriptorWords);
    const int linesDefault = usesRawTypes(selected) || settings.descriptorWords;
    if (nulRecords != linesDefault)
        options.push_back(nulRecords ? "--nul-records=data" : "--nul-records=end");
    std::string text;
    for (const std::string& option : options)
        text += (text.empty() ? "" : " ") + option;
    return text;
}
