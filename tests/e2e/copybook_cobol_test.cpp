// Copybooks against a COBOL compiler: for each test copybook a small COBOL
// program COPYs it, moves known values into its items and writes the
// records; korvanex --copybook then reads that file and must give back every
// value.  The same records, converted field by field to what the mainframe
// writes (EBCDIC text and zones, big-endian binary), must give the same
// values with --ebcdic.  And for every copybook the field lines --layout
// prints, under a control file's first two lines and with the options it
// prints, must give byte for byte the output of the --copybook run.

#include "mainframe_fixtures.h"
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How a field's bytes become what the mainframe writes.
enum class Bytes {
    text,          // EBCDIC text (code page 037)
    zoned,         // unsigned zoned: every zone F
    zonedTrailing, // the sign in the last byte's zone: C or D
    zonedLeading,  // the same in the first byte
    signFirst,     // a separate sign byte before the digits
    signLast,      // after them
    same,          // packed and big-endian binary: as written
    reversed,      // little-endian binary, turned big-endian
};

struct Segment {
    std::size_t start; // from 0
    std::size_t length;
    Bytes bytes;
};

struct CobolCase {
    const char* name;
    const char* copybook;
    bool free = false;
    const char* record;                          // the 01 the program writes
    std::size_t length;                          // its bytes, as counted by hand
    std::vector<std::vector<std::string>> moves; // one list of statements a record
    std::vector<std::string> options;            // for korvanex, ASCII and EBCDIC
    std::vector<std::string> asciiOptions;       // for the ASCII run only
    std::string expected;                        // the -d output of every record
    std::vector<Segment> segments;               // the whole record, in order
    const char* byteOrder = "big-endian";        // of the compiler's binary items
};

// ASCII digit and sign bytes as the compiler writes them on this machine,
// into EBCDIC ones.  A negative embedded sign is 0x70-0x79 ('p'..'y') in
// ASCII data.
unsigned char zoneOf(unsigned char digitByte, bool sign) {
    const bool negative = digitByte >= 0x70 && digitByte <= 0x79;
    const unsigned digit = digitByte & 0x0F;
    if (!sign) return static_cast<unsigned char>(0xF0 | digit);
    return static_cast<unsigned char>((negative ? 0xD0 : 0xC0) | digit);
}

std::string toMainframe(const std::string& ascii, const std::vector<Segment>& segments) {
    std::string out;
    for (const Segment& s : segments) {
        std::string f = ascii.substr(s.start, s.length);
        switch (s.bytes) {
        case Bytes::text:
            f = fixtures::ebcdic(f);
            break;
        case Bytes::zoned:
        case Bytes::zonedTrailing:
        case Bytes::zonedLeading:
            for (std::size_t i = 0; i < f.size(); ++i) {
                const bool sign = (s.bytes == Bytes::zonedTrailing && i + 1 == f.size()) ||
                                  (s.bytes == Bytes::zonedLeading && i == 0);
                f[i] = static_cast<char>(zoneOf(static_cast<unsigned char>(f[i]), sign));
            }
            break;
        case Bytes::signFirst:
        case Bytes::signLast: {
            const std::size_t at = s.bytes == Bytes::signFirst ? 0 : f.size() - 1;
            for (std::size_t i = 0; i < f.size(); ++i)
                f[i] = i == at ? (f[i] == '-' ? '\x60' : '\x4E')
                               : static_cast<char>(zoneOf(static_cast<unsigned char>(f[i]), false));
            break;
        }
        case Bytes::same:
            break;
        case Bytes::reversed:
            f.assign(f.rbegin(), f.rend());
            break;
        }
        out += f;
    }
    return out;
}

// The COBOL program that COPYs rec.cpy and writes each record of `c` to
// out.dat.  Its lines start in column 8, so that they read in either format.
std::string programOf(const CobolCase& c) {
    std::ostringstream p;
    const char* in = "       ";
    p << in << "IDENTIFICATION DIVISION.\n"
      << in << "PROGRAM-ID. WRITEREC.\n"
      << in << "ENVIRONMENT DIVISION.\n"
      << in << "INPUT-OUTPUT SECTION.\n"
      << in << "FILE-CONTROL.\n"
      << in << "    SELECT OUT-FILE ASSIGN TO \"out.dat\"\n"
      << in << "        ORGANIZATION IS SEQUENTIAL.\n"
      << in << "DATA DIVISION.\n"
      << in << "FILE SECTION.\n"
      << in << "FD  OUT-FILE.\n"
      << in << "01  OUT-REC PIC X(" << c.length << ").\n"
      << in << "WORKING-STORAGE SECTION.\n"
      << in << "COPY \"rec.cpy\".\n"
      << in << "PROCEDURE DIVISION.\n"
      << in << "    OPEN OUTPUT OUT-FILE\n";
    for (const auto& record : c.moves) {
        p << in << "    INITIALIZE " << c.record << "\n";
        for (const std::string& move : record)
            p << in << "    " << move << "\n";
        p << in << "    WRITE OUT-REC FROM " << c.record << "\n";
    }
    p << in << "    CLOSE OUT-FILE\n" << in << "    STOP RUN.\n";
    return p.str();
}

const std::vector<CobolCase>& cases() {
    static const std::vector<CobolCase> all = {
        {"every usage, fixed format",
         "000100* A CUSTOMER RECORD: SEQUENCE NUMBERS, COMMENTS, TEXT AFTER 72 CUST0001\n"
         "000200 01  CUST-REC.                                                    CUST0002\n"
         "000300     05  CUST-ID           PIC S9(9) COMP.                        CUST0003\n"
         "000400     05  CUST-NAME         PIC X(12).\n"
         "000500     05  CUST-BAL          PIC S9(7)V99 COMP-3.\n"
         "000600     05  CUST-CODE         PIC 9(3) PACKED-DECIMAL.\n"
         "000700     05  CUST-SMALL        PIC S9(4) USAGE IS BINARY.\n"
         "000800     05  CUST-BIG          PIC S9(18) COMP-4.\n"
         "000900*    THE RATE HAS FOUR PLACES\n"
         "001000     05  CUST-RATE         PICTURE IS S9(3)V9(4) COMPUTATIONAL.\n"
         "001100     05  CUST-COUNT        PIC 9(5).\n"
         "001200     05  CUST-DELTA        PIC S9(5)V99.\n"
         "001300     05  FILLER            PIC X(2).\n"
         "001400     05  CUST-EDIT         PIC ZZ,ZZ9.99-.\n"
         "001500     05  CUST-ALPHA        PIC A(4).\n"
         "001600     05  CUST-STATE        PIC XX VALUE 'NY'.\n"
         "001700         88  IS-NY         VALUE 'NY'.\n",
         false,
         "CUST-REC",
         67,
         {{"MOVE 4711 TO CUST-ID", "MOVE \"HARBOR LIGHT\" TO CUST-NAME",
           "MOVE 12345.67 TO CUST-BAL", "MOVE 42 TO CUST-CODE", "MOVE -3 TO CUST-SMALL",
           "MOVE 123456789012345678 TO CUST-BIG", "MOVE -12.5 TO CUST-RATE", "MOVE 7 TO CUST-COUNT",
           "MOVE 123.45 TO CUST-DELTA", "MOVE 1234.5 TO CUST-EDIT", "MOVE \"ABCD\" TO CUST-ALPHA",
           "MOVE \"NY\" TO CUST-STATE"},
          {"MOVE -1 TO CUST-ID", "MOVE \"X\" TO CUST-NAME", "MOVE -0.07 TO CUST-BAL",
           "MOVE 0 TO CUST-CODE", "MOVE 9999 TO CUST-SMALL", "MOVE -999999999999999999 TO CUST-BIG",
           "MOVE 0.0001 TO CUST-RATE", "MOVE 99999 TO CUST-COUNT", "MOVE 0 TO CUST-DELTA",
           "MOVE -5 TO CUST-EDIT", "MOVE \"Q\" TO CUST-ALPHA", "MOVE \"CA\" TO CUST-STATE"}},
         {},
         {},
         "4711,\"HARBOR LIGHT\",12345.67,42,-3,123456789012345678,-12.5000,7,123.45,"
         "\"1,234.50\",\"ABCD\",\"NY\"\r\n"
         "-1,\"X\",-0.07,0,9999,-999999999999999999,0.0001,99999,0.00,\"5.00-\",\"Q\",\"CA\"\r\n",
         {{0, 4, Bytes::same},
          {4, 12, Bytes::text},
          {16, 5, Bytes::same},
          {21, 2, Bytes::same},
          {23, 2, Bytes::same},
          {25, 8, Bytes::same},
          {33, 4, Bytes::same},
          {37, 5, Bytes::zoned},
          {42, 7, Bytes::zonedTrailing},
          {49, 2, Bytes::text},
          {51, 10, Bytes::text},
          {61, 4, Bytes::text},
          {65, 2, Bytes::text}}},
        {"OCCURS nested and REDEFINES, free format",
         "*> an order with its lines\n"
         "01 ORDER-REC.\n"
         "   05 ORD-NO        PIC 9(6).\n"
         "\t05 ORD-LINE OCCURS 2 TIMES INDEXED BY ORD-IX.\n"
         "      10 LINE-ITEM  PIC X(3).\n"
         "      10 LINE-QTY   PIC 9(2) OCCURS 3.    *> nested\n"
         "   05 ORD-DATE      PIC 9(8).\n"
         "   05 ORD-DATE-PARTS REDEFINES ORD-DATE.\n"
         "      10 ORD-YEAR   PIC 9(4).\n"
         "      10 ORD-MONTH  PIC 99.\n"
         "      10 ORD-DAY    PIC 99.\n"
         "   05 ORD-TOTAL     PIC S9(5)V99 COMP-3 VALUE ZERO.\n",
         true,
         "ORDER-REC",
         36,
         {{"MOVE 123456 TO ORD-NO", "MOVE \"ABC\" TO LINE-ITEM (1)", "MOVE 1 TO LINE-QTY (1 1)",
           "MOVE 2 TO LINE-QTY (1 2)", "MOVE 3 TO LINE-QTY (1 3)", "MOVE \"XYZ\" TO LINE-ITEM (2)",
           "MOVE 4 TO LINE-QTY (2 1)", "MOVE 5 TO LINE-QTY (2 2)", "MOVE 6 TO LINE-QTY (2 3)",
           "MOVE 20240115 TO ORD-DATE", "MOVE 999.99 TO ORD-TOTAL"}},
         {},
         {},
         "123456,\"ABC\",1,2,3,\"XYZ\",4,5,6,20240115,999.99\r\n",
         {{0, 6, Bytes::zoned},
          {6, 3, Bytes::text},
          {9, 6, Bytes::zoned},
          {15, 3, Bytes::text},
          {18, 6, Bytes::zoned},
          {24, 8, Bytes::zoned},
          {32, 4, Bytes::same}}},
        {"REDEFINES alternative picked",
         nullptr,
         true,
         "ORDER-REC",
         36,
         {},
         {"--redefines=ORD-DATE-PARTS"},
         {},
         "123456,\"ABC\",1,2,3,\"XYZ\",4,5,6,2024,1,15,999.99\r\n",
         {}},
        {"sign forms and COMP-5",
         "       01  SIGN-REC.\n"
         "           05  S-TRAIL      PIC S9(3)V9.\n"
         "           05  S-LEAD       PIC S9(3)V9 SIGN LEADING.\n"
         "           05  S-LEAD-SEP   PIC S9(3)V9 SIGN IS LEADING SEPARATE\n"
         "                            CHARACTER.\n"
         "           05  S-TRAIL-SEP  PIC S9(3)V9 SIGN TRAILING SEPARATE.\n"
         "           05  GRP          SIGN LEADING SEPARATE.\n"
         "               10  G-NUM    PIC S99.\n"
         "               10  G-TEXT   PIC XX.\n"
         "           05  U-COMP5      PIC 9(4) COMP-5.\n"
         "           05  S-COMP5      PIC S9(4)V9 COMP-5.\n"
         "           05  U-COMP       PIC 9(9) COMP.\n"
         "           05  P-GRP        USAGE IS PACKED-DECIMAL.\n"
         "               10  P-A      PIC S9(3).\n"
         "               10  P-B      PIC 9(5)V99.\n",
         false,
         "SIGN-REC",
         39,
         {{"MOVE -12.3 TO S-TRAIL", "MOVE -45.6 TO S-LEAD", "MOVE -78.9 TO S-LEAD-SEP",
           "MOVE -1.2 TO S-TRAIL-SEP", "MOVE -7 TO G-NUM", "MOVE \"AB\" TO G-TEXT",
           "MOVE 65535 TO U-COMP5", "MOVE -2.5 TO S-COMP5", "MOVE 999999999 TO U-COMP",
           "MOVE -12 TO P-A", "MOVE 12345.67 TO P-B"},
          {"MOVE 12.3 TO S-TRAIL", "MOVE 45.6 TO S-LEAD", "MOVE 78.9 TO S-LEAD-SEP",
           "MOVE 0 TO S-TRAIL-SEP", "MOVE 7 TO G-NUM", "MOVE \"CD\" TO G-TEXT", "MOVE 0 TO U-COMP5",
           "MOVE 3276.7 TO S-COMP5", "MOVE 0 TO U-COMP", "MOVE 0 TO P-A", "MOVE 0.01 TO P-B"}},
         {},
         {"--copybook-binary=comp5-little"},
         "-12.3,-45.6,-78.9,-1.2,-7,\"AB\",65535,-2.5,999999999,-12,12345.67\r\n"
         "12.3,45.6,78.9,0.0,7,\"CD\",0,3276.7,0,0,0.01\r\n",
         {{0, 4, Bytes::zonedTrailing},
          {4, 4, Bytes::zonedLeading},
          {8, 5, Bytes::signFirst},
          {13, 5, Bytes::signLast},
          {18, 3, Bytes::signFirst},
          {21, 2, Bytes::text},
          {23, 2, Bytes::reversed},
          {25, 4, Bytes::reversed},
          {29, 4, Bytes::same},
          {33, 6, Bytes::same}}},
        {"several 01 records",
         "       01  HDR-REC.\n"
         "           05  HDR-TYPE   PIC X.\n"
         "           05  HDR-DATE   PIC 9(8).\n"
         "       01  DTL-REC.\n"
         "           05  DTL-TYPE   PIC X.\n"
         "           05  DTL-AMT    PIC S9(5)V99 COMP-3.\n"
         "           05  DTL-NAME   PIC X(4).\n",
         false,
         "DTL-REC",
         9,
         {{"MOVE \"D\" TO DTL-TYPE", "MOVE 100.25 TO DTL-AMT", "MOVE \"ABCD\" TO DTL-NAME"},
          {"MOVE \"D\" TO DTL-TYPE", "MOVE -3.5 TO DTL-AMT", "MOVE \"EF\" TO DTL-NAME"}},
         {"--copybook-record=DTL-REC"},
         {},
         "\"D\",100.25,\"ABCD\"\r\n\"D\",-3.50,\"EF\"\r\n",
         {{0, 1, Bytes::text}, {1, 4, Bytes::same}, {5, 4, Bytes::text}}},
    };
    return all;
}

// The cases with their own records, and the first again with every binary
// item written least significant byte first, read with
// --copybook-binary=little (and, for the mainframe form, turned around).
std::vector<CobolCase> allCases() {
    std::vector<CobolCase> all = cases();
    CobolCase little = all.front();
    little.name = "every usage, binary little-endian";
    little.byteOrder = "native";
    little.asciiOptions = {"--copybook-binary=little"};
    for (Segment& s : little.segments)
        if (s.start == 0 || s.start == 23 || s.start == 25 || s.start == 33)
            s.bytes = Bytes::reversed;
    all.push_back(little);
    return all;
}

// The case whose copybook and records a case without its own uses.
const CobolCase& sourceOf(const CobolCase& c) {
    if (c.copybook) return c;
    for (const CobolCase& other : cases())
        if (other.copybook && std::string(other.record) == c.record) return other;
    return c;
}

struct Written {
    TempDir dir;
    std::string records; // as the compiled program wrote them
};

// Compiles and runs the program of `c` in a fresh folder.
void writeRecords(const CobolCase& c, Written& w) {
    w.dir.write("rec.cpy", c.copybook);
    w.dir.write("writerec.cbl", programOf(c));
    const std::string compile = "cd " + shellQuoted(w.dir.path) + " && cobc -x " +
                                (c.free ? "-free " : "") +
                                "-fbinary-size=2-4-8 -fbinary-byteorder=" + c.byteOrder +
                                " -o writerec writerec.cbl 2>&1 && ./writerec 2>&1; echo rc=$?";
    const std::string said = commandOutput(compile);
    ASSERT_NE(said.find("rc=0"), std::string::npos) << said;
    w.records = readFile(w.dir.file("out.dat"));
    ASSERT_EQ(w.records.size(), c.length * c.moves.size()) << "the record length counted by hand";
    std::string mainframe;
    for (std::size_t at = 0; at < w.records.size(); at += c.length)
        mainframe += toMainframe(w.records.substr(at, c.length), c.segments);
    w.dir.write("mainframe.dat", mainframe);
}

std::vector<std::string> optionsOf(const CobolCase& c, const Written& w, const std::string& input,
                                   const std::string& output) {
    std::vector<std::string> args = {"-s", "-d", "--copybook=" + w.dir.file("rec.cpy"),
                                     "--input=" + input, "--output=" + output};
    if (sourceOf(c).free) args.push_back("--copybook-format=free");
    args.insert(args.end(), c.options.begin(), c.options.end());
    return args;
}

class CobolRecords : public testing::TestWithParam<std::size_t> {};

TEST_P(CobolRecords, GiveBackEveryValueInAsciiAndInEbcdic) {
    const CobolCase c = allCases()[GetParam()];
    const CobolCase& source = sourceOf(c);
    SCOPED_TRACE(c.name);
    Written w;
    writeRecords(source, w);
    if (HasFatalFailure()) return;

    auto ascii = optionsOf(c, w, w.dir.file("out.dat"), w.dir.file("ascii.csv"));
    ascii.insert(ascii.end(), c.asciiOptions.begin(), c.asciiOptions.end());
    RunResult run = runKorvanex(ascii);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(w.dir.file("ascii.csv")), c.expected);

    auto ebcdic = optionsOf(c, w, w.dir.file("mainframe.dat"), w.dir.file("ebcdic.csv"));
    ebcdic.push_back("--ebcdic");
    ebcdic.push_back("--codepage=037");
    run = runKorvanex(ebcdic);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(w.dir.file("ebcdic.csv")), c.expected);
}

// The NAME and TYPE columns of a --layout text (TYPE starts where its head
// does).
void layoutNames(const std::string& text, std::vector<std::string>& names,
                 std::vector<std::string>& types) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the heading
    std::getline(lines, line); // the column heads
    const std::size_t typeAt = line.find("TYPE");
    while (std::getline(lines, line) && !line.empty()) {
        names.push_back(line.substr(0, line.find(' ')));
        types.push_back(line.substr(typeAt, line.find(' ', typeAt) - typeAt));
    }
}

// The field lines and options of --layout run the same job byte for byte:
// the whole record, and fields chosen by --fields and --where (the output
// ones in another order, and a condition on a field not output).
TEST_P(CobolRecords, LayoutLinesRunTheSameJob) {
    const CobolCase c = allCases()[GetParam()];
    const CobolCase& source = sourceOf(c);
    SCOPED_TRACE(c.name);
    Written w;
    writeRecords(source, w);
    if (HasFatalFailure()) return;
    for (bool ebcdic : {false, true}) {
        std::vector<std::string> extra = c.asciiOptions;
        if (ebcdic) extra = {"--ebcdic", "--codepage=037"};
        const std::string input = w.dir.file(ebcdic ? "mainframe.dat" : "out.dat");
        auto wholeRun = optionsOf(c, w, input, w.dir.file("copybook.out"));
        wholeRun.insert(wholeRun.end(), extra.begin(), extra.end());

        // The choice: the last field and the first, kept if a number field
        // between them has the first record's value.
        auto layoutRun = wholeRun;
        layoutRun.push_back("--layout");
        RunResult layout = runKorvanex(layoutRun);
        ASSERT_EQ(layout.exitCode, 0) << layout.err;
        std::vector<std::string> names, types;
        layoutNames(layout.out, names, types);
        ASSERT_GE(names.size(), 3u) << layout.out;
        std::size_t hidden = 1;
        while (hidden + 1 < names.size() && types[hidden][0] == 'C')
            ++hidden;
        ASSERT_LT(hidden + 1, names.size()) << "a number field between the first and the last";
        auto valueRun = wholeRun;
        for (std::string& option : valueRun)
            if (option.starts_with("--output=")) option = "--output=-";
        valueRun.push_back("--fields=" + names[hidden]);
        valueRun.push_back("--quiet");
        RunResult value = runKorvanex(valueRun);
        ASSERT_EQ(value.exitCode, 0) << value.err;
        const std::string firstValue = value.out.substr(0, value.out.find('\r'));
        auto chosenRun = wholeRun;
        chosenRun.push_back("--fields=" + names.back() + "," + names.front());
        chosenRun.push_back("--where=" + names[hidden] + " = " + firstValue);

        for (const auto& copybookRun : {wholeRun, chosenRun}) {
            layoutRun = copybookRun;
            layoutRun.push_back("--layout");
            layout = runKorvanex(layoutRun);
            ASSERT_EQ(layout.exitCode, 0) << layout.err;
            const std::string& text = layout.out;
            const std::size_t options = text.find("\nOptions: ");
            const std::size_t lines = text.find("\nField lines:\n");
            ASSERT_NE(options, std::string::npos) << text;
            ASSERT_NE(lines, std::string::npos) << text;
            const std::string optionsLine =
                text.substr(options + 10, text.find('\n', options + 1) - options - 10);
            std::string control =
                input + "\r\n" + w.dir.file("lines.out") + "\r\n" + text.substr(lines + 14);
            w.dir.write("job.ctl", control);

            RunResult run = runKorvanex(copybookRun);
            ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
            // The options line as a user pastes it into a shell.
            run = runProgram({"/bin/sh", "-c",
                              "exec " + shellQuoted(korvanexPath()) + " -s -d " +
                                  (ebcdic ? "--codepage=037 " : "") + optionsLine + " " +
                                  shellQuoted(w.dir.file("job.ctl"))});
            ASSERT_EQ(run.exitCode, 0) << optionsLine << "\n" << run.out << run.err;
            EXPECT_EQ(readFile(w.dir.file("lines.out")), readFile(w.dir.file("copybook.out")))
                << text;
            EXPECT_FALSE(readFile(w.dir.file("lines.out")).empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Copybooks, CobolRecords, testing::Range<std::size_t>(0, 6),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             std::string name = allCases()[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
