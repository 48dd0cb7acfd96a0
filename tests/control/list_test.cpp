// The FieldSpecList: order, copies of the texts, and moves.

#include "control/loader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exercises appendFieldSpec on a singly linked list in which each node owns the next and `tail`
// points at the last one without owning it. The tests keep appending after moves and after linking
// by hand, where a stale tail would do damage, and compare the order by walking from the head.
std::vector<std::string> types(const FieldSpecList& list) {
    std::vector<std::string> seen;
    for (const FieldSpec* spec = list.head.get(); spec; spec = spec->next.get())
        seen.push_back(spec->type);
    return seen;
}

TEST(FieldSpecList, AppendsInOrderAndCopiesTheTexts) {
    FieldSpecList list;
    std::string type("c"), mask("<>"), data("AB");
    ASSERT_EQ(appendFieldSpec(list, type, 4, 3, mask, data), 1);
    // The list keeps copies: the caller may reuse its texts.
    type.replace(0, 1, 1, 'n');
    mask.replace(0, 2, 1, '=');
    data.replace(0, 2, 1, '1');
    ASSERT_EQ(appendFieldSpec(list, type, 0, 0, mask, data), 1);
    ASSERT_EQ(appendFieldSpec(list, "u", 9, 2, "?", "?"), 1);

    EXPECT_EQ(types(list), (std::vector<std::string>{"c", "n", "u"}));
    const FieldSpec& first = *list.head;
    EXPECT_EQ(first.mask, "<>");
    EXPECT_EQ(first.data, "AB");
    EXPECT_EQ(first.start, 4);
    EXPECT_EQ(first.length, 3);
    EXPECT_EQ(list.tail, first.next->next.get());
    EXPECT_EQ(list.tail->next, nullptr);
}

TEST(FieldSpecList, MovedListsKeepAppendingAtTheirOwnTail) {
    FieldSpecList a;
    ASSERT_EQ(appendFieldSpec(a, "c", 0, 1, "?", "?"), 1);
    FieldSpecList b(std::move(a));
    ASSERT_EQ(appendFieldSpec(b, "n", 0, 1, "?", "?"), 1);
    // The moved-from list is used again on purpose: had it kept its old tail, this node would be
    // hung on the chain that `b` now owns.
    ASSERT_EQ(appendFieldSpec(a, "l", 0, 1, "?", "?"), 1);
    EXPECT_EQ(types(b), (std::vector<std::string>{"c", "n"}));
    EXPECT_EQ(types(a), (std::vector<std::string>{"l"}));

    FieldSpecList c;
    ASSERT_EQ(appendFieldSpec(c, "f", 0, 1, "?", "?"), 1);
    // Assigning drops the "f" node that `c` held.
    c = std::move(b);
    ASSERT_EQ(appendFieldSpec(c, "u", 0, 1, "?", "?"), 1);
    ASSERT_EQ(appendFieldSpec(b, "U", 0, 1, "?", "?"), 1);
    EXPECT_EQ(types(c), (std::vector<std::string>{"c", "n", "u"}));
    EXPECT_EQ(types(b), (std::vector<std::string>{"U"}));
}

TEST(FieldSpecList, AListLinkedByHandIsAppendedAtItsEnd) {
    FieldSpecList list;
    // Linking through `head` leaves `tail` unset, so the append has to find the end itself.
    list.head = std::make_unique<FieldSpec>();
    list.head->type.push_back('c');
    list.head->next = std::make_unique<FieldSpec>();
    list.head->next->type.push_back('n');
    ASSERT_EQ(appendFieldSpec(list, "u", 0, 1, "?", "?"), 1);
    EXPECT_EQ(types(list), (std::vector<std::string>{"c", "n", "u"}));
}

TEST(FieldSpecList, AVeryLongListIsDestroyedWithoutRecursion) {
    FieldSpecList list;
    // Default destruction of nested owners takes one nested call per node, and a million of them
    // could exhaust the stack. The check is that the end of scope is survived.
    for (int i = 0; i < 1'000'000; ++i)
        ASSERT_EQ(appendFieldSpec(list, "c", i, 1, "?", "?"), 1);
    EXPECT_EQ(list.tail->start, 999'999);
}

} // namespace
