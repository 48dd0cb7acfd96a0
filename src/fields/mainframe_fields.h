#pragma once
// Mainframe records in the field engine.
//
// - The raw types p P z Z i I j J are decoded from the record's raw bytes.  The
//   record loop hands the engine records that -e/-E has already translated
//   through the built-in EBCDIC table; that table is one-to-one, so a raw
//   field's bytes are taken back through its inverse (32 bytes at most, so
//   nothing is copied for the text fields and a run without raw types pays
//   nothing).
// - With --codepage the text fields are read through the code page instead:
//   the record is re-translated once (built-in table inverted, then the
//   code page) into an image the text fields are cut from.  With
//   --nul-as-space the string fields are cut from an image whose NUL bytes
//   are blanks.  Without either option no image is made.
// - With --utf8 the assembled record's bytes from 0x80 up are written as
//   UTF-8 (the fields' separators and the raw types' texts are ASCII, so
//   only text-field bytes change).
//
// The tables are built once for the run, in the engine's plan, and only
// read afterwards, by every lane; the images belong to one lane.

#include "common/settings.h"
#include "mainframe/codepage.h"
#include "mainframe/decimal.h"
#include "records/reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct FieldSpec;

// The bytes a field is cut from.
enum class FieldSource : uint8_t {
    record,  // the record as the loop hands it over
    text,    // re-translated through the code page
    strings, // the same, NUL bytes as blanks
};

struct MainframeTables {
    unsigned char toRaw[256];   // record byte -> input byte (EBCDIC input)
    unsigned char text[256];    // record byte -> code-page byte
    unsigned char strings[256]; // the same, NUL -> blank
    // The mapped tables for two bytes at once, as the bytes lie in memory:
    // an image is made eight bytes at a time, four pair lookups a word.
    std::vector<uint16_t> textPairs;
    std::vector<uint16_t> stringPairs;
    bool textMapped = false;    // text fields read through `text`
    bool stringsMapped = false; // string fields read through `strings` (--nul-as-space)
    bool ebcdic = false;        // the input is EBCDIC
    bool utf8 = false;          // --utf8
    // The character of each output byte for --utf8 (the code page's), or
    // null for the byte itself.
    const uint32_t* characters = nullptr;
};

// What a field plan of a raw type holds.
struct RawPlan {
    bool isRaw = false;
    RawKind kind = RawKind::packed;
    RawForm form; // a sign leading or separate, binary little-endian or unsigned
    // The field is of a form that only the plain decoder reads (any form but
    // the default): a quicker way to the number must leave it to rawField.
    bool byReference = false;
    bool keepZeros = true;
    std::size_t length = 0; // bytes
    std::size_t scale = 0;
    std::size_t digits = 0; // 0: a length the kind cannot have (never from the loader)
    ExactDecimal value;     // the condition value
};

/// The raw part of a field plan, from its FieldSpec.
RawPlan planRawField(const FieldSpec& spec);

/// The most bytes a raw field's text takes, with quotes and a delimiter.
inline std::size_t rawFieldBound(const RawPlan& raw) {
    return rawTextBound(raw.digits) + 3;
}

/// Builds the run's tables from the settings (the code page, -e/-E,
/// --nul-as-space, --utf8).
void buildMainframeTables(const RunSettings& settings, MainframeTables& tables);

/// The images of one record that an engine's fields are cut from; each
/// keeps its room from record to record.
struct RecordImages {
    std::vector<unsigned char> text;
    std::vector<unsigned char> strings;
};

/// The record that fields of `source` are cut from: `record` itself, or its
/// image, made in `images`.  The image has a NUL after its bytes, like the
/// record.  Gives false when the image cannot have room.
bool sourceRecord(FieldSource source, const Record& record, const MainframeTables& tables,
                  RecordImages& images, Record& image);

/// The images of the record in hand, which a lane's fields are cut from
/// (the tables are the run's, built when the engine starts).
struct MainframeImages {
    RecordImages images;
    Record text;    // the record through the code page (when textMapped)
    Record strings; // the same for string fields (when stringsMapped)
};

/// Where fields are cut from under `tables`: numbers from the text image,
/// strings from the strings image, or else the record.
inline FieldSource sourceOf(bool numeric, const MainframeTables& tables) {
    if (tables.stringsMapped && !numeric) return FieldSource::strings;
    return tables.textMapped ? FieldSource::text : FieldSource::record;
}

/// The start of every record: the record's images, when a code page or
/// --nul-as-space asks for them.  False when an image cannot have room.
inline bool startMainframeRecord(const MainframeTables& tables, MainframeImages& state,
                                 const Record& record) {
    if (tables.textMapped &&
        !sourceRecord(FieldSource::text, record, tables, state.images, state.text))
        return false;
    return !tables.stringsMapped ||
           sourceRecord(FieldSource::strings, record, tables, state.images, state.strings);
}

/// The raw field at `bytes` (the whole field, inside its record, as the
/// loop handed it over): taken back to the input's bytes, decoded, compared
/// with the condition value when `compare`, and its text written at `to`
/// (rawFieldBound bytes free), which moves past it.  Gives false, writing
/// nothing, for bytes that are not a number of the field's kind.
bool writeRawField(const RawPlan& raw, const MainframeTables& tables, const unsigned char* bytes,
                   bool compare, int& comparison, char*& to);

/// Whether the raw field at `bytes` decodes (a failed data check if not).
bool rawFieldDecodes(const RawPlan& raw, const MainframeTables& tables, const unsigned char* bytes);

/// --utf8: rewrites the bytes from `begin` to `end` with every byte from
/// 0x80 up as UTF-8, in place (room for three times the bytes from
/// `begin`); gives the new end.
char* expandUtf8(char* begin, char* end, const MainframeTables& tables);
