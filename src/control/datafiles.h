#pragma once
// Setting up the two data files that the control file names.

#include <string>

// Replaces `name` by its absolute path with "." and ".." folded (the file
// need not exist).  Returns false, leaving `name` unchanged, when the path
// cannot be formed or would not fit in 80 bytes with its terminator.
bool resolveFullPath(std::string& name);

// Resolves a name in place, printing "Unable to obtain full path of %s\n"
// when that fails.
void takeFullPath(std::string& name);

struct DataFiles {
    int inputFd = -1;
    int outputFd = -1;
};

// Resolves both names, refuses two names for the same file, opens the input
// for reading and then the output for writing.  Returns 0, or the exit code
// after printing the message.
int setupDataFiles(std::string& inputFileName, std::string& outputFileName, DataFiles& files);
