// Whole runs with --copybook: every refusal of the copybook language is one
// line with the copybook, the line and the clause, exit 2, and nothing is
// opened or written; the framing a copybook gives and the options around it.

#include "mainframe_fixtures.h"
#include "program_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One copybook that must be refused, with the exact text that ends the error line. The message
// starts with " line N: " when the fault has a place, and with ": " when it concerns the copybook
// as a whole or an option, so the test can join it straight to the path.
struct Refusal {
    const char* what;
    // The test asks for free format in every case and adds the case's own options behind that, so
    // a case that wants fixed format has to say so in its options, as the last one does.
    const char* copybook; // free format unless it starts with a sequence number
    std::vector<std::string> options;
    // Compared in full, not searched for, so a changed word or line number in the program's text
    // has to be changed here too.
    const char* message; // after "korvanex: COPYBOOK <file>"
};

const Refusal refusals[] = {
    {"RENAMES",
     "01 R.\n 05 A PIC X.\n66 B RENAMES A.\n",
     {},
     " line 3: RENAMES: level 66 RENAMES entries are not read"},
    {"scaling position",
     "01 R.\n 05 A PIC 9(3)PP.\n",
     {},
     " line 2: PICTURE: the scaling position P in '9(3)PP' is not read"},
    {"COMP-1",
     "01 R.\n 05 A COMP-1.\n",
     {},
     " line 2: COMP-1: floating-point items are not read (no field type holds them)"},
    {"COMP-2",
     "01 R.\n 05 A USAGE IS COMP-2.\n",
     {},
     " line 2: COMP-2: floating-point items are not read (no field type holds them)"},
    {"SYNC",
     "01 R.\n 05 A PIC S9(4) COMP SYNC.\n",
     {},
     " line 2: SYNC: SYNCHRONIZED items are aligned with slack bytes, which are not laid out; "
     "remove the clause or add the slack bytes as FILLER"},
    {"COPY",
     "01 R.\n 05 A PIC X.\nCOPY OTHER.\n",
     {},
     " line 3: COPY: copybooks within the copybook are not read; expand them"},
    {"REPLACING",
     "01 R.\n 05 A PIC X REPLACING.\n",
     {},
     " line 2: REPLACING: REPLACING is not read; replace the text first"},
    {"missing period",
     "01 R.\n 05 A PIC X\n 05 B PIC X.\n",
     {},
     " line 2: period: the entry is not ended by a period"},
    {"missing last period",
     "01 R.\n 05 A PIC X.\n 05 B PIC X\n",
     {},
     " line 3: period: the entry is not ended by a period"},
    {"second USAGE",
     "01 R.\n 05 A PIC S9(3) USAGE COMP\n   USAGE COMP-3.\n",
     {},
     " line 3: USAGE: the item has two USAGE clauses"},
    {"unknown usage",
     "01 R.\n 05 A PIC 9 USAGE IS PACKED.\n",
     {},
     " line 2: USAGE: unknown usage 'PACKED'"},
    {"usage not read",
     "01 R.\n 05 A USAGE INDEX.\n",
     {},
     " line 2: USAGE: USAGE INDEX is not read"},
    {"picture without digits",
     "01 R.\n 05 A PIC SV.\n",
     {},
     " line 2: PICTURE: the picture 'SV' has no digits"},
    {"no elementary item", "01 R.\n", {}, ": the copybook has no elementary item"},
    {"empty copybook", "*> nothing here\n", {}, ": the copybook has no elementary item"},
    {"only FILLER",
     "01 R.\n 05 FILLER PIC X(4).\n",
     {},
     " line 1: the record R has no named elementary item to output"},
    {"larger REDEFINES",
     "01 R.\n 05 A PIC X(2).\n 05 B REDEFINES A PIC X(3).\n",
     {},
     " line 3: REDEFINES: B (3 bytes) is larger than A (2 bytes)"},
    {"REDEFINES of no neighbour",
     "01 R.\n 05 A PIC X(2).\n 05 C PIC X.\n 05 B REDEFINES A PIC X.\n",
     {},
     " line 4: REDEFINES: A is not the item before it at its level"},
    {"unknown record",
     "01 R.\n 05 A PIC X.\n01 S.\n 05 B PIC X.\n",
     {"--copybook-record=T"},
     ": --copybook-record: no record is named T (the records: R, S)"},
    {"unknown alternative",
     "01 R.\n 05 A PIC X.\n",
     {"--redefines=A"},
     ": --redefines: no item named A redefines another in the record R"},
    {"binary of 19 digits",
     "01 R.\n 05 A PIC S9(19) COMP.\n",
     {},
     " line 2: PICTURE: a binary number holds at most 18 digits"},
    {"SIGN on text",
     "01 R.\n 05 A PIC X SIGN LEADING.\n",
     {},
     " line 2: SIGN: a SIGN clause needs a signed numeric picture"},
    {"COMP on text",
     "01 R.\n 05 A PIC X(2) COMP.\n",
     {},
     " line 2: USAGE: COMP needs a numeric picture, not 'X(2)'"},
    {"group with a picture",
     "01 R.\n 05 G PIC X.\n  10 A PIC X.\n",
     {},
     " line 3: the item is under an elementary item (G)"},
    {"no picture",
     "01 R.\n 05 A.\n 05 B PIC X.\n",
     {},
     " line 2: PICTURE: the elementary item A has no PICTURE"},
    {"level out of range",
     "01 R.\n 50 A PIC X.\n",
     {},
     " line 2: level 50 is not one of 01-49, 66, 77, 88"},
    {"unknown clause", "01 R.\n 05 A PIC X WIDE.\n", {}, " line 2: unknown clause 'WIDE'"},
    {"OCCURS without a count",
     "01 R.\n 05 A PIC X OCCURS MANY.\n",
     {},
     " line 2: OCCURS: a whole number of occurrences is missing"},
    {"unclosed literal",
     "01 R.\n 05 A PIC X VALUE 'AB.\n",
     {},
     " line 2: VALUE: a literal is not closed"},
    {"bad picture symbol",
     "01 R.\n 05 A PIC 9Q9.\n",
     {},
     " line 2: PICTURE: 'Q' in '9Q9' is not a picture symbol"},
    {"free text read as fixed",
     "01 R.\n 05 A PIC X.\n",
     {"--copybook-format=fixed"},
     " line 2: column 7 holds 'P': a fixed-format line has a blank, *, /, - or D there "
     "(--copybook-format=free reads free format)"},
};

// A failing case is named by what it refuses.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.what;
}

class CopybookRefusal : public testing::TestWithParam<Refusal> {};

// Runs one refused copybook with valid file options around it, so that the copybook is the only
// thing left to complain about. The input really exists for the same reason: a missing data file
// could otherwise end the run with another message.
TEST_P(CopybookRefusal, IsOneLineExit2AndNothingWritten) {
    const Refusal& r = GetParam();
    TempDir dir;
    const std::string copybook = dir.write("rec.cpy", r.copybook);
    dir.write("in.dat", "ABCDEFGH");
    // The case's options must come after these. The fixed-format case relies on its
    // --copybook-format=fixed following the free one given here.
    std::vector<std::string> args = {
        "--copybook=" + copybook, "--copybook-format=free", "--input=" + dir.file("in.dat"),
        "--output=" + dir.file("out.dat"), "--summary=" + dir.file("summary.json")};
    args.insert(args.end(), r.options.begin(), r.options.end());
    RunResult run = runKorvanex(args);
    EXPECT_EQ(run.exitCode, 2);
    // Equality with a single newline at the end also proves that the run stops at the first
    // refusal and adds no second line.
    EXPECT_EQ(run.err, "korvanex: COPYBOOK " + copybook + r.message + "\n") << r.what;
    // Only the contact notice is expected here, without the banner and the wait line that precede
    // the control file errors further down.
    EXPECT_EQ(run.out, contactNotice) << r.what;
    // The folder is new and the test never creates out.dat, so its mere existence would show that
    // the run had opened its output.
    EXPECT_FALSE(fileExists(dir.file("out.dat"))) << r.what;
    // The summary, written at the end as for every ending, says why.
    EXPECT_NE(readFile(dir.file("summary.json")).find("\"ending\":\"control-error\""),
              std::string::npos)
        << r.what;
}

// Without a name generator the cases are numbered by their position in the array, so a case
// inserted in the middle renumbers those after it. The printed value from PrintTo is what
// identifies a failing one.
INSTANTIATE_TEST_SUITE_P(Copybooks, CopybookRefusal, testing::ValuesIn(refusals));

// Copybook and records for the runs below: 4 + 3 bytes.
const char* twoFields = "01 R.\n 05 NAME PIC X(4).\n 05 QTY PIC 9(3).\n";

// A fresh folder with the two-field copybook already in it. The order of the members matters: they
// are initialized as declared, and the copybook is written through dir, so dir has to stay first.
struct CopybookJob {
    TempDir dir;
    std::string copybook = dir.write("rec.cpy", twoFields);
    // Puts the options of one run behind the common ones. The file names are left to the caller,
    // because some of the tests pass a control file, or deliberately leave a name out.
    std::vector<std::string> args(std::vector<std::string> more) const {
        std::vector<std::string> all = {"-s", "-d", "--copybook=" + copybook,
                                        "--copybook-format=free"};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

// The copybook alone gives the record length: 4 + 3 = 7 bytes, so the 14 bytes of input are two
// records with no separators between them. QTY is numeric, which is why 012 comes out as 12.
TEST(CopybookRun, FramesFixedRecordsOfItsLengthWithoutAControlFile) {
    CopybookJob job;
    job.dir.write("in.dat", "ABCD012WXYZ345");
    RunResult run = runKorvanex(
        job.args({"--input=" + job.dir.file("in.dat"), "--output=" + job.dir.file("out.csv")}));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(job.dir.file("out.csv")), "\"ABCD\",12\r\n\"WXYZ\",345\r\n");

    // A length of -b wins; --input-lines makes the records lines.
    job.dir.write("lines.dat", "ABCD012\nWXYZ345\n");
    // Eight bytes take in the seven of the copybook and the line feed after them. No field covers
    // the eighth byte, so it does not reach the output. The records of a -b run are also written
    // without line ends, hence the two run together in the expected text.
    run = runKorvanex(job.args(
        {"-b8", "--input=" + job.dir.file("lines.dat"), "--output=" + job.dir.file("b8.csv")}));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(job.dir.file("b8.csv")), "\"ABCD\",12\"WXYZ\",345");
    // Here the line feed ends the record instead of being part of it, and the output has its line
    // ends again. The same input file serves both runs, so only the options account for the
    // difference.
    run = runKorvanex(job.args({"--input-lines=lf", "--input=" + job.dir.file("lines.dat"),
                                "--output=" + job.dir.file("lf.csv")}));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(job.dir.file("lf.csv")), "\"ABCD\",12\r\n\"WXYZ\",345\r\n");
}

// A control file may still name the data files when the fields come from a copybook, but it must
// end after its two name lines.
TEST(CopybookRun, TakesTheFileNamesOfAControlFileThatHasNoFieldLines) {
    CopybookJob job;
    job.dir.write("in.dat", "ABCD012");
    const std::string names = job.dir.file("in.dat") + "\r\n" + job.dir.file("out.csv") + "\r\n";
    const std::string control = job.dir.write("job.ctl", names);
    RunResult run = runKorvanex(job.args({control}));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(job.dir.file("out.csv")), "\"ABCD\",12\r\n");

    // The third line describes the same four bytes as NAME and is refused all the same: any field
    // line is an error beside a copybook, not just one that contradicts it. This error is a
    // control file error, so it goes to standard output after the banner, and not to standard
    // error.
    const std::string withFields = job.dir.write("fields.ctl", names + "C,1,4\r\n");
    run = runKorvanex(job.args({withFields}));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out,
              banner + pleaseWait +
                  "CONTROL FILE ERROR : Line # 3: the field list comes from the copybook\n" +
                  contactNotice);
}

// Combinations of options that cannot be carried out. The names x and y need not exist, since the
// expected messages concern the options and not the files.
TEST(CopybookRun, RefusesWhatHasNoMeaning) {
    CopybookJob job;
    // Each entry holds the options added to those of the job and the whole error text. The
    // --redefines entry gives no file names at all, and still the malformed value is what gets
    // reported, so that check has to come before the one for missing names.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--input=x"},
         "korvanex: with --copybook and no control file, --input and --output name the data "
         "files (--sample needs --input alone)\n"},
        {{"--copybook-binary=middle", "--input=x", "--output=y"},
         "korvanex: invalid value 'middle' for --copybook-binary: big, little or comp5-little\n"},
        {{"--redefines=A,,B"},
         "korvanex: invalid value 'A,,B' for --redefines: the names of REDEFINES items, "
         "separated by commas\n"},
        {{"--ebcdic", "--input-lines=lf", "--input=x", "--output=y"},
         "korvanex: --ebcdic reads records of a length, not lines (--input-lines)\n"},
    };
    for (const auto& [more, message] : cases) {
        RunResult run = runKorvanex(job.args(more));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, message);
    }
    // Run without the job's options, because they would supply the copybook whose absence is being
    // tested.
    RunResult layout = runKorvanex({"-s", "--layout"});
    EXPECT_EQ(layout.exitCode, 2);
    EXPECT_EQ(layout.err, "korvanex: --layout needs --copybook or a control file\n");
    TempDir dir;
    // The field line reaches only to byte 2, but that does not fix the length of a record, and
    // EBCDIC data read by length needs one. The files "in" and "out" are never created, so the
    // message also shows that the length is checked before the input is looked for.
    const std::string control = dir.write("job.ctl", "in\r\nout\r\nC,1,2\r\n");
    RunResult run = runKorvanex({"--ebcdic", control});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "korvanex: --ebcdic has no record length: give --copybook or --records, "
                       "or the length with -b, -B, -e or -E\n");
}

// Opening the output or the reject file would empty the copybook the run
// was read from.
TEST(CopybookRun, AnOutputOrRejectFileThatIsTheCopybookIsRefused) {
    CopybookJob job;
    job.dir.write("in.dat", "ABCD012");
    const std::string input = "--input=" + job.dir.file("in.dat");
    // The copybook is given once as the output and once as the reject file. In the second case the
    // output is a proper file of its own, so only the reject name can cause the refusal. Both
    // expect the same text, which speaks of the output file either way. The option under test
    // comes last, because more.back() labels a failure.
    const std::vector<std::vector<std::string>> cases = {
        {input, "--output=" + job.copybook},
        {input, "--output=" + job.dir.file("out.csv"), "--reject=" + job.copybook},
    };
    for (const auto& more : cases) {
        RunResult run = runKorvanex(job.args(more));
        EXPECT_EQ(run.exitCode, 2) << more.back();
        EXPECT_EQ(run.out, banner + pleaseWait +
                               "Copybook and Output file can not be the same file.\n" +
                               contactNotice)
            << more.back();
        // The exit code alone would not show whether the file had been emptied before the refusal.
        // Reading it back shows that the names are compared before anything is opened for writing.
        EXPECT_EQ(readFile(job.copybook), twoFields) << more.back();
    }
}

// Two items that the groups cannot tell apart, and an OCCURS expansion that
// meets an item of its name: where the names must tell the fields apart,
// the run is refused before the output is opened; elsewhere, or with
// --names, it runs.
TEST(CopybookRun, FieldsOfOneNameAreRefusedWhereNamesMatter) {
    TempDir dir;
    // Both items have the path R.G1.X, so even the fully qualified name does not tell them apart.
    // Records are two bytes long, so the input "abcd" makes two of them.
    const std::string twoX = dir.write("dd.cpy", "01 R.\n 05 G1.\n  10 X PIC X.\n  10 X PIC X.\n");
    // OCCURS 2 expands B into B_1 and B_2, and the last item is itself called B_1. The record is
    // four bytes: A is "a", the expanded B_1 and B_2 are "b" and "c", and the item B_1 is "d". The
    // input is therefore a single record here.
    const std::string occurs =
        dir.write("d3.cpy", "01 R.\n 05 A PIC X.\n 05 B PIC X OCCURS 2.\n 05 B_1 PIC X.\n");
    const std::string input = dir.write("in.dat", "abcd");
    const std::string output = dir.write("out.txt", "kept");
    const std::string advice = "; --names gives the fields names of their own\n";
    // The refusals cover the places where a name is written (--json, --header, --schema) or looked
    // up (--fields, --where), and the message names the option concerned. In the last refusal the
    // only output field, A, is unique; the condition on R.B_1 alone makes the run ambiguous. The
    // last run is the counterpart: B_2 and A are chosen, so the two fields called B_1 are neither
    // written nor looked up.
    const struct {
        std::string copybook;
        std::vector<std::string> options;
        std::string message; // "" for a run, then its output
    } cases[] = {
        {twoX, {"--json"}, "korvanex: more than one field is named 'R.G1.X' (--json)" + advice},
        {twoX,
         {"--csv", "--header"},
         "korvanex: more than one field is named 'R.G1.X' (--header)" + advice},
        {twoX,
         {"--schema=sqlite", "--table=t"},
         "korvanex: more than one field is named 'R.G1.X' (--schema)" + advice},
        {twoX,
         {"--csv", "--fields=R.G1.X"},
         "korvanex: more than one field is named 'R.G1.X' (--fields)" + advice},
        {twoX,
         {"--csv", "--where=R.G1.X = a"},
         "korvanex: more than one field is named 'R.G1.X' (--where 'R.G1.X = a')" + advice},
        {occurs, {"--json"}, "korvanex: more than one field is named 'R.B_1' (--json)" + advice},
        {occurs,
         {"--json", "--fields=A", "--where=R.B_1 = b"},
         "korvanex: more than one field is named 'R.B_1' (--where 'R.B_1 = b')" + advice},
        // Where no name is written or looked up, and with names of their own.
        {twoX, {"--csv"}, ""},
        {twoX, {"--json", "--names=P,Q"}, ""},
        {occurs, {"--json", "--fields=B_2,A"}, ""},
    };
    // The expected outputs of the cases with an empty message, in the order of those cases. A new
    // case that runs needs its output inserted at the same place here, or the later ones are
    // compared with the wrong text and the last index goes past the end.
    const std::string runs[] = {"\"a\",\"b\"\r\n\"c\",\"d\"\r\n",
                                "{\"P\":\"a\",\"Q\":\"b\"}\n{\"P\":\"c\",\"Q\":\"d\"}\n",
                                "{\"B_2\":\"c\",\"A\":\"a\"}\n"};
    std::size_t ran = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        // Reset for each case, since a run that succeeds replaces the content, and a refusal after
        // it could then no longer be checked against "kept".
        dir.write("out.txt", "kept");
        std::vector<std::string> options = {"--quiet", "--copybook-format=free",
                                            "--copybook=" + c.copybook, "--input=" + input,
                                            "--output=" + output};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult run = runKorvanex(options);
        if (c.message.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(readFile(output), runs[ran++]);
            continue;
        }
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.message);
        // With --quiet even the contact notice is absent, so a refusal leaves standard output
        // empty.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(output), "kept");
    }
}

// The descriptor words supply the record lengths, so --ebcdic needs neither a copybook nor a
// length option here. A descriptor counts its own four bytes: 0x0006 leaves two bytes of data and
// 0x0007 leaves three. The field C,1,0 has length 0 and takes the record to its end, which is how
// one field line serves both lengths. The descriptors must stay untranslated, or their lengths
// would be lost.
TEST(CopybookRun, EbcdicGivesRecordDescriptorWordsTheirTranslation) {
    TempDir dir;
    // Two RDW records, EBCDIC "AB" and "CDE".
    const std::string data =
        std::string("\x00\x06\x00\x00\xC1\xC2", 6) + std::string("\x00\x07\x00\x00\xC3\xC4\xC5", 7);
    // The strings above are built with explicit lengths because the descriptors contain NUL bytes,
    // at which a plain literal would end.
    dir.write("in.vb", data);
    const std::string control =
        dir.write("job.ctl", dir.file("in.vb") + "\r\n" + dir.file("out.txt") + "\r\nC,1,0\r\n");
    RunResult run = runKorvanex({"-s", "--records=rdw", "--ebcdic", control});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(dir.file("out.txt")), "AB\r\nCDE\r\n");
}

// The input holds three records of seven bytes and --sample=2 must stop after the second. In that
// one the middle byte of QTY is 0x40, an EBCDIC blank and not a digit. The value is then replaced
// by a note, the bytes are still shown, and the run ends with 0: a sample reports bad data but
// does not fail on it.
TEST(CopybookSample, ShowsEachFieldsBytesAndValueAndWritesNothing) {
    CopybookJob job;
    // EBCDIC: "ABCD" 012, then "WXYZ" with a zone that is no digit's.
    job.dir.write("in.dat", std::string("\xC1\xC2\xC3\xC4\xF0\xF1\xF2"
                                        "\xE6\xE7\xE8\xE9\xF3\x40\xF5"
                                        "\xC1\xC1\xC1\xC1\xF0\xF0\xF0",
                                        21));
    RunResult run =
        runKorvanex(job.args({"--ebcdic", "--sample=2", "--input=" + job.dir.file("in.dat")}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, banner + pleaseWait +
                           "Record 1: 7 bytes\n"
                           "  NAME     1  C1 C2 C3 C4 ABCD\n"
                           "  QTY      5  F0 F1 F2    12\n"
                           "Record 2: 7 bytes\n"
                           "  NAME     1  E6 E7 E8 E9 WXYZ\n"
                           "  QTY      5  F3 40 F5    (data check failed: not a number)\n" +
                           contactNotice);
}

// A value's control bytes are shown as \xHH, never sent raw: a NUL no
// longer cuts the record short, and the later fields and records follow.
TEST(CopybookSample, ShowsControlBytesOfAValueAndEveryLaterField) {
    CopybookJob job;
    // The literal is broken after \x1b on purpose: a hex escape takes in all hex digits that
    // follow, so an unbroken "\x1b012" would be one oversized character. The length 14 has to be
    // given because the second byte is a NUL.
    job.dir.write("in.dat", std::string("A\0B\x1b"
                                        "012"
                                        "WX\x7fZ345",
                                        14));
    RunResult run =
        runKorvanex(job.args({"--quiet", "--sample=2", "--input=" + job.dir.file("in.dat")}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The byte column shows the data as hex in any case; the escapes belong to the value column.
    // DEL (0x7F) is escaped like the bytes below the blank, and the printable bytes around it stay
    // as they are.
    EXPECT_EQ(run.out, "Record 1: 7 bytes\n"
                       "  NAME     1  41 00 42 1B A\\x00B\\x1B\n"
                       "  QTY      5  30 31 32    12\n"
                       "Record 2: 7 bytes\n"
                       "  NAME     1  57 58 7F 5A WX\\x7FZ\n"
                       "  QTY      5  33 34 35    345\n");
}

// --sample shows the records the run reads: after --skip-head, numbered by
// their place; --skip-tail and --part, which it cannot honour, are refused.
TEST(CopybookSample, PassesOverSkipHeadAndRefusesSkipTailAndPart) {
    CopybookJob job;
    job.dir.write("in.dat", "ABCD012WXYZ345EFGH678");
    const std::string input = "--input=" + job.dir.file("in.dat");
    // One record is passed over and one shown. It is numbered 2, its place in the file, so that
    // the number can be used to find it there.
    RunResult run = runKorvanex(job.args({"--quiet", "--sample=1", "--skip-head=1", input}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Record 2: 7 bytes\n"
                       "  NAME     1  57 58 59 5A WXYZ\n"
                       "  QTY      5  33 34 35    345\n");
    // Each option is tried alone beside a --sample that is otherwise valid, and the shared message
    // names both.
    for (const char* option : {"--skip-tail=1", "--part=1/2"}) {
        run = runKorvanex(job.args({"--quiet", "--sample=1", option, input}));
        EXPECT_EQ(run.exitCode, 2) << option;
        EXPECT_EQ(run.out, "") << option;
        EXPECT_EQ(run.err, "korvanex: --sample can not be given with --skip-tail or --part (it "
                           "shows the records after --skip-head from the file's start)\n")
            << option;
    }
}

// Ledger records of every kind of field, to a CSV with a header line of the
// copybook's names.
TEST(CopybookRun, LedgerRecordsToACsvWithAHeader) {
    TempDir dir;
    const std::string copybook =
        dir.write("ledger.cpy", "      * THE LEDGER EXTRACT, ONE RECORD AN ACCOUNT\n"
                                "       01  LEDGER-REC.\n"
                                "           05  ACCT-NO        PIC S9(9) COMP.\n"
                                "           05  ACCT-NAME      PIC X(20).\n"
                                "           05  ACCT-BAL       PIC S9(7)V99 COMP-3.\n"
                                "           05  OPEN-ORDERS    PIC S9(4) COMP.\n"
                                "           05  ACCT-STATE     PIC XX.\n");
    struct Account {
        int64_t number;
        std::string name;
        // The point is implied by V99, so "98710" with negative set is -987.10.
        std::string balance; // digits
        bool negative;
        int64_t orders;
        std::string state;
    } const accounts[] = {{4711, "Harbor Light Marine", "1234567", false, 3, "NY"},
                          {4712, "Blue Ridge Feed", "98710", true, 0, "NC"},
                          {4715, "Kestrel Air Charter", "100000", false, 12, "MT"},
                          {4720, "Old Mill Bakery", "312055", false, -1, "NY"}};
    std::string records;
    for (const Account& a : accounts) {
        std::string name = a.name;
        // Padded before the translation, so that the fill becomes EBCDIC blanks and the name keeps
        // its 20 bytes; a shorter one would shift all later fields. The blanks at the end do not
        // appear in the CSV.
        name.resize(20, ' ');
        // The order and widths must follow the copybook. Nine digits and a sign are ten half
        // bytes, hence 5 for the packed balance, whose last half byte is 0xD for a negative amount
        // and 0xC for a positive one.
        records += fixtures::binary(a.number, 4) + fixtures::ebcdic(name) +
                   fixtures::packed(a.balance, a.negative ? 0xD : 0xC, 5) +
                   fixtures::binary(a.orders, 2) + fixtures::ebcdic(a.state);
    }
    dir.write("ledger.dat", records);
    RunResult run =
        runKorvanex({"-s", "--csv", "--header", "--copybook=" + copybook, "--ebcdic",
                     "--input=" + dir.file("ledger.dat"), "--output=" + dir.file("ledger.csv")});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(dir.file("ledger.csv")),
              "\"ACCT-NO\",\"ACCT-NAME\",\"ACCT-BAL\",\"OPEN-ORDERS\",\"ACCT-STATE\"\r\n"
              "4711,\"Harbor Light Marine\",12345.67,3,\"NY\"\r\n"
              "4712,\"Blue Ridge Feed\",-987.10,0,\"NC\"\r\n"
              "4715,\"Kestrel Air Charter\",1000.00,12,\"MT\"\r\n"
              "4720,\"Old Mill Bakery\",3120.55,-1,\"NY\"\r\n");
}

// The first field line has a letter O after its 1, not a zero. The table and the field line
// printed back both show length 1, so the user sees what the program made of the line. Fields
// without names are called F1, F2 and so on by position, the decimals of 5.2 move to the type as
// P.2, and a length of 0 has no fixed end and shows "*". The condition ">,10" has no column but
// must survive in the field line.
TEST(CopybookLayout, ShowsAControlFileAsTheProgramReadsIt) {
    TempDir dir;
    const std::string control =
        dir.write("job.ctl", "in.dat\r\nout.dat\r\nC,6,1O\r\nP,1,5.2,>,10\r\nn,7,0\r\n");
    RunResult run = runKorvanex({"-b20", "--layout", control});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Fields of " + control +
                           ": 20 bytes\n"
                           "NAME  LEVELS  START  END  LENGTH  TYPE  PICTURE  USAGE\n"
                           "F1    -           6    6       1  C     -        -\n"
                           "F2    -           1    5       5  P.2   -        -\n"
                           "F3    -           7    *       0  n     -        -\n"
                           "\n"
                           "Options: -b20\n"
                           "Field lines:\n"
                           "C,6,1\n"
                           "P,1,5.2,>,10\n"
                           "n,7,0\n");
    EXPECT_FALSE(fileExists(dir.file("out.dat")));
}

// --layout with --fields and --where: the rows and field lines of the
// fields chosen, in their order, the one only --where reads after them, and
// the options that make the field lines run the same job: here also
// --nul-records, since a record that starts with NUL is data to a copybook
// with a packed field but ends the input of text fields alone.
TEST(CopybookLayout, FieldsAndWhereGiveTheLinesOfTheSameJob) {
    // Follows one job through both forms: first the layout is printed from the copybook, then the
    // copybook run and a run from the printed field lines are compared.
    TempDir dir;
    const std::string copybook = dir.write("r.cpy", "01 DTL-REC.\n"
                                                    " 05 D-TYPE PIC X.\n"
                                                    " 05 D-K1 PIC X(2).\n"
                                                    " 05 D-K2 PIC X(2).\n"
                                                    " 05 D-AMT PIC S9(3)V99 COMP-3.\n");
    // Three records of eight bytes. D-K2 holds 07, 09 and 01, so "> 05" keeps the first two. The
    // second starts with a NUL in D-TYPE and is kept, which is what makes the NUL option necessary
    // later.
    dir.write("d.dat", std::string("Xab07\x00\x12\x3c"
                                   "\0cd09\x00\x45\x6d"
                                   "Yef01\x00\x01\x0c",
                                   24));
    const std::vector<std::string> run = {"-s",
                                          "--csv",
                                          "--copybook-format=free",
                                          "--copybook=" + copybook,
                                          "--fields=D-K1,D-TYPE",
                                          "--where=D-K2 > 05"};
    auto layoutRun = run;
    layoutRun.push_back("--layout");
    RunResult layout = runKorvanex(layoutRun);
    EXPECT_EQ(layout.exitCode, 0) << layout.err;
    // The field lines carry no names, so the options refer to F1 to F3 by position, and
    // --fields=F1,F2 keeps the field read only for the condition out of the output. The length
    // must be given as -B8, because the chosen fields end at byte 5 and the packed amount after
    // them is not listed.
    EXPECT_EQ(layout.out,
              "Record DTL-REC of " + copybook +
                  ": 8 bytes\n"
                  "NAME    LEVELS                START  END  LENGTH  TYPE  PICTURE  USAGE\n"
                  "D-K1    01 DTL-REC/05 D-K1        2    3       2  C     X(2)     DISPLAY\n"
                  "D-TYPE  01 DTL-REC/05 D-TYPE      1    1       1  C     X        DISPLAY\n"
                  "D-K2    01 DTL-REC/05 D-K2        4    5       2  C     X(2)     DISPLAY"
                  "  (not output: read for --where)\n"
                  "\n"
                  "Options: -B8 --fields=F1,F2 --where='F3 > 05' --nul-records=data\n"
                  "Field lines:\n"
                  "C,2,2\n"
                  "C,1,1\n"
                  "C,4,2\n");

    auto copybookRun = run;
    copybookRun.insert(copybookRun.end(), {"--input=" + dir.file("d.dat"), "--output=-"});
    RunResult cb = runKorvanex(copybookRun);
    EXPECT_EQ(cb.exitCode, 0) << cb.err;
    // Two lines of ten bytes each. The length is explicit because the second holds a NUL between
    // its quotes.
    EXPECT_EQ(cb.out, std::string("\"ab\",\"X\"\r\n\"cd\",\"\0\"\r\n", 20));
    // The 13 skips the heading "Field lines:" and its line feed. The name lines end in CR LF and
    // the pasted field lines in LF alone, so the control file mixes both endings.
    dir.write("job.ctl", dir.file("d.dat") + "\r\n" + dir.file("lines.out") + "\r\n" +
                             layout.out.substr(layout.out.find("Field lines:\n") + 13));
    // These are the options from the printed line, but passed directly as arguments, so --where
    // loses the quotes that only a shell needs.
    RunResult lines = runKorvanex({"-s", "--csv", "-B8", "--fields=F1,F2", "--where=F3 > 05",
                                   "--nul-records=data", dir.file("job.ctl")});
    EXPECT_EQ(lines.exitCode, 0) << lines.err;
    EXPECT_EQ(readFile(dir.file("lines.out")), cb.out);

    // --names names the rows; an unknown name is refused as the run refuses it.
    layout = runKorvanex({"-s", "--copybook-format=free", "--copybook=" + copybook,
                          "--names=T,K1,K2,AMT", "--fields=AMT", "--layout"});
    EXPECT_EQ(layout.exitCode, 0) << layout.err;
    // The new name replaces D-AMT in the NAME column, while the LEVELS column keeps the name from
    // the copybook. --names lists all four items although only one is output, since names go by
    // position in the record and --fields then chooses among them.
    EXPECT_NE(layout.out.find("\nAMT   01 DTL-REC/05 D-AMT"), std::string::npos) << layout.out;
    for (const char* option : {"--fields=NO-SUCH", "--where=NO-SUCH = 1"}) {
        layout = runKorvanex(
            {"--quiet", "--copybook-format=free", "--copybook=" + copybook, option, "--layout"});
        EXPECT_EQ(layout.exitCode, 2) << option;
        EXPECT_EQ(layout.out, "") << option;
        EXPECT_NE(layout.err.find("korvanex: no field named 'NO-SUCH' in "), std::string::npos)
            << layout.err;
    }
}

} // namespace
