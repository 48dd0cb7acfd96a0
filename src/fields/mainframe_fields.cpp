/*
 * Decodes raw numeric fields and translates records into the images that text fields are cut from.
 * buildMainframeTables must run before the functions that take tables; sourceRecord then applies
 * those tables to each record, in buffers reused between calls. planRawField settles a field's
 * form, length and scale once, and writeRawField and rawFieldDecodes both decode by that plan
 * through decodeField. expandUtf8 works afterwards on text already written, widening it in place.
 */
#include "fields/mainframe_fields.h"

#include "common/field_list.h"
#include "mainframe/fieldtypes.h"

#include <algorithm>
#include <cstring>
#include <new>

RawPlan planRawField(const FieldSpec& spec) {
    RawPlan raw;
    if (spec.type.empty() || !rawKindOf(spec.type[0], raw.kind)) return raw;
    // Set before the form is checked, so a raw type with a bad form still counts as raw, but with
    // its length and digits left at 0.
    raw.isRaw = true;
    // The loader checked the form; one it did not (from elsewhere) decodes
    // nothing.
    if (!rawFormOf(spec.type[0], spec.form, raw.form)) return raw;
    raw.byReference = !isDefaultForm(raw.form);
    raw.keepZeros = rawKeepsZeros(spec.type[0]);
    // A negative length is raised to 0 before the cast, which would otherwise turn it into a huge
    // size.
    raw.length = static_cast<std::size_t>(std::max<int64_t>(spec.length, 0));
    raw.digits = rawDigitCount(raw.kind, raw.form, raw.length);
    // Needs digits from the line above: a scale of 5 on a 3-digit field becomes 3.
    raw.scale = std::min(static_cast<std::size_t>(std::max(spec.scale, 0)), raw.digits);
    if (spec.mask != "?") parseExactDecimal(spec.data, raw.value); // the loader checked it
    return raw;
}

void buildMainframeTables(const RunSettings& settings, MainframeTables& tables) {
    tables.ebcdic = settings.ebcdicInput != 0;
    tables.utf8 = settings.utf8Output != 0;
    // The built-in table is one-to-one: every byte value occurs once.
    invertTable(ebcdicTable, tables.toRaw);
    // A code page applies to EBCDIC input alone, since toRaw undoes a translation that other input
    // has not been through.
    const CodePage* page = tables.ebcdic ? settings.codePage : nullptr;
    tables.textMapped = page != nullptr;
    tables.stringsMapped = settings.nulAsSpace != 0;
    for (unsigned b = 0; b < 256; ++b) {
        tables.text[b] = page ? page->toLatin1[tables.toRaw[b]] : static_cast<unsigned char>(b);
        // Tests the byte after the code page, so a byte the page maps to NUL becomes a blank too.
        // The strings table thus includes the code page's mapping.
        tables.strings[b] = settings.nulAsSpace && tables.text[b] == 0 ? ' ' : tables.text[b];
    }
    // Borrowed, not copied: the code page's data has to outlive the tables.
    tables.characters = page ? page->character : nullptr;
    auto pairsOf = [](const unsigned char* table, std::vector<uint16_t>& pairs) {
        pairs.resize(pairTableSize);
        fillPairTable(table, pairs.data());
    };
    // Pairs are filled just for tables in use; sourceRecord recognizes an unfilled one by its
    // size.
    if (tables.textMapped) pairsOf(tables.text, tables.textPairs);
    if (tables.stringsMapped) pairsOf(tables.strings, tables.stringPairs);
}

bool sourceRecord(FieldSource source, const Record& record, const MainframeTables& tables,
                  RecordImages& images, Record& image) {
    if (source == FieldSource::record) {
        // No copy is made; the image shares the record's bytes.
        image = record;
        return true;
    }
    const bool text = source == FieldSource::text;
    std::vector<unsigned char>& bytes = text ? images.text : images.strings;
    const unsigned char* table = text ? tables.text : tables.strings;
    // The NUL after the record, and room for the engine to read whole
    // words near the end.
    const std::size_t room = record.length + 1 + 32;
    // The buffer grows but does not shrink. With 100 bytes held and 133 needed it grows to 150,
    // half as much again, so slowly lengthening records do not reallocate each time.
    if (bytes.size() < room) {
        try {
            bytes.resize(std::max(room, bytes.size() + bytes.size() / 2));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    unsigned char* to = bytes.data();
    const std::vector<uint16_t>& pairs = text ? tables.textPairs : tables.stringPairs;
    // Tables set up without their pairs translate byte by byte.
    mapBytes(pairs.size() == pairTableSize ? pairs.data() : nullptr, table, record.data, to,
             record.length);
    // Written for each record, because the reused buffer may still hold bytes of a longer one
    // here.
    to[record.length] = 0;
    // Points into `images`, so the next call for the same source overwrites these bytes or may
    // move them.
    image.data = to;
    image.length = record.length;
    return true;
}

namespace {

// The field's bytes as the input held them, decoded.
bool decodeField(const RawPlan& raw, const MainframeTables& tables, const unsigned char* bytes,
                 RawNumber& number) {
    // The input's bytes are rebuilt in this local copy, leaving the record as it was for other
    // fields.
    unsigned char input[maxRawBytes];
    if (tables.ebcdic) {
        for (std::size_t i = 0; i < raw.length && i < maxRawBytes; ++i)
            input[i] = tables.toRaw[bytes[i]];
        bytes = input;
    }
    return decodeRaw(raw.kind, raw.form, tables.ebcdic ? ZoneCode::ebcdic : ZoneCode::ascii, bytes,
                     raw.length, number);
}

} // namespace

bool writeRawField(const RawPlan& raw, const MainframeTables& tables, const unsigned char* bytes,
                   bool compare, int& comparison, char*& to) {
    RawNumber number;
    // Decoding comes first, so a failure leaves both `comparison` and `to` untouched.
    if (!decodeField(raw, tables, bytes, number)) return false;
    if (compare) comparison = compareRaw(number, raw.scale, raw.value);
    to += formatRaw(number, raw.scale, raw.keepZeros, to);
    return true;
}

bool rawFieldDecodes(const RawPlan& raw, const MainframeTables& tables,
                     const unsigned char* bytes) {
    RawNumber number;
    return decodeField(raw, tables, bytes, number);
}

char* expandUtf8(char* begin, char* end, const MainframeTables& tables) {
    std::size_t extra = 0;
    for (const char* at = begin; at < end; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte >= 0x80) {
            char utf8[4];
            // Less 1 for the place the byte already takes.
            extra += putUtf8(tables.characters ? tables.characters[byte] : byte, utf8) - 1;
        }
    }
    if (extra == 0) return end;
    // From the back, so that no byte is written over before it is read.
    char* to = end + extra;
    char* const newEnd = to;
    for (const char* at = end; at > begin;) {
        const auto byte = static_cast<unsigned char>(*--at);
        if (byte < 0x80) {
            *--to = static_cast<char>(byte);
            continue;
        }
        char utf8[4];
        const std::size_t n = putUtf8(tables.characters ? tables.characters[byte] : byte, utf8);
        // Steps back over the whole sequence, then copies it forwards to keep its byte order. For
        // e9 21, extra is 1: 21 moves to offset 2, then c3 a9 fills offsets 0 and 1.
        to -= n;
        std::memcpy(to, utf8, n);
    }
    return newEnd;
}
