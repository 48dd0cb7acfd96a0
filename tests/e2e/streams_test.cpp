// Unix text and streams: control files with LF lines or a byte-order mark,
// the data-file names from the command line, standard input as the input and
// standard output as the output (the screens then on standard error, in a
// terminal or as plain lines).

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string records = "ACME 250\r\nBETA 075\r\nGAMMA 10\r\n";
const std::string fields = "C,1,5\r\nN,6,3\r\n";
const std::string fixedOutput = "ACME250\r\nBETA75\r\nGAMMA10\r\n";

std::string joined(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args)
        line += " '" + a + "'";
    return line;
}

// The same job with its control file written with each kind of line end.
TEST(ControlFileLines, LfCrLfAndAByteOrderMarkReadAlike) {
    const std::string lf = "in.dat\nout.dat\nC,1,5\nN,6,3\n";
    const struct {
        const char* what;
        std::string control;
    } cases[] = {
        {"CR LF", "in.dat\r\nout.dat\r\n" + fields},
        {"LF", lf},
        {"LF, no final line end", "in.dat\nout.dat\nC,1,5\nN,6,3"},
        {"mixed, empty lines", "in.dat\r\n\nout.dat\n\r\nC,1,5\r\nN,6,3\n\n"},
        {"byte-order mark and LF", "\xEF\xBB\xBF" + lf},
        {"byte-order mark and CR LF", "\xEF\xBB\xBFin.dat\r\nout.dat\r\n" + fields},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("in.dat", records);
        dir.write("job.ctl", c.control);
        RunOptions options;
        options.cwd = dir.path;
        RunResult r = runKorvanex({"-s", "job.ctl"}, options);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, banner + pleaseWait + summary(3, 3, 0) + contactNotice);
        EXPECT_EQ(readFile(dir.file("out.dat")), fixedOutput);
    }

    // A lone CR is data: here it is part of the input name.
    TempDir dir;
    dir.write("in.dat", records);
    dir.write("job.ctl", "in.dat\rx\nout.dat\n" + fields);
    RunOptions options;
    options.cwd = dir.path;
    RunResult r = runKorvanex({"-s", "job.ctl"}, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("/in.dat\rx\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fileExists(dir.file("out.dat")));
}

// --input and --output take the place of lines 1 and 2, which are then not
// opened (here neither exists), but must still be there.
TEST(CommandLineNames, OverrideTheControlFile) {
    TempDir dir;
    dir.write("today.dat", records);
    dir.write("job.ctl", "missing.dat\r\nnodir/never.out\r\n" + fields);
    RunOptions options;
    options.cwd = dir.path;
    RunResult r =
        runKorvanex({"-s", "--input", "today.dat", "--output=today.out", "job.ctl"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, banner + pleaseWait + summary(3, 3, 0) + contactNotice);
    EXPECT_EQ(readFile(dir.file("today.out")), fixedOutput);

    // Only one of them: the other comes from the control file.
    dir.write("job2.ctl", "today.dat\r\nnodir/never.out\r\n" + fields);
    r = runKorvanex({"-s", "--output=second.out", "job2.ctl"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(dir.file("second.out")), fixedOutput);

    // -k deletes the file that was named on the command line.
    dir.write("job3.ctl", "job.ctl\r\nout.dat\r\n" + fields);
    r = runKorvanex({"-s", "-k", "--input=today.dat", "job3.ctl"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(fileExists(dir.file("today.dat")));
    EXPECT_TRUE(fileExists(dir.file("job.ctl")));

    const struct {
        std::string control;
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {"", {"--input=x", "--output=y"}, "CONTROL FILE ERROR : Missing file name in line # 1\n"},
        {"in.dat\r\n", {"--output=y"}, "CONTROL FILE ERROR : Missing file name in line # 2\n"},
        {"in.dat\r\n",
         {"--input=x", "--output=y"},
         "CONTROL FILE ERROR : Missing file name in line # 2\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(joined(c.args));
        dir.write("short.ctl", c.control);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-s");
        args.push_back("short.ctl");
        r = runKorvanex(args, options);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, banner + pleaseWait + c.message + contactNotice);
        EXPECT_FALSE(fileExists(dir.file("y")));
    }
}

// Names that differ only in case are two files on a file system that tells
// them apart.
TEST(CommandLineNames, NamesDifferingInCaseAreTwoFiles) {
    TempDir dir;
    dir.write("Cust.dat", records);
    struct stat st;
    if (stat(dir.file("CUST.DAT").c_str(), &st) == 0)
        GTEST_SKIP() << "the file system ignores the case of names";
    dir.write("job.ctl", "Cust.dat\r\ncust.dat\r\n" + fields);
    RunOptions options;
    options.cwd = dir.path;
    RunResult r = runKorvanex({"-s", "job.ctl"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(dir.file("cust.dat")), fixedOutput);
    EXPECT_EQ(readFile(dir.file("Cust.dat")), records);
}

// A job in `dir` whose output file is out.dat, and the sum of that file after
// a plain run.
struct StreamJob {
    TempDir dir;
    std::string control;
    std::string fileSum;
    int selected = 0; // the records the condition keeps
    explicit StreamJob(int count = 20000) {
        std::string input;
        for (int i = 0; i < count; ++i) {
            input += "REC" + std::to_string(100000 + i) + " " +
                     std::to_string(1000 + i % 977).substr(1) + "\r\n";
            selected += i % 977 > 100;
        }
        dir.write("in.dat", input);
        control = dir.write("job.ctl", dir.file("in.dat") + "\r\n" + dir.file("out.dat") +
                                           "\r\nC,1,9\r\nN,11,3,>,100\r\n");
        RunResult r = runKorvanex({"-s", control});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        fileSum = sum(dir.file("out.dat"));
    }
    static std::string sum(const std::string& file) {
        return commandOutput("sha256sum < " + shellQuoted(file));
    }
};

// Standard output as the output: it holds the records and nothing else; every
// screen goes to standard error as plain lines.
TEST(StandardStreams, OutputToStandardOutputHoldsOnlyTheRecords) {
    StreamJob job;
    ASSERT_EQ(job.fileSum.size(), 68u) << job.fileSum;
    const std::string k = shellQuoted(korvanexPath());
    const std::string ctl = shellQuoted(job.control);
    const std::string err = shellQuoted(job.dir.file("err.txt"));
    for (const std::string& options : {std::string("-s"), std::string("")}) {
        SCOPED_TRACE("options: " + options);
        std::string piped =
            commandOutput(k + " " + options + " --output=- " + ctl + " 2>" + err + " | sha256sum");
        EXPECT_EQ(piped, job.fileSum);
        std::string screens = readFile(job.dir.file("err.txt"));
        EXPECT_EQ(screens.rfind(banner, 0), 0u) << screens.substr(0, 300);
        EXPECT_TRUE(screens.ends_with(contactNotice)) << screens;
        EXPECT_EQ(screens.find('\x1b'), std::string::npos);
    }
    std::string screens = readFile(job.dir.file("err.txt"));
    EXPECT_NE(screens.find("Number of output record(s)    " + std::to_string(job.selected)),
              std::string::npos)
        << screens;

    // The output named in the control file is not touched.
    std::remove(job.dir.file("out.dat").c_str());
    commandOutput(k + " -s --output=- " + ctl + " >/dev/null 2>&1");
    EXPECT_FALSE(fileExists(job.dir.file("out.dat")));
}

// With standard output named as the output, the screen is on standard error
// from the first message an option prints, wherever --output stands among
// the options: a refused letter's value, an unknown letter and the help
// pages leave standard output empty.  The text of --help and --version is
// the output asked for, and stays on standard output.
TEST(StandardStreams, OptionMessagesGoToStandardErrorWithOutputToStandardOutput) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string errHas;
    } cases[] = {
        {{"--output=-", "-bx", "job.ctl"}, 2, "Non-numeric character in record lenght\n"},
        {{"-b", "x", "--output", "-", "job.ctl"}, 2, "Non-numeric character in record lenght\n"},
        {{"-nx", "--output=-", "job.ctl"},
         2,
         "Non-numeric character in number of records to take field.\n"},
        {{"-E0", "--output=-", "job.ctl"}, 2, "Record length out of range (1 to "},
        {{"-Q", "--output=-", "job.ctl"}, 2, "get command line option: Invalid argument\n"},
        {{"--output=-", "-?"}, 0, "Press any key"},
        {{"--output=-", "-F"}, 0, "Press any key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        TempDir dir;
        dir.write("in.dat", records);
        dir.write("job.ctl", "in.dat\r\nout.dat\r\n" + fields);
        RunOptions options;
        options.cwd = dir.path;
        std::vector<std::string> args = {"-s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = runKorvanex(args, options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(dir.file("out.dat")));
    }
    // The last --output given wins: here a file, so the screen stays.
    RunResult r = runKorvanex({"--output=-", "--output=x.dat", "-bx", "job.ctl"});
    EXPECT_EQ(r.out.rfind("Non-numeric character in record lenght\n", 0), 0u) << r.out;

    const std::pair<const char*, const char*> asked[] = {{"--help", "Usage: korvanex "},
                                                         {"--version", "korvanex 5.0 ("}};
    for (const auto& [option, start] : asked) {
        SCOPED_TRACE(option);
        RunResult text = runKorvanex({"--output=-", option});
        EXPECT_EQ(text.exitCode, 0);
        EXPECT_EQ(text.out.rfind(start, 0), 0u) << text.out;
        EXPECT_EQ(text.err, "");
    }
}

void refusesAStandardStreamThatIsTheOtherFile(const StreamJob& job) {
    const std::string k = shellQuoted(korvanexPath());
    const std::string in = shellQuoted(job.dir.file("in.dat"));
    const std::string before = readFile(job.dir.file("in.dat"));
    const std::string sameName = "Input file and Output file can not have the same name.\n";
    const std::string selfControl =
        job.dir.write("self.ctl", "unused.dat\r\n" + job.dir.file("in.dat") + "\r\nC,1,9\r\n");
    std::string log =
        commandOutput(k + " -s --input=- " + shellQuoted(selfControl) + " < " + in + " 2>&1");
    EXPECT_NE(log.find(sameName), std::string::npos) << log;
    log = commandOutput(k + " -s --output=- " + shellQuoted(job.control) + " 2>&1 >> " + in);
    EXPECT_NE(log.find(sameName), std::string::npos) << log;
    EXPECT_EQ(readFile(job.dir.file("in.dat")), before);
}

// Standard input as the input: a pipe is read like a FIFO, to its end; -k
// deletes nothing (the control file's line 1 names a file that stays).
TEST(StandardStreams, InputFromStandardInput) {
    StreamJob job;
    const std::string k = shellQuoted(korvanexPath());
    const std::string ctl = shellQuoted(job.control);
    const std::string in = shellQuoted(job.dir.file("in.dat"));
    // A file that bears the name standard input has in messages stays too.
    const std::string bystander = job.dir.write("standard input", "not read\n");
    std::string piped =
        commandOutput("cd " + shellQuoted(job.dir.path) + " && cat " + in + " | " + k +
                      " -s -k --input=- --output=- " + ctl + " 2>/dev/null | sha256sum");
    EXPECT_EQ(piped, job.fileSum);
    EXPECT_TRUE(fileExists(job.dir.file("in.dat")));
    EXPECT_TRUE(fileExists(bystander));

    // With the progress display (plain lines here, the final screen).
    std::string out = job.dir.file("piped.dat");
    std::string screen =
        commandOutput("cat " + in + " | " + k + " -k --input=- --output=" + shellQuoted(out) + " " +
                      ctl + " 2>&1");
    EXPECT_EQ(StreamJob::sum(out), job.fileSum);
    EXPECT_NE(screen.find("Number of input record(s)     20000"), std::string::npos) << screen;
    EXPECT_TRUE(fileExists(job.dir.file("in.dat")));

    // A standard stream that is the other data file is refused before
    // anything is written: standard input as the output's file, standard
    // output appending to the input.
    refusesAStandardStreamThatIsTheOtherFile(job);

    // The control-file name cannot be asked for on standard input.
    RunResult r = runKorvanex({"-s", "--input=-"}, RunOptions{});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "korvanex: with --input=- the control file must be named on the command "
                     "line\n");
    EXPECT_EQ(r.out, contactNotice);
}

bool haveTmux() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

// Standard output into a pipe, standard error a terminal: the progress screen
// is drawn on the terminal, and the records alone reach the pipe.
// The pane of a tmux server of its own, in which `script` runs in `dir`; the
// script writes "done" to the file rc when it has finished.
// `colored` gets the pane with its colours as escape sequences.
std::string paneAfter(const std::string& script, const TempDir& dir, const std::string& name,
                      std::string& colored) {
    const std::string tmux =
        "tmux -L korvanex-streams-" + std::to_string(getpid()) + "-" + name + " -f /dev/null";
    commandOutput(tmux + " new-session -d -x 80 -y 25 -c " + shellQuoted(dir.path) +
                  " -e TERM=xterm sh -c " +
                  shellQuoted(script + "; echo done > rc; exec sleep 600") + " 2>&1");
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = readFile(dir.file("rc")) == "done\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string pane = commandOutput(tmux + " capture-pane -p");
    colored = commandOutput(tmux + " capture-pane -p -e");
    commandOutput(tmux + " kill-server 2>/dev/null");
    EXPECT_TRUE(ended) << pane;
    return pane;
}

// Standard output into a pipe, standard error a terminal: the progress screen
// (or the stealth summary) is on the terminal, and the records alone reach
// the pipe.
TEST(StandardStreams, ScreenOnAStandardErrorTerminal) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    StreamJob job;
    const std::string run = shellQuoted(korvanexPath()) + " --output=- ";
    const std::string sum = " " + shellQuoted(job.control) + " | sha256sum > sum.txt";

    std::string colored;
    std::string pane = paneAfter(run + sum, job.dir, "screen", colored);
    // Drawn as a terminal screen: in colour, which plain lines never are.
    EXPECT_NE(colored.find("\x1b["), std::string::npos) << colored;
    EXPECT_EQ(readFile(job.dir.file("sum.txt")), job.fileSum);
    EXPECT_NE(pane.find("PLEASE WAIT........"), std::string::npos) << pane;
    EXPECT_NE(pane.find("\u2551Number of input record(s)     20000"), std::string::npos) << pane;
    std::string fullBar = std::string(13, ' ') + "\u2551";
    for (int i = 0; i < 50; ++i)
        fullBar += "\u2588";
    EXPECT_NE(pane.find(fullBar + "\u2551"), std::string::npos) << pane;
    EXPECT_NE(pane.find("Questions or suggestions regarding KORVANEX"), std::string::npos);

    std::remove(job.dir.file("sum.txt").c_str());
    std::remove(job.dir.file("rc").c_str());
    pane = paneAfter(run + "-s" + sum, job.dir, "stealth", colored);
    EXPECT_EQ(readFile(job.dir.file("sum.txt")), job.fileSum);
    EXPECT_NE(pane.find("# of Input record(s)         --->  20000"), std::string::npos) << pane;
    EXPECT_NE(pane.find("# of output record(s)        --->  " + std::to_string(job.selected)),
              std::string::npos)
        << pane;
}

} // namespace
