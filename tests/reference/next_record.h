#pragma once
// The reader's way of taking the common records where they lie, which the
// tests read the records with (besides readRecord itself): a reference for
// the pipeline's framing, which takes records the same way.

#include "records/reader.h"

#include <cstring>

// The common records, taken from the bytes already read without moving or
// reading anything: a CR LF line that does not start with CR and ends
// inside the buffer, or a whole fixed-length record among them.  Gives
// false for anything else, having moved nothing; readRecord then takes it.
// So the records handed out by a run of successful calls all stay where they
// are until the next readRecord.  A fixed-length record loses the NUL after
// it when the next record is taken (its place is the next record's first
// byte); a CR LF record keeps it.
inline bool nextBufferedRecord(RecordReader& reader, Record& record) {
    if (reader.finished || !reader.buffer) return false;
    const std::size_t pos = reader.pos;
    unsigned char* bytes = reader.buffer.get();
    if (reader.framing == Framing::fixedLength) {
        restoreSavedByte(reader);
        const std::size_t length = reader.recordLength;
        if (reader.end - pos < length || closingLineEnd(bytes + pos, length)) return false;
        reader.pos = pos + length;
        handOutRecord(reader, record, pos, length);
        return true;
    }
    if (reader.framing != Framing::crlf) return false;
    if (pos < reader.end && bytes[pos] != 0x0D) {
        auto* lf =
            static_cast<unsigned char*>(std::memchr(bytes + pos + 1, 0x0A, reader.end - pos - 1));
        if (lf && lf[-1] == 0x0D) {
            lf[-1] = 0; // the CR becomes the NUL after the record
            reader.pos = static_cast<std::size_t>(lf + 1 - bytes);
            handOutRecord(reader, record, pos, static_cast<std::size_t>(lf - 1 - (bytes + pos)));
            return true;
        }
    }
    return false;
}

// readRecord, with the common records taken by nextBufferedRecord.
inline ReadStatus nextRecord(RecordReader& reader, Record& record) {
    if (nextBufferedRecord(reader, record)) return ReadStatus::record;
    return readRecord(reader, record);
}
