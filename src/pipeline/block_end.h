#pragma once
// Where a block the readers hold may end: the code of LF as read, and the
// framed end of a block that holds no sync point.

#include "pipeline/scheduler.h"

#include <cstddef>

// The code of LF in the bytes as read: EBCDIC lines are framed after
// translation but searched before it.
inline unsigned char lineFeedRead(const Pipeline& p) {
    return p.translate && p.rules.framing != Framing::fixedLength ? 0x25 : 0x0A;
}

// Where a block that holds no sync point may end all the same: after the
// last line that ends in [slot.begin, end), found by framing it from its
// start (a run of CR and LF bytes holds no sync point however long it is).
// Framed again only each time the bytes held have doubled, so that a line
// longer than many blocks costs no more than one framing of it.
SyncPoint framedEnd(const Pipeline& p, PipelineSlot& slot, std::size_t end);
