/*
 * Checks the values of the copybook options and stores them in RunSettings for readRunCopybook to
 * turn into loader options. Each function compares or scans the whole value first and writes its
 * setting only once it passes, so a refused value changes nothing and ends in the message and
 * result of refuseOptionValue. No copybook is opened here, so names are checked for form only.
 */
#include "driver/copybook_options.h"

#include <cstring>
#include <string_view>

OptionAction takeCopybook(const char* value, RunSettings& settings) {
    if (*value == '\0') return refuseOptionValue("copybook", value, "the name of a copybook file");
    settings.copybookFile = value;
    return OptionAction::run;
}

OptionAction takeCopybookFormat(const char* value, RunSettings& settings) {
    if (std::strcmp(value, "fixed") == 0)
        settings.copybookFree = 0;
    else if (std::strcmp(value, "free") == 0)
        settings.copybookFree = 1;
    else
        return refuseOptionValue("copybook-format", value, "fixed or free");
    return OptionAction::run;
}

OptionAction takeCopybookRecord(const char* value, RunSettings& settings) {
    // The empty value needs its own test, since strpbrk finds nothing in it. A list such as A,B is
    // refused because one record is taken.
    if (*value == '\0' || std::strpbrk(value, " ,.") != nullptr)
        return refuseOptionValue("copybook-record", value, "the name of an 01 record");
    settings.copybookRecord = value;
    return OptionAction::run;
}

OptionAction takeRedefines(const char* value, RunSettings& settings) {
    std::vector<std::string> names;
    std::string_view rest(value);
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        // The empty test catches a leading, doubled or trailing comma: "A," leaves an empty rest
        // after A and is refused.
        if (name.empty() || name.find_first_of(" .") != std::string_view::npos)
            return refuseOptionValue("redefines", value,
                                     "the names of REDEFINES items, separated by commas");
        names.emplace_back(name);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // A repeated --redefines replaces the earlier list; it does not add to it.
    settings.copybookRedefines = std::move(names);
    return OptionAction::run;
}

OptionAction takeCopybookBinary(const char* value, RunSettings& settings) {
    if (std::strcmp(value, "big") == 0)
        settings.copybookBinary = 0;
    else if (std::strcmp(value, "little") == 0)
        settings.copybookBinary = 1;
    else if (std::strcmp(value, "comp5-little") == 0)
        settings.copybookBinary = 2;
    else
        return refuseOptionValue("copybook-binary", value, "big, little or comp5-little");
    return OptionAction::run;
}

OptionAction takeSample(const char* value, RunSettings& settings) {
    int64_t count = 0;
    bool valid = *value != '\0';
    for (const char* c = value; valid && *c; ++c) {
        // The bound is tested before multiplying, so count never overflows. For
        // 9223372036854775808 the last digit allows a count up to 922337203685477579, but
        // 922337203685477580 has been read, so the value is refused.
        valid = *c >= '0' && *c <= '9' && count <= (INT64_MAX - (*c - '0')) / 10;
        if (valid) count = count * 10 + (*c - '0');
    }
    if (!valid || count < 1)
        return refuseOptionValue("sample", value, "a count of records, 1 or more");
    settings.sampleCount = count;
    return OptionAction::run;
}
