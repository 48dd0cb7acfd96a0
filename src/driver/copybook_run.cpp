#include "driver/copybook_run.h"

#include "console/console.h"

bool readRunCopybook(const RunSettings& settings, Layout& layout) {
    CopybookOptions options;
    options.format = settings.copybookFree ? CopybookFormat::free : CopybookFormat::fixed;
    options.record = settings.copybookRecord;
    options.redefines = settings.copybookRedefines;
    options.binary = settings.copybookBinary == 1   ? BinaryOrder::little
                     : settings.copybookBinary == 2 ? BinaryOrder::comp5Little
                                                    : BinaryOrder::big;
    CopybookError error;
    if (loadCopybook(settings.copybookFile, options, layout, error)) return true;
    errorWrite("korvanex: " + copybookErrorText(error) + "\n");
    return false;
}

bool frameRecords(RunSettings& settings, int64_t copybookLength) {
    const bool lengthGiven = settings.crlfInput == 0; // -b -B -e -E
    if (copybookLength > 0 && !lengthGiven && !settings.descriptorWords &&
        !settings.inputLinesGiven) {
        settings.crlfInput = 0;
        settings.recordLength = copybookLength;
    }
    if (!settings.ebcdicGiven) return true;
    if (settings.crlfInput && !settings.descriptorWords) {
        errorWrite(settings.inputLinesGiven
                       ? "korvanex: --ebcdic reads records of a length, not lines "
                         "(--input-lines)\n"
                       : "korvanex: --ebcdic has no record length: give --copybook or "
                         "--records, or the length with -e or -E\n");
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
    bool lineEndSaid = false; // -b -B -e -E say the line end as well
    if (settings.descriptorWords)
        add(settings.descriptorWords == 1 ? "--records=rdw" : "--records=bdw");
    if (settings.descriptorWords && settings.ebcdicInput) {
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
