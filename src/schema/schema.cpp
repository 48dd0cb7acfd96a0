/*
 * Turns the field list into text that describes the output: a quoted header line, a CREATE TABLE
 * statement or a JSON Schema. shapeOf reduces a field to its kind, length, digits and scale, and
 * the database type functions and jsonSchema choose a type from that shape alone. schemaText picks
 * the format and hands createTable the type function that goes with it. The walks over the list
 * count positions from 1 and stop at the first hidden field, so hidden fields have to stand
 * together at the end.
 */
#include "schema/schema.h"

#include "fields/json.h"
#include "fields/mainframe_fields.h"
#include "mainframe/codepage.h"

#include <nlohmann/json.hpp>

namespace {

// PostgreSQL keeps the first 63 bytes of a longer name, which could make
// two columns one: such a name is refused instead.
constexpr std::size_t postgresqlNameBytes = 63;

// SQLite stores a number as a binary float, exact to about 15 digits.
constexpr std::size_t sqliteExactDigits = 15;

// Whether an exact number of no scale fits a 64-bit integer column.
bool fitsBigint(const ColumnShape& shape) {
    // Eighteen nines stay below the 64-bit limit of 9,223,372,036,854,775,807, but nineteen nines
    // do not. Nineteen digits therefore pass only for a wide field, whose value came from 8 bytes.
    return shape.scale == 0 && (shape.digits <= 18 || (shape.wide && shape.digits <= 19));
}

std::string createTable(const FieldSpecList& fields, const std::string& table,
                        std::string (*typeOf)(const ColumnShape&)) {
    std::string text = "CREATE TABLE " + quoteIdentifier(table) + " (\n";
    std::size_t position = 1;
    // The fields that --where alone needs (hidden, after the others) are
    // not output.
    for (const FieldSpec* spec = fields.head.get(); spec && !spec->hidden;
         spec = spec->next.get(), ++position) {
        text += "    " + quoteIdentifier(fieldName(*spec, position)) + " " + typeOf(shapeOf(*spec));
        // The comma depends on the next field being output, not merely present: the last visible
        // field gets none even when hidden ones follow, since SQL refuses a comma before the
        // closing parenthesis.
        text += spec->next && !spec->next->hidden ? ",\n" : "\n";
    }
    text += ");\n";
    return text;
}

std::string jsonSchema(const FieldSpecList& fields, const std::string& table, bool utf8) {
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    nlohmann::ordered_json required = nlohmann::ordered_json::array();
    std::size_t position = 1;
    for (const FieldSpec* spec = fields.head.get(); spec && !spec->hidden;
         spec = spec->next.get(), ++position) {
        const ColumnShape shape = shapeOf(*spec);
        nlohmann::ordered_json property;
        switch (shape.kind) {
        case ColumnShape::Kind::text:
            property["type"] = "string";
            // A maxLength of 0 would allow only the empty string, so a field without a fixed
            // length states no bound.
            if (shape.length > 0) property["maxLength"] = shape.length;
            break;
        case ColumnShape::Kind::decimal:
            property["type"] = "number";
            break;
        case ColumnShape::Kind::exact:
            property["type"] = shape.scale == 0 ? "integer" : "number";
            break;
        }
        const std::string name = nameUtf8(fieldName(*spec, position));
        // A name already present would have its property replaced while required listed it twice,
        // so the names must differ by the time they get here.
        properties[name] = property;
        required.push_back(name);
    }
    nlohmann::ordered_json schema;
    schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
    if (!table.empty()) schema["title"] = nameUtf8(table);
    schema["type"] = "object";
    schema["properties"] = properties;
    schema["required"] = required;
    schema["additionalProperties"] = false;
    // Unless the output is UTF-8, the third argument makes dump write characters outside ASCII as
    // escapes. dump throws on a string that is not valid UTF-8, so the names put in above have to
    // be valid.
    return schema.dump(2, ' ', !utf8) + "\n";
}

} // namespace

ColumnShape shapeOf(const FieldSpec& spec) {
    ColumnShape shape;
    shape.length = static_cast<std::size_t>(spec.length > 0 ? spec.length : 0);
    const RawPlan raw = planRawField(spec);
    if (raw.isRaw) {
        shape.kind = ColumnShape::Kind::exact;
        shape.digits = raw.digits;
        shape.scale = raw.scale;
        shape.wide = raw.kind == RawKind::binary && raw.length == 8;
        return shape;
    }
    // Setting bit 0x20 turns an ASCII capital into its small letter, so N and n take the same
    // branch. An empty type counts as c, which is text.
    const char lower = static_cast<char>((spec.type.empty() ? 'c' : spec.type[0]) | 0x20);
    shape.kind =
        lower == 'n' || lower == 'f' ? ColumnShape::Kind::decimal : ColumnShape::Kind::text;
    return shape;
}

std::string postgresqlType(const ColumnShape& shape) {
    switch (shape.kind) {
    case ColumnShape::Kind::text:
        return shape.length > 0 ? "VARCHAR(" + std::to_string(shape.length) + ")" : "TEXT";
    case ColumnShape::Kind::decimal:
        // The text may hold its point anywhere: a number of any scale.
        return "NUMERIC";
    case ColumnShape::Kind::exact:
        break;
    }
    // Nine digits reach 999,999,999, within the 2,147,483,647 of a 4-byte INTEGER; ten digits
    // could pass it.
    if (shape.scale == 0 && shape.digits <= 9) return "INTEGER";
    if (fitsBigint(shape)) return "BIGINT";
    // The scale can exceed the digits: 3 digits with scale 5, such as 0.00123, give NUMERIC(5,5),
    // which has room for all five decimal places.
    const std::size_t precision = shape.digits > shape.scale ? shape.digits : shape.scale;
    return "NUMERIC(" + std::to_string(precision) + "," + std::to_string(shape.scale) + ")";
}

std::string sqliteType(const ColumnShape& shape) {
    switch (shape.kind) {
    case ColumnShape::Kind::text:
        return "TEXT";
    case ColumnShape::Kind::decimal:
        // The length counts a sign and a point too, so 15 bytes hold at most 15 digits. Length 0
        // sets no limit and so takes TEXT.
        return shape.length > 0 && shape.length <= sqliteExactDigits ? "NUMERIC" : "TEXT";
    case ColumnShape::Kind::exact:
        break;
    }
    if (fitsBigint(shape)) return "INTEGER";
    // A longer number stays exact as its decimal text.
    return shape.digits <= sqliteExactDigits ? "NUMERIC" : "TEXT";
}

std::string quoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::vector<std::string> fieldNames(const FieldSpecList& fields) {
    std::vector<std::string> names;
    std::size_t position = 1;
    for (const FieldSpec* spec = fields.head.get(); spec && !spec->hidden;
         spec = spec->next.get(), ++position)
        names.push_back(fieldName(*spec, position));
    return names;
}

std::string headerLine(const FieldSpecList& fields, const RunSettings& settings) {
    const bool csv = settings.csvOutput != 0;
    std::string line;
    for (const std::string& name : fieldNames(fields)) {
        line += '"';
        for (char c : name) {
            if (csv && c == '"') line += '"';
            line += c;
        }
        line += '"';
        line += settings.delimiter;
    }
    // The loop puts a delimiter after each name, the last included; pop_back takes off one char,
    // so this relies on a delimiter of a single char.
    if (settings.stripTrailingDelimiter && !line.empty()) line.pop_back();
    if (settings.crlfOutput) line += settings.lfOutput ? "\n" : "\r\n";
    return line;
}

std::string schemaTableName(const RunSettings& settings, const std::string& outputFileName) {
    if (!settings.tableName.empty()) return settings.tableName;
    if (settings.outputName == "-") return "";
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    std::string base = outputFileName.substr(outputFileName.rfind('/') + 1);
    const std::size_t dot = base.rfind('.');
    // A dot in first place starts the name rather than an extension: ".data" stays whole, while
    // "sales.old.csv" becomes "sales.old".
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    return base;
}

std::string schemaText(const FieldSpecList& fields, const RunSettings& settings,
                       const std::string& table, std::string& text) {
    if (settings.schema == "json") {
        text = jsonSchema(fields, table, settings.utf8Output != 0);
        return "";
    }
    const bool postgresql = settings.schema == "postgresql";
    if (postgresql) {
        std::vector<std::string> names = fieldNames(fields);
        names.push_back(table);
        // The size is in bytes, not characters: 63 passes and 64 is refused, before `text` is
        // touched.
        for (const std::string& name : names)
            if (name.size() > postgresqlNameBytes)
                return "korvanex: the name '" + name + "' is longer than the " +
                       std::to_string(postgresqlNameBytes) + " bytes PostgreSQL keeps of a name\n";
    }
    text = createTable(fields, table, postgresql ? postgresqlType : sqliteType);
    return "";
}
