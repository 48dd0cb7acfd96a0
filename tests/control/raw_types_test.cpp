// Field lines of the raw types p P z Z i I j J: the sizes each kind takes,
// the decimal places after a point in the length column, the form after
// them, the exact decimal condition value, and the faults of each.

#include "control/loader.h"
#include "control_testing.h"

#include <gtest/gtest.h>

namespace {

TEST(RawTypeLine, AcceptedLines) {
    // Lengths are bytes, and there can be as many places as digits fit. Packed bytes hold two
    // digits each, less one half byte for the sign: 16 bytes hold 31, so "16.31" is the widest.
    // Places are read as a number, so "5.02" means 2.
    const struct {
        const char* line;
        const char* type;
        int64_t length;
        int scale;
    } cases[] = {
        {"p,1,5", "p", 5, 0},
        {"P,21,5.2", "P", 5, 2},
        {"p,1,16.31", "p", 16, 31},
        {"p,1,1.1", "p", 1, 1},
        {"z,1,31", "z", 31, 0},
        {"Z,3,7.7", "Z", 7, 7},
        {"i,1,1", "i", 1, 0},
        {"I,1,2.5", "I", 2, 5},
        {"i,1,4.10", "i", 4, 10},
        {"I,1,8.19", "I", 8, 19},
        {"p,1,5.02", "p", 5, 2},
        {"P,1,5,>,1000.005", "P", 5, 0},
        {"p,1,3.2,=,-12.50", "p", 3, 2},
        {"z,1,3,<>, +7 ", "z", 3, 0},
        {"j,1,4", "j", 4, 0},
        {"J,5,8.19", "J", 8, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        FieldSpecList list;
        int64_t hint = 2;
        ASSERT_TRUE(readsCleanly(c.line, list, hint));
        EXPECT_EQ(list.head->type, c.type);
        EXPECT_EQ(list.head->length, c.length);
        // Only type, length and scale are checked here; the condition values in the table need
        // only be accepted, blanks around the number and a plus sign included.
        EXPECT_EQ(list.head->scale, c.scale);
    }
}

TEST(RawTypeLine, FormsAfterTheLengthAndScale) {
    // The letters follow the length and its places, if there are some. A separate sign (LS, TS)
    // takes a byte of its own, so 32 bytes hold 31 digits, while zoned fields without one end at
    // 31 bytes. U lets 8 bytes have 20 places, where the signed form allows 19.
    const struct {
        const char* line;
        int64_t length;
        int scale;
        // Empty when the line gives no form.
        const char* form;
    } cases[] = {
        {"Z,1,5.2L", 5, 2, "L"},       {"z,1,5L", 5, 0, "L"},        {"Z,1,6.2LS", 6, 2, "LS"},
        {"Z,1,6.2TS", 6, 2, "TS"},     {"z,1,2TS", 2, 0, "TS"},      {"z,1,32LS", 32, 0, "LS"},
        {"Z,1,32.31TS", 32, 31, "TS"}, {"z,1,31L,=,-1", 31, 0, "L"}, {"I,1,2U", 2, 0, "U"},
        {"J,5,4.2U", 4, 2, "U"},       {"i,1,8.20U", 8, 20, "U"},    {"j,1,1U,>,200", 1, 0, "U"},
        {"Z,1,5.2", 5, 2, ""},         {"I,1,2", 2, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        FieldSpecList list;
        int64_t hint = 2;
        ASSERT_TRUE(readsCleanly(c.line, list, hint));
        EXPECT_EQ(list.head->length, c.length);
        EXPECT_EQ(list.head->scale, c.scale);
        EXPECT_EQ(list.head->form, c.form);
    }
}

// For n the point merely ends the number, so the scale stays 0, and the value "1x" is not tested
// as a decimal.
TEST(RawTypeLine, TextTypesStillReadTheLengthUpToThePoint) {
    Captured captured;
    FieldSpecList list;
    int64_t hint = 2;
    ASSERT_EQ(said(parseFieldLine("n,1,5.2,>,1x", 3, list, hint)), 0);
    EXPECT_EQ(list.head->length, 5);
    EXPECT_EQ(list.head->scale, 0);
    EXPECT_EQ(list.head->data, "1x");
}

TEST(RawTypeLine, RefusedLines) {
    // The first line shared by the table's messages; each row holds just the second.
    const std::string head = "CONTROL FILE ERROR : Line # 7 \n";
    // The allowed places follow from the size: 3 packed bytes give 5, 1 binary byte gives 3, and 6
    // zoned bytes with a separate sign give 5. Letters count as a form only for kinds that have
    // one: "5L" on a packed field is a non-numeric size, "4L" on a binary field a wrong suffix. A
    // separate sign needs at least one digit beside it, so 1LS is too short.
    const struct {
        const char* line;
        std::string message;
    } cases[] = {
        {"p,1,0", "Field size of a packed field out of range (1 to 16)\n"},
        {"p,1,17", "Field size of a packed field out of range (1 to 16)\n"},
        {"z,1,0", "Field size of a zoned field out of range (1 to 31)\n"},
        {"Z,1,32", "Field size of a zoned field out of range (1 to 31)\n"},
        {"i,1,3", "Field size of a binary field must be 1, 2, 4 or 8\n"},
        {"I,1,16", "Field size of a binary field must be 1, 2, 4 or 8\n"},
        {"i,1,0", "Field size of a binary field must be 1, 2, 4 or 8\n"},
        {"p,1,5x", "Non-numeric character in field size\n"},
        {"p,1,5.", "Non-numeric character in decimal places\n"},
        {"p,1,5.2.1", "Non-numeric character in decimal places\n"},
        {"p,1,5.a", "Non-numeric character in decimal places\n"},
        {"p,1,5.-1", "Non-numeric character in decimal places\n"},
        {"p,1,3.6", "Decimal places out of range (0 to 5)\n"},
        {"i,1,1.4", "Decimal places out of range (0 to 3)\n"},
        {"z,1,2.3", "Decimal places out of range (0 to 2)\n"},
        {"p,1,5,>,abc", "Invalid decimal number in the condition value\n"},
        {"p,1,5,=,1.2.3", "Invalid decimal number in the condition value\n"},
        {"P,1,5,<,$12", "Invalid decimal number in the condition value\n"},
        {"Z,1,5,<, ", "Invalid decimal number in the condition value\n"},
        // The leftmost fault comes first: the size before the mask.
        {"p,1,17,zz,x", "Field size of a packed field out of range (1 to 16)\n"},
        // Forms: each kind its own, in capitals, after the places.
        {"p,1,5L", "Non-numeric character in field size\n"},
        {"p,1,5.2U", "Non-numeric character in decimal places\n"},
        {"z,1,5U", "Invalid sign form in field size (L, LS or TS)\n"},
        {"Z,1,5.2l", "Invalid sign form in field size (L, LS or TS)\n"},
        {"Z,1,5.2LT", "Invalid sign form in field size (L, LS or TS)\n"},
        {"Z,1,5.2SL", "Invalid sign form in field size (L, LS or TS)\n"},
        {"Z,1,5LS.2", "Non-numeric character in field size\n"},
        {"Z,1,5.2L ", "Non-numeric character in decimal places\n"},
        {"Z,1,5.LS", "Non-numeric character in decimal places\n"},
        {"i,1,4L", "Invalid suffix in field size (U)\n"},
        {"J,1,2u", "Invalid suffix in field size (U)\n"},
        {"J,1,2UU", "Invalid suffix in field size (U)\n"},
        {"j,1,3", "Field size of a binary field must be 1, 2, 4 or 8\n"},
        {"j,1,3U", "Field size of a binary field must be 1, 2, 4 or 8\n"},
        {"z,1,1LS", "Field size of a zoned field with a separate sign out of range (2 to 32)\n"},
        {"z,1,33TS", "Field size of a zoned field with a separate sign out of range (2 to 32)\n"},
        {"z,1,32L", "Field size of a zoned field out of range (1 to 31)\n"},
        {"z,1,6.6LS", "Decimal places out of range (0 to 5)\n"},
        {"i,1,8.21U", "Decimal places out of range (0 to 20)\n"},
        {"j,1,8.20", "Decimal places out of range (0 to 19)\n"},
        {"J,1,4U,>,1e3", "Invalid decimal number in the condition value\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Captured captured;
        FieldSpecList list;
        int64_t hint = 2;
        EXPECT_EQ(said(parseFieldLine(c.line, 7, list, hint)), exitError);
        EXPECT_EQ(captured.out, head + c.message);
        // The size and value checks, too, must fail before a field is added.
        EXPECT_EQ(list.head, nullptr);
    }
    // A mask fault after a good size is the mask's.
    Captured captured;
    FieldSpecList list;
    int64_t hint = 2;
    // This message lacks the shared first line, so it stands outside the table. The value x is no
    // decimal number either, but the mask is to its left and is reported first.
    EXPECT_EQ(said(parseFieldLine("p,1,5,zz,x", 7, list, hint)), exitError);
    EXPECT_EQ(captured.out, "CONTROL FILE ERROR : Invaild Mask field in Line # 7\n");
}

} // namespace
