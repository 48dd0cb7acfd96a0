#pragma once
// Word-at-a-time tricks of the engine's fast path: eight bytes of a text
// loaded into one 64-bit word and tested or changed together.  Each works
// on the bits of the word alone, so every byte lane must be kept from
// carrying or borrowing into the next; the comments say why none does.
//
// "The high bit of a byte" below is bit 7 of its lane.  Loads and stores go
// through memcpy, so they are safe at any address and compile to one move.
// Every function here is forced inline: each is a handful of instructions,
// and the fast path's one big loop otherwise reaches the compiler's limits
// on inlining and calls them, spilling its registers around each call.

#include "fields/text.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wordbits {

[[gnu::always_inline]] inline uint64_t loadWord(const char* from) {
    uint64_t word;
    std::memcpy(&word, from, 8);
    return word;
}

[[gnu::always_inline]] inline void storeWord(char* to, uint64_t word) {
    std::memcpy(to, &word, 8);
}

// The byte `c` in every lane.
[[gnu::always_inline]] constexpr uint64_t everyByte(unsigned char c) {
    return 0x0101010101010101ull * c;
}

constexpr uint64_t highBits = everyByte(0x80);
constexpr uint64_t low7Bits = everyByte(0x7F);

// The high bit of every byte of `word` that is 0, and only of those.
// Adding 0x7F to the low seven bits of a byte sets its bit 7 exactly when
// those bits are not all 0, and the sum is at most 0xFE, so nothing carries
// into the next lane; OR-ing the byte itself adds the bytes whose own high
// bit is set.  Bit 7 is then clear exactly in the bytes that are 0, and the
// complement leaves them set.
[[gnu::always_inline]] constexpr uint64_t zeroBytes(uint64_t word) {
    return ~(((word & low7Bits) + low7Bits) | word) & highBits;
}

// The high bit of every byte of `word` whose value lies from `first` to
// `first` + `count` - 1 (1 <= first, first + count <= 128).  On the low seven
// bits of a byte, adding 0x80 - x sets bit 7 exactly when they are >= x, with
// a sum of at most 0xFF, so no lane carries.  A byte is in the range when
// it is >= first, not >= first + count, and its own high bit is clear (so
// that its low seven bits are its value).
[[gnu::always_inline]] constexpr uint64_t bytesInRange(uint64_t word, unsigned char first,
                                                       unsigned char count) {
    const uint64_t low7 = word & low7Bits;
    const uint64_t atLeastFirst = low7 + everyByte(static_cast<unsigned char>(0x80 - first));
    const uint64_t pastLast = low7 + everyByte(static_cast<unsigned char>(0x80 - first - count));
    return atLeastFirst & ~pastLast & ~word & highBits;
}

// How many bytes at the start of a word (the lowest address first) and at
// its end equal `c`; 8 when all do.  XOR with `c` in every lane leaves zero
// lanes exactly where the bytes equal `c`, so the zero bits before the
// first set bit, counted from the side of the first or of the last byte
// (which side that is depends on the byte order), are 8 per equal byte.
[[gnu::always_inline]] inline unsigned sameAtStart(uint64_t word, unsigned char c) {
    const uint64_t differ = word ^ everyByte(c);
    if (differ == 0) return 8;
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(differ)) / 8;
    else
        return static_cast<unsigned>(std::countl_zero(differ)) / 8;
}

[[gnu::always_inline]] inline unsigned sameAtEnd(uint64_t word, unsigned char c) {
    const uint64_t differ = word ^ everyByte(c);
    if (differ == 0) return 8;
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countl_zero(differ)) / 8;
    else
        return static_cast<unsigned>(std::countr_zero(differ)) / 8;
}

// The place of the highest set bit of `bits`, which is not 0: one bit scan
// on x86-64.  (std::countl_zero must also give 32 for 0, which without a
// processor option costs a test and a branch around the scan.)
[[gnu::always_inline]] inline unsigned highestBit(unsigned bits) {
    return 31u - static_cast<unsigned>(__builtin_clz(bits));
}

// The high bits of the eight lanes gathered into the low eight bits of the
// result, the lane of the lowest byte into bit 0 (little-endian words).
// The high bit of lane i is bit 8i + 7; the multiplier has bits 7j for j
// from 0 to 7, so the product holds bits 8i + 7 + 7j.  For j = 7 - i that is
// bit 56 + i; every other pair lands below bit 56 or past bit 63, and no two
// pairs land on the same bit, so nothing carries into the top byte.
[[gnu::always_inline]] inline unsigned gatherHighBits(uint64_t lanes) {
    return static_cast<unsigned>((lanes * 0x0002040810204081ull) >> 56);
}

// One bit per byte of `word` (bit i for the byte at offset i, little-endian
// words) that is one of the amount punctuation bytes: a byte equals `p` when
// its lane of word ^ p is 0.
[[gnu::always_inline]] inline unsigned amountPunctuationBits(uint64_t word) {
    uint64_t hits = 0;
    for (char p : amountPunctuation)
        hits |= zeroBytes(word ^ everyByte(static_cast<unsigned char>(p)));
    return gatherHighBits(hits);
}

// Copies the `length` (at most 16) bytes of `text` without their amount
// punctuation to `to`, which has room for 32 bytes; 32 bytes from `text`
// may be read.  Gives the number kept.  The bits of the bytes that go are
// found for two words at once, and the runs between them copied sixteen
// bytes at a time, each run written over the rest of the one before, so a
// run costs two loads and two stores whatever its length.  Little-endian
// words only.
[[gnu::always_inline]] inline std::size_t filterShortAmountWords(const char* text,
                                                                 std::size_t length, char* to) {
    unsigned dropped =
        (amountPunctuationBits(loadWord(text)) | amountPunctuationBits(loadWord(text + 8)) << 8) &
        ((1u << length) - 1);
    char* out = to;
    std::size_t from = 0;
    while (dropped) {
        const unsigned first = static_cast<unsigned>(std::countr_zero(dropped));
        storeWord(out, loadWord(text + from));
        storeWord(out + 8, loadWord(text + from + 8));
        out += first - from;
        from = first + static_cast<unsigned>(std::countr_one(dropped >> first));
        dropped &= ~((1u << from) - 1);
    }
    storeWord(out, loadWord(text + from));
    storeWord(out + 8, loadWord(text + from + 8));
    return static_cast<std::size_t>(out - to) + (length - from);
}

// The number of decimal digits at the start of a word (little-endian), 0 to
// 8: the lanes that are not digits have their high bit set in `notDigit`,
// and the first of them, counted from the lowest byte, ends the digits.
[[gnu::always_inline]] inline std::size_t leadingDigits(uint64_t word) {
    // countr_zero gives 64 for a word of eight digits: 8 lanes.
    const uint64_t notDigit = ~bytesInRange(word, '0', 10) & highBits;
    return static_cast<std::size_t>(std::countr_zero(notDigit)) / 8;
}

// Sixteen bytes looked at together, for texts of up to 16 bytes: the
// bytes of the piece that equal a given byte, as one bit each, bit i for
// the byte at offset i (`equalBytes`).  With SSE2 (every x86-64
// processor) the piece is one vector register: one compare sets every lane
// that is equal to all ones, and movemask gathers the lanes' high bits
// into the 16 bits of the result.  Elsewhere, on little-endian words, the
// piece is two words, each compared by zeroBytes on the word XOR the byte
// in every lane, its lanes' high bits gathered by gatherHighBits.  On
// big-endian machines without SSE2 there are no pieces (`haveBytePieces`),
// and the callers take the word-by-word ways.
#if defined(__SSE2__)
constexpr bool haveBytePieces = true;
using BytePiece = __m128i;
[[gnu::always_inline]] inline BytePiece loadPiece(const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}
[[gnu::always_inline]] inline void storePiece(char* to, BytePiece piece) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), piece);
}
[[gnu::always_inline]] inline unsigned equalBytes(BytePiece piece, char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, _mm_set1_epi8(c))));
}
// All ones in the lanes that hold `first` to `first` + count - 1 (count <=
// 128), 0 in the others.  Adding 0x80 - first moves those bytes to 0x80 to
// 0x80 + count - 1 (mod 256), the lowest values as signed bytes, and every
// other byte above them, so one signed compare finds them all.
[[gnu::always_inline]] inline __m128i rangeLanes(BytePiece piece, unsigned char first,
                                                 unsigned char count) {
    const __m128i moved = _mm_add_epi8(piece, _mm_set1_epi8(static_cast<char>(0x80 - first)));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(0x80 + count)));
}
// The bytes of the piece from `first` to `first` + count - 1, as one bit
// each (as equalBytes).
[[gnu::always_inline]] inline unsigned bytesInRange(BytePiece piece, unsigned char first,
                                                    unsigned char count) {
    return static_cast<unsigned>(_mm_movemask_epi8(rangeLanes(piece, first, count)));
}
// The case bit flipped in the lanes that hold `first` to `first` + 25 (the
// 26 letters of one case).
[[gnu::always_inline]] inline BytePiece flipCase(BytePiece piece, unsigned char first) {
    const __m128i letters = rangeLanes(piece, first, 26);
    return _mm_xor_si128(piece, _mm_and_si128(letters, _mm_set1_epi8(0x20)));
}
#else
constexpr bool haveBytePieces = std::endian::native == std::endian::little;
struct BytePiece {
    uint64_t low, high;
};
[[gnu::always_inline]] inline BytePiece loadPiece(const char* from) {
    return {loadWord(from), loadWord(from + 8)};
}
[[gnu::always_inline]] inline void storePiece(char* to, BytePiece piece) {
    storeWord(to, piece.low);
    storeWord(to + 8, piece.high);
}
[[gnu::always_inline]] inline BytePiece flipCase(BytePiece piece, unsigned char first) {
    return {piece.low ^ (bytesInRange(piece.low, first, 26) >> 2),
            piece.high ^ (bytesInRange(piece.high, first, 26) >> 2)};
}
[[gnu::always_inline]] inline unsigned equalBytes(BytePiece piece, char c) {
    const uint64_t each = everyByte(static_cast<unsigned char>(c));
    return gatherHighBits(zeroBytes(piece.low ^ each)) |
           gatherHighBits(zeroBytes(piece.high ^ each)) << 8;
}
[[gnu::always_inline]] inline unsigned bytesInRange(BytePiece piece, unsigned char first,
                                                    unsigned char count) {
    return gatherHighBits(bytesInRange(piece.low, first, count)) |
           gatherHighBits(bytesInRange(piece.high, first, count)) << 8;
}
#endif

// Case changes of the ASCII letters alone: a letter's case is its bit 5
// (0x20), and shifting the high bits of the letters' lanes right by two
// puts 0x20 exactly in those lanes, ready to flip.  On a piece of 16 bytes
// (flipCase), the same flip with the letters' lanes found by one compare.
struct AsIs {
    uint64_t operator()(uint64_t word) const { return word; }
    char operator()(char c) const { return c; }
    BytePiece operator()(BytePiece piece) const { return piece; }
};
struct ToUpper {
    uint64_t operator()(uint64_t word) const { return word ^ (bytesInRange(word, 'a', 26) >> 2); }
    BytePiece operator()(BytePiece piece) const { return flipCase(piece, 'a'); }
    char operator()(char c) const {
        return static_cast<char>(
            c ^ ((static_cast<unsigned>(static_cast<unsigned char>(c) - 'a') < 26u) << 5));
    }
};
struct ToLower {
    uint64_t operator()(uint64_t word) const { return word ^ (bytesInRange(word, 'A', 26) >> 2); }
    BytePiece operator()(BytePiece piece) const { return flipCase(piece, 'A'); }
    char operator()(char c) const {
        return static_cast<char>(
            c ^ ((static_cast<unsigned>(static_cast<unsigned char>(c) - 'A') < 26u) << 5));
    }
};

// Copies `length` bytes from `from` to `to`, changed by `change`; the bytes
// of `from` up to `end` may be read.  Fields are mostly short, so they move
// eight bytes at a time instead of through a call: up to 16 bytes as two
// whole words when the reading allows it (`to` then takes 16 bytes, those
// past `length` being written over later or never used), or as one word
// when fewer than 8 bytes have 8 readable; longer texts word by word, the
// last word ending exactly at `length` and so overlapping the one before it
// rather than running past the end.
constexpr std::size_t copySlack = 16; // room `to` needs beyond `length`

//
// `Piece`: the caller knows that `length` is at most 16 and that the 16
// bytes from `from` may be read, so the first way is taken without a test.
template <bool Piece = false, typename Change>
[[gnu::always_inline]] inline void copyField(char* to, const char* from, std::size_t length,
                                             const char* end, Change change) {
    if (Piece || (length <= 16 && end - from >= 16)) {
        storePiece(to, change(loadPiece(from)));
        return;
    }
    if (length >= 8) {
        std::size_t i = 0;
        for (; i + 8 < length; i += 8)
            storeWord(to + i, change(loadWord(from + i)));
        storeWord(to + length - 8, change(loadWord(from + length - 8)));
        return;
    }
    if (end - from >= 8) {
        // Fewer than 8 bytes, 8 readable (a field near the end of a short
        // record): one word.
        storeWord(to, change(loadWord(from)));
        return;
    }
    for (std::size_t i = 0; i < length; ++i)
        to[i] = change(from[i]);
}

// Copies the bytes of text[0, length) that `dropped` does not mark (bit i
// for byte i; length <= 16, and the 32 bytes from `text` readable) to `to`,
// and moves `to` past them: the runs between dropped bytes, 16 bytes at a
// time, each written over the rest of the one before (`to` needs 16 bytes
// of room past the bytes kept).  How many runs there are is the data's
// affair (an amount has one, "$" and the blanks before it, or two, with a
// ","), so a loop would end now after one step and now after two, foreseen
// wrongly whenever the count changes.  The first two steps are therefore
// taken whatever `dropped` holds, and a step with nothing left to drop
// changes nothing: the bit OR-ed in above the text makes the first dropped
// byte `length` when there is none, so the run copied reaches the text's
// end and the next one starts there (no bit of `dropped` lies at or past
// `length`, so none is counted after it); from <= 16 keeps every piece read
// within the 32 bytes from the text's start.  The loop after them runs only
// for a third run, which amounts seldom have.
[[gnu::always_inline]] inline void copyKeptRuns(char*& to, const char* text, std::size_t length,
                                                unsigned dropped) {
    char* out = to;
    std::size_t from = 0;
    const unsigned past = 1u << length;
    auto step = [&] {
        const unsigned first = static_cast<unsigned>(std::countr_zero(dropped | past));
        std::memcpy(out, text + from, 16);
        out += first - from;
        from = first + static_cast<unsigned>(std::countr_one(dropped >> first));
        dropped &= ~((1u << from) - 1);
    };
    step();
    step();
    while (dropped)
        step();
    std::memcpy(out, text + from, 16);
    to = out + (length - from);
}

} // namespace wordbits
