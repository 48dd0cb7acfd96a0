#pragma once
// Setting up the two data files that the control file names.

#include "control/setup_error.h"

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// Replaces `name` by its absolute path, of any length: a relative name is put
// behind the current directory, and repeated slashes, "." and ".." are folded
// by the text alone (the file need not exist, and links are not followed).  A
// name that ends in a directory form ("dir/", "dir/.", "dir/..") keeps a
// final slash.  Returns false, leaving `name` unchanged, only when the path
// cannot be formed (the current directory cannot be had).
bool resolveFullPath(std::string& name);

// Resolves a name in place; when that fails the name stays as it is and a
// fullPath warning is added to `warnings`.
void takeFullPath(std::string& name, std::vector<SetupError>& warnings);

// Opens a file for reading.  A directory is refused with errno EISDIR, since
// it opens but cannot be read.  Returns the descriptor, or -1 with errno set.
// An open that waits (a FIFO with no writer) goes on waiting through other
// signals, but gives -1 with errno EINTR once Ctrl-C has come.
int openForReading(const std::string& name);

// True when an open failed because Ctrl-C came while it waited: the caller
// then says nothing and leaves the Control-Break to the driver.
bool openInterrupted(int systemError);

// True when both names lead to one existing file (same device and inode).
bool sameExistingFile(const std::string& first, const std::string& second);

// The names that stand for the standard streams in messages.
inline constexpr const char* standardInputName = "standard input";
inline constexpr const char* standardOutputName = "standard output";

struct DataFiles {
    // Set by the caller: read standard input, write standard output, in
    // place of the named files.  The names are then set to the texts above.
    bool standardInput = false;
    bool standardOutput = false;
    int inputFd = -1;
    int outputFd = -1;
    int rejectFd = -1; // --reject, once openRejectFile opened it
    // The identity of the input as it was opened, so that -k deletes the
    // file that was read and nothing else.
    bool inputRegular = false;
    dev_t inputDevice = 0;
    ino_t inputInode = 0;
    // Said before any error of the setup: names whose full path could not
    // be formed.
    std::vector<SetupError> warnings;
};

// Resolves both names, refuses two names for the same file, opens the input
// for reading and then the output for writing (created when missing, and
// left as it is: emptyWrittenFiles empties it once nothing can refuse the
// run).  Two names are the same file
// when they are the same text once resolved (case counts), or when the
// output exists and is the very file the input opened (device and inode).
// Returns no error, or what went wrong (nothing is then left open);
// brokenOff when Ctrl-C came while an open waited.
SetupError setupDataFiles(std::string& inputFileName, std::string& outputFileName,
                          DataFiles& files);

// --reject=FILE: resolves `rejectFileName`, opens it for writing (created
// when missing) and refuses a file that is the control file, the input or
// the output (the same regular file or FIFO, by device and inode, or the
// same name); it is left as it is, for emptyWrittenFiles.  Returns no error
// with files.rejectFd set, or what went wrong; brokenOff when Ctrl-C came
// while the open waited.
SetupError openRejectFile(std::string& rejectFileName, const std::string& controlFileName,
                          const std::string& inputFileName, const std::string& outputFileName,
                          DataFiles& files);

// Empties the output and the reject file (those that are regular files and
// not standard output), once every check that can refuse the run has
// passed, so that a refused run leaves them as they were.  Returns no
// error, or emptyFailed with the file and the system's reason.
SetupError emptyWrittenFiles(const std::string& outputFileName, const std::string& rejectFileName,
                             DataFiles& files);
