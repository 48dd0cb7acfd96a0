// What --layout prints: the fields as a table, the options that frame the
// records, and the field lines of the same job.

#include "copybook/copybook.h"
#include "mainframe/fieldtypes.h"

#include <algorithm>

namespace {

// The type column: the letter and what the length column adds to the
// length (".2", "LS", "U"): "P.2", "ZLS", "C".
std::string typeOf(const std::string& fieldLine) {
    // For "P,11,4.2" the commas are at 1 and 4, the length part is "4.2", and what follows its
    // leading digits is ".2", so the result is "P.2".
    const std::size_t first = fieldLine.find(',');
    const std::size_t second = fieldLine.find(',', first + 1);
    std::string type = fieldLine.substr(0, first);
    if (second == std::string::npos) return type;
    // With no third comma the count becomes very large and substr stops at the end of the string.
    std::string length = fieldLine.substr(second + 1, fieldLine.find(',', second + 1) - second - 1);
    const std::size_t digits = length.find_first_not_of("0123456789");
    if (digits != std::string::npos) type += length.substr(digits);
    return type;
}

void pad(std::string& text, const std::string& cell, std::size_t width, bool right) {
    // The smaller of the two is subtracted, so a cell wider than its column gets no padding
    // instead of wrapping around to a huge count.
    if (right) text.append(width - std::min(width, cell.size()), ' ');
    text += cell;
    if (!right) text.append(width - std::min(width, cell.size()), ' ');
}

} // namespace

std::string fieldLineOf(const FieldSpec& spec) {
    std::string line =
        spec.type + "," + std::to_string(spec.start + 1) + "," + std::to_string(spec.length);
    RawKind kind{};
    // A scale is written only for the types rawKindOf knows, right after the length and before the
    // form letters.
    if (!spec.type.empty() && rawKindOf(spec.type[0], kind) && spec.scale > 0)
        line += "." + std::to_string(spec.scale);
    line += spec.form;
    // A mask of "?" stands for none, as addField stores it for copybook fields; the line then ends
    // after the form.
    if (spec.mask != "?") line += "," + spec.mask + "," + spec.data;
    return line;
}

std::vector<LayoutField> layoutRowsOf(const FieldSpecList& specs) {
    std::vector<LayoutField> rows;
    std::size_t position = 0;
    for (const FieldSpec* spec = specs.head.get(); spec; spec = spec->next.get()) {
        ++position;
        LayoutField row;
        // The number counts all specs, named ones too, so an unnamed third field is F3 whatever
        // comes before it.
        row.name = spec->name.empty() ? "F" + std::to_string(position) : spec->name;
        row.start = spec->start;
        row.length = spec->length;
        row.fieldLine = fieldLineOf(*spec);
        row.hidden = spec->hidden;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string layoutText(const std::string& title, int64_t recordLength,
                       const std::vector<LayoutField>& rows, const std::string& framing) {
    const char* heads[] = {"NAME", "LEVELS", "START", "END", "LENGTH", "TYPE", "PICTURE", "USAGE"};
    std::vector<std::vector<std::string>> cells;
    for (const LayoutField& row : rows) {
        // A to-the-end field (length 0) has no end of its own.
        const std::string end = row.length > 0 ? std::to_string(row.start + row.length) : "*";
        // START counts from 1 and END is the last byte itself: offset 10 with length 4 shows as 11
        // and 14.
        cells.push_back({row.name, row.levelPath.empty() ? "-" : row.levelPath,
                         std::to_string(row.start + 1), end, std::to_string(row.length),
                         typeOf(row.fieldLine), row.picture.empty() ? "-" : row.picture,
                         row.usage.empty() ? "-" : row.usage});
    }
    std::size_t widths[8];
    for (std::size_t c = 0; c < 8; ++c) {
        // A column is at least as wide as its heading, so a table without rows still lines up.
        widths[c] = std::char_traits<char>::length(heads[c]);
        for (const auto& line : cells)
            widths[c] = std::max(widths[c], line[c].size());
    }
    const bool right[8] = {false, false, true, true, true, false, false, false};
    std::string text = title + ": " + std::to_string(recordLength) + " bytes\n";
    auto addLine = [&](const std::vector<std::string>& line) {
        std::string out;
        for (std::size_t c = 0; c < 8; ++c) {
            if (c > 0) out += "  ";
            // The last column gets width 0 and so no padding, which also lets the note for hidden
            // rows be longer than the measured width.
            pad(out, line[c], c == 7 ? 0 : widths[c], right[c]);
        }
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        text += out + "\n";
    };
    addLine(std::vector<std::string>(std::begin(heads), std::end(heads)));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Added after the widths were measured, so the note does not widen the column. cells and
        // rows share their indexes.
        if (rows[i].hidden) cells[i][7] += "  (not output: read for --where)";
        addLine(cells[i]);
    }
    text += "\nOptions: " + framing + "\n";
    text += "Field lines:\n";
    // Hidden fields are listed here as well, without the note.
    for (const LayoutField& row : rows)
        text += row.fieldLine + "\n";
    return text;
}
