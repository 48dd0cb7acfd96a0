// The writing thread of a run read in order.

#include "pipeline/write_behind.h"

#include "pipeline/retirer.h"
#include "pipeline/writer.h"
#include "sys/io.h"
#include "sys/signals.h"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <sys/uio.h>

namespace {

// Writes finished blocks in sequence order on a second thread while the calling thread retires
// them. Both work under the run's mutex and signal each other on doneChanged: the thread sleeps
// until block `next` is done and can be written whole, writes a batch with the mutex released,
// then advances `next`. Starting sets run.behind and stopping clears it; while it is null, the
// other calls do nothing beyond counting.
constexpr std::size_t writerStackBytes = std::size_t(1) << 20;

void* writeBehindThread(void* argument) {
    Run& run = *static_cast<Run*>(argument);
    Pipeline& p = run.p;
    WriteBehind& w = *run.behind;
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        p.doneChanged.wait(lock, [&] {
            if (w.quit) return true;
            if (w.held) return false;
            // Blocks retired before it looked at them were written when
            // they were retired.
            w.next = std::max(w.next, run.retired);
            // With `next` at 3 and 5 blocks retired, `next` has just become 5; if only 5 were
            // handed out, nothing is left to write.
            if (w.next == p.handedOut) return false;
            const PipelineSlot& slot = slotOf(p, w.next);
            return slot.stage == SlotStage::done && writesWhole(run, slot);
        });
        if (w.quit) return nullptr;
        AheadBatch batch;
        gatherFinished(run, w.next, batch);
        // The blocks gathered stay unretired until `next` passes them, so
        // their output is not touched while it is written.
        lock.unlock();
        reserveAhead(run.sink, batch.bytes);
        std::size_t reached = 0;
        const int error = writeParts(run.sink.fd, batch.parts, batch.count, reached);
        lock.lock();
        p.blocksWrittenAhead += batch.count;
        // Each block's share of the outcome, as writeAhead leaves it.
        const unsigned handled = shareOutcome(batch, reached, error);
        w.next += handled;
        // Set before the notify, so that waitForWriter finds awaitsWriter false and does not wait
        // for a thread about to return.
        if (error) w.stopped = true;
        p.doneChanged.notify_all();
        if (error) return nullptr;
    }
}

} // namespace

bool writesBehind(const Run& run) {
    const RunSettings& s = run.p.settings;
    return !run.progress && run.sink.cutBack && run.p.tail == 0 && !s.recordLimitOn &&
           s.skipHead <= 0 && run.p.rejectFd < 0;
}

void startWriteBehind(Run& run, WriteBehind& w) {
    {
        std::lock_guard<std::mutex> lock(run.p.mutex);
        w.next = run.retired;
        // Set before the thread is created, because the thread dereferences run.behind at once.
        run.behind = &w;
    }
    // A new thread inherits its creator's signal mask, so the caller's own mask is restored only
    // after pthread_create.
    sigset_t previous;
    blockAsyncSignals(previous);
    pthread_attr_t attributes;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, writerStackBytes);
        started = pthread_create(&w.thread, &attributes, writeBehindThread, &run) == 0;
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) {
        std::lock_guard<std::mutex> lock(run.p.mutex);
        run.behind = nullptr;
    }
}

void startWriteBehindOnce(Run& run, WriteBehind& w) {
    // Without lanes `tried` stays unset and a later call looks again; after that the answer
    // stands, even if the start failed.
    if (w.tried || run.p.lane.empty()) return;
    w.tried = true;
    if (writesBehind(run)) startWriteBehind(run, w);
}

void holdWrites(Run& run, bool hold) {
    if (!run.behind) return;
    {
        std::lock_guard<std::mutex> lock(run.p.mutex);
        run.behind->held = hold;
    }
    if (!hold) run.p.doneChanged.notify_all();
}

void stopWriteBehind(Run& run) {
    if (!run.behind) return;
    {
        std::lock_guard<std::mutex> lock(run.p.mutex);
        run.behind->quit = true;
    }
    run.p.doneChanged.notify_all();
    // Joined with the mutex free, because the thread takes it again after a write to record the
    // outcome.
    pthread_join(run.behind->thread, nullptr);
    std::lock_guard<std::mutex> lock(run.p.mutex);
    run.behind = nullptr;
}

bool awaitsWriter(const Run& run, const PipelineSlot& slot, uint64_t sequence) {
    const WriteBehind* w = run.behind;
    return w && !w->stopped && w->next <= sequence && writesWhole(run, slot);
}

void waitForWriter(Run& run, const PipelineSlot& oldest) {
    if (!run.behind) return;
    std::unique_lock<std::mutex> lock(run.p.mutex);
    run.p.doneChanged.wait(lock, [&] { return !awaitsWriter(run, oldest, run.retired); });
}

void countRetired(Run& run, bool stop, bool writerWaits) {
    if (!run.behind) {
        ++run.retired;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(run.p.mutex);
        // The count and `quit` change under one lock, so the thread cannot see the block retired
        // without also seeing that the run ended.
        ++run.retired;
        if (stop) run.behind->quit = true;
    }
    if (writerWaits) run.p.doneChanged.notify_all();
}
