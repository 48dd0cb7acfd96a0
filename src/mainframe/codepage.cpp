/*
 * Fills a CodePage with the ISO-8859-1 byte and the real character of all 256 EBCDIC bytes.
 * loadCodePage chooses the source, iconv or a 256-byte file; either gives false with a sentence in
 * error when it fails. The iconv path collects all 256 characters before it writes to the page,
 * while the file path hands its bytes to codePageFromTable. invertTable and putUtf8 work on their
 * arguments alone.
 */
#include "mainframe/codepage.h"

#include "sys/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

namespace {

// The iconv name of a code page given by its number: IBM and the number,
// with at least three digits (IBM037, IBM1047).
std::string numberedPage(const std::string& name) {
    // 37, 037 and 0037 all give IBM037. For a name of zeros alone, min turns npos into the name's
    // size, and the padding makes 000 of the empty rest.
    std::string digits = name.substr(std::min(name.find_first_not_of('0'), name.size()));
    while (digits.size() < 3)
        digits.insert(digits.begin(), '0');
    return "IBM" + digits;
}

bool allDigits(const std::string& name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isExistingFile(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

} // namespace

void codePageFromTable(const unsigned char table[256], CodePage& page) {
    for (unsigned b = 0; b < 256; ++b) {
        page.toLatin1[b] = table[b];
        page.character[b] = b;
    }
}

bool codePageFromIconv(const std::string& iconvName, CodePage& page, std::string& error) {
    iconv_t cd = iconv_open("UCS-4BE", iconvName.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = "unknown code page " + iconvName;
        return false;
    }
    uint32_t characters[256];
    bool singleByte = true;
    for (unsigned b = 0; b < 256 && singleByte; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[16];
        char* inAt = &in;
        char* outAt = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr); // the initial state for every byte
        // A shift or lead byte of a multi-byte page fails here or gives no output, so exactly four
        // bytes mean that one byte made one character.
        if (iconv(cd, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) ||
            sizeof out - outLeft != 4) {
            singleByte = false;
            break;
        }
        characters[b] =
            uint32_t(out[0]) << 24 | uint32_t(out[1]) << 16 | uint32_t(out[2]) << 8 | out[3];
    }
    iconv_close(cd);
    // After an early break the rest of characters is unset; testing singleByte first keeps it from
    // being read.
    bool ebcdic = singleByte && characters[0x40] == ' ';
    for (unsigned d = 0; d < 10 && ebcdic; ++d)
        ebcdic = characters[0xF0 + d] == '0' + d;
    if (!ebcdic) {
        error = iconvName + " is not a single-byte EBCDIC code page";
        return false;
    }

    // Characters outside ISO-8859-1 take the bytes that the page leaves
    // unused, in order, so that no two EBCDIC bytes share a byte.
    bool used[256] = {};
    // Every direct match is marked before a spare byte is given out, or a spare could be one that
    // a later EBCDIC byte needs.
    for (unsigned b = 0; b < 256; ++b)
        if (characters[b] < 256) used[characters[b]] = true;
    unsigned spare = 0;
    for (unsigned b = 0; b < 256; ++b) {
        uint32_t c = characters[b];
        if (c < 256) {
            page.toLatin1[b] = static_cast<unsigned char>(c);
            page.character[c] = c;
            continue;
        }
        while (spare < 256 && used[spare])
            ++spare;
        if (spare == 256) { // a page with a character twice; not one iconv has
            error = iconvName + " is not a single-byte EBCDIC code page";
            return false;
        }
        // In page 1140 the euro sign at 9F finds A4 free: toLatin1[0x9F] becomes 0xA4 and
        // character[0xA4] becomes 0x20AC.
        used[spare] = true;
        page.toLatin1[b] = static_cast<unsigned char>(spare);
        page.character[spare] = c;
    }
    for (unsigned b = 0; b < 256; ++b)
        if (!used[b]) page.character[b] = b;
    return true;
}

bool codePageFromFile(const std::string& path, CodePage& page, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = "cannot open code page table " + path + ": " + std::strerror(errno);
        return false;
    }
    // One byte more than a table, so that a longer file fails the length test below just as a
    // shorter one does.
    unsigned char table[257];
    std::size_t got = 0;
    int readError = 0;
    if (readFully(fd, table, sizeof table, got, readError, AtBreak::carryOn) == IoRead::failed) {
        error = "cannot read code page table " + path + ": " + std::strerror(readError);
        close(fd);
        return false;
    }
    close(fd);
    if (got != 256) {
        error = "code page table " + path + " is not 256 bytes long";
        return false;
    }
    codePageFromTable(table, page);
    return true;
}

bool loadCodePage(const std::string& name, CodePage& page, std::string& error) {
    if (name.find('/') != std::string::npos) return codePageFromFile(name, page, error);
    const std::string iconvName = allDigits(name) ? numberedPage(name) : name;
    // iconv comes before the file system, so where it knows IBM037 a file called 037 is reached
    // only as ./037.
    if (!name.empty() && codePageFromIconv(iconvName, page, error)) return true;
    if (!name.empty() && isExistingFile(name)) return codePageFromFile(name, page, error);
    if (name.empty()) error = "no code page named";
    return false;
}

// 256 entries without a repeat take every value, so success means that all of inverse is written;
// on false it is filled only up to the repeat.
bool invertTable(const unsigned char table[256], unsigned char inverse[256]) {
    bool seen[256] = {};
    for (unsigned b = 0; b < 256; ++b) {
        if (seen[table[b]]) return false;
        seen[table[b]] = true;
        inverse[table[b]] = static_cast<unsigned char>(b);
    }
    return true;
}

std::size_t putUtf8(uint32_t c, char* to) {
    auto byte = [](uint32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
    if (c < 0x80) {
        to[0] = byte(c);
        return 1;
    }
    if (c < 0x800) {
        to[0] = byte(0xC0 | c >> 6);
        to[1] = byte(0x80 | (c & 0x3F));
        return 2;
    }
    // The euro sign, 0x20AC, splits into 2, 0x02 and 0x2C and is written as E2 82 AC.
    if (c < 0x10000) {
        to[0] = byte(0xE0 | c >> 12);
        to[1] = byte(0x80 | (c >> 6 & 0x3F));
        to[2] = byte(0x80 | (c & 0x3F));
        return 3;
    }
    to[0] = byte(0xF0 | c >> 18);
    to[1] = byte(0x80 | (c >> 12 & 0x3F));
    to[2] = byte(0x80 | (c >> 6 & 0x3F));
    to[3] = byte(0x80 | (c & 0x3F));
    return 4;
}
