// Taking field-extraction lines apart: tokens, checks in their order, the
// values they become, and the messages of each fault.

#include "control/loader.h"
#include "control_testing.h"

#include <gtest/gtest.h>

namespace {

// One line that must parse, with the field spec it must become. The line counts bytes from 1 and
// the spec from 0, so "c,2,4,<>,ABCD" expects start 1 and length 4.
struct Accepted {
    const char* line;
    const char* type;
    int64_t start;
    int64_t length;
    // A line that stops after its length leaves "?" in both mask and data; a row that gives a mask
    // gives its data too.
    const char* mask;
    const char* data;
};

// "c,1,-0" passes as length 0 in spite of its sign, while -1 is refused further down. Tokens past
// the data are dropped: "c,1,5,=,A,B" keeps only "A".
const Accepted acceptedLines[] = {
    {"c,2,4,<>,ABCD", "c", 1, 4, "<>", "ABCD"},
    {"n,10,1,=,1", "n", 9, 1, "=", "1"},
    {"C,5,3", "C", 4, 3, "?", "?"},
    {"c,5,3", "c", 4, 3, "?", "?"},
    {"N,24,0,<,10000", "N", 23, 0, "<", "10000"},
    {"f,1,2", "f", 0, 2, "?", "?"},
    {"F,1,2,>,0", "F", 0, 2, ">", "0"},
    {"u,3,1", "u", 2, 1, "?", "?"},
    {"U,3,1", "U", 2, 1, "?", "?"},
    {"l,3,1", "l", 2, 1, "?", "?"},
    {"L,3,1", "L", 2, 1, "?", "?"},
    // The type token is trimmed on its own.
    {"c ,1,5", "c", 0, 5, "?", "?"},
    // Start and length are read up to the first byte that is not a digit.
    {"c,1x,5", "c", 0, 5, "?", "?"},
    {"c,1.5,2", "c", 0, 2, "?", "?"},
    {"c,1 ,5", "c", 0, 5, "?", "?"},
    {"c,1,.", "c", 0, 0, "?", "?"},
    {"c,1,-", "c", 0, 0, "?", "?"},
    {"c,1,-0", "c", 0, 0, "?", "?"},
    {"c,007,08", "c", 6, 8, "?", "?"},
    // Runs of commas separate like one; leading and trailing commas count for nothing.
    {"c,1,5,", "c", 0, 5, "?", "?"},
    {"c,,1,5", "c", 0, 5, "?", "?"},
    {",,c,,,1,,5,,", "c", 0, 5, "?", "?"},
    {"c,1,5,,=,,x", "c", 0, 5, "=", "x"},
    // The mask is trimmed; the data is taken as written.
    {"c,1,5, = ,7", "c", 0, 5, "=", "7"},
    {"c,1,5,=, A", "c", 0, 5, "=", " A"},
    {"c,1,5,<>, A B ", "c", 0, 5, "<>", " A B "},
    {"c,1,5,=,A,B", "c", 0, 5, "=", "A"},
    // The widest values the program takes.
    {"c,2147483647,0", "c", 2147483646, 0, "?", "?"},
    {"c,1,2147483647", "c", 0, 2147483647, "?", "?"},
    {"c,2147483000,647", "c", 2147482999, 647, "?", "?"},
    {"c,2147483647,1", "c", 2147483646, 1, "?", "?"},
    {"c,0000000000000000000000001,2", "c", 0, 2, "?", "?"},
};

TEST(FieldLine, AcceptedLinesBecomeTheirFieldSpec) {
    for (const Accepted& c : acceptedLines) {
        SCOPED_TRACE(c.line);
        FieldSpecList list;
        int64_t hint = 2;
        // A failed read must end the test here, since the next line dereferences the head of a
        // list that could then be empty.
        ASSERT_TRUE(readsCleanly(c.line, list, hint));
        const FieldSpec& spec = *list.head;
        EXPECT_EQ(spec.type, c.type);
        EXPECT_EQ(spec.start, c.start);
        EXPECT_EQ(spec.length, c.length);
        EXPECT_EQ(spec.mask, c.mask);
        EXPECT_EQ(spec.data, c.data);
        EXPECT_EQ(spec.next, nullptr);
        // The hint is the length plus 3, whatever the start is: length 4 gives 7. The widest
        // length gives 2147483650, more than a signed 32-bit number holds, so the hint needs 64
        // bits.
        EXPECT_EQ(hint, c.length + 3);
    }
}

struct Refused {
    const char* line;
    const char* message; // with the line number 7
    int code;
};

// Printed when a line holds no token at all, such as one of commas alone. A line that has a type
// but no start, like "c", gets the non-numeric message instead.
constexpr const char* missing = "CONTROL FILE ERROR : Missing \",\" in line # 7\n";
constexpr const char* badType = "CONTROL FILE ERROR : Invalid field type in line # 7\n";
// The messages are compared whole, so spacing and letter case count: this one has no blank before
// the colon or the first line break, while the size message has both.
constexpr const char* startText =
    "CONTROL FILE ERROR: Line # 7\nNon-numeric character in field Starting Byte\n";
constexpr const char* sizeText =
    "CONTROL FILE ERROR : Line # 7 \nNon-numeric character in field size\n";
constexpr const char* startRange =
    "CONTROL FILE ERROR : Line # 7 \nField Starting Byte out of range (1 to 2147483647)\n";
constexpr const char* sizeRange =
    "CONTROL FILE ERROR : Line # 7 \nField size out of range (0 to 2147483647)\n";
// The limit is on the start, counted from 0, plus the length. "c,2147483647,1" gives 2147483646 +
// 1 and passes; "c,2,2147483647" gives 1 + 2147483647, one too many, and is refused.
constexpr const char* endRange =
    "CONTROL FILE ERROR : Line # 7 \nField ends beyond byte 2147483647\n";
constexpr const char* badMask = "CONTROL FILE ERROR : Invaild Mask field in Line # 7\n";
constexpr const char* badData = "CONTROL FILE ERROR : Invaild Data field in line # 7\n";

// A leading minus or point passes the numeric-text test, so "-3", "-" and ".5" as a start fail on
// range instead. The rows with several faults pin the order of the checks: type, start, size,
// mask.
const Refused refusedLines[] = {
    {",", missing, exitError},
    {",,,,", missing, exitError},
    {"x,1,2", badType, exitError},
    {"cc,1,2", badType, exitError},
    {" ,1,2", badType, exitError},
    {"c.,1,2", badType, exitError},
    // The numeric-text test looks at the first character: a blank or a plus fails.
    {"c, 1,5", startText, exitError},
    {"c,+1,5", startText, exitError},
    {"c,a,5", startText, exitError},
    {"c", startText, exitError},
    {"c,1,x", sizeText, exitError},
    {"c,1, 5", sizeText, exitError},
    {"c,5", sizeText, exitError},
    // Values outside what the program handles.
    {"c,0,5", startRange, exitError},
    {"c,-3,5", startRange, exitError},
    {"c,-,5", startRange, exitError},
    {"c,.5,5", startRange, exitError},
    {"c,2147483648,0", startRange, exitError},
    {"c,99999999999999999999999,1", startRange, exitError},
    {"c,-99999999999999999999999,1", startRange, exitError},
    {"c,1,-1", sizeRange, exitError},
    {"c,1,2147483648", sizeRange, exitError},
    {"c,1,18446744073709551616", sizeRange, exitError},
    {"c,2,2147483647", endRange, exitError},
    {"c,2147483647,2", endRange, exitError},
    // Masks are exact after trimming.
    {"c,1,5,<=,3", badMask, exitError},
    {"c,1,5,=<,3", badMask, exitError},
    {"c,1,5,==,3", badMask, exitError},
    {"c,1,5,x,3", badMask, exitError},
    {"c,1,5,< >,3", badMask, exitError},
    {"c,1,5,=", badData, exitError},
    {"c,1,5,<>,,", badData, exitError},
    // The leftmost fault is the one reported.
    {"x,a,b,c,d", badType, exitError},
    {"c,a,-5,zz", startText, exitError},
    {"c,0,x", startRange, exitError},
    {"c,1,-1,zz", sizeRange, exitError},
    {"c,1,x,zz", sizeText, exitError},
    {"c,1,5,zz", badMask, exitError},
};

TEST(FieldLine, RefusedLinesPrintTheirMessage) {
    for (const Refused& c : refusedLines) {
        SCOPED_TRACE(c.line);
        Captured captured;
        FieldSpecList list;
        int64_t hint = 2;
        EXPECT_EQ(said(parseFieldLine(c.line, 7, list, hint)), c.code);
        EXPECT_EQ(captured.out, c.message);
        EXPECT_EQ(captured.err, "");
        // A refused line must leave no half-made field in the list.
        EXPECT_EQ(list.head, nullptr);
    }
}

// The hint is replaced by each accepted line, neither summed nor kept at its largest: 40 gives 43,
// then a length of 2 brings it down to 5.
TEST(FieldLine, TheSizeHintFollowsTheLastLine) {
    Captured captured;
    FieldSpecList list;
    int64_t hint = 2;
    ASSERT_EQ(said(parseFieldLine("c,1,40", 3, list, hint)), 0);
    EXPECT_EQ(hint, 43);
    ASSERT_EQ(said(parseFieldLine("n,41,2", 4, list, hint)), 0);
    EXPECT_EQ(hint, 5);
}

TEST(FieldLine, LongTokensAreKeptWhole) {
    Captured captured;
    std::string data(5'000'000, 'D');
    // A blank at the front and a different last byte would show data that was trimmed or cut at
    // either end.
    data[0] = ' ';
    data.back() = 'E';
    FieldSpecList list;
    int64_t hint = 2;
    ASSERT_EQ(said(parseFieldLine("c,1,5,=," + data, 3, list, hint)), 0);
    EXPECT_EQ(list.head->data, data);

    std::string type = std::string(300, ' ') + "c" + std::string(300, ' ');
    ASSERT_EQ(said(parseFieldLine(type + ",1,5", 4, list, hint)), 0);
    // The second line's field hangs behind the first: accepted lines are appended in the order
    // they are read.
    EXPECT_EQ(list.head->next->type, "c");

    EXPECT_EQ(said(parseFieldLine(std::string(1000, 'c') + ",1,5", 5, list, hint)), exitError);
    EXPECT_EQ(captured.out, "CONTROL FILE ERROR : Invalid field type in line # 5\n");
}

} // namespace
