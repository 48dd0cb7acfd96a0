// The usage screen, the help pages and the field-type pages as the user sees
// them: the exact text on a pipe, the exit codes, and in a real terminal the
// wait for a key after every page.

#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Checks the paging screens of the program, first through pipes and then in a tmux pane. The
// expected pages are built from the string constants below; onScreen turns a page into what a pipe
// receives once the screen has been cleared, while the usage screen is compared as written. The
// pipe tests use runKorvanex, apart from one that forks the program itself to control the moment
// it blocks. The terminal tests share the Terminal helper: they wait for a text, let the screen
// settle, check what must not be there yet, and only then send a key.
const std::string errorLine = "get command line option: Invalid argument\n";

// Shared by the usage screen and help page 1, which differ only in the tail that follows. It makes
// 16 rows, a number the row indexes in HelpPageOneStartsOnACleanScreen depend on, so an added or
// removed row moves those indexes too.
const std::string optionLines =
    "Example usage: KORVANEX [options] <Control File Name>.\n"
    "-ez To tell the utility that the input file is EBCDIC and the record\n"
    "    length is z bytes long, Also make the output file ASCII without CRLF.\n"
    "-Ez To tell the utility that the input file is EBCDIC and the record\n"
    "    length is z bytes long, Also make the output file ASCII with CRLF.\n"
    "-bz To tell the utility that the input file is not CRLF and the record\n"
    "    length is z bytes long, also make the output file without CRLF.\n"
    "-Bz To tell the utility that the input file is not CRLF and the record\n"
    "    length is z bytes long, also make the output file CRLF.\n"
    "-A  To tell the utility that the input file is CRLF but dont make the\n"
    "    output CRLF.\n"
    "-d  To make the output file delimited.\n"
    "-a  To add a delimiter at the end of each record.(You must pick delimited also)\n"
    "-s  For Fast & Stealth Mode on.\n"
    "-nz To tell the utility to only extract z number of records\n"
    "-X  Turns off exiting on input data error.\n";

// Unlike the tail of help page 1, this one lists -k and -t, and it ends with a single line break
// after the key prompt.
const std::string usageTail = "-k  To Delete input file on exit.\n"
                              "-t  To Beep on exit.\n"
                              "-?  To see the KORVANEX HELP.\n"
                              "-F  To see field types.\n"
                              "Press any key to continue:\n";

// The second line break at the end is an empty row after the key prompt; in the piped output it
// separates this page from the next one.
const std::string helpPage1Tail = "-?  To see the KORVANEX HELP.\n"
                                  "-F  To see field types.\n"
                                  "Press any key to continue:\n\n";

// Blanks before the line breaks are kept here as the page has them; onScreen drops them when the
// page is compared.
const std::string helpPage2 =
    "  The KORVANEX program must be provided with control information \n"
    "to govern its execution. This information is read from a control file.\n"
    "The control file is a standard PC text file that can be created \n"
    "with any ASCII text editor. \n"
    "  To run KORVANEX type at the prompt: KORVANEX [options] <Control file name>.\n"
    "Press any key to continue:\n\n";

const std::string helpPage3 =
    "THE CONTROL FILE\n"
    "The first line of the control file identifies the input file name.\n"
    "The second line of the control file identifies the output file name.\n"
    "Subsequent lines of the file provide field extraction control information.\n"
    "Each field exaction control line contains the type of field ,starting byte \n"
    "position of the field, length of the field and a mask if needed.\n"
    "The following sample control file illustrates how control\n"
    "information is provided to the KORVANEX program. \n"
    "Contents of a sample KORVANEX control file, KORVANEX.CTL:\n"
    "C:DATASTC.TXT \n"
    "C:DATAonly100.TXT \n"
    "c,2,4,<>,Vorn\n"
    "n,10,1,=,1\n"
    "C,5,3 \n"
    "N,24,0,<,10000 \n"
    "Press any key to continue:\n\n";

const std::string helpPage4 =
    "The input file name is C:DATASTC.TXT. \n"
    "The output file name is C:DATALESS100.TXT.\n"
    "The first field extract control record (c,2,4,<>,Vorn) indicates that\n"
    "the data to be extract is a string field(characters to be surrounded by\n"
    "quotes) will be extracted from byte position 2 and The logical length \n"
    "of the field is 4 characters. The selection data indicate that the input\n"
    "record will be discarded if the field value is equal to Vorn.  \n"
    "The second field extract control record (n,10,1,=,1) indicates that the\n"
    "data to be extract is a numeric field and it will be extracted from \n"
    "byte position 10 and the logical length of the field is 1 character.\n"
    "The selection data indicate that the input record will be discarded \n"
    "if the field value is not equal to 1. \n"
    "The field extract control record (C,5,3) indicates that the data to be\n"
    "extract is a string. The leading and trailing spaces will be removed because\n"
    "you used a Upper case 'C' character. The field will be extracted from\n"
    "byte position 5 and the logical length of the field is 3 characters long.\n"
    "Press any key to continue:\n\n";

const std::string helpPage5 =
    "The field extract control record (N,24,7,<,10000) indicates that the data to\n"
    "be extract is a numeric field and it will removed leading zeros because\n"
    "you used a upper case 'N' character. The field will be extracted from \n"
    "byte position 24 and the 0 in the length field tells the program that this\n"
    "field goes to the end of the record. So you dont have to know the logical\n"
    "length of the field.\n"
    "If the field is not less then 10,000 the input record will be discarded. \n"
    "Press any key to continue:\n\n";

// This page carries no banner of its own. Where it is expected as the first page, the empty row
// and the banner are put in front of it.
const std::string fieldTypePage1 =
    "KORVANEX Output field type codes\n"
    "The following are valid codes for designating output field types:\n"
    "STRING FIELDS \n"
    "1) c (Lower case)   String field. (Surrounded by quotes).\n"
    "2) C (Upper case)   String field. (Surrounded by quotes, Leading and \n"
    "                    trailing spaces will be removed). \n"
    "3) u (Lower case)   String field. This will convert the string to \n"
    "                    all uppercase. (Surrounded by quotes).\n"
    "4) U (Upper case)   String field. This will convert the string to\n"
    "                    all uppercase. (Surrounded by quotes, Leading and \n"
    "                    trailing spaces will be removed).\n"
    "5) l (Lower case)   String field. This will convert the string to \n"
    "                    all lowercase. (Surrounded by quotes). \n"
    "6) L (Upper case)   String field. This will convert the string to \n"
    "                    all lowercase. (Surrounded by quotes, Leading and \n"
    "                    trailing spaces will be removed).\n"
    "Press any key to continue:\n\n";

// One row is indented with two tabs and four blanks: the tabs reach column 16 and the blanks
// column 20, the same indent as the 20 blanks of its neighbours. onScreen has to expand the tabs
// for the piped text to match.
const std::string fieldTypePage2 =
    "NUMERIC FIELDS\n"
    "1) n (Lower case)   Numeric field (Leading and trailing spaces will\n"
    "                    be removed). \n"
    "2) N (Upper case)   Numeric field (Leading and trailing spaces will \n"
    "                    removed. also Leading zeros will be removed).\n"
    "3) f (Lower case)   Numeric field (Leading and trailing spaces will\n"
    "                    be removed. Also Dollar signs & Comma's will be\n"
    "                    removed).\n"
    "4) F (Upper case)   Numeric field (Leading and trailing spaces will \n"
    "\t\t    be removed. Also Leading zeros , Dollar signs and\n"
    "                    comma's will be removed).\n"
    "Press any key to continue:\n\n";
// Text drawn after the screen is cleared reaches a pipe as the rows of the
// screen: tabs stand expanded to their columns and blanks at the ends of the
// rows are not kept.
std::string onScreen(const std::string& text) {
    // `row` holds the unfinished row, and its size serves as the current column. One byte is
    // therefore taken as one column, which holds for ASCII text like these pages.
    std::string rows, row;
    for (char c : text) {
        if (c == '\t') {
            // The blank is added before the test, so a tab standing exactly on a stop still moves
            // on: from column 8 it goes to 16, and from column 5 to 8.
            do
                row += ' ';
            while (row.size() % 8 != 0);
        } else if (c == '\n') {
            // For a row of blanks only, or an empty one, find_last_not_of gives npos; adding 1
            // wraps it to 0 and the whole row is erased, leaving just the line break.
            row.erase(row.find_last_not_of(' ') + 1);
            rows += row + '\n';
            row.clear();
        } else {
            row += c;
        }
    }
    // A last row without a line break is returned as it stands, its trailing blanks included,
    // because trimming happens only at a line break.
    return rows + row;
}

// Compared without onScreen, since this text is not preceded by a clearing of the screen.
const std::string usageScreen = "\n" + banner + optionLines + usageTail;
// These joined constants are initialised in the order they are defined, so they must stay below
// the pieces they are made of.
const std::string helpPage1 = "\n" + banner + optionLines + helpPage1Tail;
// Page 1 brings the empty row and the banner, so they appear once, ahead of the five pages.
const std::string helpPages = helpPage1 + helpPage2 + helpPage3 + helpPage4 + helpPage5;
const std::string fieldTypePages = "\n" + banner + fieldTypePage1 + fieldTypePage2;

TEST(Screens, UsageScreenWithoutArguments) {
    // Nothing clears the screen first, so the text arrives exactly as written,
    // blanks before the line ends included.  Whether standard input ends at
    // once or holds keys, it is the same.
    for (const std::string keys : {"", "x", "\n\n\n"}) {
        // Fresh options on each pass, so that nothing but the keys differs between the runs.
        RunOptions options;
        options.input = keys;
        RunResult r = runKorvanex({}, options);
        EXPECT_EQ(r.exitCode, 0) << "keys '" << keys << "'";
        EXPECT_EQ(r.out, usageScreen + contactNotice) << "keys '" << keys << "'";
        EXPECT_EQ(r.err, "");
    }
}

// The cases fix two rules. Of -? and -F the one given first decides which pages come, even behind
// another letter as in -sF, and the exit code is 0. An unknown letter, or -b and -n without their
// number, gives the help pages too, but with code 2 and the error line on standard error. Letters
// are case-sensitive: -s is an option, while the S in -dS is an error.
TEST(Screens, HelpAndFieldTypePagesOnAPipe) {
    struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    } const cases[] = {
        {{"-?"}, 0, helpPages, ""},
        {{"-?", "-F"}, 0, helpPages, ""},
        {{"-d", "-?", "name.ctl"}, 0, helpPages, ""},
        {{"-K"}, 2, helpPages, errorLine},
        {{"-dS", "name.ctl"}, 2, helpPages, errorLine},
        {{"-:"}, 2, helpPages, errorLine},
        {{"-b"}, 2, helpPages, errorLine},
        {{"-s", "-n"}, 2, helpPages, errorLine},
        {{"-F"}, 0, fieldTypePages, ""},
        {{"-F", "-?"}, 0, fieldTypePages, ""},
        {{"-sF"}, 0, fieldTypePages, ""},
    };
    for (const auto& c : cases) {
        // Only a label, so that a failed expectation names the arguments of its case.
        std::string line;
        for (const auto& a : c.args)
            line += " " + a;
        RunResult r = runKorvanex(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << line;
        // The contact notice is added outside onScreen, because it is expected byte for byte after
        // the converted pages.
        EXPECT_EQ(r.out, onScreen(c.out) + contactNotice) << line;
        EXPECT_EQ(r.err, c.err) << line;
    }
}

TEST(Screens, BeepBeforeHelpStillEndsWithCodeZero) {
    RunResult r = runKorvanex({"-t", "-?"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // The tones come before the contact notice; the pages are whole.
    const std::string pages = onScreen(helpPages);
    // Has to be an ASSERT: with a shorter output the unsigned subtraction below would wrap around
    // and substr would throw instead of reporting a failure.
    ASSERT_GE(r.out.size(), pages.size() + contactNotice.size());
    // What the tones put on standard output is not spelled out; only the front and the back of the
    // output are compared, and whatever lies between them is accepted.
    EXPECT_EQ(r.out.substr(0, pages.size()), pages);
    EXPECT_EQ(r.out.substr(r.out.size() - contactNotice.size()), contactNotice);
}

TEST(Screens, ControlBreakDuringAKeyWait) {
    RunOptions options;
    // With standard input left open the key wait cannot be ended by end of file, so the signal is
    // what ends it.
    options.keepStdinOpen = true;
    options.interruptAfterMs = 300;
    options.timeoutMs = 10000;

    RunResult usage = runKorvanex({}, options);
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_EQ(usage.out, usageScreen + breakMessage + contactNotice);

    // Interrupted at any page, after a key for each page before it: the
    // later pages never come.
    const std::vector<std::string> help = {helpPage1, helpPage2, helpPage3, helpPage4, helpPage5};
    // Joined in the same way as fieldTypePages, but kept as separate pages so that the loop can
    // stop at each of them.
    const std::vector<std::string> types = {"\n" + banner + fieldTypePage1, fieldTypePage2};
    for (const auto& [option, pages] :
         {std::pair{std::string("-?"), help}, std::pair{std::string("-F"), types}}) {
        std::string shown;
        for (std::size_t page = 0; page < pages.size(); ++page) {
            SCOPED_TRACE(option + " page " + std::to_string(page + 1));
            shown += pages[page];
            // One key for each page already passed. At index 2 the input is "xx", which leads past
            // pages 1 and 2, so the signal finds the program waiting at page 3 and `shown` holds
            // pages 1 to 3.
            options.input = std::string(page, 'x');
            RunResult r = runKorvanex({option}, options);
            EXPECT_EQ(r.exitCode, 1);
            // Only the pages go through onScreen; the break message and the notice follow them
            // unchanged.
            EXPECT_EQ(r.out, onScreen(shown) + breakMessage + contactNotice);
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(Screens, ControlBreakWhileAPageIsBeingWrittenEndsAtItsWait) {
    // Standard output is a full pipe, so that the rows of page 2 wait to be
    // written; Ctrl-C comes then.  The page is written out, and the wait
    // after it ends at once instead of waiting for a key.
    int out[2], in[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(in), 0);
    // A small pipe is quickly filled and leaves little room for output to slip through.
    // F_SETPIPE_SZ exists only on Linux.
    fcntl(out[1], F_SETPIPE_SZ, 4096);
    // Non-blocking just for the filling: the write that finds no room then returns -1 and ends the
    // loop, where a blocking one would hang the test.
    fcntl(out[1], F_SETFL, O_NONBLOCK);
    std::string filler;
    // The filler is counted byte by byte because it comes out of the pipe ahead of the program's
    // own text and has to be part of the expected result.
    while (write(out[1], "F", 1) == 1)
        filler += 'F';
    // The flag belongs to the open pipe end, which the child shares after fork. If it stayed set,
    // the program's writes to the full pipe would fail at once instead of waiting.
    fcntl(out[1], F_SETFL, 0);
    // The parent keeps in[1] open until the child has been reaped, so after this one key the
    // program meets an empty pipe and not an end of file.
    ASSERT_EQ(write(in[1], "x", 1), 1); // the key for page 1
    const std::string binary = korvanexPath();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The originals are no longer needed once they are duplicated onto 0 and 1. A leftover
        // copy of in[1] in the child would hold its own standard input open.
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        // An ignored signal stays ignored across exec. If the tests were started with SIGINT
        // ignored, the program would begin in that state, so the default is restored first.
        signal(SIGINT, SIG_DFL);
        execl(binary.c_str(), binary.c_str(), "-?", static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit leaves without running the exit handlers copied from
        // the test process, and 127 then fails the check for code 1.
        _exit(127);
    }
    close(in[0]);
    // While the parent still held this write end, read could not report the end of the output
    // after the program had gone, and the loop would run into its timeout.
    close(out[1]);
    // Gives the program time to start and block on the full pipe. Nothing is read before the
    // signal, because draining the pipe would let the page through too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGINT);
    std::string text;
    char buffer[4096];
    for (;;) {
        // When the writer is gone poll returns as well, for the hang-up, and read then gives 0,
        // which is the normal way out of this loop.
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break; // still waiting for a key after 5 s
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // The child has not been waited for yet, so its process number cannot have been reused. If it
    // has already ended, the signal changes nothing in its status; if not, it dies by signal and
    // WIFEXITED below is false.
    kill(pid, SIGKILL); // (gone already when it ended as it should)
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    close(in[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "the program waited for a key after Ctrl-C";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The filler comes first, since those bytes were in the pipe before the program started.
    EXPECT_EQ(text, filler + onScreen(helpPage1 + helpPage2) + breakMessage + contactNotice);
}

// ---------------------------------------------------------------------------
// In a real terminal: a detached tmux server of its own, 80 by 25.

struct Terminal {
    // Name of the server's own socket. The process number and the serial keep test processes
    // running side by side, and terminals made one after another, from sharing a server.
    std::string socket;
    // The front part of every tmux command here. Reading /dev/null as the configuration keeps the
    // user's own settings out of the tests.
    std::string tmux;

    // Starts `shellCommand` in the pane; when it ends its exit code is printed
    // as "rc=N" and the pane stays open.
    explicit Terminal(const std::string& shellCommand, const std::string& cwd) {
        static int serial = 0;
        socket = "korvanex-screens-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        tmux = "tmux -L " + socket + " -f /dev/null";
        // The shell outlives a Ctrl-C sent to the program (a trap, unlike an
        // ignored signal, is not handed down to the program).
        std::string script = "trap true INT; " + shellCommand + "; echo \"rc=$?\"; exec sleep 600";
        // The script is quoted because the command line passes through a shell before tmux hands
        // it to the inner sh as one argument. The size is fixed at 80 by 25 because the tests rely
        // on row numbers and on what scrolls off.
        commandOutput(tmux + " new-session -d -x 80 -y 25 -c " + shellQuoted(cwd) +
                      " -e TERM=xterm sh -c " + shellQuoted(script) + " 2>&1");
    }
    // Killing the server also ends the pane's shell, which would otherwise sleep on for up to ten
    // minutes, even when an ASSERT leaves the test early.
    ~Terminal() { commandOutput(tmux + " kill-server 2>/dev/null"); }

    // Only the visible rows, each ended by a line break, so a text that wraps at column 80 is
    // split across two rows here.
    std::string screen() const { return commandOutput(tmux + " capture-pane -p"); }
    // The screen with the rows that scrolled off above it.
    std::string history() const { return commandOutput(tmux + " capture-pane -p -S -200"); }
    // Splits the screen at its line breaks, keeping empty rows, so that an index is the row's
    // place counted from the top, starting at 0.
    std::vector<std::string> rows() const {
        std::vector<std::string> lines;
        std::string text = screen(), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
    // `k` reaches the shell unquoted and tmux reads it as a key name where it is one, such as Up,
    // Enter or C-c; other words are sent as their letters. It must hold no blanks or shell
    // characters.
    void key(const std::string& k) const { commandOutput(tmux + " send-keys " + k); }
    // Types `text` as it is, byte for byte.
    void type(const std::string& text) const {
        // With -l tmux does not look for key names, so "Up" would arrive as two letters; the
        // quoting protects the text from the shell.
        commandOutput(tmux + " send-keys -l " + shellQuoted(text));
    }
    bool cursorShown() const {
        // tmux sets cursor_flag to 1 while the pane's cursor is visible; any other answer, an
        // empty one included, counts as hidden.
        return commandOutput(tmux + " display-message -p '#{cursor_flag}'") == "1\n";
    }
    // Waits until the screen shows `text`; false after ten seconds.
    bool waitFor(const std::string& text) const {
        // 200 tries with pauses of 50 ms make the ten seconds, plus the time of the captures. A
        // text already on the screen is found at the first try, so after a key the caller must
        // wait for something the previous page did not show.
        for (int i = 0; i < 200; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The screen after a pause long enough for a program that did not wait.
    std::string settled() const {
        // waitFor returns as soon as its text is there, perhaps with the page half drawn. The
        // pause lets the rest arrive, and lets a page that came without a key give itself away.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return screen();
    }
};

bool haveTmux() {
    // Asking for the version starts no server. The result is also non-zero when the shell does not
    // find the command, and the terminal tests then skip.
    return system("tmux -V >/dev/null 2>&1") == 0;
}

bool shows(const std::string& screen, const std::string& text) {
    // Rows are joined by line breaks, so a "\n" inside `text` also checks that two rows follow
    // each other directly.
    return screen.find(text) != std::string::npos;
}

TEST(ScreensInTerminal, HelpPagesWaitForAKeyAtEveryPage) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    Terminal t(shellQuoted(korvanexPath()) + " -?", dir.path);

    // Each page shows its first line and stops; the next appears only after a
    // key.  A key is one key whatever it sends: a letter, a character of two,
    // three or four bytes in UTF-8, or an arrow key's escape sequence.
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"Example usage: KORVANEX [options] <Control File Name>.",
         "The KORVANEX program must be provided"},
        {"  The KORVANEX program must be provided with control information", "THE CONTROL FILE"},
        {"THE CONTROL FILE", "The input file name is C:DATASTC.TXT."},
        {"The input file name is C:DATASTC.TXT.", "(N,24,7,<,10000)"},
        {"The field extract control record (N,24,7,<,10000) indicates that the data to",
         "Questions or suggestions"},
    };
    // In each pair the first text proves that the page is there, and the second, from the next
    // page or the contact notice, must still be missing.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ASSERT_TRUE(t.waitFor(pages[i].first)) << "page " << i + 1 << ":\n" << t.screen();
        std::string screen = t.settled();
        EXPECT_TRUE(shows(screen, "Press any key to continue:")) << screen;
        EXPECT_FALSE(shows(screen, pages[i].second)) << "page " << i + 1 << " did not wait:\n"
                                                     << screen;
        EXPECT_FALSE(t.cursorShown()) << "page " << i + 1;
        // In UTF-8 these take 1, 2, 3 and 4 bytes, for pages 1 to 4; page 5 gets the arrow key. If
        // the bytes left over from one key counted as further keys, the next page would be skipped
        // and its check would fail.
        const char* typed[] = {"x", "\u00e9", "\u20ac", "\U0001F600"};
        if (i < 4)
            t.type(typed[i]);
        else
            t.key("Up");
    }
    ASSERT_TRUE(t.waitFor("rc=0")) << t.screen();
    EXPECT_TRUE(
        shows(t.screen(), "Questions or suggestions regarding KORVANEX should be directed"));
}

TEST(ScreensInTerminal, HelpPageOneStartsOnACleanScreen) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    Terminal t("echo EARLIER OUTPUT; " + shellQuoted(korvanexPath()) + " -?", dir.path);
    ASSERT_TRUE(t.waitFor("-F  To see field types.")) << t.screen();
    std::vector<std::string> rows = t.rows();
    // Guards the fixed indexes below, of which 21 is the highest.
    ASSERT_GE(rows.size(), 23u);
    EXPECT_FALSE(shows(t.screen(), "EARLIER OUTPUT"));
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "KORVANEX 5.0 - Field extraction utility by the KORVANEX project");
    EXPECT_EQ(rows[2], "DATE LAST REVISED: Mar 21 1994");
    EXPECT_EQ(rows[3], "Example usage: KORVANEX [options] <Control File Name>.");
    // One empty row, two of banner and the 16 option rows fill indexes 0 to 18, so the tail begins
    // at 19.
    EXPECT_EQ(rows[19], "-?  To see the KORVANEX HELP.");
    EXPECT_EQ(rows[20], "-F  To see field types.");
    EXPECT_EQ(rows[21], "Press any key to continue:");
}

TEST(ScreensInTerminal, UsageScreenIsWrittenBelowEarlierOutput) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    Terminal t("echo EARLIER OUTPUT; " + shellQuoted(korvanexPath()), dir.path);
    ASSERT_TRUE(t.waitFor("Press any key to continue:")) << t.screen();
    std::string screen = t.settled();
    // The history is needed here: the echoed line and the 24 rows of the usage screen fill the 25
    // rows, and the cursor moving below them scrolls the first one off.
    EXPECT_TRUE(shows(t.history(), "EARLIER OUTPUT\n\nKORVANEX 5.0 - ")) << t.history();
    // These two lines are neighbours only in the usage screen; help page 1 has no -t line.
    EXPECT_TRUE(shows(screen, "-t  To Beep on exit.\n-?  To see the KORVANEX HELP.\n")) << screen;
    EXPECT_FALSE(shows(screen, "Questions or suggestions")) << "did not wait:\n" << screen;
    t.key("x");
    ASSERT_TRUE(t.waitFor("rc=0")) << t.screen();
    // The key's own character must not appear between the prompt and the notice, which an echoed x
    // would show.
    EXPECT_TRUE(shows(t.screen(), "Press any key to continue:\n\nQuestions or suggestions"))
        << t.screen();
}

TEST(ScreensInTerminal, FieldTypePagesTwoKeyWaits) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    Terminal t(shellQuoted(korvanexPath()) + " -F", dir.path);
    ASSERT_TRUE(t.waitFor("KORVANEX Output field type codes")) << t.screen();
    // Settling before the key matters: it shows that page 2 stays away while no key has been sent.
    std::string screen = t.settled();
    EXPECT_FALSE(shows(screen, "NUMERIC FIELDS")) << screen;
    t.key("x");
    ASSERT_TRUE(t.waitFor("NUMERIC FIELDS")) << t.screen();
    screen = t.settled();
    EXPECT_FALSE(shows(screen, "Questions or suggestions")) << screen;
    // The tab-indented line lines up with its neighbours.
    EXPECT_TRUE(shows(screen, "\n                    be removed. Also Leading zeros , Dollar signs "
                              "and\n                    comma's will be removed).\n"))
        << screen;
    t.key("x");
    ASSERT_TRUE(t.waitFor("rc=0")) << t.screen();
}

TEST(ScreensInTerminal, ControlCAtAPageEndsWithCodeOne) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    Terminal t(shellQuoted(korvanexPath()) + " -?", dir.path);
    // Waiting for the first prompt before sending x makes sure that the key is meant for page 1.
    ASSERT_TRUE(t.waitFor("Press any key to continue:")) << t.screen();
    t.key("x");
    // This line appears on page 2 only. The key prompt would not do here, as page 1 has already
    // shown it.
    ASSERT_TRUE(t.waitFor("  The KORVANEX program must be provided")) << t.screen();
    t.key("C-c");
    // The shell survives the Ctrl-C through its trap and prints the program's exit code, so rc=1
    // also says that the program has ended.
    ASSERT_TRUE(t.waitFor("rc=1")) << t.screen();
    std::string screen = t.screen();
    EXPECT_TRUE(shows(screen, "Control-Break pressed.  Program aborting ...")) << screen;
    EXPECT_FALSE(shows(screen, "THE CONTROL FILE")) << screen;
    EXPECT_TRUE(shows(screen, "Questions or suggestions")) << screen;
}

TEST(ScreensInTerminal, PromptShowsTheCursorAndReadsTheTypedName) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    dir.write("in.dat", "ACME 250\r\n");
    dir.write("job.ctl", dir.file("in.dat") + "\r\n" + dir.file("out.dat") + "\r\nC,1,4\r\n");
    // No control file is named, which is what brings up the prompt. The pane starts in the
    // temporary directory, so the bare name typed later is found there.
    Terminal t(shellQuoted(korvanexPath()) + " -s", dir.path);
    ASSERT_TRUE(t.waitFor("Please enter the control file name :")) << t.screen();
    std::string screen = t.settled();
    EXPECT_TRUE(shows(screen, "PLEASE WAIT........\n\n\nPlease enter the control file name :"))
        << screen;
    // The opposite of the key waits on the help pages, where the cursor is hidden.
    EXPECT_TRUE(t.cursorShown());
    // Enter alone does nothing; the prompt goes on waiting for a word.
    t.key("Enter");
    t.key("Enter");
    screen = t.settled();
    EXPECT_FALSE(shows(screen, "Questions or suggestions")) << screen;
    // Not a tmux key name, so it is sent letter by letter.
    t.key("job.ctl");
    t.key("Enter");
    ASSERT_TRUE(t.waitFor("rc=0")) << t.screen();
    // The field C,1,4 takes bytes 1 to 4 of "ACME 250", which shows that the typed name led to a
    // complete run.
    EXPECT_EQ(readFile(dir.file("out.dat")), "ACME\r\n");
}

TEST(ScreensInTerminal, ControlCAtThePrompt) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not available";
    TempDir dir;
    Terminal t(shellQuoted(korvanexPath()) + " -s", dir.path);
    ASSERT_TRUE(t.waitFor("Please enter the control file name :")) << t.screen();
    t.key("C-c");
    ASSERT_TRUE(t.waitFor("rc=1")) << t.screen();
    // The terminal itself echoes ^C at the prompt, so the message may wrap.
    std::string screen = t.screen();
    // The prompt has 36 characters and the echoed ^C two. When the message follows on the same
    // row, its 44 characters would end at column 82 of 80, while the 40 checked here end at 78, so
    // the closing dots are left out.
    EXPECT_TRUE(shows(screen, "Control-Break pressed.  Program aborting")) << screen;
    EXPECT_TRUE(shows(screen, "Questions or suggestions")) << screen;
}

} // namespace
