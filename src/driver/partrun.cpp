/*
 * Decides whether a run may be split with --part, and turns the chosen part into a byte range of
 * the input. The options are checked before the data files are opened; later, with the input open,
 * the source is positioned and limited to the part. Both steps print their own refusals, so the
 * caller only has to end the run.
 */
#include "driver/partrun.h"

#include "console/console.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

bool checkPartOptions(const RunSettings& settings) {
    // One part is the whole input, so --part=1/1 leaves the options below usable.
    if (!settings.partOn || settings.partCount == 1) return true;
    if (settings.recordLimitOn) {
        errorWrite("korvanex: -n can not be used with --part of more than one part\n");
        return false;
    }
    if (settings.skipHead > 0) {
        errorWrite("korvanex: --skip-head can not be used with --part of more than one part\n");
        return false;
    }
    // A part sees its own bytes alone, so it cannot tell how far its records are from the file's
    // last ones.
    if (settings.skipTail > 0) {
        errorWrite("korvanex: --skip-tail can not be used with --part of more than one part\n");
        return false;
    }
    // A descriptor word gives the length of what it heads, so a record's start in mid-file is
    // found only by walking there from the beginning.
    if (settings.descriptorWords) {
        errorWrite("korvanex: --records can not be used with --part of more than one part\n");
        return false;
    }
    if (settings.deleteInputOnExit) {
        errorWrite("korvanex: -k can not be used with --part of more than one part\n");
        return false;
    }
    return true;
}

PartStart startPartOfInput(const RunSettings& settings, const std::string& inputFileName,
                           bool standardInput, ByteSource& source,
                           std::optional<ByteRange>& range) {
    struct stat st;
    // A failed fstat counts as not regular, and st is then left unread.
    const bool regular = fstat(source.fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular || standardInput) {
        if (!settings.partOn) return PartStart::ok;
        if (standardInput)
            errorWrite("korvanex: --part can not be used with standard input as the input\n");
        else
            errorWrite("korvanex: --part needs a regular input file; INPUT FILE " + inputFileName +
                       " is not one\n");
        return PartStart::refused;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // --part=1/1 is the whole run, also of a compressed file.
    if (settings.partOn && source.decoder && settings.partCount == 1) {
        range = ByteRange{0, size};
        return PartStart::ok;
    }
    if (settings.partOn && source.decoder) {
        // A part is a byte range of the file, which in a compressed file
        // starts nowhere a decoder could.
        errorWrite("korvanex: --part needs an uncompressed input file; INPUT FILE " +
                   inputFileName + " is " + compressionName(source.decoder->kind) +
                   "-compressed\n");
        return PartStart::refused;
    }
    if (!settings.partOn) {
        // No limit is set and the position stays as it is; the range serves later steps such as
        // the summary.
        range = ByteRange{0, size};
        return PartStart::ok;
    }
    PartSpec part{settings.partIndex, settings.partCount};
    // Line records have no fixed length, so 0 is passed for them.
    const uint64_t recordLength =
        settings.crlfInput ? 0 : static_cast<uint64_t>(settings.recordLength);
    std::optional<ByteRange> bytes = partRange(source.fd, size, part, recordLength,
                                               settings.lfInput ? LineEnd::lf : LineEnd::crlf);
    // A failed seek joins the error path of a failed partRange.
    if (bytes && lseek(source.fd, static_cast<off_t>(bytes->start), SEEK_SET) < 0) bytes.reset();
    if (!bytes) {
        // Saved first, because printing may change errno.
        const int error = errno;
        consolePrint(" Failed to read INPUT FILE %s\n", inputFileName.c_str());
        errorStreamLine(error, "read");
        return PartStart::readError;
    }
    // The limit counts from the position just sought, not from the file's start: a range from 1000
    // to 1500 gives 500.
    source.limit = bytes->length();
    range = bytes;
    return PartStart::ok;
}
