/*
 * Builds the JSON line that tells how a run ended and looks after the file it goes to. A
 * SummaryFile carries the state between calls: an empty name means there is no summary, and a
 * descriptor of 0 or more means it is open. openSummary comes first, then the summaryIsFile
 * checks, which need the open descriptor, and at the end either writeSummary or dropSummary, both
 * of which reset the state.
 */
#include "driver/summary.h"

#include "console/console.h"
#include "sys/io.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* endingWord(RunEnding ending) {
    switch (ending) {
    case RunEnding::completed:
        return "completed";
    case RunEnding::limit:
        return "limit";
    case RunEnding::endMark:
        return "end-mark";
    case RunEnding::dataError:
        return "data-error";
    case RunEnding::breakPressed:
        return "break";
    case RunEnding::noMemory:
        return "no-memory";
    case RunEnding::readError:
        return "read-error";
    case RunEnding::writeError:
        return "write-error";
    case RunEnding::clock:
        return "clock";
    case RunEnding::usageError:
        return "usage-error";
    case RunEnding::controlError:
        return "control-error";
    case RunEnding::openError:
        return "open-error";
    case RunEnding::help:
        return "help";
    case RunEnding::inputChanged:
        return "input-changed";
    }
    return "unknown";
}

namespace {

// Only an empty optional becomes null; a known zero stays a number, so a range_start of 0 is
// written as 0.
template <typename T> nlohmann::ordered_json orNull(const std::optional<T>& value) {
    if (value) return *value;
    return nullptr;
}

// The error number is passed in because errno may have been changed by a later call, such as the
// close in writeSummary.
void reportFailure(const SummaryFile& file, const char* what, int error) {
    errorWrite(std::string(" Failed to ") + what + " SUMMARY FILE " + file.name + ": " +
               std::strerror(error) + "\n");
}

} // namespace

std::string summaryLine(const RunSummary& s) {
    // The ordered kind keeps keys in the order they are assigned; the plain json type would sort
    // them by name.
    nlohmann::ordered_json line;
    line["ending"] = endingWord(s.ending);
    line["exit_code"] = s.exitCode;
    line["input"] = s.counters.inputCount;
    line["output"] = s.counters.outputCount;
    line["bad"] = s.counters.badCount;
    line["elapsed_ms"] = orNull(s.elapsedMs);
    line["part"] = s.part;
    line["parts"] = s.parts;
    line["range_start"] = orNull(s.rangeStart);
    line["range_end"] = orNull(s.rangeEnd);
    line["skipped"] = s.counters.skippedCount;
    line["rejected"] = s.counters.rejectedCount;
    line["failed_record"] = orNull(s.failedRecord);
    line["failed_offset"] = orNull(s.failedOffset);
    line["failed_field"] = orNull(s.failedField);
    return line.dump() + "\n";
}

bool openSummary(SummaryFile& file) {
    // Makes a second call harmless, which writeSummary relies on when it calls this again.
    if (file.name.empty() || file.fd >= 0) return true;
    if (file.name == "-") {
        file.fd = STDERR_FILENO;
        return true;
    }
    file.fd = ::open(file.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (file.fd >= 0) return true;
    reportFailure(file, "open", errno);
    file.name.clear(); // said once; nothing is written later
    return false;
}

bool writeSummary(SummaryFile& file, const RunSummary& summary) {
    if (file.name.empty()) return true;
    if (!openSummary(file)) return false;
    const std::string line = summaryLine(summary);
    std::size_t done = 0;
    int error = 0;
    struct stat st;
    // Without emptying, a 180-byte line over an old one of 200 would leave 20 stale bytes behind
    // it. Only regular files are cut, since ftruncate fails on a pipe or a terminal.
    if (file.fd != STDERR_FILENO && fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ftruncate(file.fd, 0) != 0)
        error = errno;
    // Written whole also after a break: every ending has its summary.
    if (error == 0) error = writeFully(file.fd, line.data(), line.size(), done, AtBreak::carryOn);
    // The close stands before the test of error so that the descriptor is released after a failed
    // write too; the first error is the one kept.
    if (file.fd != STDERR_FILENO && ::close(file.fd) != 0 && error == 0) error = errno;
    file.fd = -1;
    if (error != 0) reportFailure(file, "write", error);
    file.name.clear(); // written once
    return error == 0;
}

namespace {

// Device and inode are compared, not names, so a link to the same file is found as well.
bool sameFile(const SummaryFile& file, const struct stat& other) {
    struct stat st;
    return file.fd >= 0 && file.fd != STDERR_FILENO && fstat(file.fd, &st) == 0 &&
           S_ISREG(st.st_mode) && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

} // namespace

bool summaryIsFile(const SummaryFile& file, int fd) {
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && sameFile(file, st);
}

bool summaryIsFile(const SummaryFile& file, const std::string& name) {
    struct stat st;
    return !name.empty() && stat(name.c_str(), &st) == 0 && sameFile(file, st);
}

void dropSummary(SummaryFile& file) {
    if (file.fd >= 0 && file.fd != STDERR_FILENO) ::close(file.fd);
    file.fd = -1;
    // Clearing the name matters as much as closing: with a name left, writeSummary would open the
    // file again.
    file.name.clear();
}
