#pragma once
// How the driver says what went wrong while a run was set up: the texts of
// every setup error, and the exit code the run then ends with.

#include "control/setup_error.h"
#include "fields/engine.h"
#include "pipeline/decompress.h"

#include <string>
#include <vector>

struct FramingFault;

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

// The input `inputName` failed to read: the system's error `error`, or
// (`error` 0) a damaged compressed stream, whose reason `decoder` holds.
SetupError inputReadFailure(const std::string& inputName, int error, const Decompressor* decoder);

// Prints each warning, in order; the run goes on.
void reportWarnings(const std::vector<SetupError>& warnings);

// An impossible descriptor word of the input: where it is and what is
// wrong with it, one line for the error stream.
std::string badDescriptorText(const std::string& inputName, const FramingFault& fault);

// The texts of what went wrong in starting the engine or in writing the
// output file `outputName`: none for a write that failed before, which was
// said when it failed.
ErrorText engineErrorText(const EngineError& e, const std::string& outputName);

// Prints `e` and returns its exit code: 0 for none, exitNoMemory for the
// engine's memory, exitError for a failed write.
int reportEngineError(const EngineError& e, const std::string& outputName);
