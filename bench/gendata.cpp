// kxgendata: writes benchmark data files and the control files that go with
// them.
//
//   kxgendata data [--records N | --size BYTES] [--length L] [--seed S]
//                  [--fixed | --ebcdic] FILE
//   kxgendata control --fields K [--length L] INPUT-NAME OUTPUT-NAME FILE
//
// FILE "-" is standard output.  BYTES takes the suffixes K, M and G (powers
// of 1000); the record count is then the size divided by the bytes a record
// takes, rounded down.

#include "gen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Returns 2 so that callers can write `return usage(...)`; failures after the arguments are
// accepted return 1 instead. A null message prints the usage text alone.
int usage(const char* message) {
    if (message) std::fprintf(stderr, "kxgendata: %s\n", message);
    std::fprintf(stderr,
                 "usage: kxgendata data [--records N | --size BYTES] [--length L] [--seed S]\n"
                 "                      [--fixed | --ebcdic] FILE\n"
                 "       kxgendata control --fields K [--length L] INPUT-NAME OUTPUT-NAME FILE\n");
    return 2;
}

// A whole number with an optional K, M or G suffix; false if malformed.
bool parseCount(const char* text, uint64_t& value) {
    // strtoull marks an out-of-range value through errno and does not reset it on success, so it
    // must be zero beforehand.
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps the result to a huge unsigned number, so text that
    // begins with one is refused.
    if (errno != 0 || end == text || *text == '-') return false;
    uint64_t scale = 1;
    if (*end == 'K' || *end == 'k')
        scale = 1000, ++end;
    else if (*end == 'M' || *end == 'm')
        scale = 1000000, ++end;
    else if (*end == 'G' || *end == 'g')
        scale = 1000000000, ++end;
    // One suffix letter at most: "5M" is 5000000, while "5MB" fails on the B. `value` is not
    // touched on failure.
    if (*end != '\0') return false;
    value = n * scale;
    return true;
}

// Prints its own error, so callers just return 1 on a negative result. An existing file is emptied
// as soon as it is opened.
int openOutput(const std::string& name) {
    if (name == "-") return STDOUT_FILENO;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::fprintf(stderr, "kxgendata: %s: %s\n", name.c_str(), std::strerror(errno));
    return fd;
}

int closeOutput(int fd, const std::string& name) {
    // close can report a write error that came late, so its failure must reach the exit status.
    // Standard output was not opened here and is left open.
    if (fd != STDOUT_FILENO && ::close(fd) != 0) {
        std::fprintf(stderr, "kxgendata: %s: %s\n", name.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

int runData(const std::vector<std::string>& args) {
    DataOptions options;
    uint64_t size = 0;
    bool haveRecords = false, haveSize = false;
    std::string file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps `i` onto the option's argument, so the loop does not take it for the file name.
        // With no argument left, `i` stays put and the result is false.
        auto value = [&](uint64_t& out) {
            return i + 1 < args.size() && parseCount(args[++i].c_str(), out);
        };
        uint64_t n = 0;
        if (a == "--records") {
            if (!value(options.records)) return usage("--records needs a count");
            haveRecords = true;
        } else if (a == "--size") {
            if (!value(size) || size == 0) return usage("--size needs a byte count");
            haveSize = true;
        } else if (a == "--length") {
            if (!value(n) || n < 1 || n > 1000000) return usage("--length needs 1 to 1000000");
            options.length = int(n);
        } else if (a == "--seed") {
            if (!value(options.seed)) return usage("--seed needs a number");
        } else if (a == "--fixed") {
            options.framing = DataFraming::fixedAscii;
        } else if (a == "--ebcdic") {
            options.framing = DataFraming::fixedEbcdic;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage(("unknown option " + a).c_str());
        } else if (file.empty()) {
            file = a;
        } else {
            return usage("more than one output file");
        }
    }
    if (file.empty()) return usage("no output file");
    if (haveRecords && haveSize) return usage("give --records or --size, not both");
    // Worked out after the loop because the record size depends on --length and the framing, which
    // may follow --size. With the defaults, 1M gives 1000000 / 102 = 9803 records; a size smaller
    // than one record still gives 1.
    if (haveSize) options.records = std::max<uint64_t>(1, size / recordBytes(options));

    // Opened after all the argument checks, so a wrong command line does not empty an existing
    // file.
    int fd = openOutput(file);
    if (fd < 0) return 1;
    std::string error = writeData(fd, options);
    if (!error.empty()) {
        std::fprintf(stderr, "kxgendata: %s: %s\n", file.c_str(), error.c_str());
        closeOutput(fd, file);
        return 1;
    }
    return closeOutput(fd, file);
}

int runControl(const std::vector<std::string>& args) {
    // `fields` stays 0 when --fields is not given, and controlFile then refuses it.
    uint64_t fields = 0, length = 100;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--fields") {
            if (i + 1 >= args.size() || !parseCount(args[++i].c_str(), fields))
                return usage("--fields needs a count");
        } else if (a == "--length") {
            if (i + 1 >= args.size() || !parseCount(args[++i].c_str(), length))
                return usage("--length needs a count");
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage(("unknown option " + a).c_str());
        } else {
            names.push_back(a);
        }
    }
    if (names.size() != 3) return usage("control needs INPUT-NAME OUTPUT-NAME FILE");
    // Checked before the casts to int below, which could turn a huge count into a small,
    // valid-looking one. The tighter range of 1 to 20 and the fit in the record are left to
    // controlFile.
    if (fields > 1000 || length > 1000000) return usage("count out of range");
    std::string error;
    std::string text = controlFile(names[0], names[1], int(fields), int(length), error);
    if (!error.empty()) {
        std::fprintf(stderr, "kxgendata: %s\n", error.c_str());
        return 1;
    }
    // The text is complete before the output is opened, so a job that controlFile refuses leaves
    // an existing file as it was.
    int fd = openOutput(names[2]);
    if (fd < 0) return 1;
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        std::fprintf(stderr, "kxgendata: %s: %s\n", names[2].c_str(), std::strerror(errno));
        closeOutput(fd, names[2]);
        return 1;
    }
    return closeOutput(fd, names[2]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(nullptr);
    std::string command = argv[1];
    // Relies on the argc check above: with no command, argv + 2 would lie beyond argv + argc. With
    // a command alone the list is empty, and the run functions report what is missing.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "data") return runData(args);
    if (command == "control") return runControl(args);
    return usage(("unknown command " + command).c_str());
}
