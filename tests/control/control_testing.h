#pragma once
// Shared helpers of the control-file tests: console capture, a field line
// read as one that is accepted, and a working directory that is put back at
// the end of scope.

#include "console/console.h"
#include "control/loader.h"
#include "driver/report.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

// Says a setup error as the run does (nothing when there is none) and gives
// the exit code it ends the run with: 0 for no error.
inline int said(const SetupError& error) {
    return reportSetupError(error);
}

// Captures both console channels for the life of the object.
struct Captured {
    std::string out;
    std::string err;
    Captured() { captureConsole(&out, &err); }
    ~Captured() { captureConsole(nullptr, nullptr); }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
};

// Reads `line` as line 3 of a control file, appending to `list` and setting
// `hint`: a success when it is taken with nothing printed and a field spec
// at the head of the list.
inline testing::AssertionResult readsCleanly(std::string_view line, FieldSpecList& list,
                                             int64_t& hint) {
    Captured captured;
    const int code = said(parseFieldLine(line, 3, list, hint));
    if (code != 0) return testing::AssertionFailure() << "exit code " << code;
    if (!captured.out.empty()) return testing::AssertionFailure() << "printed " << captured.out;
    if (!list.head) return testing::AssertionFailure() << "no field spec";
    return testing::AssertionSuccess();
}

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
