// Fields and conditions chosen by name: reading --where and --fields, the
// nearest names of an unknown one, and the field list that --fields and
// --where leave.

#include "select/by_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Where, ReadsNameOperatorAndValue) {
    const struct {
        const char* text;
        const char* name;
        CompareOp op;
        const char* value;
    } cases[] = {
        {"AMOUNT > 100", "AMOUNT", CompareOp::greater, "100"},
        {"AMOUNT>100", "AMOUNT", CompareOp::greater, "100"},
        {"  F2 <= -0.5  ", "F2", CompareOp::lessEqual, "-0.5"},
        {"F2>=7", "F2", CompareOp::greaterEqual, "7"},
        {"F2<>7", "F2", CompareOp::notEqual, "7"},
        {"F2<7", "F2", CompareOp::less, "7"},
        {"STATE = NEW YORK", "STATE", CompareOp::equal, "NEW YORK"},
        {"STATE =", "STATE", CompareOp::equal, ""},
        {"STATE = =X", "STATE", CompareOp::equal, "=X"},
        {"STATE <> >X", "STATE", CompareOp::notEqual, ">X"},
        {"CUST-NAME\t=\tAB", "CUST-NAME", CompareOp::equal, "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WhereOption where;
        ASSERT_TRUE(parseWhere(c.text, where));
        // The text is kept as typed, outer blanks included, while name and value lose theirs: "
        // F2 <= -0.5  " gives the value "-0.5".
        EXPECT_EQ(where.written, c.text);
        EXPECT_EQ(where.name, c.name);
        EXPECT_EQ(where.condition.op, c.op);
        EXPECT_EQ(where.condition.value, c.value);
    }
    // An operator sign directly after a complete operator is refused, so "STATE == X" fails,
    // although "STATE = =X" above passes with "=X" as its value because a blank parts the two.
    for (const char* bad :
         {"", "   ", "> 5", "AMOUNT", "AMOUNT 5", "AMOUNT ~ 5", "A B = 5", "STATE == X",
          "STATE => X", "STATE =< X", "STATE >> X", "STATE >== X", "STATE<=>X", "STATE != X"}) {
        WhereOption where;
        EXPECT_FALSE(parseWhere(bad, where)) << bad;
    }
}

TEST(FieldNames, SplitAtCommas) {
    std::vector<std::string> names;
    ASSERT_TRUE(parseFieldNames("NAME,F3,AMOUNT_2", names));
    EXPECT_EQ(names, (std::vector<std::string>{"NAME", "F3", "AMOUNT_2"}));
    // The same vector again: the result must replace the three earlier names, not be added to
    // them.
    ASSERT_TRUE(parseFieldNames("F1", names));
    EXPECT_EQ(names, std::vector<std::string>{"F1"});
    for (const char* bad : {"", ",", "A,,B", "A,", ",A"})
        EXPECT_FALSE(parseFieldNames(bad, names)) << bad;
}

TEST(NearestNames, FewestChangesFirstCaseIgnored) {
    const std::vector<std::string> names = {"AMOUNT", "COUNT", "ACCOUNT", "NAME", "AMOUNT_1"};
    // AMOUNT is one insertion away. COUNT, ACCOUNT and AMOUNT_1 are all three changes away, and as
    // three names are given at most, list order leaves AMOUNT_1 out.
    EXPECT_EQ(nearestNames("AMOUT", names),
              (std::vector<std::string>{"AMOUNT", "COUNT", "ACCOUNT"}));
    // Ties in list order: COUNT, ACCOUNT and AMOUNT_1 are all two away.
    EXPECT_EQ(nearestNames("amount", names),
              (std::vector<std::string>{"AMOUNT", "COUNT", "ACCOUNT"}));
    // AMOUNT and AMOUNT_1 are each one change away, so they come in list order. COUNT then wins
    // the last place from ACCOUNT, both being three away.
    EXPECT_EQ(nearestNames("AMOUNT_", names),
              (std::vector<std::string>{"AMOUNT", "AMOUNT_1", "COUNT"}));
    EXPECT_EQ(nearestNames("NAM", {"NAME"}), std::vector<std::string>{"NAME"});
    EXPECT_TRUE(nearestNames("X", {}).empty());
}

// A field list of four fields: NAME, F2 (no name), AMOUNT (packed), STATE.
FieldSpecList fourFields() {
    FieldSpecList list;
    const struct {
        const char* type;
        const char* name;
    } fields[] = {{"C", "NAME"}, {"n", ""}, {"P", "AMOUNT"}, {"c", "STATE"}};
    int64_t start = 0;
    for (const auto& f : fields) {
        appendFieldSpec(list, f.type, start, 5, "?", "?");
        // The name can be set only after the append, which makes the new field the tail.
        list.tail->name = f.name;
        start += 5;
    }
    return list;
}

// The list as "name/start/hidden/conditions" items.
std::string describe(const FieldSpecList& list) {
    std::string text;
    std::size_t position = 0;
    for (const FieldSpec* spec = list.head.get(); spec; spec = spec->next.get()) {
        // The position is counted in the list as it now stands. An unnamed field moved to the
        // front would therefore show as F1 unless selectByName had stored its old name, which is
        // what the "F2/5 AMOUNT/10" case relies on.
        text += (text.empty() ? "" : " ") + fieldName(*spec, ++position) + "/" +
                std::to_string(spec->start) + (spec->hidden ? "/hidden" : "");
        // The operator's number and the value stand together without a gap: "/31.5" is operator 3
        // (greater) with the value 1.5, and "/0NY" is operator 0 (equal) with NY.
        for (const FieldCondition& c : spec->where)
            text += "/" + std::to_string(static_cast<int>(c.op)) + c.value;
        // The tail must follow any reordering or dropping of fields, since later appends and
        // renames go through it.
        if (!spec->next) {
            EXPECT_EQ(list.tail, spec);
        }
    }
    return text;
}

RunSettings withSelection(std::vector<std::string> fields, std::vector<std::string> wheres) {
    RunSettings settings;
    // An empty vector stands for --fields not given at all, which keeps every field.
    settings.fieldsGiven = !fields.empty();
    settings.fieldNames = fields;
    for (const std::string& text : wheres) {
        WhereOption where;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(parseWhere(text, where)) << text;
        settings.whereOptions.push_back(where);
    }
    return settings;
}

TEST(SelectByName, TheListLeftByFieldsAndWhere) {
    // A field needed only by a condition is added after the chosen ones as hidden, and just once:
    // two conditions on AMOUNT give a single hidden entry carrying both. A field that is also
    // chosen, or any field when --fields is absent, takes its conditions where it stands and stays
    // visible.
    const struct {
        std::vector<std::string> fields;
        std::vector<std::string> wheres;
        const char* list;
    } cases[] = {
        {{}, {}, "NAME/0 F2/5 AMOUNT/10 STATE/15"},
        {{"STATE", "NAME"}, {}, "STATE/15 NAME/0"},
        // A field without a name is F<position>, and keeps that name when
        // it moves.
        {{"F2", "AMOUNT"}, {}, "F2/5 AMOUNT/10"},
        {{"STATE"}, {"F2 > 1.5"}, "STATE/15 F2/5/hidden/31.5"},
        {{"STATE"}, {"AMOUNT >= 0", "AMOUNT <= 9"}, "STATE/15 AMOUNT/10/hidden/50/49"},
        {{"AMOUNT"}, {"AMOUNT <> 0"}, "AMOUNT/10/10"},
        {{}, {"STATE = NY", "NAME < B"}, "NAME/0/2B F2/5 AMOUNT/10 STATE/15/0NY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // Built anew for each case, because selectByName changes the list in place.
        FieldSpecList list = fourFields();
        EXPECT_EQ(selectByName(list, withSelection(c.fields, c.wheres)), "");
        EXPECT_EQ(describe(list), c.list);
    }
}

TEST(SelectByName, RefusalsLeaveTheListAsItWas) {
    // parseWhere accepts "F2 =" and "AMOUNT > 1e3", as it knows no field types; the number check
    // can only happen here, against the list. Unnamed fields are suggested by position too: for
    // 'AMOUT', F2 and STATE are both five changes away, and F2 comes first in the list.
    const struct {
        std::vector<std::string> fields;
        std::vector<std::string> wheres;
        const char* message;
    } cases[] = {
        {{"NAME", "AMOUT"},
         {},
         "korvanex: no field named 'AMOUT' in --fields; the nearest: AMOUNT, NAME, F2\n"},
        {{"F5"}, {}, "korvanex: no field named 'F5' in --fields; the nearest: F2, NAME, STATE\n"},
        {{"NAME", "NAME"}, {}, "korvanex: field 'NAME' is named twice in --fields\n"},
        {{},
         {"STAT = NY"},
         "korvanex: no field named 'STAT' in --where 'STAT = NY'; the nearest: STATE, NAME, F2\n"},
        {{},
         {"AMOUNT > 1e3"},
         "korvanex: invalid value 'AMOUNT > 1e3' for --where: AMOUNT is a number, so the value "
         "must be a decimal number such as -12.50\n"},
        {{},
         {"F2 ="},
         "korvanex: invalid value 'F2 =' for --where: F2 is a number, so the value must be a "
         "decimal number such as -12.50\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        FieldSpecList list = fourFields();
        EXPECT_EQ(selectByName(list, withSelection(c.fields, c.wheres)), c.message);
        // This holds even where an earlier name was good, as with NAME before 'AMOUT', so no
        // change may be made until all names and values have been checked.
        EXPECT_EQ(describe(list), "NAME/0 F2/5 AMOUNT/10 STATE/15");
    }
    // Two fields of one name: neither is taken for the other.
    FieldSpecList list = fourFields();
    // Renames STATE, so that the first and last fields are both called NAME.
    list.tail->name = "NAME";
    EXPECT_EQ(selectByName(list, withSelection({"NAME"}, {})),
              "korvanex: more than one field is named 'NAME' (--fields); --names gives the fields "
              "names of their own\n");
}

} // namespace
