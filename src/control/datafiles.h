#pragma once
// Setting up the two data files that the control file names.

#include <cstddef>
#include <string>

// Full names are kept to what fits in 80 bytes with the terminator.
constexpr std::size_t fullPathLimit = 80;

// Replaces `name` by its absolute path: a relative name is put behind the
// current directory, and repeated slashes, "." and ".." are folded by the
// text alone (the file need not exist, and links are not followed).  A name
// that ends in a directory form ("dir/", "dir/.", "dir/..") keeps a final
// slash.  Returns false, leaving `name` unchanged, when the path cannot be
// formed or would not fit in fullPathLimit bytes with its terminator.
bool resolveFullPath(std::string& name);

// Resolves a name in place, printing "Unable to obtain full path of %s\n"
// when that fails.
void takeFullPath(std::string& name);

// Opens a file for reading.  A directory is refused with errno EISDIR, since
// it opens but cannot be read.  Returns the descriptor, or -1 with errno set.
int openForReading(const std::string& name);

// True when both names lead to one existing file (same device and inode).
bool sameExistingFile(const std::string& first, const std::string& second);

struct DataFiles {
    int inputFd = -1;
    int outputFd = -1;
};

// Resolves both names, refuses two names for the same file, opens the input
// for reading and then the output for writing.  Returns 0, or the exit code
// after printing the message (nothing is then left open).
int setupDataFiles(std::string& inputFileName, std::string& outputFileName, DataFiles& files);
