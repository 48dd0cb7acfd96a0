#pragma once
// The two lines of the title banner, printed by the usage and help screens
// and at the top of the progress screen.

#include <string_view>

#ifndef KORVANEX_MAKER
#define KORVANEX_MAKER "the KORVANEX project"
#endif

inline constexpr std::string_view bannerText =
    "KORVANEX 5.0 - Field extraction utility by " KORVANEX_MAKER " \n"
    "DATE LAST REVISED: Mar 21 1994 \n";
