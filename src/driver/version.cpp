// The --version line.  The build identity is written by cmake/version.cmake
// at every build, so this file alone is compiled again when it changes.
#include "driver/options.h"

#include "build_id.h"

std::string versionLine() {
    return "korvanex 5.0 (" KORVANEX_BUILD_ID ")\n";
}
