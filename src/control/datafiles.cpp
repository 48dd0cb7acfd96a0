#include "control/datafiles.h"

#include "control/setup_error.h"
#include "sys/signals.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The current directory, or "" when it cannot be had.
std::string currentDirectory() {
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) return buffer.data();
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

bool resolveFullPath(std::string& name) {
    std::string path;
    if (name.empty() || name[0] != '/') {
        std::string directory = currentDirectory();
        if (directory.empty() || directory[0] != '/') return false;
        path = directory + "/" + name;
    } else {
        path = name;
    }

    // Fold the components by their text.
    std::vector<std::string_view> kept;
    std::string_view rest(path);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    // "dir/", "dir/." and "dir/.." name a directory: the final slash stays,
    // so that such a name is never created as a plain file.
    std::string_view last = std::string_view(name).substr(name.rfind('/') + 1);
    bool directoryForm = !name.empty() && (last.empty() || last == "." || last == "..");

    std::string full;
    for (std::string_view part : kept) {
        full += '/';
        full += part;
    }
    if (full.empty() || directoryForm) full += '/';
    name = full;
    return true;
}

void takeFullPath(std::string& name, std::vector<SetupError>& warnings) {
    if (!resolveFullPath(name))
        warnings.push_back(fileError(SetupFault::fullPath, FileRole::control, name, 0));
}

bool openInterrupted(int systemError) {
    return systemError == EINTR && breakPending();
}

namespace {

// open(2), waiting on through signals other than Ctrl-C.
int openWaiting(const char* name, int flags, mode_t mode = 0) {
    for (;;) {
        int fd = open(name, flags, mode);
        if (fd >= 0 || errno != EINTR || breakPending()) return fd;
    }
}

} // namespace

int openForReading(const std::string& name) {
    int fd = openWaiting(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

bool sameExistingFile(const std::string& first, const std::string& second) {
    struct stat firstStat;
    struct stat secondStat;
    return stat(first.c_str(), &firstStat) == 0 && stat(second.c_str(), &secondStat) == 0 &&
           firstStat.st_dev == secondStat.st_dev && firstStat.st_ino == secondStat.st_ino;
}

namespace {

// Whether an open input and the output (by its descriptor when it is open,
// else by its name) are one file.  Standard streams count only when they are
// regular files: a terminal or a pipe on both sides is no danger.
bool sameFile(int inputFd, const DataFiles& files, const std::string& outputFileName) {
    struct stat inputStat;
    struct stat outputStat;
    if (fstat(inputFd, &inputStat) != 0) return false;
    if (files.standardOutput) {
        if (fstat(STDOUT_FILENO, &outputStat) != 0 || !S_ISREG(outputStat.st_mode)) return false;
    } else if (stat(outputFileName.c_str(), &outputStat) != 0) {
        return false;
    }
    if (files.standardInput && !S_ISREG(inputStat.st_mode)) return false;
    return inputStat.st_dev == outputStat.st_dev && inputStat.st_ino == outputStat.st_ino;
}

} // namespace

namespace {

// The error of an open that failed: brokenOff when Ctrl-C ended its wait.
SetupError openError(FileRole role, const std::string& name, int error) {
    return fileError(openInterrupted(error) ? SetupFault::brokenOff : SetupFault::openFailed, role,
                     name, error);
}

} // namespace

SetupError setupDataFiles(std::string& inputFileName, std::string& outputFileName,
                          DataFiles& files) {
    if (files.standardInput)
        inputFileName = standardInputName;
    else
        takeFullPath(inputFileName, files.warnings);
    if (files.standardOutput)
        outputFileName = standardOutputName;
    else
        takeFullPath(outputFileName, files.warnings);
    const SetupError sameName = setupError(SetupFault::sameName);
    if (!files.standardInput && !files.standardOutput && inputFileName == outputFileName)
        return sameName;

    int inputFd = files.standardInput ? STDIN_FILENO : openForReading(inputFileName);
    if (inputFd < 0) return openError(FileRole::input, inputFileName, errno);

    // Two different names can still lead to one file (a link, another
    // spelling, a name that differs in case on a file system that ignores
    // it): opening the output would then empty the input.  This is checked
    // before the output is opened, against the input as opened.
    if (sameFile(inputFd, files, outputFileName)) {
        if (!files.standardInput) close(inputFd);
        return sameName;
    }

    int outputFd = files.standardOutput
                       ? STDOUT_FILENO
                       : openWaiting(outputFileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (outputFd < 0) {
        int error = errno;
        if (!files.standardInput) close(inputFd);
        return openError(FileRole::output, outputFileName, error);
    }

    struct stat inputStat;
    if (fstat(inputFd, &inputStat) == 0) {
        files.inputRegular = S_ISREG(inputStat.st_mode);
        files.inputDevice = inputStat.st_dev;
        files.inputInode = inputStat.st_ino;
    }
    files.inputFd = inputFd;
    files.outputFd = outputFd;
    return {};
}

namespace {

// Same device and inode, for the files a run could write over: regular
// files and FIFOs (a device such as /dev/null is never emptied).
bool sameWritable(const struct stat& a, const struct stat& b) {
    const bool kind = (S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode)) && a.st_mode == b.st_mode;
    return kind && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

SetupError openRejectFile(std::string& rejectFileName, const std::string& controlFileName,
                          const std::string& inputFileName, const std::string& outputFileName,
                          DataFiles& files) {
    takeFullPath(rejectFileName, files.warnings);
    std::string control = controlFileName;
    (void)resolveFullPath(control);
    const SetupError clashes = setupError(SetupFault::rejectClash);
    if (rejectFileName == control || (!files.standardInput && rejectFileName == inputFileName) ||
        (!files.standardOutput && rejectFileName == outputFileName))
        return clashes;
    // Opened without emptying it, so that a file it must not be is left as
    // it was.
    const int fd = openWaiting(rejectFileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return openError(FileRole::reject, rejectFileName, errno);
    struct stat reject;
    struct stat other;
    bool clash = fstat(fd, &reject) != 0;
    if (!clash) {
        for (int otherFd : {files.inputFd, files.outputFd})
            if (otherFd >= 0 && fstat(otherFd, &other) == 0 && sameWritable(reject, other))
                clash = true;
        if (stat(controlFileName.c_str(), &other) == 0 && sameWritable(reject, other)) clash = true;
    }
    if (clash) {
        close(fd);
        return clashes;
    }
    files.rejectFd = fd;
    return {};
}

SetupError emptyWrittenFiles(const std::string& outputFileName, const std::string& rejectFileName,
                             DataFiles& files) {
    const struct {
        int fd;
        FileRole role;
        const std::string& name;
    } written[] = {{files.outputFd, FileRole::output, outputFileName},
                   {files.rejectFd, FileRole::reject, rejectFileName}};
    for (const auto& w : written) {
        struct stat st;
        if (w.fd < 0 || (w.fd == files.outputFd && files.standardOutput)) continue;
        // An empty file is left alone: emptying it changes nothing, and on
        // some file systems a file cut to nothing is flushed to the disk
        // whole when it is closed.
        if (fstat(w.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
        if (ftruncate(w.fd, 0) != 0)
            return fileError(SetupFault::emptyFailed, w.role, w.name, errno);
    }
    return {};
}
