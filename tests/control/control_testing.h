#pragma once
// Shared helpers of the control-file tests: console capture and a working
// directory that is put back at the end of scope.

#include "console/console.h"

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

// Captures both console channels for the life of the object.
struct Captured {
    std::string out;
    std::string err;
    Captured() { captureConsole(&out, &err); }
    ~Captured() { captureConsole(nullptr, nullptr); }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
};

// The path of a directory as the system reports it once it is current.
inline std::string realDirectory(const std::string& path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) throw std::runtime_error("realpath failed");
    return resolved;
}

// Makes `path` the working directory until the end of scope.
struct WorkingDirectory {
    std::string saved;
    explicit WorkingDirectory(const std::string& path) {
        char buffer[PATH_MAX];
        if (!getcwd(buffer, sizeof buffer)) throw std::runtime_error("getcwd failed");
        saved = buffer;
        if (chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed");
    }
    ~WorkingDirectory() {
        if (chdir(saved.c_str()) != 0) std::abort();
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
};
