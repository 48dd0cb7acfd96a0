#pragma once
// How the driver says what went wrong while a run was set up: the texts of
// every setup error, and the exit code the run then ends with.

#include "control/setup_error.h"

#include <string>
#include <vector>

// The texts of an error as the run prints them: `screen` on the screen
// channel, `error` on the error stream (either may be empty).
struct ErrorText {
    std::string screen;
    std::string error;
};

ErrorText setupErrorText(const SetupError& e);

// The exit code a run that met `e` ends with: exitBreak for brokenOff,
// exitNoMemory for a lack of memory, exitError for the rest.
int setupExitCode(const SetupError& e);

// Prints `e` (brokenOff says nothing: the Control-Break is the driver's)
// and returns its exit code.
int reportSetupError(const SetupError& e);

// Prints each warning, in order; the run goes on.
void reportWarnings(const std::vector<SetupError>& warnings);
