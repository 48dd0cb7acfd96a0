#include "driver/run.h"

#include "common/banner.h"
#include "common/settings.h"
#include "console/console.h"
#include "control/datafiles.h"
#include "control/loader.h"
#include "driver/copybook_run.h"
#include "driver/named_options.h"
#include "driver/options.h"
#include "driver/partrun.h"
#include "driver/report.h"
#include "driver/sample.h"
#include "driver/screens.h"
#include "driver/summary.h"
#include "driver/threads.h"
#include "fields/engine.h"
#include "fields/engine_reference.h"
#include "mainframe/codepage.h"
#include "mainframe/fieldtypes.h"
#include "parts/parts.h"
#include "pipeline/pipeline.h"
#include "progress/progress.h"
#include "records/reader.h"
#include "schema/schema.h"
#include "select/by_name.h"
#include "sys/signals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef KORVANEX_CONTACT_NAME
#define KORVANEX_CONTACT_NAME "The KORVANEX project"
#endif
#ifndef KORVANEX_CONTACT_STREET
#define KORVANEX_CONTACT_STREET "Reports and questions: see the README that comes with the program"
#endif
#ifndef KORVANEX_CONTACT_CITY
#define KORVANEX_CONTACT_CITY "Manual page: man korvanex"
#endif
#ifndef KORVANEX_CONTACT_PHONE
#define KORVANEX_CONTACT_PHONE "No telephone support"
#endif

namespace {

// Everything a run holds: made by korvanexMain and handed to each step.
struct Job {
    // The table of --codepage, which the settings and every copy of them
    // point to: first, so that it goes last.
    std::unique_ptr<const CodePage> codePage;
    RunSettings settings;
    RunCounters counters;
    unsigned char savedTextAttribute = 0x07;
    int16_t runCompleted = 0;
    bool noNotice = false; // --help and --version end with their text alone
    std::string controlFileName;
    ControlFile control;
    Layout copybook; // --copybook: the layout read from it
    DataFiles files;
    ByteSource source;
    FieldEngine engine;
    bool engineStarted = false;
    bool rawFields = false; // a field of a raw type, before --fields leaves any out
    Pipeline pipeline;
    ProgressState progress;
    // For the summary: how and where the run ended (see runEnding).
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    SummaryFile summary;
    int exitCode = exitCompleted;
    std::optional<RunEnding> ending;           // set where the exit code alone does not tell
    RunEnding stage = RunEnding::usageError;   // the ending of an error before the record loop
    RunEnding inputEnd = RunEnding::completed; // why the record loop ended
    std::optional<ByteRange> range;            // the input's bytes the run covers
    // What went differently from what the user likely meant, one line each,
    // written on standard error once every screen is done (not with --quiet).
    std::vector<std::string> notes;
    // A data error that ended the run: where it is, for the summary.
    std::optional<uint64_t> failedRecord;
    std::optional<uint64_t> failedOffset;
    std::optional<int64_t> failedField;
    struct stat inputAtStart {};                 // the input as it was opened (a regular file)
    std::vector<std::pair<dev_t, ino_t>> locked; // the files locked for writing (lockWritten)
};

// How the run ended: told by the exit code, and by where the run was.
RunEnding runEnding(const Job& job) {
    if (job.ending) return *job.ending;
    switch (job.exitCode) {
    case exitCompleted:
        return job.runCompleted ? job.inputEnd : RunEnding::help;
    case exitNoMemory:
        return RunEnding::noMemory;
    case exitClock:
        return RunEnding::clock;
    }
    if (!job.engineStarted) return job.stage;
    if (job.engine.output.failed) return RunEnding::writeError;
    return RunEnding::dataError;
}

// The summary is written last, over what its file holds: never over a file
// of the run, open or named (an output the run never opened included).  A
// summary file that is one of them is dropped, with the message.
bool summaryClashes(Job& job) {
    SummaryFile& file = job.summary;
    const DataFiles& files = job.files;
    const bool reject =
        summaryIsFile(file, files.rejectFd) ||
        (!job.settings.rejectName.empty() && summaryIsFile(file, job.settings.rejectName));
    if (!reject && !summaryIsFile(file, files.inputFd) && !summaryIsFile(file, files.outputFd) &&
        !summaryIsFile(file, job.controlFileName) &&
        !summaryIsFile(file, job.control.inputFileName) &&
        !summaryIsFile(file, job.settings.copybookFile) &&
        (files.standardOutput || !summaryIsFile(file, job.control.outputFileName)))
        return false;
    dropSummary(file);
    reportSetupError(setupError(reject ? SetupFault::summaryIsReject : SetupFault::summaryIsData));
    return true;
}

// False when the summary was to be written and could not be.
bool writeRunSummary(Job& job) {
    if (summaryClashes(job)) return true;
    RunSummary summary;
    summary.ending = runEnding(job);
    summary.exitCode = job.exitCode;
    summary.counters = job.counters;
    if (summary.ending != RunEnding::clock)
        summary.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - job.started)
                                .count();
    summary.part = job.settings.partIndex;
    summary.parts = job.settings.partCount;
    if (job.range) {
        summary.rangeStart = job.range->start;
        summary.rangeEnd = job.range->end;
    } else if (job.files.inputFd >= 0) {
        // A pipe or a device: the bytes read from it.
        summary.rangeStart = 0;
        summary.rangeEnd = job.source.taken;
    }
    summary.failedRecord = job.failedRecord;
    summary.failedOffset = job.failedOffset;
    summary.failedField = job.failedField;
    return writeSummary(job.summary, summary);
}

// -k: the input's name is deleted only while it still leads to the regular
// file that was read.  A FIFO, a device, or a file that took the name during
// the run (a rename, a log rotation) is kept, and that is said in one line.
void deleteReadInput(const Job& job) {
    const DataFiles& files = job.files;
    const std::string& name = job.control.inputFileName;
    const char* keptBecause = nullptr;
    struct stat st;
    if (!files.inputRegular)
        keptBecause = "it is not a regular file";
    else if (stat(name.c_str(), &st) != 0)
        keptBecause = "the name leads to no file any more";
    else if (!S_ISREG(st.st_mode) || st.st_dev != files.inputDevice ||
             st.st_ino != files.inputInode)
        keptBecause = "the name now leads to another file";
    if (!keptBecause) {
        unlink(name.c_str()); // a failed deletion is not reported
        return;
    }
    std::string line = "Input file " + name + " not deleted: " + keptBecause + "\n";
    consoleWrite(line);
}

// The notes, after the last screen: never inside the progress frame.
void writeNotes(const Job& job) {
    if (job.settings.quiet) return;
    for (const std::string& note : job.notes)
        errorWrite(note + "\n");
}

// The notice that ends every run that has a screen, after the tones of -b.
void showContactNotice(const Job& job) {
    if (job.settings.beepOnExit) {
        static const int tones[3][2] = {{100, 100}, {50, 50}, {100, 100}};
        for (const auto& tone : tones) {
            toneOn(tone[0]);
            delayMs(tone[1]);
            toneOff();
        }
    }
    consoleWrite("\nQuestions or suggestions regarding KORVANEX should be directed\n");
    consoleWrite("to the author\n");
    consoleWrite(KORVANEX_CONTACT_NAME "\n");
    consoleWrite(KORVANEX_CONTACT_STREET "\n");
    consoleWrite(KORVANEX_CONTACT_CITY "\n\n");
    consoleWrite(KORVANEX_CONTACT_PHONE "\n\n");
}

// The clock failed (the message is printed): the run ends at once, with
// the output written so far kept, the summary written and the terminal put
// back as it was found, but without -k, the notice or the notes.
int finishAfterClockFailure(Job& job) {
    job.ending = RunEnding::clock;
    writeRunSummary(job);
    consoleRestore();
    return exitClock;
}

// The one way out of a run, whatever ended it (a completed run, an error, a
// break signal, the clock): the summary, -k, the
// contact notice, the terminal put back and the notes, in that order.
// Returns the exit code the process ends with.
int finishRun(Job& job, int code) {
    job.exitCode = code;
    if (code == exitClock) return finishAfterClockFailure(job);
    // A summary that cannot be written is a write error: the run is not
    // complete, -k keeps the input, and a run that would end with 0 ends
    // with 2.
    const bool summaryFailed = !writeRunSummary(job);
    if (summaryFailed) job.runCompleted = 0;

    // Standard input has no name to delete.
    if (job.settings.deleteInputOnExit && job.runCompleted && !job.files.standardInput) {
        if (job.files.inputFd >= 0) {
            close(job.files.inputFd);
            job.files.inputFd = -1;
        }
        deleteReadInput(job);
    }
    if (!job.noNotice && !job.settings.quiet) showContactNotice(job);
    setCursorShape(2);
    consoleRestore();
    writeNotes(job);
    return summaryFailed && code == exitCompleted ? exitError : code;
}

// What a step of the run gives back: nothing when the run goes on, or the
// exit code it ends with (finishRun then does the rest).
using Stop = std::optional<int>;

// The clock failed: the message, and the exit code that ends the run at
// once (see finishAfterClockFailure).
int clockFailure() {
    errorWrite("Abnormal program termination\r\n");
    return exitClock;
}

// A failed write ends the progress screen with the counts of what the
// files hold, and the message below the frame, not across it.  Returns 0,
// or exitClock after the clock failed.
int showCountsAfterWriteFailure(Job& job) {
    if (job.settings.showProgress && job.engineStarted &&
        showCountsAfterFailure(job.progress, job.counters, job.settings))
        return clockFailure();
    return 0;
}

// A write of the reject file failed: exit 2, and -k keeps the input.
int rejectWriteFailed(Job& job, int error) {
    job.ending = RunEnding::writeError;
    if (int code = showCountsAfterWriteFailure(job)) return code;
    return reportSetupError(
        fileError(SetupFault::writeFailed, FileRole::reject, job.settings.rejectName, error));
}

// fsync of a descriptor; a pipe, a terminal or a file system that cannot
// sync (EINVAL) has nothing to make durable.
int syncError(int fd) {
    if (fsync(fd) == 0 || errno == EINVAL) return 0;
    return errno;
}

// A written file's bytes and its name, on the disk: fsync of the file and
// of its folder (`named`: it has a name, not a standard stream).  Gives 0 or
// the error number.
int makeDurable(int fd, const std::string& name, bool named) {
    int error = syncError(fd);
    if (error == 0 && named) {
        const std::size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : name.substr(0, slash);
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
        } else {
            error = syncError(fd);
            close(fd);
        }
    }
    return error;
}

// The output file and the reject file on the disk, before -k deletes the
// input.  A failure is a write failure: exit 2, and -k keeps the input.
int makeOutputDurable(Job& job) {
    const std::string& name = job.control.outputFileName;
    if (int error = makeDurable(job.engine.output.fd, name, !job.files.standardOutput)) {
        job.ending = RunEnding::writeError;
        return reportSetupError(fileError(SetupFault::writeFailed, FileRole::output, name, error));
    }
    if (job.files.rejectFd < 0) return 0;
    if (int error = makeDurable(job.files.rejectFd, job.settings.rejectName, true))
        return rejectWriteFailed(job, error);
    return 0;
}

// Ctrl-Break (or SIGTERM or SIGHUP), once the signal has been seen: the run
// does not count as completed, so -k keeps the input.  Returns exitBreak, or
// exitClock when the clock failed while the screen was brought up to date.
int controlBreak(Job& job) {
    std::signal(SIGINT, SIG_IGN);
    job.runCompleted = 0;
    job.ending = RunEnding::breakPressed;
    // The screen shows the counts of the records that the output holds.
    if (job.settings.showProgress && drawPendingProgress(job.progress, job.counters, job.settings))
        return clockFailure();
    consoleWrite("Control-Break pressed.  Program aborting ...\n");
    setCursorShape(2);
    return exitBreak;
}

// A break signal that has come ends the run here.
Stop checkBreak(Job& job) {
    if (breakPending()) return controlBreak(job);
    return std::nullopt;
}

// A setup error: said, and the run ends with its exit code, or with the
// Control-Break when a break signal came meanwhile (brokenOff, Ctrl-C in a
// wait, says nothing of its own).
int setupFailed(Job& job, const SetupError& error) {
    const int code = reportSetupError(error);
    if (breakPending()) return controlBreak(job);
    return code;
}

int inputRecNoMemory() {
    return reportSetupError(fileError(SetupFault::recordMemory, FileRole::input, {}, ENOMEM));
}

// " Failed to read INPUT FILE", and why: the system's error, or the
// decompressor's reason for a damaged stream.
void reportReadFailure(const Job& job, int error) {
    reportSetupError(inputReadFailure(job.control.inputFileName, error, job.source.decoder.get()));
}

// Whether the input that was read, a regular file, changed while it was
// read: its size or modification time, through its descriptor, against
// what they were when it was opened, and (for a whole file read to its end)
// the bytes read against its size.  A name that leads to another file now
// is no change of the file that was read.
bool inputChanged(const Job& job) {
    const DataFiles& files = job.files;
    const struct stat& start = job.inputAtStart;
    struct stat now;
    if (!files.inputRegular || fstat(files.inputFd, &now) != 0) return false;
    if (now.st_size != start.st_size || now.st_mtim.tv_sec != start.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != start.st_mtim.tv_nsec)
        return true;
    // A file the system gives as of size 0 but with contents (/proc, /sys)
    // is read as it comes.
    if (files.standardInput || job.settings.partOn || job.inputEnd != RunEnding::completed ||
        start.st_size == 0)
        return false;
    const Decompressor* decoder = job.source.decoder.get();
    const uint64_t read = decoder ? decoder->compressedRead : job.source.taken;
    return read != static_cast<uint64_t>(start.st_size);
}

// Two runs that write one file would tear its records: each run holds an
// exclusive advisory lock (flock) on the regular files it writes, and a run
// that finds one held by another is refused before it touches anything.
// False, after "korvanex: KIND FILE name is being written by another run",
// when the lock is held.
// A file this run has locked already (the summary named like the output)
// is left to the checks that refuse such a run.
bool lockWritten(Job& job, int fd, FileRole kind, const std::string& name) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
    for (const auto& [device, inode] : job.locked)
        if (device == st.st_dev && inode == st.st_ino) return true;
    job.locked.emplace_back(st.st_dev, st.st_ino);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true; // a file system without locks
        reportSetupError(fileError(SetupFault::lockHeld, kind, name, EWOULDBLOCK));
        return false;
    }
    return true;
}

// A field's bytes for a message: printable ASCII as it is, every other
// byte (and the backslash and the double quote) as \xHH, or with `raw`
// (EBCDIC bytes) every byte; the first 64 bytes of a longer field, with its
// length.
std::string shownBytes(const unsigned char* bytes, std::size_t length, bool raw) {
    constexpr std::size_t shown = 64;
    std::string text = "\"";
    for (std::size_t i = 0; i < length && i < shown; ++i) {
        const unsigned char c = bytes[i];
        if (!raw && c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            text += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    text += '"';
    if (length > shown) text += " (the first 64 of " + std::to_string(length) + " bytes)";
    return text;
}

// The record that a data error ended the run at: where it is in the input,
// the field line whose check failed and the field's bytes, as a note and in
// the summary.
void noteDataError(Job& job, const FailedRecord& failed) {
    if (!failed.known) return;
    const uint64_t number = job.counters.inputCount + job.counters.skippedCount;
    job.failedRecord = number;
    job.failedOffset = failed.offset;
    std::string note = "korvanex: the data error is in record " + std::to_string(number) +
                       " at byte offset " + std::to_string(failed.offset) + " of the input";
    Record record;
    record.data = reinterpret_cast<const unsigned char*>(failed.bytes.c_str());
    record.length = failed.bytes.size();
    const std::size_t index = firstFailedField(job.engine.plan, job.engine.scratch, record);
    const FieldSpec* spec = job.control.fields.head.get();
    for (std::size_t i = 0; spec && i < index; ++i)
        spec = spec->next.get();
    if (spec && index < job.engine.plan.plans.size()) {
        const FieldPlan& plan = job.engine.plan.plans[index];
        // A field of a copybook has no line: it is named instead.
        if (spec->lineNumber > 0) job.failedField = spec->lineNumber;
        const std::size_t start = static_cast<std::size_t>(plan.start);
        const std::size_t from = std::min(start, record.length);
        std::size_t to =
            plan.length ? start + static_cast<std::size_t>(plan.length) : record.length;
        to = std::min(to, record.length);
        // A raw field of EBCDIC input is shown as the input's bytes: the
        // record in hand was translated.
        const MainframeTables& tables = job.engine.plan.tables;
        const bool raw = plan.raw.isRaw && tables.ebcdic;
        std::string bytes(failed.bytes, from, to - from);
        if (raw)
            for (char& c : bytes)
                c = static_cast<char>(tables.toRaw[static_cast<unsigned char>(c)]);
        note +=
            spec->lineNumber > 0
                ? ": field line # " + std::to_string(spec->lineNumber) + " (" + spec->line + ")"
                : ": field " + (spec->name.empty() ? "F" + std::to_string(index + 1) : spec->name);
        note += " holds " +
                shownBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), raw);
        if (isShortField(plan, record.length))
            note += ", and the record ends after " + std::to_string(record.length) + " bytes";
    }
    job.notes.push_back(note);
}

// The length of the input the run covers, where it is known (a regular
// file, or the part's range).
std::optional<uint64_t> inputEnd(const Job& job) {
    if (job.range) return job.range->end;
    struct stat st;
    if (!job.files.inputRegular || job.source.decoder || fstat(job.files.inputFd, &st) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

// CR LF lines read from a file of LF lines: one record, the rest of it in
// its bytes.  Looked for in the first 1 MiB of the input: read again from a
// file that the lanes read by offset, or as the source handed it out (a
// stream, a compressed input).
void noteLineEnds(Job& job) {
    const RunSettings& settings = job.settings;
    if (!settings.crlfInput || settings.lfInput || settings.descriptorWords) return;
    bool lf = job.source.lfSeen;
    bool crlf = job.source.crlfSeen;
    if (job.source.start >= 0) {
        std::string head(lineWatchBytes, '\0');
        const ssize_t got = pread(job.files.inputFd, head.data(), head.size(), job.source.start);
        if (got <= 0) return;
        head.resize(static_cast<std::size_t>(got));
        lf = head.find('\n') != std::string::npos;
        crlf = head.find("\r\n") != std::string::npos;
    }
    if (!lf || crlf) return;
    job.notes.push_back("korvanex: INPUT FILE " + job.control.inputFileName +
                        " has LF line ends and no CR LF: it was read as " +
                        std::to_string(job.counters.inputCount + job.counters.skippedCount) +
                        " CR LF record(s); --input-lines=lf reads its lines");
}

// A record that starts with NUL ended the input before its end.
void noteNulRecord(Job& job, const PipelineResult& result) {
    if (result.stop != InputStop::mark || !result.nulOffset) return;
    const std::optional<uint64_t> end = inputEnd(job);
    const uint64_t offset = *result.nulOffset;
    // The bytes after it, where the input's length is known; on a stream,
    // whether the stream went on is not known, and the note is given.
    if (end && *end <= result.nulNext) return;
    std::string note = "korvanex: INPUT FILE " + job.control.inputFileName + ": record " +
                       std::to_string(job.counters.inputCount + job.counters.skippedCount + 1) +
                       " at byte offset " + std::to_string(offset) +
                       " starts with NUL and ended the input; ";
    if (end)
        note += std::to_string(*end - offset) + " byte(s) were not read";
    else
        note += "the rest of the input was not read";
    note += "; --nul-records=data reads them";
    job.notes.push_back(note);
}

// The input ended: the run is complete unless a break came meanwhile or
// the input changed while it was read.
Stop inputEnded(Job& job, const PipelineResult& result) {
    if (Stop stop = checkBreak(job)) return stop; // the input ended, but the run was broken off
    noteNulRecord(job, result);
    job.inputEnd = result.stop == InputStop::limit  ? RunEnding::limit
                   : result.stop == InputStop::mark ? RunEnding::endMark
                                                    : RunEnding::completed;
    if (!inputChanged(job)) return std::nullopt;
    // Not a complete run: -k keeps the input.
    job.ending = RunEnding::inputChanged;
    return reportSetupError(
        fileError(SetupFault::inputChanged, FileRole::input, job.control.inputFileName, 0));
}

// What ended the record loop, said: nothing when the input ended, else the
// exit code the run ends with.
Stop reportPipelineEnd(Job& job, const PipelineResult& result) {
    switch (result.end) {
    case PipelineEnd::completed:
        return inputEnded(job, result);
    case PipelineEnd::recordFailed:
        noteDataError(job, result.failed);
        return reportRecordFailure(result.check, job.savedTextAttribute);
    case PipelineEnd::readFailed:
        // A read interrupted by Ctrl-C is not a failure.
        if (Stop stop = checkBreak(job)) return stop;
        // The run is not complete, and -k must keep the input.
        job.ending = RunEnding::readError;
        reportReadFailure(job, result.error);
        return exitError;
    case PipelineEnd::writeFailed:
        job.engine.output.failed = true;
        if (int code = showCountsAfterWriteFailure(job)) return code;
        return reportSetupError(fileError(SetupFault::writeFailed, FileRole::output,
                                          job.engine.output.name, result.error));
    case PipelineEnd::noMemory:
        return inputRecNoMemory();
    case PipelineEnd::controlBreak:
        return controlBreak(job);
    case PipelineEnd::clockFailed:
        return clockFailure();
    case PipelineEnd::rejectFailed:
        return rejectWriteFailed(job, result.error);
    case PipelineEnd::badFraming:
        job.ending = RunEnding::dataError;
        errorWrite(badDescriptorText(job.control.inputFileName, result.fault));
        return exitError;
    }
    return exitError;
}

// The record loop: the pipeline takes every record from the input to the
// output and gives back what ended it, which is reported here.
Stop runRecords(Job& job) {
    PipelineResult result = runPipeline(job.pipeline, job.source, job.engine, job.counters,
                                        job.settings.showProgress ? &job.progress : nullptr);
    if (result.end == PipelineEnd::completed || result.end == PipelineEnd::recordFailed)
        noteLineEnds(job);
    return reportPipelineEnd(job, result);
}

// --input and --output take the place of the control file's lines 1 and 2,
// which must still be there (the field lines begin at line 3 either way) and
// are then not opened.  "-" is standard input or standard output.
int takeCommandLineNames(const RunSettings& settings, ControlFile& control, DataFiles& files) {
    const struct {
        const std::string& given;
        std::string& name;
        bool& standard;
        int line;
    } names[] = {{settings.inputName, control.inputFileName, files.standardInput, 1},
                 {settings.outputName, control.outputFileName, files.standardOutput, 2}};
    for (const auto& n : names) {
        if (n.given.empty()) continue;
        if (n.name.empty()) {
            return reportSetupError(lineError(SetupFault::missingName, n.line));
        }
        if (n.given == "-")
            n.standard = true;
        else
            n.name = n.given;
    }
    return 0;
}

// A refusal that is one message on the error stream.
int refuse(const std::string& message) {
    errorWrite(message);
    return exitError;
}

// The fields --layout shows, with the title and the record's length: the
// copybook's, or those of the control file's field lines.
Stop takeLayoutFields(Job& job, const OptionScanner& scanner, int argc, char* argv[],
                      std::string& title, int64_t& length) {
    const RunSettings& settings = job.settings;
    FieldSpecList& fields = job.control.fields;
    if (!settings.copybookFile.empty()) {
        const std::string& record = job.copybook.recordName;
        title = (record.empty() ? std::string("Record") : "Record " + record) + " of " +
                settings.copybookFile;
        length = job.copybook.recordLength;
        fields = std::move(job.copybook.specs);
        return std::nullopt;
    }
    if (!controlFileNameGiven(scanner, argc, argv))
        return refuse("korvanex: --layout needs --copybook or a control file\n");
    if (!obtainControlFileName(scanner, argc, argv, job.controlFileName)) return controlBreak(job);
    const SetupError loaded = loadControlFile(job.controlFileName, job.control);
    reportWarnings(job.control.warnings);
    if (loaded) return reportSetupError(loaded);
    title = "Fields of " + job.controlFileName;
    // The record's length: the framing's, or as far as the fields reach.
    length = settings.recordLength;
    if (settings.crlfInput || settings.descriptorWords) {
        length = 0;
        for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get())
            length = std::max(length, spec->start + spec->length);
    }
    return std::nullopt;
}

// --layout: the fields of the copybook, or of the control file's field
// lines, the options that frame the records and the field lines; the data
// is not opened.
int showLayout(Job& job, const OptionScanner& scanner, int argc, char* argv[]) {
    const RunSettings& settings = job.settings;
    std::string title;
    int64_t length = 0;
    if (Stop stop = takeLayoutFields(job, scanner, argc, argv, title, length)) return *stop;
    FieldSpecList& fields = job.control.fields;
    // --names, --fields and --where as the run takes them, refused as it
    // refuses them; the rows and field lines are those of the fields left.
    if (std::string problem = applyFieldNames(settings, fields); !problem.empty())
        return refuse(problem);
    const bool rawBefore = usesRawTypes(fields);
    const FieldsAsRead before = fieldsAsRead(fields);
    if (const std::string refused = selectByName(fields, settings); !refused.empty())
        return refuse(refused);
    std::vector<LayoutField> rows;
    if (!settings.copybookFile.empty()) {
        // The selection relinks the fields themselves, so each is found in
        // the list as read by its address.
        for (const FieldSpec* spec = fields.head.get(); spec; spec = spec->next.get()) {
            LayoutField row = job.copybook.fields[indexAsRead(before, spec)];
            if (!spec->name.empty()) row.name = spec->name;
            row.hidden = spec->hidden;
            rows.push_back(std::move(row));
        }
    } else {
        rows = layoutRowsOf(fields);
    }
    std::string framing = framingOptions(settings);
    if (const std::string selection = selectionOptions(settings, before, fields, rawBefore);
        !selection.empty())
        framing += (framing.empty() ? "" : " ") + selection;
    if (framing.empty()) framing = "(none: CR LF lines)";
    const std::string text = layoutText(title, length, rows, framing);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    job.noNotice = true;
    return exitCompleted;
}

// --schema: the text on standard output, in place of the run; nothing of
// the data is opened.
int printSchema(Job& job) {
    const RunSettings& settings = job.settings;
    const std::string table = schemaTableName(settings, job.control.outputFileName);
    // A JSON Schema names no table: without one it has no title.
    if (table.empty() && settings.schema != "json")
        return refuse("korvanex: --schema needs --table=NAME: the output file gives no name\n");
    std::string text;
    if (std::string problem = schemaText(job.control.fields, settings, table, text);
        !problem.empty())
        return refuse(problem);
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0) {
        errorStreamLine(errno, "write");
        return exitError;
    }
    job.noNotice = true;
    return exitCompleted;
}

// --header: the names before the records, written at once; only part 1 of
// --part writes it, so that the parts' outputs join into the whole run's.
int writeHeader(Job& job) {
    const RunSettings& settings = job.settings;
    if (!settings.headerLine || (settings.partOn && settings.partIndex != 1)) return 0;
    const std::string line = headerLine(job.control.fields, settings);
    OutputFile& output = job.engine.output;
    return reportEngineError(writeOutput(output, line.data(), line.size()), output.name);
}

// The console, and the signals, before anything is shown.
void startConsole(Job& job, int argc, char* argv[]) {
    consoleStart();
    // Standard output carries the records alone: every screen, from the
    // first message an option can print, goes to standard error.
    if (optionsNameStandardOutput(argc, argv)) consoleUseErrorStream();
    job.savedTextAttribute = currentAttribute();
    setCursorShape(0);
    installBreakHandler();
    // A file-size limit (ulimit -f) is met like a full disk: the write that
    // passes it fails and is reported, instead of the signal ending the
    // process with the output cut short and nothing said.
    std::signal(SIGXFSZ, SIG_IGN);
}

// A screen of help in place of the run; a break in its key wait ends it.
int showPages(Job& job, bool shown, int exitCode) {
    return shown ? exitCode : controlBreak(job);
}

// The options: the run goes on, or they asked for a text in place of it
// (or were refused).
Stop readOptions(Job& job, OptionScanner& scanner, int argc, char* argv[]) {
    if (argc < 2) return showPages(job, showUsageScreen(), exitCompleted);
    RunSettings& settings = job.settings;
    const OptionAction action = parseOptions(scanner, argc, argv, settings);
    job.codePage.reset(settings.codePage);
    job.notes = scanner.notes;
    job.summary.name = settings.summaryFile;
    // Records written to a terminal would land on the progress frame: the
    // run then shows the summary at its end instead, as with -s.
    if (settings.outputName == "-" && isatty(STDOUT_FILENO)) settings.showProgress = 0;
    if (settings.quiet) settings.showProgress = 0;
    switch (action) {
    case OptionAction::run:
        return std::nullopt;
    case OptionAction::showHelp:
        return showPages(job, showHelpPages(), exitCompleted);
    case OptionAction::showHelpAfterError:
        return showPages(job, showHelpPages(), exitError);
    case OptionAction::showFieldTypes:
        return showPages(job, showFieldTypePages(), exitCompleted);
    case OptionAction::showPlainHelp:
    case OptionAction::showVersion:
        // The text asked for is the program's output: on standard output,
        // even where --output=- has moved the screen to standard error.
        std::fputs((action == OptionAction::showVersion ? versionLine() : plainHelpText()).c_str(),
                   stdout);
        std::fflush(stdout);
        job.noNotice = true;
        return exitCompleted;
    case OptionAction::fail:
        return exitError;
    }
    return exitError;
}

// The copybook, read before anything is opened or written, and the framing
// of the records.
Stop readCopybook(Job& job) {
    RunSettings& settings = job.settings;
    const bool copybookGiven = !settings.copybookFile.empty();
    if (copybookGiven) {
        job.stage = RunEnding::controlError; // the layout is the control file's part
        if (!readRunCopybook(settings, job.copybook)) return exitError;
        job.stage = RunEnding::usageError;
    }
    if (!frameRecords(settings, copybookGiven ? job.copybook.recordLength : 0)) return exitError;
    return std::nullopt;
}

// The options that go together, the copybook, --layout, and the summary
// file opened.
Stop checkOptions(Job& job, const OptionScanner& scanner, int argc, char* argv[]) {
    RunSettings& settings = job.settings;
    if (!checkPartOptions(settings) || !checkNamedOptions(settings)) return exitError;
    // --sample shows records from the first one the run reads; those that
    // --skip-tail or --part leave out are known only further on.
    if (settings.sampleCount > 0 && (settings.skipTail > 0 || settings.partOn))
        return refuse("korvanex: --sample can not be given with --skip-tail or --part (it shows "
                      "the records after --skip-head from the file's start)\n");
    if (Stop stop = readCopybook(job)) return stop;
    const bool copybookGiven = !settings.copybookFile.empty();
    const bool controlNamed = controlFileNameGiven(scanner, argc, argv);
    if (settings.layoutOnly) return showLayout(job, scanner, argc, argv);
    // Two copybook items of one name where the names must tell them apart.
    if (copybookGiven) {
        if (std::string problem = sharedNameProblem(job.copybook.specs, settings); !problem.empty())
            return refuse(problem);
    }
    // --schema opens no data file: it needs neither name (its table may
    // come from --table).
    if (copybookGiven && !controlNamed && settings.schema.empty() &&
        (settings.inputName.empty() || (settings.outputName.empty() && settings.sampleCount < 0)))
        return refuse("korvanex: with --copybook and no control file, --input and --output name "
                      "the data files (--sample needs --input alone)\n");
    if (!openSummary(job.summary)) return exitError;
    if (job.summary.fd != STDERR_FILENO &&
        !lockWritten(job, job.summary.fd, FileRole::summary, job.summary.name)) {
        dropSummary(job.summary);
        return exitError;
    }
    job.stage = RunEnding::controlError;
    // The control-file name would be asked for on standard input, which
    // holds the data.
    if (settings.inputName == "-" && !copybookGiven && !controlNamed)
        return refuse("korvanex: with --input=- the control file must be named on the command "
                      "line\n");
    return std::nullopt;
}

// The control file, named or asked for, read; a break in its wait ends
// the run.
Stop loadControl(Job& job, const OptionScanner& scanner, int argc, char* argv[]) {
    if (!obtainControlFileName(scanner, argc, argv, job.controlFileName)) return controlBreak(job);
    if (Stop stop = checkBreak(job)) return stop;
    // A control file that is a FIFO with no writer waits at its open,
    // where Ctrl-C is a Control-Break like at any other wait.
    ControlReading reading;
    reading.fieldLinesRefused = !job.settings.copybookFile.empty();
    const SetupError loaded = loadControlFile(job.controlFileName, job.control, reading);
    job.notes.insert(job.notes.end(), job.control.notes.begin(), job.control.notes.end());
    reportWarnings(job.control.warnings);
    if (loaded) return setupFailed(job, loaded);
    return checkBreak(job);
}

// The banner, the names of the data files and the fields of the run: the
// control file's, or the copybook's; then --names, --fields and --where.
Stop takeFields(Job& job, const OptionScanner& scanner, int argc, char* argv[]) {
    RunSettings& settings = job.settings;
    const bool copybookGiven = !settings.copybookFile.empty();
    setAttribute(job.savedTextAttribute);
    if (!settings.quiet) {
        consoleWrite(bannerText);
        consoleWrite("PLEASE WAIT........\n\n");
    }
    if (copybookGiven && !controlFileNameGiven(scanner, argc, argv)) {
        // The files are named by --input and --output alone.
        job.control.inputFileName = settings.inputName;
        job.control.outputFileName = settings.outputName;
    } else if (Stop stop = loadControl(job, scanner, argc, argv)) {
        return stop;
    }
    if (copybookGiven) job.control.fields = std::move(job.copybook.specs);
    if (int code = takeCommandLineNames(settings, job.control, job.files)) return code;
    if (std::string problem = applyFieldNames(settings, job.control.fields); !problem.empty())
        return refuse(problem);
    // In records with binary fields a first byte of zero is a value: of
    // every field, the ones --fields leaves out too.
    job.rawFields = usesRawTypes(job.control.fields);
    // --fields and --where, by the names just given (--names), or the
    // fields' own.
    if (const std::string refused = selectByName(job.control.fields, settings); !refused.empty())
        return refuse(refused);
    return std::nullopt;
}

// --sample: the input alone is opened; nothing is written.
int sampleInput(Job& job) {
    int fd = 0;
    if (!job.files.standardInput) {
        std::vector<SetupError> warnings;
        takeFullPath(job.control.inputFileName, warnings);
        reportWarnings(warnings);
        fd = openForReading(job.control.inputFileName);
        if (fd < 0)
            return reportSetupError(fileError(SetupFault::openFailed, FileRole::input,
                                              job.control.inputFileName, errno));
    }
    return showSample(job.settings, job.control.fields, fd,
                      job.files.standardInput ? standardInputName : job.control.inputFileName);
}

// The room for the records, set aside before any data file is touched.
Stop startRecordLoop(Job& job) {
    RunSettings& settings = job.settings;
    job.stage = RunEnding::openError;
    // In records with binary fields a first byte of zero is a value, not
    // the end of the input; so it is in records with descriptor words,
    // which hold binary data.
    if (settings.nulRecords < 0)
        settings.nulRecords = job.rawFields || settings.descriptorWords ? 1 : 0;
    FrameRules rules;
    rules.framing = settings.descriptorWords == 1   ? Framing::rdw
                    : settings.descriptorWords == 2 ? Framing::bdw
                    : !settings.crlfInput           ? Framing::fixedLength
                    : settings.lfInput              ? Framing::lf
                                                    : Framing::crlf;
    rules.recordLength = static_cast<std::size_t>(settings.recordLength);
    if (settings.memoryBound == 0) settings.memoryBound = physicalMemory() / 2;
    if (!startPipeline(job.pipeline, rules, settings.ebcdicInput != 0, runThreads(), settings))
        return inputRecNoMemory();
    return std::nullopt;
}

// Files the output or the reject file must not be: opening the output for
// writing would empty the control file or the copybook.
Stop refuseWrittenOverSetup(Job& job) {
    const RunSettings& settings = job.settings;
    const std::string& output = job.control.outputFileName;
    const bool toFile = !job.files.standardOutput;
    if (toFile && sameExistingFile(job.controlFileName, output))
        return reportSetupError(setupError(SetupFault::controlIsOutput));
    if (!settings.copybookFile.empty() &&
        ((toFile && sameExistingFile(settings.copybookFile, output)) ||
         (!settings.rejectName.empty() &&
          sameExistingFile(settings.copybookFile, settings.rejectName)))) {
        return reportSetupError(setupError(SetupFault::copybookIsOutput));
    }
    return std::nullopt;
}

// The input, the output and the reject file opened (not yet emptied) and
// locked.
Stop openDataFiles(Job& job) {
    const RunSettings& settings = job.settings;
    if (Stop stop = refuseWrittenOverSetup(job)) return stop;
    const SetupError opened =
        setupDataFiles(job.control.inputFileName, job.control.outputFileName, job.files);
    reportWarnings(job.files.warnings);
    job.files.warnings.clear();
    if (opened) return setupFailed(job, opened);
    if (!job.files.standardOutput &&
        !lockWritten(job, job.files.outputFd, FileRole::output, job.control.outputFileName))
        return exitError;
    // The output file the run opened (and locked) itself is written by it
    // alone: room may be reserved ahead of its writes.
    job.pipeline.ownOutput = !job.files.standardOutput;
    if (settings.rejectName.empty()) return std::nullopt;
    const SetupError reject =
        openRejectFile(job.settings.rejectName, job.controlFileName, job.control.inputFileName,
                       job.control.outputFileName, job.files);
    reportWarnings(job.files.warnings);
    if (reject) return setupFailed(job, reject);
    if (!lockWritten(job, job.files.rejectFd, FileRole::reject, settings.rejectName))
        return exitError;
    job.pipeline.rejectFd = job.files.rejectFd;
    return std::nullopt;
}

// The input as a source of bytes: its compression found, and the part of
// it that --part gives this run.
Stop openInput(Job& job) {
    const RunSettings& settings = job.settings;
    (void)fstat(job.files.inputFd, &job.inputAtStart);
    job.source = openSource(job.files.inputFd);
    // --part refuses a stream before anything is read of it.
    if (!settings.partOn || job.source.kind == SourceKind::file) {
        int error = 0;
        if (!detectCompression(job.source, error)) {
            if (Stop stop = checkBreak(job)) return stop;
            job.ending = RunEnding::readError;
            reportReadFailure(job, error);
            return exitError;
        }
    }
    if (summaryClashes(job)) return exitError;
    switch (startPartOfInput(settings, job.control.inputFileName, job.files.standardInput,
                             job.source, job.range)) {
    case PartStart::ok:
        return std::nullopt;
    case PartStart::refused:
        return exitError;
    case PartStart::readError:
        job.ending = RunEnding::readError;
        return exitError;
    }
    return exitError;
}

// The engine started, the written files emptied (nothing can refuse the
// run any more), --header written and the progress frame drawn.
Stop startOutput(Job& job) {
    const RunSettings& settings = job.settings;
    if (int code =
            reportEngineError(startFieldEngine(job.engine, job.control.fields, settings,
                                               job.files.outputFd, job.control.outputFileName),
                              job.control.outputFileName))
        return code;
    if (SetupError emptied =
            emptyWrittenFiles(job.control.outputFileName, settings.rejectName, job.files))
        return reportSetupError(emptied);
    job.engineStarted = true;
    if (int code = writeHeader(job)) return code;
    if (settings.showProgress) {
        // The length of the input as the file system reports it; 0 for a
        // pipe or a device, whose position then gives no percent.
        struct stat st;
        int64_t inputLength = 0;
        if (fstat(job.files.inputFd, &st) == 0 && S_ISREG(st.st_mode)) inputLength = st.st_size;
        if (settings.partOn) inputLength = static_cast<int64_t>(job.range->length());
        drawProgressFrame(job.progress, inputLength);
    }
    return std::nullopt;
}

// The output is complete only once it is closed without error;
// before -k deletes the input, it is on the disk as well.  Then the end of
// the run is shown.
Stop closeWrittenFiles(Job& job) {
    const RunSettings& settings = job.settings;
    if (settings.deleteInputOnExit && !job.files.standardInput) {
        if (int code = reportEngineError(outputStanding(job.engine.output), job.engine.output.name))
            return code;
        if (int code = makeOutputDurable(job)) return code;
    }
    if (int code = reportEngineError(closeOutput(job.engine.output), job.engine.output.name))
        return code;
    if (job.files.rejectFd >= 0) {
        const int closed = close(job.files.rejectFd);
        const int error = errno;
        job.files.rejectFd = -1;
        if (closed != 0 && error != EINTR) return rejectWriteFailed(job, error);
    }
    if (!settings.quiet && showRunEnd(job.progress, job.counters, settings, job.savedTextAttribute))
        return clockFailure();
    setCursorShape(2);
    job.runCompleted = 1;
    return std::nullopt;
}

// The run from the fields on: --schema or --sample in place of it, or the
// data files opened and every record taken through.
Stop runOnFields(Job& job) {
    if (!job.settings.schema.empty()) return printSchema(job);
    if (job.settings.sampleCount > 0) return sampleInput(job);
    Stop stop = startRecordLoop(job);
    if (!stop) stop = openDataFiles(job);
    if (!stop) stop = openInput(job);
    if (!stop) stop = startOutput(job);
    if (!stop) stop = runRecords(job);
    if (!stop) stop = closeWrittenFiles(job);
    return stop;
}

} // namespace

int korvanexMain(int argc, char* argv[]) {
    // The run's state is handed to every step; the signal handlers set
    // flags alone, which the steps poll.
    const auto job = std::make_unique<Job>();
    startConsole(*job, argc, argv);
    OptionScanner scanner;
    Stop stop = readOptions(*job, scanner, argc, argv);
    if (!stop) stop = checkOptions(*job, scanner, argc, argv);
    if (!stop) stop = takeFields(*job, scanner, argc, argv);
    if (!stop) stop = runOnFields(*job);
    return finishRun(*job, stop.value_or(exitCompleted));
}
