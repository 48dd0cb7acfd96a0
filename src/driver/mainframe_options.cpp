/*
 * Each handler checks one option's value and stores it at once, so a repeated option overrides the
 * earlier one and a refused value leaves the settings unchanged.
 */
#include "driver/mainframe_options.h"

#include "mainframe/codepage.h"

#include <cstring>
#include <new>

OptionAction takeCodePage(const char* value, RunSettings& settings) {
    // The table lives as long as the run, like the settings that point to it.
    auto* page = new (std::nothrow) CodePage;
    // Stands as the reason when the allocation fails, since loadCodePage is then not called.
    std::string error = "not enough memory";
    if (!page || !loadCodePage(value, *page, error)) {
        delete page;
        return refuseOptionValue("codepage", value, error.c_str());
    }
    delete settings.codePage; // a --codepage given before: the later one wins
    settings.codePage = page;
    return OptionAction::run;
}

OptionAction takeNulRecords(const char* value, RunSettings& settings) {
    // The match is exact: "END" is refused.
    if (std::strcmp(value, "end") == 0)
        settings.nulRecords = 0;
    else if (std::strcmp(value, "data") == 0)
        settings.nulRecords = 1;
    else
        return refuseOptionValue("nul-records", value, "end or data");
    return OptionAction::run;
}

OptionAction takeRecords(const char* value, RunSettings& settings) {
    // The number counts the levels of length words: 1 for records alone, 2 when blocks carry one
    // too.
    if (std::strcmp(value, "rdw") == 0)
        settings.descriptorWords = 1;
    else if (std::strcmp(value, "bdw") == 0)
        settings.descriptorWords = 2;
    else
        return refuseOptionValue("records", value, "rdw or bdw");
    return OptionAction::run;
}
