#include "pipeline/gzip_decode.h"

#include <algorithm>
#include <isa-l/igzip_lib.h>
#include <new>

struct GzipDecoder {
    inflate_state state;
};

GzipDecoder* startGzip() {
    // Zeroed, its history buffer too: on a damaged stream the library can
    // copy from history it never wrote (a distance past the start), and
    // those bytes must be the same on every run, not what the heap held.
    GzipDecoder* g = new (std::nothrow) GzipDecoder();
    if (!g) return nullptr;
    isal_inflate_init(&g->state);
    // The gzip wrapper: the header is read and the trailer's CRC-32 and
    // length are checked against the member's output.
    g->state.crc_flag = ISAL_GZIP;
    return g;
}

void endGzip(GzipDecoder* g) {
    delete g;
}

void nextGzipMember(GzipDecoder& g) {
    isal_inflate_reset(&g.state);
    g.state.crc_flag = ISAL_GZIP;
}

namespace {

// The library's failures in the words a user of gzip knows.
const char* damageOf(int rc) {
    switch (rc) {
    case ISAL_INVALID_WRAPPER:
        return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD:
        return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM:
        return "incorrect data check";
    case ISAL_INVALID_LOOKBACK:
        return "invalid distance too far back";
    case ISAL_INVALID_SYMBOL:
        return "invalid code";
    case ISAL_INVALID_BLOCK:
        return "invalid block";
    default:
        return "the compressed data is damaged";
    }
}

} // namespace

GzipStep gzipStep(GzipDecoder& g, const unsigned char* in, std::size_t n, unsigned char* to,
                  std::size_t room) {
    inflate_state& s = g.state;
    // The library counts in 32 bits; the room and the bytes in hand are far
    // below that, but are capped anyway.
    constexpr std::size_t cap = std::size_t(1) << 30;
    // The library reads through a pointer it does not write through.
    s.next_in = const_cast<unsigned char*>(in);
    s.avail_in = static_cast<uint32_t>(std::min(n, cap));
    s.next_out = to;
    s.avail_out = static_cast<uint32_t>(std::min(room, cap));
    const uint32_t inBefore = s.avail_in;
    const uint32_t outBefore = s.avail_out;
    const int rc = isal_inflate(&s);
    GzipStep step;
    step.taken = inBefore - s.avail_in;
    step.given = outBefore - s.avail_out;
    if (rc < 0 || rc == ISAL_NEED_DICT)
        step.damage = damageOf(rc);
    else
        step.memberEnded = s.block_state == ISAL_BLOCK_FINISH;
    // With bytes in hand and room, a step of the library always takes or
    // gives something, or ends the member: one that did none of these would
    // be called again and again.
    if (!step.damage && !step.memberEnded && n > 0 && room > 0 && step.taken == 0 &&
        step.given == 0)
        step.damage = damageOf(0);
    return step;
}
