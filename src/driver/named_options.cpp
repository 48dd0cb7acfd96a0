/*
 * Handles the options that name the output's fields and table, in three stages. The take functions
 * check each value alone during parsing. checkNamedOptions runs after parsing, when conflicts
 * between options can be seen in whatever order they came. applyFieldNames comes last, since it
 * needs the loaded field list to compare counts.
 */
#include "driver/named_options.h"

#include "console/console.h"

#include <cstring>
#include <set>

OptionAction takeNames(const char* value, RunSettings& settings) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    const char* from = value;
    for (;;) {
        const char* comma = std::strchr(from, ',');
        std::string name(from, comma ? static_cast<std::size_t>(comma - from) : std::strlen(from));
        // insert gives false for a name already seen. Case counts, so ID and id are two names,
        // while "ID," fails on the empty name after the comma.
        if (name.empty() || !seen.insert(name).second)
            return refuseOptionValue("names", value,
                                     "one name a field, in output order, such as ID,NAME,AMOUNT "
                                     "(none empty, none repeated)");
        names.push_back(std::move(name));
        if (!comma) break;
        from = comma + 1;
    }
    settings.names = std::move(names);
    return OptionAction::run;
}

OptionAction takeSchema(const char* value, RunSettings& settings) {
    if (std::strcmp(value, "postgresql") != 0 && std::strcmp(value, "sqlite") != 0 &&
        std::strcmp(value, "json") != 0)
        return refuseOptionValue("schema", value, "postgresql, sqlite or json");
    settings.schema = value;
    return OptionAction::run;
}

OptionAction takeTable(const char* value, RunSettings& settings) {
    if (*value == '\0') return refuseOptionValue("table", value, "the name of a table");
    settings.tableName = value;
    return OptionAction::run;
}

bool checkNamedOptions(RunSettings& settings) {
    if (settings.jsonOutput && settings.delimitedOutput) {
        errorWrite("korvanex: --json writes its own form: -d, --csv and --delimiter can not be "
                   "given with it\n");
        return false;
    }
    // Delimited output with --json was refused above, so --header with --json ends here too.
    if (settings.headerLine && !settings.delimitedOutput) {
        errorWrite("korvanex: --header needs delimited output (-d, --csv or --delimiter)\n");
        return false;
    }
    if (settings.jsonOutput) {
        // Both flags are computed afresh from outputLines, which overrides what -A, -b, -B, -e or
        // -E left in them. With 1 (crlf) they become 1 and 0, with 2 (lf) 1 and 1, and with 3
        // (none) crlfOutput is 0.
        settings.crlfOutput = settings.outputLines != 3;
        settings.lfOutput = settings.outputLines != 1;
    }
    return true;
}

std::string applyFieldNames(const RunSettings& settings, FieldSpecList& fields) {
    if (settings.names.empty()) return "";
    std::size_t count = 0;
    // Counting comes before any assignment, so a mismatch leaves every field's name unchanged and
    // the second loop can not run past the end of names.
    for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get())
        ++count;
    if (count != settings.names.size())
        return "korvanex: --names gives " + std::to_string(settings.names.size()) + " name" +
               (settings.names.size() == 1 ? "" : "s") + " for " + std::to_string(count) +
               " field" + (count == 1 ? "" : "s") + "\n";
    std::size_t i = 0;
    for (FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get())
        spec->name = settings.names[i++];
    return "";
}
