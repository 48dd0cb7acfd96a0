// Where a block the readers hold may end.

#include "pipeline/block_end.h"

#include "records/reader.h"

#include <new>
#include <vector>

SyncPoint framedEnd(const Pipeline& p, PipelineSlot& slot, std::size_t end) {
    const std::size_t held = end - slot.begin;
    if (p.rules.framing != Framing::crlf || held < 2 * slot.framedHeld) return SyncPoint{};
    slot.framedHeld = held;
    const unsigned char* bytes = slot.in.get();
    if (!p.translate) return framedSyncPoint(p.rules, bytes, slot.begin, end, slot.crSeen);
    // EBCDIC bytes are framed once translated: here a translated copy.
    try {
        std::vector<unsigned char> copy(bytes + slot.begin, bytes + end + 1);
        translateBytes(copy.data(), held);
        SyncPoint point = framedSyncPoint(p.rules, copy.data(), 0, held, slot.crSeen);
        if (point.at != SyncPoint::none) point.at += slot.begin;
        return point;
    } catch (const std::bad_alloc&) {
        return SyncPoint{};
    }
}
