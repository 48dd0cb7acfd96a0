/*
 * Turns the faults met while setting up, reading and writing into message texts and exit codes. A
 * text function builds a pair of strings, one for the screen and one for the error stream, and a
 * report function prints the parts that are not empty and returns the code for the run to end
 * with. Setup faults and engine faults have separate paths, but a failed output write borrows the
 * setup wording. No state is kept between calls, so error numbers must be saved by the caller and
 * passed in.
 */
#include "driver/report.h"

#include "common/settings.h"
#include "console/console.h"
#include "records/reader.h"

#include <cerrno>
#include <cstring>

namespace {

// The names are spliced into messages before the word FILE. The switch has no default, so a
// compiler can warn when a new role is left out.
const char* roleName(FileRole role) {
    switch (role) {
    case FileRole::control:
        return "CONTROL";
    case FileRole::input:
        return "INPUT";
    case FileRole::output:
        return "OUTPUT";
    case FileRole::reject:
        return "REJECT";
    case FileRole::summary:
        return "SUMMARY";
    }
    return "";
}

// "Unable to <action> file : <the system's text>", as the error stream
// gives a system error.
std::string systemLine(int error, const char* action) {
    // Takes the saved error number, not errno, which calls made since the failure may have
    // changed.
    return std::string("Unable to ") + action + " file : " + std::strerror(error) + "\n";
}

// The three forms of a refused field line: a one-line message with the
// number at its end, and the two two-line forms that name the line first.
std::string lineEnd(const char* text, int64_t line) {
    return std::string("CONTROL FILE ERROR : ") + text + " # " + std::to_string(line) + "\n";
}

// Unlike lineFirst, this form has no space before the colon and none at the end of its first line,
// so the two cannot be merged without changing the output.
std::string startFirst(int64_t line, const char* detail) {
    return "CONTROL FILE ERROR: Line # " + std::to_string(line) + "\n" + detail;
}

std::string lineFirst(int64_t line, const std::string& detail) {
    return "CONTROL FILE ERROR : Line # " + std::to_string(line) + " \n" + detail;
}

// The line starts with a space: an input named data.in that fails to open gives " Failed to open
// INPUT FILE data.in".
std::string fileLine(const char* action, const SetupError& e) {
    return std::string(" Failed to ") + action + " " + roleName(e.role) + " FILE " + e.file + "\n";
}

// A refused line of the control file: the screen's text.
std::string controlLineText(const SetupError& e) {
    switch (e.fault) {
    case SetupFault::missingComma:
        return lineEnd("Missing \",\" in line", e.line);
    case SetupFault::badType:
        return lineEnd("Invalid field type in line", e.line);
    case SetupFault::badMask:
        return lineEnd("Invaild Mask field in Line", e.line);
    case SetupFault::badData:
        return lineEnd("Invaild Data field in line", e.line);
    case SetupFault::startNotNumeric:
        return startFirst(e.line, "Non-numeric character in field Starting Byte\n");
    case SetupFault::startRange:
        return lineFirst(e.line, "Field Starting Byte out of range (1 to 2147483647)\n");
    case SetupFault::sizeNotNumeric:
        return lineFirst(e.line, "Non-numeric character in field size\n");
    case SetupFault::sizeRange:
        return lineFirst(e.line, "Field size out of range (0 to 2147483647)\n");
    case SetupFault::endRange:
        return lineFirst(e.line, "Field ends beyond byte 2147483647\n");
    // The second line is whatever text the fault carries; lineFirst adds no newline after it.
    case SetupFault::rawCheck:
        return lineFirst(e.line, e.detail);
    case SetupFault::missingName:
        return lineEnd("Missing file name in line", e.line);
    case SetupFault::copybookFields:
        return "CONTROL FILE ERROR : Line # " + std::to_string(e.line) +
               ": the field list comes from the copybook\n";
    // Gives an empty text, so a fault that setupErrorText sends here without a case above would
    // print nothing.
    default:
        return {};
    }
}

} // namespace

ErrorText setupErrorText(const SetupError& e) {
    switch (e.fault) {
    case SetupFault::none:
    case SetupFault::brokenOff:
        return {};
    // A file that could not be emptied is reported in the same words as one that could not be
    // opened.
    case SetupFault::openFailed:
    case SetupFault::emptyFailed:
        return {fileLine("open", e), systemLine(e.error, "open")};
    case SetupFault::readFailed:
        // A damaged compressed stream has a reason of its own.
        if (!e.detail.empty())
            return {fileLine("read", e), "Unable to read file : " + e.detail + "\n"};
        return {fileLine("read", e), systemLine(e.error, "read")};
    case SetupFault::writeFailed:
        return {fileLine("write", e), systemLine(e.error, "write")};
    // The system line is fixed to ENOMEM, whatever error number the fault carries. Every role but
    // control is worded as "Input".
    case SetupFault::recordMemory:
        return {std::string("Not enough memory to allocate ") +
                    (e.role == FileRole::control ? "CONTROL" : "Input") + " Rec\n",
                systemLine(ENOMEM, "open")};
    case SetupFault::fieldMemory:
        return {"      Error out of Memory", {}};
    case SetupFault::fullPath:
        return {"Unable to obtain full path of " + e.file + "\n", {}};
    case SetupFault::sameName:
        return {"Input file and Output file can not have the same name.\n", {}};
    case SetupFault::rejectClash:
        return {"korvanex: the reject file can not be the control, input or output file\n", {}};
    case SetupFault::controlIsOutput:
        return {"Control file and Output file can not be the same file.\n", {}};
    case SetupFault::copybookIsOutput:
        return {"Copybook and Output file can not be the same file.\n", {}};
    // The two summary clashes and the held lock leave the screen text empty and speak on the error
    // stream alone.
    case SetupFault::summaryIsReject:
        return {{}, "korvanex: the summary file can not be the reject file\n"};
    case SetupFault::summaryIsData:
        return {{}, "korvanex: the summary file can not be the control, input or output file\n"};
    case SetupFault::lockHeld:
        return {{},
                std::string("korvanex: ") + roleName(e.role) + " FILE " + e.file +
                    " is being written by another run\n"};
    case SetupFault::inputChanged:
        return {"INPUT FILE " + e.file + " changed while it was read\n", {}};
    // These cases must match the ones in controlLineText, which holds their wording. They are
    // listed instead of left to a default, so that a compiler can point out a new fault that has
    // no text.
    case SetupFault::missingComma:
    case SetupFault::badType:
    case SetupFault::badMask:
    case SetupFault::badData:
    case SetupFault::startNotNumeric:
    case SetupFault::startRange:
    case SetupFault::sizeNotNumeric:
    case SetupFault::sizeRange:
    case SetupFault::endRange:
    case SetupFault::rawCheck:
    case SetupFault::missingName:
    case SetupFault::copybookFields:
        return {controlLineText(e), {}};
    }
    return {};
}

// A full path that could not be obtained has a message but still maps to exitCompleted. A fault
// added later ends with exitError unless it gets a case here.
int setupExitCode(const SetupError& e) {
    switch (e.fault) {
    case SetupFault::none:
    case SetupFault::fullPath:
        return exitCompleted;
    case SetupFault::brokenOff:
        return exitBreak;
    case SetupFault::recordMemory:
    case SetupFault::fieldMemory:
        return exitNoMemory;
    default:
        return exitError;
    }
}

// The screen text goes out before the error stream's. For none and brokenOff both are empty, so
// nothing is printed and only the code comes back.
int reportSetupError(const SetupError& e) {
    const ErrorText text = setupErrorText(e);
    if (!text.screen.empty()) consoleWrite(text.screen);
    if (!text.error.empty()) errorWrite(text.error);
    return setupExitCode(e);
}

// A read that failed without a system error is stored as EIO, so the text never describes error 0
// as the cause.
SetupError inputReadFailure(const std::string& inputName, int error, const Decompressor* decoder) {
    SetupError failed =
        fileError(SetupFault::readFailed, FileRole::input, inputName, error != 0 ? error : EIO);
    // The decoder's reason is used only when the system reported no error; otherwise the detail
    // stays empty and setupErrorText falls back to the error number.
    if (error == 0 && decoder && !decoder->reason.empty())
        failed.detail = std::string(compressionName(decoder->kind)) + " data: " + decoder->reason;
    return failed;
}

void reportWarnings(const std::vector<SetupError>& warnings) {
    // The returned exit code is dropped on purpose: a warning does not end the run.
    for (const SetupError& warning : warnings)
        reportSetupError(warning);
}

// An impossible descriptor word: where it is and what is wrong with it.
std::string badDescriptorText(const std::string& inputName, const FramingFault& fault) {
    const std::string length = std::to_string(fault.length);
    std::string reason;
    switch (fault.kind) {
    case DescriptorFault::reservedBytes:
        reason = "its bytes 3 and 4 are not zero";
        break;
    // The length counts the 4 bytes of the descriptor word itself, so 4 would be an empty record
    // and 3 is impossible.
    case DescriptorFault::shortLength:
        reason = "length " + length + " is less than 4";
        break;
    // Here the word itself is whole but its length reaches too far; in the cutByBlock case the
    // block ends before the word's own bytes do.
    case DescriptorFault::beyondBlock:
        reason = "length " + length + " runs past the end of its block";
        break;
    case DescriptorFault::beyondFile:
        reason = "length " + length + " runs past the end of the file";
        break;
    case DescriptorFault::cutByBlock:
        reason = "its block ends inside it";
        break;
    case DescriptorFault::cutByFile:
    case DescriptorFault::none:
        reason = "the file ends inside it";
        break;
    }
    return "korvanex: INPUT FILE " + inputName + ": impossible " +
           (fault.block ? "block" : "record") + " descriptor word at byte offset " +
           std::to_string(fault.offset) + ": " + reason + "\n";
}

// A write that failed before gives two empty strings, which keeps one failure from being printed
// twice.
ErrorText engineErrorText(const EngineError& e, const std::string& outputName) {
    switch (e.fault) {
    case EngineFault::noMemory:
        return {"Not enough memory to allocate OUTPUT Rec\n", systemLine(e.systemError, "open")};
    case EngineFault::writeFailed:
        // Going through setupErrorText gives a failed output write the same wording wherever it is
        // noticed.
        return setupErrorText(
            fileError(SetupFault::writeFailed, FileRole::output, outputName, e.systemError));
    case EngineFault::none:
    case EngineFault::failedBefore:
        break;
    }
    return {};
}

// Returns 0 when there is no fault, so callers can test the result directly and go on.
int reportEngineError(const EngineError& e, const std::string& outputName) {
    const ErrorText text = engineErrorText(e, outputName);
    if (!text.screen.empty()) consoleWrite(text.screen);
    if (!text.error.empty()) errorWrite(text.error);
    switch (e.fault) {
    case EngineFault::none:
        return 0;
    case EngineFault::noMemory:
        return exitNoMemory;
    case EngineFault::writeFailed:
    // An earlier write failure prints nothing here but still ends the run with exitError, so a
    // silent result is not a success.
    case EngineFault::failedBefore:
        break;
    }
    return exitError;
}
