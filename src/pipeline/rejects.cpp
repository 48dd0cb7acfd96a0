// The reject file: the failed records' input forms, written as blocks
// retire.

#include "pipeline/rejects.h"

#include "pipeline/writer.h"

#include "sys/signals.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Copies a block's input bytes aside and, later, appends the failed records' input forms to the
// reject file, counting those written. Forms are gathered into one buffer with their lengths, so
// that a failed write can be cut back to a form's end.
bool keepRawBytes(SlotRejects& rejects, const unsigned char* in, std::size_t begin,
                  std::size_t limit) {
    if (limit <= begin) return true;
    if (rejects.rawCapacity < limit) {
        rejects.raw.reset(allocateAligned<unsigned char>(limit));
        rejects.rawCapacity = rejects.raw ? limit : 0;
        if (!rejects.raw) return false;
    }
    // Offsets stay those of the input buffer; bytes before `begin` are left unset.
    std::memcpy(rejects.raw.get() + begin, in + begin, limit - begin);
    return true;
}

int writeRejectForms(int fd, const char* bytes, const std::vector<std::size_t>& lengths,
                     uint64_t& whole) {
    std::size_t length = 0;
    for (std::size_t n : lengths)
        length += n;
    // Set before the early return, so empty forms count as written too.
    whole = lengths.size();
    if (length == 0) return 0;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    std::size_t reached = 0;
    int error = writeFully(fd, bytes, length, reached);
    if (error == 0) return 0;
    std::size_t kept = 0;
    whole = wholeWithin(lengths, reached, kept);
    struct stat st;
    // Only a regular file can lose its partial form; if cutting fails, that error replaces the
    // write's.
    if (reached > kept && at >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        if (int cut = cutBack(fd, at + static_cast<off_t>(kept))) error = cut;
    return error;
}

int writeRejects(int fd, const RejectSource& from, const std::vector<RejectSpan>& spans,
                 uint64_t upTo, uint64_t& rejected) {
    if (fd < 0 || spans.empty()) return 0;
    std::string forms;
    std::vector<std::size_t> lengths;
    try {
        for (const RejectSpan& span : spans) {
            // Stopping here relies on spans in ascending record order.
            if (span.record > upTo) break;
            const std::size_t before = forms.size();
            appendReject(from, span, forms);
            lengths.push_back(forms.size() - before);
        }
    } catch (const std::bad_alloc&) {
        // Nothing has been written yet, and `rejected` is unchanged.
        return ENOMEM;
    }
    uint64_t whole = 0;
    const int error = writeRejectForms(fd, forms.data(), lengths, whole);
    rejected += whole;
    return error;
}

PipelineResult rejectEnding(int error) {
    // EINTR without a pending break is reported as a reject file failure.
    if (error == EINTR && breakPending()) return ending(PipelineEnd::controlBreak);
    return ending(PipelineEnd::rejectFailed, error);
}
