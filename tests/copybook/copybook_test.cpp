// The copybook reader on its own: the field lines and names it lays out,
// and the source forms it reads (fixed and free format, continuation lines,
// tabs, comments, text after column 72).

#include "copybook/copybook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Read {
    bool ok = false;
    Layout layout;
    CopybookError error;
};

// Reads text as free format, whatever format the options carry; they are taken by value, so the
// caller's stay as they were. The name t.cpy is what error messages quote.
Read readFree(const std::string& text, CopybookOptions options = {}) {
    options.format = CopybookFormat::free;
    Read r;
    r.ok = readCopybook(text, "t.cpy", options, r.layout, r.error);
    return r;
}

// "NAME=field line" of every field.
std::vector<std::string> fieldsOf(const Layout& layout) {
    std::vector<std::string> out;
    for (const LayoutField& f : layout.fields)
        out.push_back(f.name + "=" + f.fieldLine);
    return out;
}

using Lines = std::vector<std::string>;

TEST(CopybookLayout, ExpandsNestedOccursOuterOccurrenceFirst) {
    Read r = readFree("01 R.\n"
                      " 05 ID PIC X(2).\n"
                      " 05 GRP OCCURS 2 TIMES.\n"
                      "  10 CODE PIC X.\n"
                      "  10 QTY PIC 9(2) OCCURS 3.\n"
                      " 05 TAIL PIC X.\n");
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    // One GRP takes 1 + 3 x 2 = 7 bytes, so its occurrences begin at bytes 3 and 10, and TAIL at
    // 17. The names carry the outer number first: QTY_2_3 is the third QTY of the second GRP.
    EXPECT_EQ(fieldsOf(r.layout),
              (Lines{"ID=C,1,2", "CODE_1=C,3,1", "QTY_1_1=Z,4,2", "QTY_1_2=Z,6,2", "QTY_1_3=Z,8,2",
                     "CODE_2=C,10,1", "QTY_2_1=Z,11,2", "QTY_2_2=Z,13,2", "QTY_2_3=Z,15,2",
                     "TAIL=C,17,1"}));
    EXPECT_EQ(r.layout.recordLength, 17);
    EXPECT_EQ(r.layout.fields[2].levelPath, "01 R/05 GRP/10 QTY");
    // The field list holds the same fields, named.
    const FieldSpec* spec = r.layout.specs.head.get();
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->name, "ID");
    spec = spec->next->next.get();
    EXPECT_EQ(spec->name, "QTY_1_1");
    EXPECT_EQ(spec->type, "Z");
    // The spec counts from 0 where the field line "Z,4,2" counts from 1.
    EXPECT_EQ(spec->start, 3);
    EXPECT_EQ(spec->length, 2);
}

TEST(CopybookLayout, ANameTwoItemsShareIsQualifiedByItsGroups) {
    Read r = readFree("01 R.\n"
                      " 05 FROM-DATE.\n  10 YY PIC 99.\n  10 MM PIC 99.\n"
                      " 05 TO-DATE.\n  10 YY PIC 99.\n  10 MM PIC 99.\n"
                      " 05 STOPS OCCURS 2.\n  10 AT.\n   15 YY PIC 99.\n" // YY_1, YY_2: their own
                      " 05 ID PIC X.\n");
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    // Only names that clash are qualified. The YY under STOPS is numbered by its occurrence, so
    // YY_1 and YY_2 clash with nothing and stay bare.
    EXPECT_EQ(fieldsOf(r.layout),
              (Lines{"FROM-DATE.YY=Z,1,2", "FROM-DATE.MM=Z,3,2", "TO-DATE.YY=Z,5,2",
                     "TO-DATE.MM=Z,7,2", "YY_1=Z,9,2", "YY_2=Z,11,2", "ID=C,13,1"}));
    EXPECT_EQ(r.layout.specs.head->name, "FROM-DATE.YY");
}

TEST(CopybookLayout, DependingOnIsLaidOutAtItsLargest) {
    Read r = readFree("01 R.\n 05 N PIC 9.\n 05 ITEM PIC X OCCURS 1 TO 3 TIMES DEPENDING ON N.\n");
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    // All three places of 1 TO 3 are laid out, whatever N holds in a record.
    EXPECT_EQ(fieldsOf(r.layout),
              (Lines{"N=Z,1,1", "ITEM_1=C,2,1", "ITEM_2=C,3,1", "ITEM_3=C,4,1"}));
}

TEST(CopybookLayout, RedefinesOutputsTheFirstUnlessAnAlternativeIsPicked) {
    const std::string text = "01 R.\n"
                             " 05 A PIC X(4).\n"
                             " 05 B REDEFINES A.\n"
                             "  10 B1 PIC 9(2).\n"
                             "  10 B2 PIC 9(2).\n"
                             " 05 C REDEFINES A PIC S9(7) COMP-3.\n"
                             " 05 D PIC X.\n";
    Read r = readFree(text);
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    EXPECT_EQ(fieldsOf(r.layout), (Lines{"A=C,1,4", "D=C,5,1"}));
    CopybookOptions options;
    options.redefines = {"b", "C"}; // names match in any case
    r = readFree(text, options);
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    // Both picks redefine A, and both are output while A itself is left out. They share its bytes
    // 1 to 4, so D stays at 5. C has 7 digits and a sign, eight half bytes, hence 4 bytes.
    EXPECT_EQ(fieldsOf(r.layout), (Lines{"B1=Z,1,2", "B2=Z,3,2", "C=P,1,4", "D=C,5,1"}));
}

TEST(CopybookLayout, RecordsAndTheirLevel01Redefinitions) {
    const std::string text = "01 SHORT-REC.\n 05 S1 PIC X(2).\n"
                             "01 LONG-REC REDEFINES SHORT-REC.\n 05 L1 PIC X(6).\n"
                             "01 OTHER.\n 05 O1 PIC 9(3) COMP.\n"
                             "77 COUNTER PIC 9(4).\n";
    Read r = readFree(text);
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    // The record is as long as its longest form.
    EXPECT_EQ(r.layout.recordName, "SHORT-REC");
    EXPECT_EQ(r.layout.recordLength, 6);
    EXPECT_EQ(fieldsOf(r.layout), (Lines{"S1=C,1,2"}));
    // The same copybook is read once for each other record. A redefinition can be picked by its
    // own name, and the level 77 item is a record with itself as its one field.
    for (const auto& [record, fields] : std::vector<std::pair<std::string, Lines>>{
             {"long-rec", {"L1=C,1,6"}}, {"OTHER", {"O1=I,1,2"}}, {"COUNTER", {"COUNTER=Z,1,4"}}}) {
        CopybookOptions options;
        options.record = record;
        r = readFree(text, options);
        ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
        EXPECT_EQ(fieldsOf(r.layout), fields) << record;
    }
}

TEST(CopybookLayout, UsageAndSignOfAGroupReachItsItems) {
    Read r = readFree("01 R.\n"
                      " 05 G USAGE COMP-3.\n"
                      "  10 P1 PIC S9(3).\n"
                      "  10 P2 PIC 9(4)V99.\n"
                      " 05 H SIGN IS TRAILING SEPARATE CHARACTER.\n"
                      "  10 Z1 PIC S9(3)V9.\n"
                      "  10 Z2 PIC 9(2).\n"
                      "  10 Z3 PIC S9 SIGN LEADING.\n");
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    // P1 has 3 digits and a sign, 2 bytes; P2 has 6 digits and the sign's half byte, rounded up to
    // 4. Z1's 4 digits get a byte for the separate sign, 5 in all. Z2 has no S and so no sign
    // byte, and Z3's own SIGN clause overrides the group's: its sign shares the byte of its one
    // digit.
    EXPECT_EQ(fieldsOf(r.layout),
              (Lines{"P1=P,1,2", "P2=P,3,4.2", "Z1=Z,7,5.1TS", "Z2=Z,12,2", "Z3=Z,14,1L"}));
    EXPECT_EQ(r.layout.fields[2].usage, "DISPLAY SIGN TRAILING SEPARATE");
    EXPECT_EQ(r.layout.specs.head->next->next->form, "TS");
}

// The size follows the count of digits, and the items sit at the edges: 4 digits take 2 bytes, 5
// and 9 take 4, 10 and 18 take 8. B9 counts 7 + 2 digits.
TEST(CopybookLayout, BinarySizesAndByteOrders) {
    const std::string text = "01 R.\n"
                             " 05 B4 PIC S9(4) COMP.\n"
                             " 05 B5 PIC S9(5) BINARY.\n"
                             " 05 B9 PIC 9(7)V99 COMP-4.\n"
                             " 05 B10 PIC S9(10) COMPUTATIONAL.\n"
                             " 05 B18 PIC S9(18) COMP.\n"
                             " 05 C5 PIC 9(4) COMP-5.\n"
                             " 05 C5S PIC S9(4) COMP-5.\n";
    struct Case {
        BinaryOrder order;
        Lines fields;
    } cases[] = {
        {BinaryOrder::big,
         {"B4=I,1,2", "B5=I,3,4", "B9=I,7,4.2", "B10=I,11,8", "B18=I,19,8", "C5=I,27,2U",
          "C5S=I,29,2"}},
        {BinaryOrder::little,
         {"B4=J,1,2", "B5=J,3,4", "B9=J,7,4.2", "B10=J,11,8", "B18=J,19,8", "C5=J,27,2U",
          "C5S=J,29,2"}},
        {BinaryOrder::comp5Little,
         {"B4=I,1,2", "B5=I,3,4", "B9=I,7,4.2", "B10=I,11,8", "B18=I,19,8", "C5=J,27,2U",
          "C5S=J,29,2"}},
    };
    for (const Case& c : cases) {
        CopybookOptions options;
        options.binary = c.order;
        Read r = readFree(text, options);
        ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
        EXPECT_EQ(fieldsOf(r.layout), c.fields);
    }
}

TEST(CopybookLayout, PicturesAndTheirSizes) {
    Read r = readFree("01 R.\n"
                      " 05 T1 PIC X(3)A.\n"
                      " 05 E1 PIC $$,$$9.99CR.\n"
                      " 05 E2 PIC ZZ9V99.\n" // V takes no byte
                      " 05 E3 PIC 99/99/99.\n"
                      " 05 N1 PIC S9(3)V9(2).\n"
                      " 05 N2 PICTURE IS 9(2)V.\n"
                      " 05 P1 PIC S9(8) PACKED-DECIMAL.\n"
                      " 05 FILLER PIC X(2).\n"
                      " 05 PIC X.\n" // unnamed: bytes, no field
                      " 05 LAST PIC X JUSTIFIED RIGHT BLANK WHEN ZERO.\n");
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    // Edited pictures count each character they print: $$,$$9.99CR is 11 bytes. P1's 8 digits and
    // sign are nine half bytes, so 5 bytes. FILLER and the unnamed item take bytes 41 to 43
    // without becoming fields, which puts LAST at 44.
    EXPECT_EQ(fieldsOf(r.layout), (Lines{"T1=C,1,4", "E1=C,5,11", "E2=C,16,5", "E3=C,21,8",
                                         "N1=Z,29,5.2", "N2=Z,34,2", "P1=P,36,5", "LAST=C,44,1"}));
}

// A fixed-format line: the sequence number, the indicator, the text in
// columns 8-72 (padded), then what follows column 72.
std::string fixedLine(const std::string& text, char indicator = ' ',
                      const std::string& after = "") {
    std::string line = "000100" + std::string(1, indicator) + text;
    // Padding is needed only to place something at column 73; the resize would also cut text that
    // runs past column 72.
    if (!after.empty()) line.resize(72, ' ');
    return line + after + "\n";
}

TEST(CopybookSource, FixedFormatColumnsCommentsAndContinuation) {
    // Columns 1-6 and 73 on are not read; * and / lines are comments, a D
    // line a debugging line; a - line continues a literal cut at column 72.
    std::string literal = "    05  TEXT-A    PIC X(10) VALUE 'A LITERAL. WITH, COMMAS";
    // Columns 8 to 72 are 65 bytes. The blanks up to there belong to the open literal, which the -
    // line goes on with after its own quote.
    literal.resize(65, ' ');
    const std::string text = fixedLine("01  REC.", ' ', "IGNORED.") +
                             fixedLine("    05  NOT-READ  PIC X.", '*') + fixedLine("", '/') +
                             fixedLine("    05  DEBUG     PIC X.", 'D') + fixedLine(literal) +
                             fixedLine("    ' THAT GOES ON'.", '-') +
                             "\t05  AFTER-TAB  PIC 9(3).  *> a tab reaches column 9\n" +
                             fixedLine("    05  CUT-OFF   PIC X(2).", ' ', "X(99)");
    Read r;
    r.ok = readCopybook(text, "t.cpy", {}, r.layout, r.error);
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    EXPECT_EQ(fieldsOf(r.layout), (Lines{"TEXT-A=C,1,10", "AFTER-TAB=Z,11,3", "CUT-OFF=C,14,2"}));
}

TEST(CopybookSource, FreeFormatAndErrorsNameTheirLine) {
    Read r = readFree("*> a comment line\n"
                      "01 rec.   *> names keep their case\n"
                      "   05 amount pic s9(5)v99 comp-3 value -1.5.\n"
                      "   05 codes pic x occurs 2 indexed by ix ascending key is code-key.\n");
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    // Seven packed digits and a sign make 4 bytes, with 2 places. The point in -1.5 does not end
    // the entry, and the index and key clauses take no bytes.
    EXPECT_EQ(fieldsOf(r.layout), (Lines{"amount=P,1,4.2", "codes_1=C,5,1", "codes_2=C,6,1"}));

    r = readFree("01 R.\n\n\n 05 A PIC X OCCURS 0.\n");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(copybookErrorText(r.error),
              "COPYBOOK t.cpy line 4: OCCURS: an item occurs at least once");
}

// A UTF-8 byte-order mark before the first line is skipped: in fixed format
// the columns of that line count from after it.
TEST(CopybookSource, AByteOrderMarkIsSkippedInBothFormats) {
    // Kept as a string of its own: joined to "01" in one literal, the 0 and 1 would be read as
    // more hex digits of the \xBF escape.
    const std::string mark = "\xEF\xBB\xBF";
    Read r = readFree(mark + "01 R.\n05 TXT PIC X(4).\n");
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    EXPECT_EQ(fieldsOf(r.layout), (Lines{"TXT=C,1,4"}));

    // The first line is a comment only if its star lands in column 7, so a mark counted as columns
    // would spoil the read. r still holds the first layout; the single field expected below means
    // it is replaced, not added to.
    r.ok = readCopybook(mark + fixedLine("A COMMENT LINE", '*') + fixedLine("01  R.") +
                            fixedLine("    05  TXT  PIC X(4)."),
                        "t.cpy", {}, r.layout, r.error);
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    EXPECT_EQ(fieldsOf(r.layout), (Lines{"TXT=C,1,4"}));
}

TEST(CopybookSource, ItemsUnderNo01AreOneRecord) {
    Read r = readFree("05 A PIC X(2).\n05 B.\n  10 C PIC 9.\n");
    ASSERT_TRUE(r.ok) << copybookErrorText(r.error);
    // With no 01 there is no name to give the record. B is a group, so it yields no field of its
    // own, only C.
    EXPECT_EQ(r.layout.recordName, "");
    EXPECT_EQ(fieldsOf(r.layout), (Lines{"A=C,1,2", "C=Z,3,1"}));
}

TEST(CopybookLimits, HugeLayoutsAreRefusedNotBuilt) {
    // Together these counts ask for almost ten thousand million fields, so the refusal has to come
    // before the fields are made.
    Read r = readFree("01 R.\n 05 G OCCURS 99999.\n  10 H OCCURS 99999.\n   15 A PIC X(9).\n");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.clause, "OCCURS");
    r = readFree("01 R.\n 05 G OCCURS 999.\n  10 H OCCURS 999.\n   15 A PIC X.\n");
    ASSERT_FALSE(r.ok);
    // 999 x 999 = 998001 fields, over the limit. The line named is that of the item that would
    // become the fields, not that of an OCCURS.
    EXPECT_EQ(copybookErrorText(r.error),
              "COPYBOOK t.cpy line 4: OCCURS: the layout has more than 100000 fields");
    // Repetition counts as large as a record can be, added up, stay counts.
    r = readFree("01 R.\n 05 A PIC V(2147483647)V(2147483647)9.\n");
    ASSERT_FALSE(r.ok);
    // The two counts add up to 4294967294, which would wrap to -2 in a signed 32-bit number; the
    // expected text needs the sum to be seen as more than one.
    EXPECT_EQ(copybookErrorText(r.error),
              "COPYBOOK t.cpy line 2: PICTURE: V stands once in 'V(2147483647)V(2147483647)9'");
    // 50000 fields stay under the limit on fields, but names of more than 2000 bytes each make
    // over 100 million bytes, which reaches the other limit.
    const std::string longName(2000, 'N');
    r = readFree("01 R.\n 05 " + longName + "1 OCCURS 50000.\n  10 " + longName + "2 PIC X.\n");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(copybookErrorText(r.error),
              "COPYBOOK t.cpy line 3: OCCURS: the layout's names and levels take more than 64 MB");
}

} // namespace
