#pragma once
// Named output's descriptions of itself: the header line of delimited
// output, and the schemas --schema prints (a CREATE TABLE for PostgreSQL or
// SQLite, a JSON Schema of the --json lines), from the field list alone.
//
// Names from outside (--names, --table, a copybook, a file name) reach SQL
// only as quoted identifiers (quoteIdentifier), so that no name can change
// what the statement does.

#include "common/field_list.h"
#include "common/settings.h"

#include <cstddef>
#include <string>
#include <vector>

// What a field's output can hold, as its type letter and length say.
struct ColumnShape {
    enum class Kind {
        text,    // c C u U l L: `length` bytes (0: to the end of the record)
        decimal, // n N f F: a decimal of up to `length` bytes, point anywhere
        exact,   // p P z Z i I: `digits` digits, `scale` of them after the point
    };
    Kind kind = Kind::text;
    std::size_t length = 0;
    std::size_t digits = 0;
    std::size_t scale = 0;
    bool wide = false; // exact: a binary field of 8 bytes (its whole range fits BIGINT)
};
ColumnShape shapeOf(const FieldSpec& spec);

// The column types of a field in each database.
std::string postgresqlType(const ColumnShape& shape);
std::string sqliteType(const ColumnShape& shape);

// `name` as an SQL identifier: in double quotes, a double quote in it
// written twice.
std::string quoteIdentifier(const std::string& name);

// The fields' names in output order (fieldName).
std::vector<std::string> fieldNames(const FieldSpecList& fields);

// The header line of delimited output: the names quoted as the records'
// strings are (with --csv their double quotes doubled), the delimiter
// between them (and after the last with -a), then the records' line end.
std::string headerLine(const FieldSpecList& fields, const RunSettings& settings);

// The table name --schema uses: --table, or the output file's base name
// without its folder and its last extension.  "" when there is none (the
// output is standard output, or its name has no base).
std::string schemaTableName(const RunSettings& settings, const std::string& outputFileName);

// The text --schema prints for `settings.schema` ("postgresql", "sqlite" or
// "json") and the table `table`, into `text`.  Gives "" or the message (one
// line, with its newline) of a name the database cannot take.
std::string schemaText(const FieldSpecList& fields, const RunSettings& settings,
                       const std::string& table, std::string& text);
