// The texts the run says for each setup error, the channel each goes to,
// and the exit code it ends the run with.

#include "common/settings.h"
#include "console/console.h"
#include "driver/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// `screen` is compared with the captured output and `stream` with the captured error stream. An
// empty text in either means that nothing may appear there.
struct Said {
    const char* what;
    SetupError error;
    const char* screen;
    const char* stream;
    int code;
};

// All file errors share one path, so the expected texts can spell it out. `error` is an errno
// value, whose system wording ends the line on the error stream: EACCES gives "Permission denied".
SetupError withFile(SetupFault fault, FileRole role, int error) {
    return fileError(fault, role, "/d/f.txt", error);
}

// The exit code follows the fault: the memory faults end with exitNoMemory, a wait broken off with
// exitBreak, and a full path that cannot be had with exitCompleted. The system texts are worded as
// on Linux.
const Said said[] = {
    {"open of the reject file", withFile(SetupFault::openFailed, FileRole::reject, EACCES),
     " Failed to open REJECT FILE /d/f.txt\n", "Unable to open file : Permission denied\n",
     exitError},
    {"read of the control file", withFile(SetupFault::readFailed, FileRole::control, EIO),
     " Failed to read CONTROL FILE /d/f.txt\n", "Unable to read file : Input/output error\n",
     exitError},
    {"write of the output", withFile(SetupFault::writeFailed, FileRole::output, ENOSPC),
     " Failed to write OUTPUT FILE /d/f.txt\n", "Unable to write file : No space left on device\n",
     exitError},
    {"damaged compressed input",
     [] {
         SetupError e = withFile(SetupFault::readFailed, FileRole::input, EIO);
         // A detail takes the place of the errno text. With EIO alone the line would end in
         // "Input/output error", as it does for the control file above.
         e.detail = "gzip data: bad CRC";
         return e;
     }(),
     " Failed to read INPUT FILE /d/f.txt\n", "Unable to read file : gzip data: bad CRC\n",
     exitError},
    {"missing output name", lineError(SetupFault::missingName, 2),
     "CONTROL FILE ERROR : Missing file name in line # 2\n", "", exitError},
    // An output that cannot be emptied is said as a failed open.
    {"emptying the output", withFile(SetupFault::emptyFailed, FileRole::output, EPERM),
     " Failed to open OUTPUT FILE /d/f.txt\n", "Unable to open file : Operation not permitted\n",
     exitError},
    {"control record memory", withFile(SetupFault::recordMemory, FileRole::control, ENOMEM),
     "Not enough memory to allocate CONTROL Rec\n",
     "Unable to open file : Cannot allocate memory\n", exitNoMemory},
    {"input record memory", withFile(SetupFault::recordMemory, FileRole::input, ENOMEM),
     "Not enough memory to allocate Input Rec\n", "Unable to open file : Cannot allocate memory\n",
     exitNoMemory},
    {"field memory", lineError(SetupFault::fieldMemory, 4), "      Error out of Memory", "",
     exitNoMemory},
    {"full path", withFile(SetupFault::fullPath, FileRole::input, 0),
     "Unable to obtain full path of /d/f.txt\n", "", exitCompleted},
    {"same name", setupError(SetupFault::sameName),
     "Input file and Output file can not have the same name.\n", "", exitError},
    {"reject clash", setupError(SetupFault::rejectClash),
     "korvanex: the reject file can not be the control, input or output file\n", "", exitError},
    {"raw check", lineError(SetupFault::rawCheck, 12, "Packed field size 0\n"),
     "CONTROL FILE ERROR : Line # 12 \nPacked field size 0\n", "", exitError},
    {"mask", lineError(SetupFault::badMask, 9),
     "CONTROL FILE ERROR : Invaild Mask field in Line # 9\n", "", exitError},
    {"copybook fields", lineError(SetupFault::copybookFields, 3),
     "CONTROL FILE ERROR : Line # 3: the field list comes from the copybook\n", "", exitError},
    // Ctrl-C in a wait: the Control-Break is the driver's to say.
    {"broken off", withFile(SetupFault::brokenOff, FileRole::input, EINTR), "", "", exitBreak},
};

TEST(SetupReport, EachErrorIsSaidOnItsChannelWithItsExitCode) {
    for (const Said& c : said) {
        // Adds the row's name to each failure in this round; without it the loop would not show
        // which error was meant.
        SCOPED_TRACE(c.what);
        // New strings for each round, so that the text of one error is not counted towards the
        // next.
        std::string out;
        std::string err;
        captureConsole(&out, &err);
        // The code is kept in a variable so that the capture can end before the results are
        // compared.
        const int code = reportSetupError(c.error);
        captureConsole(nullptr, nullptr);
        EXPECT_EQ(out, c.screen);
        EXPECT_EQ(err, c.stream);
        EXPECT_EQ(code, c.code);
    }
}

} // namespace
