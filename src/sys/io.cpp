#include "sys/io.h"

#include "sys/signals.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

// The most one call asks for: some systems refuse a count past INT_MAX.
constexpr std::size_t largestCall = std::size_t(1) << 30;

int failure() {
    return errno != 0 ? errno : EIO;
}

// True when a call that failed with errno set is to be made again.
bool retried(AtBreak atBreak) {
    return errno == EINTR && (atBreak == AtBreak::carryOn || !breakPending());
}

// One read, or one pread when `at` is not negative, tried again after
// signals as `atBreak` says.
IoRead readOnce(int fd, void* to, std::size_t room, off_t at, std::size_t& got, int& error,
                AtBreak atBreak) {
    for (;;) {
        const ssize_t n = at < 0 ? ::read(fd, to, room) : ::pread(fd, to, room, at);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return IoRead::data;
        }
        got = 0;
        if (n == 0) return IoRead::end;
        if (retried(atBreak)) continue;
        if (errno == EINTR) return IoRead::interrupted;
        error = failure();
        return IoRead::failed;
    }
}

IoRead readUntilFull(int fd, void* to, std::size_t room, off_t at, std::size_t& got, int& error,
                     AtBreak atBreak) {
    unsigned char* bytes = static_cast<unsigned char*>(to);
    got = 0;
    while (got < room) {
        std::size_t took = 0;
        const std::size_t ask = std::min(room - got, largestCall);
        const off_t from = at < 0 ? at : at + static_cast<off_t>(got);
        const IoRead read = readOnce(fd, bytes + got, ask, from, took, error, atBreak);
        if (read != IoRead::data) return read;
        got += took;
    }
    return IoRead::data;
}

} // namespace

IoRead readSome(int fd, void* to, std::size_t room, std::size_t& got, int& error, AtBreak atBreak) {
    return readOnce(fd, to, room, -1, got, error, atBreak);
}

IoRead readSomeWhenReady(int fd, void* to, std::size_t room, std::size_t& got, int& error) {
    for (;;) {
        const InputWait wait = waitUntilReadable(fd);
        if (wait == InputWait::broken) return IoRead::interrupted;
        if (wait == InputWait::signalled) continue;
        const ssize_t n = ::read(fd, to, room);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return IoRead::data;
        }
        got = 0;
        if (n == 0) return IoRead::end;
        // Another signal in the read: back to the wait, which sees a break
        // that comes from now on.
        if (errno == EINTR) {
            if (breakPending()) return IoRead::interrupted;
            continue;
        }
        error = failure();
        return IoRead::failed;
    }
}

IoRead readFully(int fd, void* to, std::size_t room, std::size_t& got, int& error,
                 AtBreak atBreak) {
    return readUntilFull(fd, to, room, -1, got, error, atBreak);
}

IoRead readFullyAt(int fd, void* to, std::size_t room, off_t at, std::size_t& got, int& error,
                   AtBreak atBreak) {
    return readUntilFull(fd, to, room, at, got, error, atBreak);
}

int writeParts(int fd, iovec* parts, unsigned count, std::size_t& reached, AtBreak atBreak) {
    std::size_t total = 0;
    for (unsigned i = 0; i < count; ++i)
        total += parts[i].iov_len;
    reached = 0;
    unsigned first = 0;
    while (reached < total) {
        // A write that waits (a FIFO nobody reads) ends at a break: the
        // signal cuts it short, or makes it fail with EINTR.
        if (atBreak == AtBreak::stop && reached > 0 && breakPending()) return EINTR;
        const ssize_t n = ::writev(fd, parts + first, static_cast<int>(count - first));
        if (n < 0 && retried(atBreak)) continue;
        if (n <= 0) return n < 0 ? failure() : EIO;
        reached += static_cast<std::size_t>(n);
        for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
            const std::size_t taken = std::min(left, parts[first].iov_len);
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + taken;
            parts[first].iov_len -= taken;
            left -= taken;
            if (parts[first].iov_len == 0) ++first;
        }
    }
    return 0;
}

int writeFully(int fd, const void* bytes, std::size_t length, std::size_t& reached,
               AtBreak atBreak) {
    iovec part{const_cast<void*>(bytes), length};
    return writeParts(fd, &part, 1, reached, atBreak);
}
