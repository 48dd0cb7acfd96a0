// The bash completion, in a bash started for the test with bash-completion
// loaded: the options, file names after --input= and the like, and control
// files (the *.ctl files first, any file when there is none).

#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

const std::string completionFile =
    std::string(KORVANEX_SOURCE_DIR) + "/packaging/korvanex.bash-completion";
const std::string bashCompletion = "/usr/share/bash-completion/bash_completion";

// Runs `script` in a bash with bash-completion and the program's completion
// loaded, in `dir`, with the built korvanex first on the PATH.  complete_
// WORD... completes the last word of the line that bash splits into those
// words ("=" is a word of its own, with no blank around it in the line), and
// prints the candidates, one a line, then "nospace" when the completion
// asked for no blank after it.
std::string inBash(const TempDir& dir, const std::string& script) {
    std::string binaryDir = korvanexPath();
    binaryDir.erase(binaryDir.rfind('/'));
    const std::string setup =
        "source " + shellQuoted(bashCompletion) + " && source " + shellQuoted(completionFile) +
        " || exit 1\n"
        "compopt() { [[ $* == *nospace* ]] && nospace=1; return 0; }\n"
        "complete_() {\n"
        "  COMP_WORDS=(\"$@\"); COMP_CWORD=$(( $# - 1 )); COMP_LINE=; local w last=\n"
        "  for w; do\n"
        "    [[ $COMP_LINE && $w != = && $last != = ]] && COMP_LINE+=' '\n"
        "    COMP_LINE+=$w; last=$w\n"
        "  done\n"
        "  COMP_POINT=${#COMP_LINE}; COMPREPLY=(); nospace=\n"
        "  _korvanex korvanex \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "  printf '%s\\n' \"${COMPREPLY[@]}\" | sort; [[ $nospace ]] && echo nospace; true\n"
        "}\n";
    return commandOutput("cd " + shellQuoted(dir.path) + " && PATH=" + shellQuoted(binaryDir) +
                         ":$PATH bash --norc --noprofile -c " + shellQuoted(setup + script) +
                         " 2>&1");
}

#define SKIP_WITHOUT_BASH_COMPLETION()                                                             \
    if (access(bashCompletion.c_str(), R_OK) != 0)                                                 \
    GTEST_SKIP() << "bash-completion is not installed"

TEST(BashCompletion, RegisteredForKorvanex) {
    SKIP_WITHOUT_BASH_COMPLETION();
    TempDir dir;
    EXPECT_EQ(inBash(dir, "complete -p korvanex"), "complete -F _korvanex korvanex\n");
}

TEST(BashCompletion, Options) {
    SKIP_WITHOUT_BASH_COMPLETION();
    TempDir dir;
    dir.write("job.ctl", ""); // offered where a file name may come, and only there
    const struct {
        const char* words;
        const char* candidates;
    } cases[] = {
        {"korvanex --in", "--input-lines=\n--input=\nnospace\n"},
        {"korvanex --o", "--output-lines=\n--output=\nnospace\n"},
        {"korvanex --hel", "--help\n"},
        {"korvanex --he", "--header\n--help\n"},
        {"korvanex --schema=s", "sqlite\n"},
        {"korvanex -X", "-X\n"},
        // A number follows these: nothing to offer.
        {"korvanex -b ''", "\n"},
        {"korvanex -n ''", "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inBash(dir, std::string("complete_ ") + c.words), c.candidates) << c.words;
    }
    // Every short option, and every long one that --help lists.
    const std::string shortOptions = "\n" + inBash(dir, "complete_ korvanex -");
    for (const char* option : {"-k", "-t", "-e", "-E", "-F", "-\\?", "-d", "-a", "-s", "-A", "-b",
                               "-B", "-n", "-X", "-x", "--"})
        EXPECT_NE(shortOptions.find(std::string("\n") + option + "\n"), std::string::npos)
            << option << " in\n"
            << shortOptions;
    const std::string longOptions = inBash(dir, "complete_ korvanex --");
    for (const char* option :
         {"--input=", "--output=", "--summary=", "--part=", "--help", "--version"})
        EXPECT_NE(longOptions.find(std::string(option) + "\n"), std::string::npos)
            << option << " in\n"
            << longOptions;
}

TEST(BashCompletion, ControlFilesFirstThenAnyFile) {
    SKIP_WITHOUT_BASH_COMPLETION();
    TempDir dir;
    dir.write("daily.ctl", "");
    dir.write("weekly.ctl", "");
    dir.write("data.txt", "");
    dir.write("dump.dat", "");
    EXPECT_EQ(inBash(dir, "mkdir jobs; complete_ korvanex ''"), "daily.ctl\njobs\nweekly.ctl\n");
    EXPECT_EQ(inBash(dir, "complete_ korvanex -s -d w"), "weekly.ctl\n");
    // No control file begins so: any file does.
    EXPECT_EQ(inBash(dir, "complete_ korvanex d"), "daily.ctl\n");
    EXPECT_EQ(inBash(dir, "complete_ korvanex dat"), "data.txt\n");
    EXPECT_EQ(inBash(dir, "complete_ korvanex du"), "dump.dat\n");
    // After an option that takes a file, any file.  bash splits "--input=d"
    // into three words.
    EXPECT_EQ(inBash(dir, "complete_ korvanex --input = d"), "daily.ctl\ndata.txt\ndump.dat\n");
    EXPECT_EQ(inBash(dir, "complete_ korvanex --summary = du"), "dump.dat\n");
}

} // namespace
