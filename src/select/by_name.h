#pragma once
// Fields chosen by name: --fields=NAME,... keeps only these fields of the
// field list, in that order; --where='NAME OP VALUE' adds a condition on a
// field's decoded value, and keeps a field that is not output in the list
// (hidden: decoded and checked, never written).  A field's name is its own
// or F1, F2, ... by its position (fieldName).

#include "common/field_list.h"
#include "common/settings.h"

#include <string>
#include <string_view>
#include <vector>

/// Reads the value of --where: a name, an operator (= <> < > <= >=) and a
/// value, with blanks allowed around each; the name ends at a blank or at
/// the operator.  The value may be empty; one that begins with "=", "<" or
/// ">" is written after a blank, for an operator followed at once by one of
/// these ("==", "=>") is a mistyped one.  False for anything else.
bool parseWhere(std::string_view text, WhereOption& where);

/// Splits the value of --fields at its commas into `names`; false when a
/// name is empty.
bool parseFieldNames(std::string_view text, std::vector<std::string>& names);

/// The names of `names` nearest `name`: at most three, by the fewest
/// letters to add, drop or change (case ignored), ties in list order.
std::vector<std::string> nearestNames(std::string_view name, const std::vector<std::string>& names);

/// Applies --fields and --where of `settings` to `fields`.  Gives "", or the
/// message line that refuses them (an unknown name, with the nearest ones;
/// a name given twice in --fields or borne by two fields; a value that is
/// no number for a number field), leaving `fields` unchanged.  With
/// --fields every kept field takes its name as its own, so that it keeps it
/// in its new position.
std::string selectByName(FieldSpecList& fields, const RunSettings& settings);

/// The message (one line) that refuses a run in which two fields of
/// `fields` share a name where names matter: --fields or --where naming it,
/// or, when --fields does not choose the fields output, --header, --json or
/// --schema, whose names must tell the fields apart.  "" when none does, or
/// when --names (whose names are all different) gives the fields theirs.
std::string sharedNameProblem(const FieldSpecList& fields, const RunSettings& settings);

/// Whether a field of type `letter` is a number for --where (n N f F and the
/// raw types): its value then compares as an exact decimal.
bool isNumberType(char letter);
