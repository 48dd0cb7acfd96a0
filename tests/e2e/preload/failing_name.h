#pragma once
// Shared by the preloaded test libraries: whether a descriptor is open on
// the file that is to fail, the one whose name ends in
// KORVANEX_TEST_FAILING_NAME.

#include <cstdlib>
#include <limits.h>
#include <stdio.h>
#include <string>
#include <unistd.h>

namespace {

bool failing(int fd) {
    const char* name = std::getenv("KORVANEX_TEST_FAILING_NAME");
    if (!name || !*name) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    const std::string path(target, static_cast<std::size_t>(n));
    const std::string end(name);
    return path.size() >= end.size() &&
           path.compare(path.size() - end.size(), end.size(), end) == 0;
}

} // namespace
