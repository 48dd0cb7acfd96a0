#pragma once
// Reading and writing a descriptor to the end of a request: the one place
// where a read or write interrupted by a signal is tried again, where a
// pending Ctrl-Break (sys/signals.h) ends it instead, and where a short
// write is carried on from where it stopped.
//
// A signal handler of the program is installed without SA_RESTART, so that
// a read or write that waits (a pipe, a terminal, a FIFO nobody reads)
// returns when a break comes.  Every call here then looks at the break flag:
// with AtBreak::stop it gives up (reads report IoRead::interrupted, writes
// the error EINTR), with AtBreak::carryOn it goes on as if no signal had
// come (for the few files that must be read or written whole even after a
// break, such as the run summary).
//
// A failure is reported as its errno, or EIO where the system gave none (a
// write that took nothing).

#include <cstddef>
#include <sys/types.h>
#include <sys/uio.h>

enum class AtBreak {
    stop,    // a signal while a break is pending ends the call
    carryOn, // signals are retried through, a break among them
};

enum class IoRead {
    data,        // bytes were read: all that were asked for, for the "fully" reads
    end,         // the end of the file came first (`got` holds what came before it)
    interrupted, // a signal came while a break was pending
    failed,      // the read failed; `error` holds why
};

// One read(2) of at most `room` bytes: `got` is set to what it gave.
IoRead readSome(int fd, void* to, std::size_t room, std::size_t& got, int& error,
                AtBreak atBreak = AtBreak::stop);

// As readSome, but first waits until the descriptor can be read, with
// waitUntilReadable: a break that comes just before the read ends it as
// surely as one during it.  For descriptors whose reads may wait long.
IoRead readSomeWhenReady(int fd, void* to, std::size_t room, std::size_t& got, int& error);

// Reads until `room` bytes are in or the file ends: data when all came.
// `got` counts the bytes read, also when the read fails or is interrupted
// part way.
IoRead readFully(int fd, void* to, std::size_t room, std::size_t& got, int& error,
                 AtBreak atBreak = AtBreak::stop);

// As readFully, with pread(2) from byte `at` of the file: the descriptor's
// offset is left alone.
IoRead readFullyAt(int fd, void* to, std::size_t room, off_t at, std::size_t& got, int& error,
                   AtBreak atBreak = AtBreak::stop);

// Writes all the bytes of the `count` parts, in order, with writev(2),
// moving the parts past what each write took.  Gives 0, or the error
// number with `reached` set to the bytes that did reach the file.  With
// AtBreak::stop a write that a break cuts short, or makes fail, ends with
// EINTR: the caller tells a break from a failure by that and breakPending().
int writeParts(int fd, iovec* parts, unsigned count, std::size_t& reached,
               AtBreak atBreak = AtBreak::stop);

// Writes all `length` bytes; as writeParts.
int writeFully(int fd, const void* bytes, std::size_t length, std::size_t& reached,
               AtBreak atBreak = AtBreak::stop);
