// Whole runs of named output: --json records, --header lines, --schema
// without the data, and every refused combination.

#include "job.h"
#include "mainframe_fixtures.h"
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Text, a number with leading zeros, an amount; one record whose amount is
// no number (12AB passes the numeric test of -d, but JSON cannot write it).
const std::string textInput = "ACME \"CO\"\xe9"
                              "000250 $1,234.50\r\n"
                              "          000000 -.5      \r\n"
                              "BETA,INC  001200 12AB     \r\n";
// Each line is type, start counted from 1, and length. The amount field starts at byte 17, on the
// blank before "$1,234.50", and its 10 bytes reach the end of the record.
const std::string textFields = "C,1,10\r\nN,11,6\r\nf,17,10\r\n";

TEST(JsonOutput, OneObjectARecordWithExactNumbersAndEscapedText) {
    Job job(textInput, textFields);
    // With -X the bad third record is left out and counted, and the run still ends with 0. Without
    // it the same input ends with 2, as ANumberJsonCannotWriteIsADataError shows.
    RunResult r = job.run({"-s", "-X", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(job.output(), "{\"F1\":\"ACME \\\"CO\\\"\\u00e9\",\"F2\":250,\"F3\":1234.50}\n"
                            "{\"F1\":\"\",\"F2\":0,\"F3\":-0.5}\n");
    EXPECT_NE(r.out.find("# of BAD record(s)           --->  1\n"), std::string::npos) << r.out;

    // The values are the same as before; only the keys and the form of byte E9 change.
    r = job.run({"-s", "-X", "--json", "--utf8", "--names=NAME,QTY,AMOUNT"});
    EXPECT_EQ(job.output(),
              "{\"NAME\":\"ACME \\\"CO\\\"\xc3\xa9\",\"QTY\":250,\"AMOUNT\":1234.50}\n"
              "{\"NAME\":\"\",\"QTY\":0,\"AMOUNT\":-0.5}\n");
}

// Keys are escaped as the text values are, so that a name of Latin-1 bytes
// or control bytes still gives lines of valid UTF-8; so are the property
// names of --schema=json.  The text takes the fast path and an EBCDIC code
// page the other one.
TEST(JsonOutput, KeysAreEscapedAsTextValuesAre) {
    // One name has a Latin-1 byte, the other a control byte, a quote and a backslash, so each
    // escaping rule is met in a key. Only the Latin-1 byte is affected by --utf8.
    const std::string names = "--names=MONTANT-D\xdb,Q\x01\"\\";
    Job job("ab1\r\n", "c,1,2\r\nn,3,1\r\n");
    // The same three characters in EBCDIC, without a line end, because -E3 cuts the records by
    // length. The keys must come out the same although the data is translated and the names are
    // not.
    Job ebcdic(fixtures::ebcdic("ab1"), "c,1,2\r\nn,3,1\r\n");
    const struct {
        // A reference, so both jobs must outlive the table. The same job can serve several rows
        // because each run's output is read before the next run starts.
        const Job& job;
        std::vector<std::string> options;
        std::string output;
    } cases[] = {
        {job, {}, "{\"MONTANT-D\\u00db\":\"ab\",\"Q\\u0001\\\"\\\\\":1}\n"},
        {job, {"--utf8"}, "{\"MONTANT-D\xc3\x9b\":\"ab\",\"Q\\u0001\\\"\\\\\":1}\n"},
        {ebcdic,
         {"-E3", "--codepage=037"},
         "{\"MONTANT-D\\u00db\":\"ab\",\"Q\\u0001\\\"\\\\\":1}\n"},
        {ebcdic,
         {"-E3", "--codepage=037", "--utf8"},
         "{\"MONTANT-D\xc3\x9b\":\"ab\",\"Q\\u0001\\\"\\\\\":1}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "" : c.options.back());
        std::vector<std::string> options = {"-s", "--json", names};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r = c.job.run(options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(c.job.output(), c.output);
    }
    // A schema is printed to the console and not to the output file, so r.out is searched. The
    // table name becomes the title and follows the same escaping as the keys.
    RunResult r = job.run({"--schema=json", names, "--table=t\xe9"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"title\": \"t\\u00e9\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"MONTANT-D\\u00db\": {"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Q\\u0001\\\"\\\\\": {"), std::string::npos) << r.out;
    r = job.run({"--schema=json", names, "--table=t\xe9", "--utf8"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"title\": \"t\xc3\xa9\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"MONTANT-D\xc3\x9b\": {"), std::string::npos) << r.out;
}

// A name typed in a UTF-8 terminal is UTF-8: its characters are written,
// not its bytes read as Latin-1.  A name that is no valid UTF-8 (an overlong
// form, a lone continuation byte) is read byte by byte as Latin-1.
TEST(JsonOutput, NamesInUtf8KeepTheirCharacters) {
    Job job("ab1\r\n", "c,1,2\r\nn,3,1\r\n");
    const struct {
        // Some literals are split after a hex escape because a following letter such as e is
        // itself a hex digit and would be taken into the escape.
        std::string names;
        std::string plain;
        std::string utf8;
    } cases[] = {
        {"Gr\xc3\xb6\xc3\x9f"
         "e,\xf0\x9f\x98\x80",
         "{\"Gr\\u00f6\\u00dfe\":\"ab\",\"\\ud83d\\ude00\":1}\n",
         "{\"Gr\xc3\xb6\xc3\x9f"
         "e\":\"ab\",\"\xf0\x9f\x98\x80\":1}\n"},
        {"\xc0\xaf,\x9f"
         "x",
         "{\"\\u00c0\\u00af\":\"ab\",\"\\u009fx\":1}\n",
         "{\"\xc3\x80\xc2\xaf\":\"ab\",\"\xc2\x9f"
         "x\":1}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        RunResult r = job.run({"-s", "--json", "--names=" + c.names});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(job.output(), c.plain);
        r = job.run({"-s", "--json", "--utf8", "--names=" + c.names});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(job.output(), c.utf8);
    }
    RunResult r = job.run({"--schema=json",
                           "--names=Gr\xc3\xb6\xc3\x9f"
                           "e,Q",
                           "--table=t\xc3\xa9"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"title\": \"t\\u00e9\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Gr\\u00f6\\u00dfe\": {"), std::string::npos) << r.out;
}

TEST(JsonOutput, ANumberJsonCannotWriteIsADataError) {
    Job job(textInput, textFields);
    // Without -X the first bad record stops the run. Output written up to then is kept, so a
    // caller has to look at the exit code and not at whether the file exists.
    RunResult r = job.run({"-s", "--json"});
    EXPECT_EQ(r.exitCode, 2);
    // The records before it are written.
    EXPECT_EQ(job.output(), "{\"F1\":\"ACME \\\"CO\\\"\\u00e9\",\"F2\":250,\"F3\":1234.50}\n"
                            "{\"F1\":\"\",\"F2\":0,\"F3\":-0.5}\n");
}

// The input is eight bytes with no line ends, cut into two records of four. JSON still puts LF
// after each object, and only --output-lines changes that. It stands before -b4 in one row and
// after it in another to show that order does not matter.
TEST(JsonOutput, LinesEndInLfWhateverTheRecordOptionsSayUnlessOutputLinesDoes) {
    Job job("AB12CD34", "c,1,2\r\nn,3,2\r\n");
    const struct {
        std::vector<std::string> options;
        std::string output;
    } cases[] = {
        {{"-B4"}, "{\"F1\":\"AB\",\"F2\":12}\n{\"F1\":\"CD\",\"F2\":34}\n"},
        {{"-b4", "-A"}, "{\"F1\":\"AB\",\"F2\":12}\n{\"F1\":\"CD\",\"F2\":34}\n"},
        {{"--output-lines=crlf", "-b4"}, // --output-lines counts, wherever it stands
         "{\"F1\":\"AB\",\"F2\":12}\r\n{\"F1\":\"CD\",\"F2\":34}\r\n"},
        {{"-b4", "--output-lines=none"}, "{\"F1\":\"AB\",\"F2\":12}{\"F1\":\"CD\",\"F2\":34}"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> options = {"-s", "--json"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r = job.run(options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(job.output(), c.output) << c.options[0];
    }
}

TEST(JsonOutput, PackedZonedAndBinaryAsJsonNumbers) {
    // EBCDIC: packed 5 digits 2 places, zoned 3 digits, binary 2 bytes;
    // lower-case letters keep leading zeros in -d, never in JSON.
    std::string input = fixtures::packed("1234", 0xD, 3) + fixtures::zoned("007", false, true) +
                        fixtures::binary(-5, 2);
    // The second record holds zeros and a value below one: packed 00005 with two places is 0.05,
    // which needs its zero before the point. The zoned zero carries a negative sign, which must
    // not show in either form.
    input +=
        fixtures::packed("5", 0xC, 3) + fixtures::zoned("000", true, true) + fixtures::binary(0, 2);
    // The fields take 3, 3 and 2 bytes, which is the record length of 8 given to -e8.
    Job job(input, "p,1,3.2\r\nz,4,3\r\ni,7,2\r\n");
    RunResult r = job.run({"-s", "-e8", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(job.output(),
              "{\"F1\":-12.34,\"F2\":7,\"F3\":-5}\n{\"F1\":0.05,\"F2\":0,\"F3\":0}\n");
    r = job.run({"-s", "-e8", "-d"});
    // No line end is written between these fixed-length records, so -00005 of the first runs
    // straight into 000.05 of the second. A two-byte binary field shows five digits, hence -00005
    // for -5.
    EXPECT_EQ(job.output(), "-012.34,007,-00005000.05,000,00000");
}

TEST(JsonOutput, TheSameBytesOnOneThreadAndOnMany) {
    std::string input;
    std::string expected;
    // The counter is padded to nine digits in the input but appears bare in F2, so every record
    // differs and a lost or misplaced block would show. The tail has a quote and a backslash, so
    // escaping is at work on each line too.
    for (int i = 0; i < 30000; ++i) {
        const std::string n = std::to_string(i);
        input += "N" + std::string(9 - n.size(), '0') + n + " x\"\\\r\n";
        expected += "{\"F1\":\"N" + std::string(9 - n.size(), '0') + n + "\",\"F2\":" + n +
                    ",\"F3\":\"x\\\"\\\\\"}\n";
    }
    Job job(input, "c,1,1\r\nN,2,9\r\nC,11,4\r\n");
    for (const char* threads : {"1", "4"}) {
        RunResult r = job.run(threads, {"-s", "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // F1 is one byte: "N"; the expected lines were built from ten.
        std::string want = expected;
        // The text searched for is 7 bytes long, so at + 7 is just behind the N. Erasing nine
        // bytes there turns "N000000042" into "N", and moving on by 7 keeps the same match from
        // being found again.
        for (std::size_t at = 0; (at = want.find("\"F1\":\"N", at)) != std::string::npos;)
            want.erase(at + 7, 9), at += 7;
        // Compared as a plain truth value, so a failure reports the thread count and does not
        // print two texts of about a megabyte each.
        EXPECT_TRUE(job.output() == want) << threads << " threads";
    }
}

// F2 is tested by --where but not listed in --fields, so it filters without getting a key: 07 and
// 12 pass, 03 does not. Keys follow the order of --fields, not that of the record.
TEST(JsonOutput, FieldsAndWhereChooseTheKeysAndAHiddenFieldHasNone) {
    Job job("ab07xy \r\ncd03zz \r\nef12 q \r\n", "c,1,2\r\nn,3,2\r\nC,5,3\r\n");
    RunResult r = job.run({"-s", "--json", "--fields=F3,F1", "--where=F2>5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(job.output(), "{\"F3\":\"xy\",\"F1\":\"ab\"}\n{\"F3\":\"q\",\"F1\":\"ef\"}\n");
    // The names are given to all three fields before --fields picks two, so --where can use B for
    // the hidden one. The header lists only the columns written, in their written order.
    r = job.run({"-s", "--csv", "--header", "--names=A,B,C", "--fields=C,A", "--where=B>5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(job.output(), "\"C\",\"A\"\r\n\"xy\",\"ab\"\r\n\"q\",\"ef\"\r\n");
}

TEST(HeaderLine, FirstLineOfDelimitedOutputAndNotCounted) {
    Job job("ab1\r\ncd2\r\n", "c,1,2\r\nn,3,1\r\n");
    const struct {
        std::vector<std::string> options;
        std::string output;
    } cases[] = {
        {{"-d", "--header"}, "\"F1\",\"F2\"\r\n\"ab\",1\r\n\"cd\",2\r\n"},
        {{"--csv", "--header", "--names=NA\"ME,N"},
         "\"NA\"\"ME\",\"N\"\r\n\"ab\",1\r\n\"cd\",2\r\n"},
        {{"--delimiter=;", "--header", "-a", "--output-lines=lf"},
         "\"F1\";\"F2\";\n\"ab\";1;\n\"cd\";2;\n"},
    };
    // The header follows the options of the records: doubled quotes under --csv, the chosen
    // delimiter, the trailing delimiter of -a, and the same line end.
    for (const auto& c : cases) {
        std::vector<std::string> options = {"-s"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r = job.run(options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(job.output(), c.output) << c.options[0];
        // The file has three lines, but the header is not a record and the count stays at 2.
        EXPECT_NE(r.out.find("# of output record(s)        --->  2\n"), std::string::npos);
    }
}

TEST(HeaderLine, OnlyPartOneWritesItSoThePartsJoinIntoTheWhole) {
    std::string input;
    for (int i = 0; i < 2000; ++i)
        input += "r" + std::to_string(i % 10) + "\r\n";
    Job job(input, "c,1,2\r\n");
    ASSERT_EQ(job.run({"-s", "--csv", "--header"}).exitCode, 0);
    const std::string whole = job.output();
    std::string joined;
    // The parts must be joined in this order, and each output is read before the next run replaces
    // it.
    for (const char* part : {"--part=1/3", "--part=2/3", "--part=3/3"}) {
        RunResult r = job.run({"-s", "--csv", "--header", part});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        joined += job.output();
    }
    // Checked separately, because the joined parts would also equal the whole if neither had a
    // header.
    EXPECT_EQ(whole.substr(0, 6), "\"F1\"\r\n");
    EXPECT_TRUE(joined == whole);
}

TEST(Schema, PrintedFromTheFieldsWithoutOpeningTheData) {
    // The control file names an input that does not exist.
    TempDir dir;
    // The first line names the input, the second the output, whose base name gives the table
    // "sales". The packed field of 6 bytes has 11 digits, two of them decimals, hence
    // NUMERIC(11,2).
    const std::string control =
        dir.write("job.ctl", "/nonexistent/in.dat\r\n/data/out/sales.csv\r\n"
                             "C,1,30\r\nP,31,6.2\r\nI,37,8\r\nn,45,5\r\n");
    RunResult r = runKorvanex({"--schema=postgresql", "--names=CUST-NAME,AMOUNT,ID,QTY", control});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "CREATE TABLE \"sales\" (\n"
                     "    \"CUST-NAME\" VARCHAR(30),\n"
                     "    \"AMOUNT\" NUMERIC(11,2),\n"
                     "    \"ID\" BIGINT,\n"
                     "    \"QTY\" NUMERIC\n"
                     ");\n");
    // An explicit --table wins over the output file's name, and its quote is doubled so that the
    // statement stays a single CREATE TABLE. Without --names the columns are F1 to F4.
    r = runKorvanex({"--schema=sqlite", "--table=x\"; DROP TABLE y; --", control});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "CREATE TABLE \"x\"\"; DROP TABLE y; --\" (\n"
                     "    \"F1\" TEXT,\n"
                     "    \"F2\" NUMERIC,\n"
                     "    \"F3\" INTEGER,\n"
                     "    \"F4\" NUMERIC\n"
                     ");\n");
    // JSON Schema tells whole numbers from others: the binary field is an integer, while the
    // numeric text field F4, which may hold decimals, is a number.
    r = runKorvanex({"--schema=json", "--table=sales", control});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"title\": \"sales\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"F1\": {\n      \"type\": \"string\",\n      \"maxLength\": 30\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"F3\": {\n      \"type\": \"integer\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"required\": [\n    \"F1\",\n    \"F2\",\n    \"F3\",\n    \"F4\"\n"),
              std::string::npos)
        << r.out; // A JSON Schema needs no table: without a name it has no title.
    // --output=- takes the place of the control file's output name, so no table name is left. The
    // SQL schemas refuse that case, as the table of refusals below shows.
    r = runKorvanex({"--schema=json", "--output=-", control});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("\"title\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"F4\": {\n      \"type\": \"number\"\n"), std::string::npos) << r.out;
}

// The data and the control file are good, so the options alone cause each refusal. The last row is
// one byte over the limit: 64 letters against 63.
TEST(NamedOptions, RefusedWithTheReasonAndExit2) {
    Job job("ab1\r\n", "c,1,2\r\nn,3,1\r\n");
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--names=A,,B"},
         "korvanex: invalid value 'A,,B' for --names: one name a field, in "
         "output order, such as ID,NAME,AMOUNT (none empty, none repeated)\n"},
        {{"--names=A,A"},
         "korvanex: invalid value 'A,A' for --names: one name a field, in "
         "output order, such as ID,NAME,AMOUNT (none empty, none repeated)\n"},
        {{"--names="},
         "korvanex: invalid value '' for --names: one name a field, in "
         "output order, such as ID,NAME,AMOUNT (none empty, none repeated)\n"},
        {{"--names=A,B,C"}, "korvanex: --names gives 3 names for 2 fields\n"},
        {{"--names=A", "--schema=sqlite"}, "korvanex: --names gives 1 name for 2 fields\n"},
        {{"--schema=mysql"},
         "korvanex: invalid value 'mysql' for --schema: postgresql, sqlite or json\n"},
        {{"--table="}, "korvanex: invalid value '' for --table: the name of a table\n"},
        {{"--schema=sqlite", "--output=-"},
         "korvanex: --schema needs --table=NAME: the output file gives no name\n"},
        {{"--json", "-d"},
         "korvanex: --json writes its own form: -d, --csv and --delimiter can "
         "not be given with it\n"},
        {{"--csv", "--json"},
         "korvanex: --json writes its own form: -d, --csv and --delimiter "
         "can not be given with it\n"},
        {{"--header"}, "korvanex: --header needs delimited output (-d, --csv or --delimiter)\n"},
        {{"--header", "--json"},
         "korvanex: --header needs delimited output (-d, --csv or --delimiter)\n"},
        {{"--header", "-b3"},
         "korvanex: --header needs delimited output (-d, --csv or --delimiter)\n"},
        {{"--schema=postgresql", "--table=" + std::string(64, 't')},
         ("korvanex: the name '" + std::string(64, 't') +
          "' is longer than the 63 bytes PostgreSQL keeps of a name\n")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> options = {"-s"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r = job.run(options);
        EXPECT_EQ(r.exitCode, 2) << c.options[0];
        // Exit code 2 is also given for bad data, so the message is what proves the right reason.
        // It is searched for within the error text, which may hold other lines.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.options[0] << "\n" << r.err;
    }
}

} // namespace
