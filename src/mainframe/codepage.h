#pragma once
// EBCDIC code pages: the 256-byte table that translates each EBCDIC byte to
// an ISO-8859-1 byte, built at start-up from the system's iconv or read from
// a 256-byte table file.

#include <cstddef>
#include <cstdint>
#include <string>

struct CodePage {
    // The ISO-8859-1 byte of every EBCDIC byte.
    unsigned char toLatin1[256] = {};
    // The character (Unicode code point) that each ISO-8859-1 byte of the
    // table stands for: the byte itself, except where the page holds a
    // character outside ISO-8859-1 (the euro sign of pages 1140 to 1149).
    // Such a character takes the one ISO-8859-1 byte the page leaves unused,
    // so the table stays one-to-one; UTF-8 output writes the real character.
    uint32_t character[256] = {};
};

/// Builds the code page `name`: a name with a "/" is a table file; a number
/// (037, 1047, 1140) is the IBM code page of that number; any other name is
/// given to iconv as it is (IBM037, CP037, EBCDIC-CP-US); a name iconv does
/// not know that names an existing file is a table file.  Returns false and
/// fills `error` (a sentence without a line end) when the name is unknown,
/// the page is not a single-byte EBCDIC page, or the file is not 256 bytes.
bool loadCodePage(const std::string& name, CodePage& page, std::string& error);

/// The code page that iconv knows as `iconvName`.  False, with `error`
/// filled, when iconv does not know it or it is not a single-byte EBCDIC
/// page (digits at F0 to F9, the blank at 40).
bool codePageFromIconv(const std::string& iconvName, CodePage& page, std::string& error);

/// The code page whose table is the file `path`: exactly 256 bytes, the
/// ISO-8859-1 byte of each EBCDIC byte in order.
bool codePageFromFile(const std::string& path, CodePage& page, std::string& error);

/// The code page whose table is `table` (the built-in one, for instance).
void codePageFromTable(const unsigned char table[256], CodePage& page);

/// The inverse of a one-to-one table: inverse[table[b]] == b.  False when
/// two bytes share an entry.
bool invertTable(const unsigned char table[256], unsigned char inverse[256]);

/// Writes the UTF-8 form of `character` (below 0x110000) at `to`; gives the
/// bytes written, 1 to 4.
std::size_t putUtf8(uint32_t character, char* to);
